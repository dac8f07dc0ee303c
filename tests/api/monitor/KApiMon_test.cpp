// The statistics file is read back by offsets, as another process would.
#include "api/monitor/KApiMon.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "support/TestLogFile.h"

using nq::api::KApiMon;
using nq::api::monitor_report_back_time_t;

namespace {

class MonFile : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/trv_mon_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        path_ = dir_ + "/stats";
    }
    void TearDown() override {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    std::vector<unsigned char> contents() const {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
    }
    static uint64_t u64(const std::vector<unsigned char>& f, size_t off) {
        uint64_t v;
        std::memcpy(&v, f.data() + off, 8);
        return v;
    }
    std::string dir_, path_;
};

TEST_F(MonFile, NewFileHasTheLayoutSizeAndItsHeader) {
    KApiMon mon(path_.c_str(), 2, 3, 0xABCD);
    ASSERT_TRUE(mon.initialize());
    auto f = contents();
    ASSERT_EQ(f.size(), 176u + 112u * 2 + 56u * 3);
    double ticks;
    std::memcpy(&ticks, f.data(), 8);
    EXPECT_GT(ticks, 0.0);
    EXPECT_EQ(u64(f, 8), 2u);
    EXPECT_EQ(u64(f, 16), 3u);
    uint32_t tag;
    std::memcpy(&tag, f.data() + 24, 4);
    EXPECT_EQ(tag, 0xABCDu);
    for (size_t off = 32; off < 176; off += 8) EXPECT_EQ(u64(f, off), 0u) << off;
}

