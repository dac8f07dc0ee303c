// The log of a program that ends: the reason of a failed login is in the
// file after exit(1) without stop, and a burst of lines from four threads
// is there whole after stop and exit. Built as users build: the shared
// library and its public header; each scenario in a child that ends by exit().
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/ScratchFilePath.h"
#include "trv_api.h"

namespace {

std::string scratch_log_directory() {
    char tmpl[] = "/tmp/trv_log_at_exit.XXXXXX";
    const char* dir = mkdtemp(tmpl);
    return dir == nullptr ? std::string() : std::string(dir);
}

// Runs body in a child with the log in `dir`; the child ends by exit(code)
// (the exit hooks run). Returns its wait status.
template <class Body>
int run_child(const std::string& dir, Body body) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        setenv("TRV_FILE_PATH", dir.c_str(), 1);
        unsetenv("TRV_LOG_LEVEL");
        std::exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

nq::TRVTradeApi* start_trade(uint16_t agw_port) {
    static nq::TRVTradeSpi spi;
    nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
    nq::TRVTradeConfig config;
    config.set_local_addr("127.0.0.1", "127.0.0.1");
    config.add_agw_addr("127.0.0.1", agw_port);
    return trade != nullptr && trade->initialize(&config, &spi) ? trade : nullptr;
}

// A loopback port where nothing listens: a connect to it is refused.
uint16_t refusing_port(int* fd) {
    *fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return 0;
    return ntohs(a.sin_port);
}

TEST(LogAtExit, FailedLoginThenExitWithoutStopKeepsTheReason) {
    int fd = -1;
    uint16_t port = refusing_port(&fd);
    ASSERT_NE(0, port);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        std::string dir = scratch_log_directory();
        ASSERT_FALSE(dir.empty());
        int status = run_child(dir, [port] {
            nq::TRVTradeApi* trade = start_trade(port);
            if (trade == nullptr) return 2;
            if (trade->login(1, 3, "alice", "pw", "key")) return 3;
            return 1;  // at once, as a program that gives up
        });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::string log = trv_test::read_library_logs(dir);
        EXPECT_NE(std::string::npos, log.find("[ERROR] socket connect fail(Connection refused).")) << log;
        EXPECT_NE(std::string::npos, log.find("[ERROR] connect to AGW failed: { request_id = 1")) << log;
    }
    close(fd);
}

// A burst of refusals from four threads, then stop and exit: every refusal is
// a line in the file, or counted in a "log lines left out" line of its
// format (a site writes a bounded number of lines a second).
TEST(LogAtExit, BurstFromFourThreadsThenStopAndExitKeepsEveryLine) {
    constexpr unsigned long kThreads = 4, kPerThread = 125000;
    std::string dir = scratch_log_directory();
    ASSERT_FALSE(dir.empty());
    int status = run_child(dir, [] {
        nq::TRVTradeApi* trade = start_trade(1);
        if (trade == nullptr) return 2;
        std::vector<std::thread> ts;
        for (unsigned long t = 0; t < kThreads; ++t)
            ts.emplace_back([trade, t] {
                // Each refusal logs one ERROR line naming its request id.
                for (unsigned long i = 0; i < kPerThread; ++i) trade->query_assets(77, t * kPerThread + i);
            });
        for (auto& t : ts) t.join();
        trade->stop();
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string log = trv_test::read_library_logs(dir);
    const std::string needle = "query assets error, get session failed: { session_id = 77, request_id = ";
    std::set<unsigned long> ids;
    size_t lines = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) {
        ids.insert(std::strtoul(log.c_str() + at + needle.size(), nullptr, 10));
        ++lines;
    }
    EXPECT_EQ(lines, ids.size()) << "a line twice";
    const unsigned long left_out = trv_test::lines_left_out(log, "query assets error, get session failed: {");
    EXPECT_EQ(kThreads * kPerThread, lines + left_out);
    EXPECT_LT(lines, kThreads * kPerThread / 10) << "the refusals flooded the log";
}

}  // namespace
