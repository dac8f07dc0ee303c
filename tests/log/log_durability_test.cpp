// What the log keeps when the process ends, and when the disk fills: lines
// logged before exit() are in the file, a writer stuck or flooding does not
// hold the exit, and a full disk leaves only whole lines, counted gaps and a
// refused open. Each scenario runs in processes of its own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
// gcc 12 under the sanitizers takes a std::function member of <regex>'s
// automaton for uninitialised: a false report from within libstdc++.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <regex>
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#include <string>
#include <thread>
#include <vector>

#include "log/Log.h"
#include "log/LogFile.h"
#include "log/LogRegion.h"
#include "log/LogTestUtil.h"

using nq::log::Log;
using namespace logtest;

namespace {

// Runs body in a forked child that ends through exit(code) (never _exit, so
// that the exit hooks run); returns the child's wait status, or -1 when it
// was still running after `seconds` and was killed.
template <class Body>
int run_child(Body body, double seconds = 60) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) std::exit(body());
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return status;
}

bool opened(const std::string& path) { return Log::initialize(nq::log::kInfo, 128) && Log::open_log(0, path.c_str()); }

// Lines whose message starts with `tag`, by the number that follows it.
std::map<long, int> numbered(const std::vector<std::string>& lines, const std::string& tag) {
    std::map<long, int> seen;
    for (const std::string& l : lines) {
        std::string m = message_of(l);
        if (m.compare(0, tag.size(), tag) == 0) ++seen[std::atol(m.c_str() + tag.size())];
    }
    return seen;
}

// ---- at exit ------------------------------------------------------------

// exit() right after the last line, with no stop: every line is in the file.
TEST(LogAtExit, LinesLoggedRightBeforeExitAreWritten) {
    const struct {
        int threads;
        long per_thread;
    } cases[] = {{1, 500}, {4, 25000}};  // well inside what the exit waits for, on a loaded host too
    for (const auto& c : cases) {
        std::string path = scratch_dir() + "/exit.log";
        int status = run_child([&] {
            if (!opened(path)) return 2;
            std::vector<std::thread> ts;
            for (int t = 0; t < c.threads; ++t)
                ts.emplace_back([t, &c] {
                    for (long i = 0; i < c.per_thread; ++i) LOG_INFO("burst %ld", t * c.per_thread + i);
                });
            for (auto& t : ts) t.join();
            return 1;
        });
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        std::map<long, int> seen = numbered(read_lines(path), "burst ");
        EXPECT_EQ(static_cast<size_t>(c.threads * c.per_thread), seen.size()) << c.threads << " threads";
        for (const auto& e : seen) ASSERT_EQ(1, e.second) << "line " << e.first << " twice";
    }
}

// A thread that took an item and never commits it, and one that logs all
// along, neither hold the exit nor keep the main thread's lines out.
TEST(LogAtExit, ExitIsNotHeldByAStuckOrFloodingThread) {
    std::string path = scratch_dir() + "/stuck.log";
    auto t0 = std::chrono::steady_clock::now();
    int status = run_child(
        [&] {
            if (!opened(path)) return 2;
            // The main thread holds its block before the flood takes the
            // others (a thread without one loses its lines by design).
            LOG_INFO("main starts");
            std::atomic<bool> holding{false};
            std::thread([&] {
                nq::log::log_item_t* item = Log::alloc_log_item();
                if (item != nullptr) std::memset(item, 0xee, 64);  // half filled, never committed
                holding = true;
                for (;;) pause();
            }).detach();
            // Logging at the moment of the exit, at a pace the writer keeps
            // up with (a backlog of a full region takes seconds to write,
            // more than the exit waits).
            std::thread([] {
                for (long i = 0;; ++i) {
                    LOG_INFO("flood %ld with some text to format", i);
                    if (i % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(500));
                }
            }).detach();
            while (!holding) std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the flood is under way
            for (int i = 0; i < 1000; ++i) LOG_INFO("main %d", i);
            return 3;
        },
        30);
    ASSERT_NE(-1, status) << "the exit hung";
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(30));
    EXPECT_EQ(1000u, numbered(read_lines(path), "main ").size());
}

// drain: everything committed before it is in the file when it returns.
TEST(LogDrain, WritesWhatWasCommittedBeforeIt) {
    LoggerFixture f;
    ASSERT_TRUE(f.ok);
    for (int round = 0; round < 20; ++round) {
        for (int i = 0; i < 100; ++i) LOG_INFO("round %d", round * 100 + i);
        ASSERT_TRUE(Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs));
        EXPECT_EQ(static_cast<size_t>((round + 1) * 100), read_lines(f.path).size());
    }
}

