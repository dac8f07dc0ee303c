// The library inside a trading firm's program, against the stand-in counter:
// the program's own signals (a sigwait loop, handlers, a signal storm) and a
// program that closed its standard descriptors. Each scenario runs in a
// forked child (one provider each). The counter's thread is started with the
// program's signals blocked: it plays a remote host, not one of the
// program's threads.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "counter/StandInCounter.h"
#include "support/ForkedScenario.h"
#include "support/SampleOrder.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::StandInCounter;

const char* const kNoScenario = "the scenario's counter or log directory could not be made";

long gettid_now() { return static_cast<long>(syscall(SYS_gettid)); }

// The tids of the library's threads, by their names.
std::set<long> library_tids() {
    static const std::set<std::string> names = {"timer",        "timer_recycle", "log_main",      "log_write",
                                                "mio_sender",   "msg_receiver",  "mio_heartbeat", "msg_handler",
                                                "delay_sender", "crontab",       "kapi_quote"};
    std::set<long> tids;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return tids;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (names.count(name) != 0) tids.insert(std::strtol(e->d_name, nullptr, 10));
    }
    closedir(d);
    return tids;
}

long tid_named(const char* wanted) {
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return 0;
    long tid = 0;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream in(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string name;
        std::getline(in, name);
        if (name == wanted) tid = std::strtol(e->d_name, nullptr, 10);
    }
    closedir(d);
    return tid;
}

class Spi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        if (error == nullptr) session = session_id;
        logins.fetch_add(1);
    }
    void on_order_response(uint64_t, const nq::trv_msg_desc_t*, const nq::trv_order_response_t* r) override {
        answered_order = r->xid;
    }
    std::atomic<uint64_t> session{0};
    std::atomic<int> logins{0};
    std::atomic<uint64_t> answered_order{0};
};

// The counter's thread starts with the program's signals blocked.
bool start_counter_quietly(StandInCounter& counter) {
    counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
    sigset_t all, old;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    const bool started = counter.start();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    return started;
}

// create, initialize and login with the caller's own signal mask; the
// session, or 0.
uint64_t log_in(uint16_t port, nq::TRVTradeApi** out, Spi* spi) {
    nq::TRVTradeApi* api = nq::TRVTradeApi::create();
    *out = api;
    if (api == nullptr) return 0;
    nq::TRVTradeConfig config;
    config.set_local_addr("127.0.0.1", "127.0.0.1");
    config.add_agw_addr("127.0.0.1", port);
    if (!api->initialize(&config, spi)) return 0;
    if (!api->login(1, 3, "alice", "pw", "key")) return 0;
    if (!trv_test::wait_until([&] { return spi->logins.load() == 1; }, 20)) return 0;
    return spi->session.load();
}

// The scenario's program: a scratch log folder, a quiet counter and a login
// to it. The session, or 0; *api stays null when the set-up failed.
uint64_t start_program(StandInCounter& counter, nq::TRVTradeApi** api, Spi* spi) {
    *api = nullptr;
    if (trv_test::scratch_file_directory("trv_host_program_test").empty()) return 0;
    if (!start_counter_quietly(counter)) return 0;
    return log_in(counter.port(), api, spi);
}

// `handler` for both signals, process-wide.
void install_handler(void (*handler)(int), int first, int second) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigaction(first, &sa, nullptr);
    sigaction(second, &sa, nullptr);
}

// ---- a sigwait loop ------------------------------------------------------------

// After create, initialize and login, the program blocks SIGTERM and SIGINT
// and waits for them in a thread of its own: the signal reaches that thread,
// which logs out and stops, and the program ends normally.
void sigwait_program(int signal_sent) {
    trv_test::run_forked_scenario(
        [signal_sent] {
            StandInCounter counter;
            static Spi spi;
            nq::TRVTradeApi* api = nullptr;
            const uint64_t session = start_program(counter, &api, &spi);
            if (api == nullptr) return false;
            EXPECT_NE(session, 0u);
            sigset_t wanted;
            sigemptyset(&wanted);
            sigaddset(&wanted, SIGTERM);
            sigaddset(&wanted, SIGINT);
            pthread_sigmask(SIG_BLOCK, &wanted, nullptr);
            int got = 0;
            bool logged_out = false;
            std::thread waiter([&] {
                sigwait(&wanted, &got);
                logged_out = api->logout(session);
                api->stop();
            });
            kill(getpid(), signal_sent);  // to the process, as a shell's kill does
            waiter.join();
            EXPECT_EQ(got, signal_sent);
            EXPECT_TRUE(logged_out);
            return true;
        },
        kNoScenario, 60);
}