TEST_F(MonFile, RecordersFillTheirWordsAndTablesWithinCapacity) {
    KApiMon mon(path_.c_str(), 2, 1, 0);
    ASSERT_TRUE(mon.initialize());
    for (uint64_t k = 0; k < 3; ++k) mon.add_insert(k * 100 + 0, k * 100 + 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, k * 100 + 11);
    mon.add_cancel(0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    mon.add_first_report_time(7, 8, 9);
    mon.add_first_report_time(17, 18, 19);
    mon.add_first_report_time(27, 28, 29);
    monitor_report_back_time_t r{{1, 2, 3, 4, 5, 6, 7}};
    mon.add_report_insert_record(r);
    r.values[0] = 99;
    mon.add_report_insert_record(r);  // beyond M: nothing changes
    mon.add_login_count();
    mon.add_login_succ_count();
    mon.add_disconnect_count();
    mon.add_report();
    mon.add_raw_report();
    mon.add_slow_report();
    mon.add_fast_report();
    mon.add_order_response();
    mon.add_cancel_response();
    mon.add_error_response();
    mon.add_trade();
    mon.add_order_end();

    auto f = contents();
    EXPECT_EQ(u64(f, 56), 3u);       // third insert counted ...
    EXPECT_EQ(u64(f, 152), 1u);      // first insert's second value
    EXPECT_EQ(u64(f, 160), 201u);    // ... and it is the latest one
    EXPECT_EQ(u64(f, 176 + 0), 0u);  // record 0
    EXPECT_EQ(u64(f, 176 + 88), 11u);
    EXPECT_EQ(u64(f, 176 + 96 + 8), 101u);  // record 1
    EXPECT_EQ(u64(f, 176 + 96 + 88), 111u);
    // ... but no third record: the first-report table follows at once.
    const size_t first = 176 + 96 * 2;
    EXPECT_EQ(u64(f, first), 7u);
    EXPECT_EQ(u64(f, first + 8), 9u);
    EXPECT_EQ(u64(f, first + 16), 17u);
    EXPECT_EQ(u64(f, first + 24), 19u);
    EXPECT_EQ(u64(f, 64), 1u);
    EXPECT_EQ(u64(f, 72), 3u);
    const size_t reports = 176 + 112 * 2;
    EXPECT_EQ(u64(f, reports), 1u);
    EXPECT_EQ(u64(f, reports + 48), 7u);
    EXPECT_EQ(u64(f, 168), 1u);
    for (size_t off = 32; off <= 144; off += 8) {
        if (off == 56 || off == 64 || off == 72) continue;
        EXPECT_EQ(u64(f, off), 1u) << off;
    }
}

TEST_F(MonFile, ReopeningKeepsTheCounters) {
    {
        KApiMon mon(path_.c_str(), 4, 4, 1);
        ASSERT_TRUE(mon.initialize());
        mon.add_trade();
        mon.add_insert(0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    }
    KApiMon again(path_.c_str(), 4, 4, 1);
    ASSERT_TRUE(again.initialize());
    again.add_trade();
    auto f = contents();
    EXPECT_EQ(u64(f, 136), 2u);
    EXPECT_EQ(u64(f, 56), 1u);
}

// A file of another size, or made for other capacities, would be read or
// written past its end or misread: it is refused and left as it was.
TEST_F(MonFile, ForeignFilesAreRefusedAndLeftAlone) {
    struct Case {
        const char* name;
        uint64_t made_n, made_m, open_n, open_m;
        size_t truncate_to;  // 0: keep
    } cases[] = {
        {"shorter than its layout", 4, 4, 4, 4, 100},
        {"longer than our layout", 8, 4, 4, 4, 0},
        {"same size, other capacities", 4, 2, 2, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove(path_.c_str());
        {
            KApiMon made(path_.c_str(), c.made_n, c.made_m, 0);
            ASSERT_TRUE(made.initialize());
            made.add_trade();
        }
        if (c.truncate_to != 0) {
            ASSERT_EQ(truncate(path_.c_str(), c.truncate_to), 0);
        }
        auto before = contents();
        KApiMon mon(path_.c_str(), c.open_n, c.open_m, 0);
        EXPECT_FALSE(mon.initialize());
        EXPECT_EQ(contents(), before);
    }
}

TEST_F(MonFile, CapacitiesWhoseSizeOverflowsAreRefused) {
    EXPECT_EQ(KApiMon::file_size(2, 3), 176u + 112u * 2 + 56u * 3);
    EXPECT_EQ(KApiMon::file_size(uint64_t(1) << 60, 0), 0u);
    EXPECT_EQ(KApiMon::file_size(0, uint64_t(1) << 62), 0u);
    EXPECT_EQ(KApiMon::file_size(uint64_t(1) << 56, uint64_t(1) << 56), 0u);
    KApiMon mon(path_.c_str(), uint64_t(1) << 60, 0, 0);
    EXPECT_FALSE(mon.initialize());
    struct stat st;
    EXPECT_NE(stat(path_.c_str(), &st), 0);  // nothing made
}

// A file whose calibration never finished is made again; one that holds
// anything else stays refused and untouched.
TEST_F(MonFile, FileWhoseCalibrationNeverFinishedIsMadeAgain) {
    struct Case {
        const char* name;
        uint64_t n, m;
        uint32_t tag;
        uint64_t counter;  // the login count word
        bool remade;
    } cases[] = {
        {"nothing written", 0, 0, 0, 0, true},
        {"capacities and tag written", 2, 3, 9, 0, true},
        {"a count in it", 0, 0, 0, 1, false},
        {"made for other capacities of the same size", 1, 5, 9, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> f(KApiMon::file_size(2, 3), 0);
        std::memcpy(&f[8], &c.n, 8);
        std::memcpy(&f[16], &c.m, 8);
        std::memcpy(&f[24], &c.tag, 4);
        std::memcpy(&f[32], &c.counter, 8);
        {
            std::ofstream out(path_, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(f.data()), static_cast<std::streamsize>(f.size()));
        }
        KApiMon mon(path_.c_str(), 2, 3, 9);
        ASSERT_EQ(mon.initialize(), c.remade);
        const auto now = contents();
        if (!c.remade) {
            EXPECT_EQ(now, f);
            continue;
        }
        double ticks;
        std::memcpy(&ticks, now.data(), 8);
        EXPECT_GT(ticks, 0.0);
        EXPECT_EQ(u64(now, 8), 2u);
        EXPECT_EQ(u64(now, 16), 3u);
    }
}

TEST_F(MonFile, ProcessKilledDuringCalibrationLeavesAFileTheNextStartTakes) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        KApiMon mon(path_.c_str(), 2, 3, 9);
        mon.initialize();
        _exit(0);
    }
    usleep(400 * 1000);  // inside the one-second calibration
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    auto f = contents();
    ASSERT_EQ(f.size(), KApiMon::file_size(2, 3));
    EXPECT_EQ(u64(f, 0), 0u);  // no tick rate yet
    EXPECT_EQ(u64(f, 8), 2u);
    EXPECT_EQ(u64(f, 16), 3u);
    KApiMon mon(path_.c_str(), 2, 3, 9);
    EXPECT_TRUE(mon.initialize());
}

void on_alarm(int) {}

// A signal that ends the calibration's sleep early does not skew the rate.
TEST_F(MonFile, SignalDuringCalibrationKeepsTheTickRate) {
    // The reference: ticks over a measured interval.
    timespec t0, t1;
    clock_gettime(CLOCK_MONOTONIC, &t0);
    const unsigned long long s0 = __rdtsc();
    usleep(300 * 1000);
    const unsigned long long s1 = __rdtsc();
    clock_gettime(CLOCK_MONOTONIC, &t1);
    const double ns = double(t1.tv_sec - t0.tv_sec) * 1e9 + double(t1.tv_nsec - t0.tv_nsec);
    const double reference = double(s1 - s0) / ns;

    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_alarm;  // no SA_RESTART: the sleep returns early
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
    itimerval timer{};
    timer.it_value.tv_usec = 200 * 1000;
    ASSERT_EQ(setitimer(ITIMER_REAL, &timer, nullptr), 0);
    KApiMon mon(path_.c_str(), 2, 3, 9);
    ASSERT_TRUE(mon.initialize());
    sigaction(SIGALRM, &old, nullptr);
    double ticks;
    auto f = contents();
    std::memcpy(&ticks, f.data(), 8);
    EXPECT_NEAR(ticks, reference, reference * 0.2);
}

// The file's text ("" when it is not there).
std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs fn with the working directory at dir, and goes back.
template <class Fn>
void in_directory(const std::string& dir, Fn fn) {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    fn();
    ASSERT_EQ(chdir(cwd), 0);
}

// The report holds what the monitor recorded: a plain dump is not an empty
// file. A working directory that no longer exists cannot take it.
TEST_F(MonFile, DumpWritesTheReportAndFailsWhereItCannotWrite) {
    KApiMon mon(path_.c_str(), 2, 2, 7);
    ASSERT_TRUE(mon.initialize());
    for (uint64_t k = 0; k < 3; ++k) mon.add_insert(k, 10 + k, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11);
    mon.add_first_report_time(21, 22, 23);
    mon.add_report_insert_record(monitor_report_back_time_t{{31, 32, 33, 34, 35, 36, 37}});
    mon.add_login_count();
    mon.add_trade();
    mon.add_trade();
    const std::string report = dir_ + "/trv_api_order_perf.csv";
    in_directory(dir_, [&] { EXPECT_TRUE(mon.dump()); });
    const std::string text = text_of(report);
    for (const char* row :
         {"name,value\nticks_per_ns,", "\ninsert_capacity,2\nreport_capacity,2\ntag,7\n", "\nlogin_count,1\n",
          "\ninsert_count,3\n", "\ntrade_count,2\n", "\nfirst_insert_value,10\n", "\nlatest_insert_value,12\n",
          "\nreport_record_count,1\n",
          // Two of the three inserts fit the table.
          "\ninsert_record,v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11\n0,0,10,2,3,4,5,6,7,8,9,10,11\n"
          "1,1,11,2,3,4,5,6,7,8,9,10,11\n\n",
          "\nfirst_report_record,a,c\n0,21,23\n\n", "\nreport_record,v0,v1,v2,v3,v4,v5,v6\n0,31,32,33,34,35,36,37\n"})
        EXPECT_NE(text.find(row), std::string::npos) << row << "\nin:\n" << text;
    struct stat st;
    ASSERT_EQ(stat(report.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777 & ~0640u, 0u) << "open to others";
    // A second dump writes the report anew, not behind the first.
    in_directory(dir_, [&] { EXPECT_TRUE(mon.dump()); });
    EXPECT_EQ(text_of(report).size(), text.size());
    std::remove(report.c_str());

    in_directory(dir_, [&] {
        std::remove(path_.c_str());
        ASSERT_EQ(rmdir(dir_.c_str()), 0);
        EXPECT_FALSE(mon.dump());
    });
    ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
}

// What another user may plant at the name `at` in the folder `dir`, or make
// of the folder itself; each plants one thing and says whether it could.
// `theirs` is the text of the other user's file; a dangling link points at
// dir/nowhere.
struct Plant {
    const char* what;
    std::function<bool()> plant;
};
std::vector<Plant> plants(const std::string& dir, const std::string& at, const std::string& victim,
                          const std::string& theirs) {
    const std::string nowhere = dir + "/nowhere";
    return {
        {"symbolic link", [=] { return symlink(victim.c_str(), at.c_str()) == 0; }},
        {"dangling symbolic link", [=] { return symlink(nowhere.c_str(), at.c_str()) == 0; }},
        {"hard link", [=] { return link(victim.c_str(), at.c_str()) == 0; }},
        {"another user's file",
         [=] {
             std::ofstream(at) << theirs;
             return chown(at.c_str(), 65534, 65534) == 0;
         }},
        {"folder every user may write, not sticky", [=] { return chmod(dir.c_str(), 0777) == 0; }},
        {"folder of another user", [=] { return chown(dir.c_str(), 65534, 65534) == 0; }},
    };
}

// Undoes a plant, and says whether anything was made through the link.
void unplant(const std::string& dir, const std::string& at) {
    const std::string nowhere = dir + "/nowhere";
    EXPECT_NE(access(nowhere.c_str(), F_OK), 0) << "made through the link";
    std::remove(at.c_str());
    std::remove(nowhere.c_str());
    ASSERT_EQ(chmod(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, 0), 0);
}

// What another user planted at the report's name, or a working directory
// others may change: refused, nothing written through it, nothing truncated.
TEST_F(MonFile, DumpRefusesWhatOthersPlantedAtItsName) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to plant another user's file";
    KApiMon mon(path_.c_str(), 1, 1, 0);
    ASSERT_TRUE(mon.initialize());
    const std::string victim = dir_ + "/victim";
    const std::string at = dir_ + "/trv_api_order_perf.csv";
    for (const Plant& c : plants(dir_, at, victim, "theirs\n")) {
        SCOPED_TRACE(c.what);
        std::ofstream(victim) << "private\n";
        ASSERT_TRUE(c.plant());
        const std::string before = text_of(at);
        in_directory(dir_, [&] { EXPECT_FALSE(mon.dump()); });
        EXPECT_EQ(text_of(victim), "private\n");
        EXPECT_EQ(text_of(at), before);
        unplant(dir_, at);
    }
    // The same place, once clean, takes the report.
    in_directory(dir_, [&] { EXPECT_TRUE(mon.dump()); });
    EXPECT_NE(text_of(at), "");
    std::remove(at.c_str());
    std::remove(victim.c_str());
}

// What another user planted at the statistics file's name, or a folder others
// may change: refused, nothing mapped or written through it, nothing made. The
// file is named both by a path and by a bare name in the working directory.
TEST_F(MonFile, StatisticsFileRefusesWhatOthersPlantedAtItsName) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to plant another user's file";
    const std::string victim = dir_ + "/victim";
    for (const bool bare_name : {false, true}) {
        // Their file and the victim are empty: mapping either would size
        // and write it.
        for (const Plant& c : plants(dir_, path_, victim, "")) {
            SCOPED_TRACE(std::string(c.what) + (bare_name ? ", bare name" : ", path"));
            std::ofstream(victim).flush();
            ASSERT_TRUE(c.plant());
            struct stat before {};
            const bool was_there = lstat(path_.c_str(), &before) == 0;
            in_directory(dir_, [&] {
                KApiMon mon(bare_name ? "stats" : path_.c_str(), 2, 3, 9);
                EXPECT_FALSE(mon.initialize());
            });
            EXPECT_EQ(text_of(victim).size(), 0u) << "written through it";
            struct stat after {};
            EXPECT_EQ(lstat(path_.c_str(), &after) == 0, was_there);
            if (was_there) {
                EXPECT_EQ(after.st_size, before.st_size);
                EXPECT_EQ(after.st_uid, before.st_uid);
            }
            unplant(dir_, path_);
        }
    }
    std::remove(victim.c_str());
    // The same place, once clean, takes a new file, open to no other user
    // whatever the umask.
    const mode_t mask = umask(0);
    KApiMon mon(path_.c_str(), 2, 3, 9);
    EXPECT_TRUE(mon.initialize());
    umask(mask);
    struct stat st {};
    ASSERT_EQ(stat(path_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(contents().size(), KApiMon::file_size(2, 3));
    // A path holding ".." is refused as the log's is.
    std::remove(path_.c_str());
    KApiMon up((dir_ + "/../" + dir_.substr(dir_.rfind('/') + 1) + "/stats").c_str(), 2, 3, 9);
    EXPECT_FALSE(up.initialize());
    EXPECT_NE(access(path_.c_str(), F_OK), 0);
}

// Writes blocks to `path` until the file system holds no more, then gives
// `room` bytes of it back.
void fill(const std::string& path, off_t room) {
    const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    ASSERT_GE(fd, 0) << strerror(errno);
    const std::string block(4096, 'f');
    off_t size = 0;
    for (ssize_t n; (n = write(fd, block.data(), block.size())) > 0;) size += n;
    ASSERT_GE(size, room) << "the file system was full before";
    ASSERT_EQ(ftruncate(fd, size - room), 0);
    close(fd);
}

// Mounts a file system of `type` on a new folder (*dir), in a mount
// namespace of the test's own.
void mount_own(const char* type, const char* options, std::string* dir) {
    ASSERT_EQ(unshare(CLONE_NEWNS), 0) << "needs a mount namespace of its own: " << strerror(errno);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0) << "mounts not private";
    char tmpl[] = "/tmp/trv_mon_fs_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    *dir = tmpl;
    ASSERT_EQ(mount(type, tmpl, type, 0, options), 0) << "no " << type << ": " << strerror(errno);
}

// A small file system of the test's own that fills up: once initialize has
// taken the file, writes through its mapping never meet a block that cannot
// be had (the process would die of SIGBUS); where the whole file does not
// fit, initialize refuses it, names the file and its size, and leaves no
// bigger file than it found.
TEST(MonFullDisk, TakenFileSurvivesAFullDiskAndAFileWithoutRoomIsRefused) {
    trv_test::TestLogFile log;
    ASSERT_TRUE(log.ok());
    std::string dir;
    mount_own("tmpfs", "size=256k", &dir);
    if (HasFatalFailure()) return;
    const std::string filler = dir + "/filler";
    constexpr uint64_t kN = 256, kM = 256;  // 43,184 bytes: 11 pages of 64
    const uint64_t size = KApiMon::file_size(kN, kM);
    constexpr off_t kUnfilled = -1;

    enum Found { kNothing, kEmpty, kSparse };  // what lies at the name before
    const struct Case {
        const char* name;
        Found found;
        off_t room;  // left free before initialize; kUnfilled: nothing filled
        bool taken;
    } cases[] = {
        {"new file, disk fills after start", kNothing, kUnfilled, true},
        {"sparse file reopened, disk fills after start", kSparse, kUnfilled, true},
        {"new file, room for part of it", kNothing, 4 * 4096, false},
        {"new file, no room at all", kNothing, 0, false},
        {"empty file of ours, room for part of it", kEmpty, 4 * 4096, false},
        {"sparse file, room for part of it", kSparse, 4 * 4096, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A name per case, so that each refusal's line is its own.
        const std::string path = dir + "/stats" + std::to_string(&c - cases);
        if (c.found != kNothing) {
            const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0640);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(ftruncate(fd, c.found == kSparse ? static_cast<off_t>(size) : 0), 0);
            close(fd);
        }
        if (c.room != kUnfilled) fill(filler, c.room);
        struct stat before {};
        const bool was_there = stat(path.c_str(), &before) == 0;

        KApiMon mon(path.c_str(), kN, kM, 5);
        const bool taken = mon.initialize();
        EXPECT_EQ(taken, c.taken);
        if (taken && c.taken) {
            // The disk fills, then every record and counter is written.
            fflush(nullptr);
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                const int fd = open(filler.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
                const std::string block(4096, 'f');
                while (write(fd, block.data(), block.size()) > 0) {
                }
                for (uint64_t i = 0; i < kN; ++i) {
                    mon.add_insert(i, i + 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, i + 11);
                    mon.add_first_report_time(i, 0, i + 2);
                }
                for (uint64_t i = 0; i < kM; ++i) mon.add_report_insert_record({{i, 1, 2, 3, 4, 5, i + 6}});
                mon.add_trade();
                _exit(0);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            EXPECT_FALSE(WIFSIGNALED(status))
                << "writing through the mapping killed it: " << strsignal(WTERMSIG(status));
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            struct stat st {};
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(static_cast<uint64_t>(st.st_size), size);
            std::vector<unsigned char> f(size);
            const int fd = open(path.c_str(), O_RDONLY);
            ASSERT_EQ(pread(fd, f.data(), f.size(), 0), static_cast<ssize_t>(size));
            close(fd);
            auto word = [&](size_t off) {
                uint64_t v;
                std::memcpy(&v, &f[off], 8);
                return v;
            };
            EXPECT_EQ(word(56), kN);
            EXPECT_EQ(word(168), kM);
            EXPECT_EQ(word(136), 1u);
            EXPECT_EQ(word(176 + 96 * (kN - 1) + 88), kN - 1 + 11);            // last insert record
            EXPECT_EQ(word(176 + 96 * kN + 16 * (kN - 1) + 8), kN - 1 + 2);    // last first-report record
            EXPECT_EQ(word(176 + 112 * kN + 56 * (kM - 1) + 48), kM - 1 + 6);  // last report record
        } else if (!c.taken) {
            EXPECT_TRUE(log.wait_for("monitor file " + path + " refused, its " + std::to_string(size) +
                                     " bytes could not be reserved: { error = "))
                << log.text();
            struct stat after {};
            const bool is_there = stat(path.c_str(), &after) == 0;
            EXPECT_EQ(is_there, was_there) << "made and left behind";
            if (was_there && is_there) {
                EXPECT_EQ(after.st_size, before.st_size) << "left bigger than it was";
                std::ifstream in(path, std::ios::binary);
                const std::string text{std::istreambuf_iterator<char>(in), {}};
                EXPECT_EQ(text, std::string(static_cast<size_t>(before.st_size), '\0')) << "written";
            }
        }
        if (mon.header() != nullptr) munmap(const_cast<unsigned char*>(mon.header()), size);
        unlink(filler.c_str());
        unlink(path.c_str());
    }
    EXPECT_EQ(umount(dir.c_str()), 0);
    rmdir(dir.c_str());
}

// A file system that cannot reserve blocks (ramfs has no fallocate) takes
// the file: its blocks are written instead of refused.
TEST(MonFullDisk, FileSystemThatCannotReserveTakesTheFile) {
    std::string dir;
    mount_own("ramfs", "mode=0700", &dir);
    if (HasFatalFailure()) return;
    const std::string path = dir + "/stats";
    {
        const int fd = open((dir + "/probe").c_str(), O_CREAT | O_RDWR, 0600);
        ASSERT_GE(fd, 0);
        EXPECT_NE(fallocate(fd, 0, 0, 4096), 0) << "ramfs reserves blocks now: the case tests nothing";
        EXPECT_EQ(errno, EOPNOTSUPP);
        close(fd);
        unlink((dir + "/probe").c_str());
    }
    KApiMon mon(path.c_str(), 2, 3, 9);
    ASSERT_TRUE(mon.initialize());
    mon.add_insert(0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), KApiMon::file_size(2, 3));
    uint64_t v = 0;
    std::memcpy(&v, mon.header() + 176 + 88, 8);
    EXPECT_EQ(v, 7u);
    munmap(const_cast<unsigned char*>(mon.header()), KApiMon::file_size(2, 3));
    unlink(path.c_str());
    EXPECT_EQ(umount(dir.c_str()), 0);
    rmdir(dir.c_str());
}

}  // namespace