// A disk that takes its time: each write waits 20 ms, and while g_hung is
// set it does not come back at all.
std::atomic<bool> g_hung{false};
ssize_t slow_disk_write(int fd, const void* p, size_t n) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    while (g_hung.load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return ::write(fd, p, n);
}

// A backlog that takes the writer far longer than the stall bound is waited
// for while it moves; a writer that hangs is given up on after the stall
// bound, not before, and long before the bound in all. The stall bound is a
// second, so that a writer the host leaves unscheduled for a moment (a busy
// machine, a sanitizer build) still counts as moving.
TEST(LogDrain, WaitsForASlowWriterAndGivesUpOnAHungOne) {
    std::string path = scratch_dir() + "/slow.log";
    int status = run_child([&] {
        nq::log::log_file_write = &slow_disk_write;
        if (!opened(path)) return 2;
        constexpr long kStallMs = 1000;
        constexpr long kLines = 9000;  // about 165 writes of 8 KiB: 3.3 s at least
        for (long i = 0; i < kLines; ++i) LOG_INFO("slow %ld %s", i, std::string(100, 'x').c_str());
        if (!Log::drain(kStallMs, 60000)) return 3;
        if (numbered(read_lines(path), "slow ").size() != kLines) return 4;
        g_hung = true;
        LOG_INFO("held");
        auto t0 = std::chrono::steady_clock::now();
        bool drained = Log::drain(kStallMs, 60000);
        auto waited = std::chrono::steady_clock::now() - t0;
        g_hung = false;
        if (drained) return 5;
        if (waited < std::chrono::milliseconds(kStallMs)) return 6;
        if (waited > std::chrono::seconds(30)) return 7;
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(0, WEXITSTATUS(status)) << "3: slow backlog cut off, 4: lines missing, 5: hung writer drained, "
                                         "6: gave up before the stall bound, 7: waited past it";
}

// ---- another process holds the file's lock --------------------------------

// Whole lines of the burst by number, and the sum of the counts that the
// "log lines dropped" lines give.
struct BurstTally {
    std::map<long, int> lines;
    unsigned long dropped = 0;
    std::vector<std::string> bad;
};

BurstTally tally_burst(const std::string& path, const std::string& pad) {
    static const std::regex kDroppedLine(R"(log lines dropped: \{ count = (\d+), since = \d{8} \d+:\d+:\d+\.\d+ \})");
    BurstTally t;
    for (const std::string& l : read_lines(path)) {
        std::string m = message_of(l);
        std::smatch match;
        char* end = nullptr;
        if (m.compare(0, 6, "burst ") == 0) {
            long i = std::strtol(m.c_str() + 6, &end, 10);
            if (std::string(end) == " " + pad) {
                ++t.lines[i];
                continue;
            }
        } else if (m.compare(0, 5, "idle ") == 0) {
            continue;
        } else if (std::regex_match(m, match, kDroppedLine)) {
            t.dropped += std::stoul(match[1]);
            continue;
        }
        t.bad.push_back(l);
    }
    return t;
}

// A process of the same user holds the log file's flock while this one logs
// a burst larger than the blocks left to it (95 of its 96 blocks are held by
// idle threads): the writer neither waits on the lock nor holds up a stop;
// it writes the lines once the lock is free, or without it once the other
// process has held it for long; and the lines lost meanwhile for want of a
// block are counted and reported, so that every line is in the file or in a
// count. Released early, and held until the end.
TEST(LogFileLock, AnotherProcessHoldingTheLockStallsNothingAndLosesNothingSilently) {
    const int hold_ms[] = {300, -1};
    for (int hold : hold_ms) {
        SCOPED_TRACE(hold);
        std::string path = scratch_dir() + "/locked.log";
        int status = run_child([&] {
            if (!opened(path)) return 2;
            std::atomic<int> holding{0};
            std::atomic<bool> release{false};
            std::vector<std::thread> idle;
            for (int i = 0; i < 95; ++i)
                idle.emplace_back([&, i] {
                    LOG_INFO("idle %d", i);
                    ++holding;
                    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                });
            while (holding < 95) std::this_thread::yield();
            if (!Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs)) return 3;
            int ready[2];
            if (pipe(ready) != 0) return 4;
            pid_t holder = fork();
            if (holder == 0) {
                int fd = open(path.c_str(), O_RDONLY);
                if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
                if (write(ready[1], "x", 1) != 1) _exit(1);
                if (hold >= 0) {
                    usleep(static_cast<useconds_t>(hold) * 1000);
                    _exit(0);
                }
                for (;;) pause();
            }
            char x;
            if (read(ready[0], &x, 1) != 1) return 5;
            const std::string pad(200, 'p');
            constexpr long kLines = 60000;  // about 15 MB of items, in one block
            for (long i = 0; i < kLines; ++i) LOG_INFO("burst %ld %s", i, pad.c_str());
            bool drained = Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs);
            BurstTally t;
            wait_until([&] {
                t = tally_burst(path, pad);
                return static_cast<long>(t.lines.size() + t.dropped) >= kLines;
            });
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
            release = true;
            for (auto& th : idle) th.join();
            if (!drained) return 6;
            for (const auto& e : t.lines)
                if (e.second != 1) return 8;
            for (const std::string& l : t.bad) std::fprintf(stderr, "bad line: %.300s\n", l.c_str());
            if (!t.bad.empty()) return 9;
            if (static_cast<long>(t.lines.size() + t.dropped) != kLines) return 10;
            if (t.dropped == 0) return 11;  // the burst did outrun the blocks
            return 0;
        });
        ASSERT_TRUE(WIFEXITED(status)) << status;
        EXPECT_EQ(0, WEXITSTATUS(status)) << "6: the stop's wait gave up, 8: a line twice, "
                                             "9: a cut or foreign line, 10: lines neither written nor counted, "
                                             "11: no line was lost";
    }
}