TEST(ProgramSignals, SigwaitThreadTakesSigterm) { sigwait_program(SIGTERM); }
TEST(ProgramSignals, SigwaitThreadTakesSigint) { sigwait_program(SIGINT); }

// ---- handlers -----------------------------------------------------------------

std::atomic<long> g_handler_tids[4096];
std::atomic<int> g_handler_runs{0};

void record_tid(int) {
    const int at = g_handler_runs.fetch_add(1);
    if (at < 4096) g_handler_tids[at].store(gettid_now());
}

// SIGUSR1 and SIGALRM sent to the process while the program's main thread
// blocks them run their handlers on the program's own thread, never on one
// of the library's.
TEST(ProgramSignals, HandlersRunOnTheProgramsThreadsOnly) {
    trv_test::run_forked_scenario(
        [] {
            StandInCounter counter;
            static Spi spi;
            nq::TRVTradeApi* api = nullptr;
            const uint64_t session = start_program(counter, &api, &spi);
            if (api == nullptr) return false;
            EXPECT_NE(session, 0u);
            install_handler(&record_tid, SIGUSR1, SIGALRM);
            std::atomic<bool> done{false};
            std::atomic<long> own_tid{0};
            std::thread own([&] {
                own_tid = gettid_now();
                while (!done.load()) usleep(1000);
            });
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGUSR1);
            sigaddset(&set, SIGALRM);
            pthread_sigmask(SIG_BLOCK, &set, nullptr);
            EXPECT_TRUE(trv_test::wait_until([&] { return own_tid.load() != 0; }, 10));
            constexpr int kSignals = 400;
            for (int i = 0; i < kSignals; ++i) {
                kill(getpid(), i % 2 == 0 ? SIGUSR1 : SIGALRM);
                usleep(500);
            }
            EXPECT_TRUE(trv_test::wait_until([] { return g_handler_runs.load() > 0; }, 10));
            const std::set<long> library = library_tids();
            EXPECT_GE(library.size(), 10u);
            int on_library = 0, on_own = 0;
            for (int i = 0; i < g_handler_runs.load() && i < 4096; ++i) {
                const long tid = g_handler_tids[i].load();
                on_library += library.count(tid) != 0 ? 1 : 0;
                on_own += tid == own_tid.load() ? 1 : 0;
            }
            EXPECT_EQ(on_library, 0) << "of " << g_handler_runs.load() << " handler runs";
            EXPECT_EQ(on_own, g_handler_runs.load());
            done = true;
            own.join();
            api->stop();
            return true;
        },
        kNoScenario, 60);
}

// ---- a signal storm -----------------------------------------------------------

void nothing(int) {}

// Signals at 1 kHz at the heartbeat and crontab threads (SIGUSR1, which they
// block, and SIGTRAP, which they leave open like every synchronous signal)
// do not make them send more: about one TCP heartbeat and one token
// heartbeat a second each.
TEST(ProgramSignals, SignalStormDoesNotRaiseTheHeartbeatRate) {
    trv_test::run_forked_scenario(
        [] {
            StandInCounter counter;
            static Spi spi;
            nq::TRVTradeApi* api = nullptr;
            const uint64_t session = start_program(counter, &api, &spi);
            if (api == nullptr) return false;
            EXPECT_NE(session, 0u);
            EXPECT_TRUE(counter.wait_until([&] { return !counter.datagrams(1286).empty(); }, 10000));
            install_handler(&nothing, SIGUSR1, SIGTRAP);
            const long heartbeat = tid_named("mio_heartbeat");
            const long crontab = tid_named("crontab");
            EXPECT_NE(heartbeat, 0);
            EXPECT_NE(crontab, 0);
            const std::vector<uint64_t> sessions = counter.sessions();
            EXPECT_EQ(sessions.size(), 1u);
            if (heartbeat == 0 || crontab == 0 || sessions.size() != 1) return true;

            const int64_t from = StandInCounter::clock_ms();
            const auto start = std::chrono::steady_clock::now();
            while (trv_test::seconds_since(start) < 3.0) {
                for (long tid : {heartbeat, crontab}) {
                    syscall(SYS_tgkill, getpid(), tid, SIGUSR1);
                    syscall(SYS_tgkill, getpid(), tid, SIGTRAP);
                }
                usleep(1000);
            }
            const int64_t to = StandInCounter::clock_ms();
            const double seconds = double(to - from) / 1000.0;
            int tcp = 0, udp = 0;
            for (const counter::ReceivedFrame& f : counter.frames(sessions[0]))
                tcp += f.code == 2 && f.received_ms >= from && f.received_ms <= to ? 1 : 0;
            for (const counter::ReceivedDatagram& d : counter.datagrams(1286))
                udp += d.received_ms >= from && d.received_ms <= to ? 1 : 0;
            const int bound = static_cast<int>(2 * seconds) + 2;
            EXPECT_LE(tcp, bound) << "TCP heartbeats in " << seconds << " s";
            EXPECT_LE(udp, bound) << "token heartbeats in " << seconds << " s";
            EXPECT_GE(tcp + udp, 1) << "no heartbeat at all in " << seconds << " s";
            api->stop();
            return true;
        },
        kNoScenario, 60);
}

