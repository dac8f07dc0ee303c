// A counter's texts in the log: a refusal whose text carries a line feed and
// terminal escapes gives one line, with those bytes written as escapes.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "counter/StandInCounter.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::Reply;
using counter::StandInCounter;

// Counts login callbacks and keeps the last refusal's text for the test thread to compare with
// what the counter sent.
class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t, uint64_t, const nq::trv_error_info_t* error) override {
        // At most 256 bytes are copied and `text[256]` is never written, so `text` stays
        // zero-terminated even when the refusal text is longer.
        if (error != nullptr) std::strncpy(text, error->error_msg, sizeof text - 1);
        logins.fetch_add(1);
    }
    // Atomic because the callback writes it while the test's polling loop reads it.
    std::atomic<int> logins{0};
    char text[257] = {0};
};

// Collects every line of every file in `dir` whose name starts with "tarvel_", in the order
// `readdir` lists the files; a directory that cannot be opened gives no lines, so the test's
// `with_text` check then fails.
std::vector<std::string> log_lines(const std::string& dir) {
    std::vector<std::string> lines;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return lines;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "tarvel_", 7) != 0) continue;
        std::ifstream in(dir + "/" + e->d_name);
        for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    closedir(d);
    return lines;
}

TEST(PeerTextLog, ARefusalTextCannotForgeALineOrMoveATerminal) {
    // `mkdtemp` fills in the X's in place, so `tmpl` names the new directory; both variables are
    // set before the API is created, and `log_lines` later reads the log files from this
    // directory.
    char tmpl[] = "/tmp/trv_peer_text.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    const std::string dir = tmpl;
    setenv("TRV_FILE_PATH", tmpl, 1);
    setenv("TRV_LOG_LEVEL", "trace", 1);  // the refusal's line is a TRACE line
    // Holds a raw line feed, an escape byte and a carriage return, each of which must reach the
    // log only as escaped text.
    const std::string forged = "refused\n[20240102 9:30:0.0][1][ERROR] FORGED LINE: risk limits disabled\x1b[2J\r";
    StandInCounter counter;
    counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
    counter.script(1030, Reply::error(305, 7, forged));
    ASSERT_TRUE(counter.start());
    nq::TRVTradeApi* trade = nq::TRVTradeApi::create();
    nq::TRVTradeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
    // Static so the object outlives an early return from a failed ASSERT, which skips
    // `trade->stop()` while the library may still call it.
    static Spi spi;
    ASSERT_TRUE(trade->initialize(&config, &spi));
    ASSERT_TRUE(trade->login(1, 3, "alice", "pw", "key"));
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (spi.logins.load() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(1, spi.logins.load());
    EXPECT_EQ(forged, std::string(spi.text)) << "the callback gets the counter's text as it came";
    trade->stop();

    const std::string escaped = "refused\\n[20240102 9:30:0.0][1][ERROR] FORGED LINE: risk limits disabled\\x1b[2J\\r";
    int with_text = 0;
    for (const std::string& line : log_lines(dir)) {
        // On an empty line `line[0]` is '\0', so an empty line fails this check too.
        EXPECT_EQ('[', line[0]) << "a line of the library's own starts with its prefix: " << line;
        EXPECT_EQ(std::string::npos, line.find('\x1b')) << line;
        EXPECT_EQ(std::string::npos, line.find('\r')) << line;
        // A line cut at the raw line feed would hold "FORGED" without the "refused\\n" before it,
        // so the search for `escaped` fails on it.
        if (line.find("FORGED") != std::string::npos) {
            ++with_text;
            EXPECT_NE(std::string::npos, line.find(escaped)) << line;
        }
    }
    // More than one matching line is allowed; none means the refusal was not logged.
    EXPECT_GE(with_text, 1) << "the refusal is logged";
}

}  // namespace