// ---- a full disk -----------------------------------------------------------

// A line of a writer: "w<k> <i> " and a pad, so the test can tell a whole
// line from a cut one.
const std::string kPad(180, 'x');
const std::regex kWhole(R"(\[\d{8} \d+:\d+:\d+\.\d+\]\[\d+\]\[INFO\] w\d \d+ x{180})");
const std::regex kDropped(
    R"(\[\d{8} \d+:\d+:\d+\.\d+\]\[\d+\]\[WARN\] log lines dropped: \{ count = (\d+), since = \d{8} \d+:\d+:\d+\.\d+ \})");

struct Tally {
    std::map<int, std::map<long, int>> lines;  // writer -> line number -> times
    std::map<int, unsigned long> dropped;      // writer -> sum of counts (by the WARN's tid)
    std::vector<std::string> bad;
    unsigned warns = 0;
};

Tally tally(const std::string& path) {
    Tally t;
    std::map<std::string, int> writer_of_tid;
    for (const std::string& l : read_lines(path)) {
        std::smatch m;
        if (std::regex_match(l, kWhole)) {
            std::string msg = message_of(l);
            int w = msg[1] - '0';
            ++t.lines[w][std::atol(msg.c_str() + 3)];
        } else if (std::regex_match(l, m, kDropped)) {
            ++t.warns;
            t.dropped[-1] += std::stoul(m[1]);
        } else {
            t.bad.push_back(l);
        }
    }
    return t;
}

// Cuts writes short in the middle of a line while `full` is set, then
// fails them with ENOSPC, as a file system that runs out of room does.
std::atomic<bool> g_full{false};
ssize_t full_disk_write(int fd, const void* p, size_t n) {
    if (!g_full.load()) return ::write(fd, p, n);
    static thread_local bool cut = false;
    if (!cut && n > 7) {
        cut = true;
        return ::write(fd, p, n / 2 + 3);
    }
    errno = ENOSPC;
    return -1;
}