// ---- closed standard descriptors ---------------------------------------------

// A program that closed 0, 1 and 2 before create() logs in and sends an
// order: none of 0-2 is the library's, and what the program then writes to
// a descriptor 1 of its own goes there, not into the trading log. (The
// counter runs in the parent here: its accepted sockets would take 0-2.)
// The counter in a process of its own, which the caller kills: its sockets
// must not take the scenario's low descriptors, and a fork while its thread
// runs in this process could copy a lock that thread holds (the sanitizers'
// allocator), leaving the scenario child stuck. 0 when it could not start.
pid_t counter_process(uint16_t* port) {
    int p[2];
    if (pipe(p) != 0) return 0;
    const pid_t pid = fork();
    if (pid == 0) {
        close(p[0]);
        static StandInCounter counter;
        uint16_t got = start_counter_quietly(counter) ? counter.port() : 0;
        if (write(p[1], &got, sizeof got) != ssize_t(sizeof got) || got == 0) _exit(1);
        for (;;) pause();
    }
    close(p[1]);
    *port = 0;
    const bool read_port = pid > 0 && read(p[0], port, sizeof *port) == ssize_t(sizeof *port) && *port != 0;
    close(p[0]);
    if (pid > 0 && !read_port) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return read_port ? pid : 0;
}

TEST(StandardDescriptors, ClosedBeforeCreateStayTheProgramsOwn) {
    const std::string dir = trv_test::scratch_file_directory("trv_host_program_test");
    ASSERT_FALSE(dir.empty());
    uint16_t port = 0;
    const pid_t counter = counter_process(&port);
    ASSERT_NE(counter, 0);
    trv_test::run_forked_scenario(
        [dir, port] {
            const int saved_out = dup(1);
            const int saved_err = dup(2);
            if (saved_out < 3 || saved_err < 3) return false;
            close(0);
            close(1);
            close(2);
            static Spi spi;
            nq::TRVTradeApi* api = nullptr;
            const uint64_t session = log_in(port, &api, &spi);
            // The order goes once the login's token has come.
            uint64_t xid = 0;
            nq::trv_order_insert_info_t order = trv_test::sh_limit_buy(101000, 200);
            trv_test::wait_until([&] { return session != 0 && (xid = api->insert_order(session, &order)) != 0; }, 20);
            const bool ordered = xid != 0 && trv_test::wait_until([&] { return spi.answered_order.load() == xid; }, 20);
            // Nothing else in this process opens a descriptor meanwhile.
            bool open_low[3];
            for (int fd = 0; fd < 3; ++fd) open_low[fd] = fcntl(fd, F_GETFD) != -1;
            const std::string own_path = dir + "/program_output";
            const int first = open(own_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const int second = open(own_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            const char kLine[] = "the program's own line on its descriptor 1\n";
            const bool written = second == 1 && write(1, kLine, sizeof kLine - 1) == ssize_t(sizeof kLine - 1);
            api->stop();
            usleep(300000);  // the log's writer thread runs every millisecond
            dup2(saved_out, 1);
            dup2(saved_err, 2);
            if (first >= 0 && first != 1) close(first);
            EXPECT_NE(session, 0u);
            EXPECT_TRUE(ordered);
            for (int fd = 0; fd < 3; ++fd) EXPECT_FALSE(open_low[fd]) << "descriptor " << fd << " was taken";
            EXPECT_EQ(first, 0);
            EXPECT_TRUE(written);
            std::ifstream own(own_path);
            const std::string own_text((std::istreambuf_iterator<char>(own)), std::istreambuf_iterator<char>());
            EXPECT_EQ(own_text, kLine);
            const std::string log = trv_test::read_library_logs(dir);
            EXPECT_NE(log.find("login request"), std::string::npos) << "the log was not written";
            EXPECT_EQ(log.find("the program's own line"), std::string::npos);
            return true;
        },
        kNoScenario, 60);
    kill(counter, SIGKILL);
    waitpid(counter, nullptr, 0);
}

}  // namespace