// One writer process per entry: logs `before` lines, the disk fills, logs
// `during` lines, the disk has room again, logs `after` lines, drains and
// exits. Each line is whole, and the lines missing are the ones the WARN
// lines count.
void run_writers(int writers, bool stand_in, const std::string& path, const std::function<void(bool)>& set_full) {
    constexpr long kBefore = 300, kDuring = 3000, kAfter = 300;
    std::vector<pid_t> pids;
    std::string go = path + ".go";
    for (int w = 0; w < writers; ++w) {
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0) {
            nq::log::log_file_write = &full_disk_write;
            if (!opened(path)) {
                std::fprintf(stderr, "open %s: %s\n", path.c_str(), Log::open_failure());
                std::_Exit(2);
            }
            long i = 0;
            for (; i < kBefore; ++i) LOG_INFO("w%d %ld %s", w, i, kPad.c_str());
            Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs);
            close(open((go + "ready" + std::to_string(w)).c_str(), O_CREAT | O_WRONLY, 0600));
            while (access((go + "1").c_str(), F_OK) != 0) usleep(1000);
            g_full = stand_in;
            for (; i < kBefore + kDuring; ++i) {
                LOG_INFO("w%d %ld %s", w, i, kPad.c_str());
                if (i % 100 == 0) usleep(2000);  // the writer tries meanwhile
            }
            Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs);
            while (access((go + "2").c_str(), F_OK) != 0) usleep(1000);
            g_full = false;
            usleep(50000);  // a retry writes what was kept, and the WARN line
            for (; i < kBefore + kDuring + kAfter; ++i) LOG_INFO("w%d %ld %s", w, i, kPad.c_str());
            std::exit(Log::drain(nq::log::kStopDrainMs, nq::log::kStopDrainLimitMs) ? 0 : 4);
        }
        pids.push_back(pid);
    }
    for (int w = 0; w < writers; ++w)
        ASSERT_TRUE(wait_until([&] { return access((go + "ready" + std::to_string(w)).c_str(), F_OK) == 0; }))
            << "writer " << w << " did not start";
    set_full(true);
    ASSERT_EQ(0, close(open((go + "1").c_str(), O_CREAT | O_WRONLY, 0600)));
    usleep(500000);
    set_full(false);
    ASSERT_EQ(0, close(open((go + "2").c_str(), O_CREAT | O_WRONLY, 0600)));
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    Tally t = tally(path);
    for (const std::string& l : t.bad) ADD_FAILURE() << "cut or foreign line: " << l.substr(0, 300);
    EXPECT_GE(t.warns, static_cast<unsigned>(writers)) << "each writer reports its gap";
    unsigned long present = 0;
    for (int w = 0; w < writers; ++w) {
        for (const auto& e : t.lines[w]) EXPECT_EQ(1, e.second) << "w" << w << " line " << e.first << " twice";
        present += t.lines[w].size();
        for (long i = 0; i < kBefore; ++i) EXPECT_TRUE(t.lines[w].count(i)) << "w" << w << " line " << i;
        EXPECT_TRUE(t.lines[w].count(kBefore + kDuring + kAfter - 1)) << "w" << w << " wrote again";
    }
    EXPECT_EQ(writers * (kBefore + kDuring + kAfter), static_cast<long>(present + t.dropped[-1]))
        << "every line is in the file or counted as dropped";
}

// A stand-in write cuts a write in the middle of a line, then fails: with
// one and with two processes appending to one file.
TEST(LogFullDisk, StandInWriteCutsShortThenFails) {
    for (int writers : {1, 2}) {
        SCOPED_TRACE(writers);
        std::string path = scratch_dir() + "/shared.log";
        run_writers(writers, true, path, [](bool) {});
    }
}

// A real file system of 512 KiB, filled by another file and then given
// room again, in a mount namespace of this test's own.
TEST(LogFullDisk, SmallFileSystemFillsAndEmpties) {
    if (unshare(CLONE_NEWNS) != 0) GTEST_SKIP() << "no mount namespace here: " << strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) GTEST_SKIP() << "mounts not private";
    std::string dir = scratch_dir();
    if (mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=512k") != 0) GTEST_SKIP() << "no tmpfs: " << strerror(errno);
    std::string filler = dir + "/filler";
    for (int writers : {1, 2}) {
        SCOPED_TRACE(writers);
        std::string path = dir + "/shared" + std::to_string(writers) + ".log";
        run_writers(writers, false, path, [&](bool full) {
            if (!full) {
                unlink(filler.c_str());
                return;
            }
            int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
            std::string block(4096, 'f');
            while (write(fd, block.data(), block.size()) > 0) {
            }
            close(fd);
        });
        unlink(path.c_str());
    }
    // A log opened on the full file system is refused, and says why.
    std::string block(4096, 'f');
    int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    while (write(fd, block.data(), block.size()) > 0) {
    }
    close(fd);
    int status = run_child([&] {
        if (!Log::initialize(nq::log::kInfo, 128)) return 2;
        if (Log::open_log(0, (dir + "/new.log").c_str())) return 3;
        const char* why = Log::open_failure();
        return why != nullptr && std::string(why) == "no space left for the log file" ? 0 : 4;
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    umount(dir.c_str());
}

}  // namespace
