// Running the host tools: time limits, what a tool inherits from the
// program, and reads under a storm of signals.
#include <fcntl.h>
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hostinfo/HostCommand.h"
#include "hostinfo/HostFixture.h"
#include "trv_hostinfo.h"

using namespace nq::api;

namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A tree whose root is mounted from /dev/sda1, with no other source of
// disk information than the tools.
void write_root_mount(const trv_test::TempDir& tree) { tree.write("proc/mounts", "/dev/sda1 / ext4 rw 0 0\n"); }

}  // namespace

// Every tool of a call hangs: each is killed at its limit and reaped, the
// call ends with its "N/A" well before the tools would, and the tools of one
// call share one budget, so not all of them even start.
TEST(ToolLimits, HangingToolsAreKilledAndTheFieldIsNA) {
    struct Case {
        const char* what;
        std::vector<const char*> tools;
        std::function<std::string()> call;
        size_t most_started;
    } cases[] = {
        {"system volume",
         {"lsblk"},
         [] {
             char b[64];
             get_system_disk_volume(b, sizeof(b));
             return std::string(b);
         },
         1},
        {"volume serial",
         {"blkid"},
         [] {
             char b[64];
             get_volume_serial_number("/dev/sda1", b, sizeof(b));
             return std::string(b);
         },
         1},
        {"device serial, four tools",
         {"hdparm", "udevadm", "lsblk", "smartctl"},
         [] {
             char b[64];
             get_device_serial_number("sdz", b, sizeof(b));
             return std::string(b);
         },
         3},
    };
    for (const Case& c : cases) {
        trv_test::TempDir tree;
        write_root_mount(tree);
        trv_test::FakeTools tools;
        const std::string pids = tools.scratch() + "/pids";
        for (const char* tool : c.tools) tools.script(tool, "echo $$ >> '" + pids + "'\nexec sleep 60\n");
        trv_test::HostRoot root(tree.path());

        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ("N/A", c.call()) << c.what;
        EXPECT_LT(seconds_since(start), 20.0) << c.what << ": the tools were waited for";

        const std::vector<std::string> started = lines_of(read_file(pids));
        EXPECT_GE(started.size(), 1u) << c.what;
        EXPECT_LE(started.size(), c.most_started) << c.what << ": the tools of one call outran their budget";
        for (const std::string& pid : started) {
            // Gone, not a zombie: a zombie still takes signals' checks.
            const int alive = kill(std::stoi(pid), 0);
            const int error = errno;
            EXPECT_TRUE(alive == -1 && error == ESRCH)
                << c.what << ": tool " << pid << " left behind: " << read_file("/proc/" + pid + "/stat");
        }
    }
}

// A tool gets nothing of the program: not its environment (an exported
// shell function named like the tool included), not its descriptors, not its
// blocked or ignored signals. Started from a thread that blocks every
// signal, as the library's threads do.
TEST(ToolProcess, StartsWithOnlyPathLocaleAndItsOutputPipe) {
    trv_test::TempDir tree;
    write_root_mount(tree);
    trv_test::FakeTools tools;
    const std::string out = tools.scratch();
    // The descriptors are listed by a child, so that no redirection of the
    // tool's own shell shows in them; the signals are read last by the
    // process the shell becomes, as the shell blocks signals around each of
    // its children.
    tools.script("lsblk", "sh -c \"ls -l /proc/$$/fd/ > '" + out + "/fds'\"\n" +
                              "tr '\\0' '\\n' < /proc/$$/environ > '" + out + "/env'\n" + "echo /picked\n" +
                              "exec grep -E '^Sig(Blk|Ign):' /proc/self/status > '" + out + "/signals'\n");
    trv_test::HostRoot root(tree.path());

    setenv("BASH_FUNC_lsblk%%", "() {  echo planted; }", 1);
    setenv("TRV_PRIVATE", "secret", 1);
    const std::string marker = out + "/open_marker";
    const int fd = open(marker.c_str(), O_CREAT | O_WRONLY, 0600);  // no close-on-exec
    ASSERT_GE(fd, 0);
    const int high = dup2(fd, 47);
    ASSERT_EQ(47, high);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction old_pipe {};
    sigaction(SIGPIPE, &ignore, &old_pipe);

    std::string volume;
    std::thread blocked([&] {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        char b[64];
        get_system_disk_volume(b, sizeof(b));
        volume = b;
    });
    blocked.join();
    sigaction(SIGPIPE, &old_pipe, nullptr);
    close(high);
    close(fd);
    unsetenv("BASH_FUNC_lsblk%%");
    unsetenv("TRV_PRIVATE");

    EXPECT_EQ("/picked", volume);
    EXPECT_EQ("PATH=/usr/sbin:/usr/bin:/sbin:/bin\nLC_ALL=C\n", read_file(out + "/env"));
    // The C library keeps its two internal signals (32, 33) ignored in every
    // child it spawns; the program's signals 1-31 must all be open and at
    // their defaults.
    unsigned long long blocked_mask = ~0ull, ignored_mask = ~0ull;
    const std::string signals = read_file(out + "/signals");
    ASSERT_EQ(2, sscanf(signals.c_str(), "SigBlk: %llx SigIgn: %llx", &blocked_mask, &ignored_mask)) << signals;
    EXPECT_EQ(0ull, blocked_mask) << signals;
    EXPECT_EQ(0ull, ignored_mask & 0x7fffffffull) << signals;
    std::set<int> seen;
    for (const std::string& line : lines_of(read_file(out + "/fds"))) {
        const size_t arrow = line.find(" -> ");
        if (arrow == std::string::npos) continue;
        const size_t name = line.rfind(' ', arrow - 1) + 1;
        const int n = std::stoi(line.substr(name, arrow - name));
        const std::string target = line.substr(arrow + 4);
        seen.insert(n);
        if (n == 0 || n == 2)
            EXPECT_EQ("/dev/null", target) << line;
        else if (n == 1)
            EXPECT_EQ(0u, target.find("pipe:")) << line;
        else  // the shell's own hold on its script
            EXPECT_EQ(out + "/bin/lsblk", target) << line;
    }
    EXPECT_EQ(1u, seen.count(0));
    EXPECT_EQ(1u, seen.count(1));
    EXPECT_EQ(1u, seen.count(2));
}

namespace {

volatile sig_atomic_t g_alarms = 0;
void count_alarm(int) { g_alarms = g_alarms + 1; }

}  // namespace

// A signal every millisecond, its handler installed without SA_RESTART:
// every read of the tool's output and every wait for it is interrupted over
// and over, and still yields the tool's answer.
TEST(ToolProcess, ReadsSurviveASignalStorm) {
    trv_test::TempDir tree;
    write_root_mount(tree);
    trv_test::FakeTools tools;
    tools.script("lsblk", "sleep 0.05\necho /picked\n");
    trv_test::HostRoot root(tree.path());

    struct sigaction alarm {};
    alarm.sa_handler = count_alarm;
    sigemptyset(&alarm.sa_mask);
    alarm.sa_flags = 0;
    struct sigaction old_alarm {};
    ASSERT_EQ(0, sigaction(SIGALRM, &alarm, &old_alarm));
    itimerval every_ms{{0, 1000}, {0, 1000}};
    ASSERT_EQ(0, setitimer(ITIMER_REAL, &every_ms, nullptr));

    int answered = 0;
    const int kCalls = 20;
    for (int i = 0; i < kCalls; ++i) {
        char b[64];
        answered += get_system_disk_volume(b, sizeof(b)) && strcmp(b, "/picked") == 0;
    }
    itimerval off{};
    setitimer(ITIMER_REAL, &off, nullptr);
    sigaction(SIGALRM, &old_alarm, nullptr);

    EXPECT_GT(g_alarms, kCalls) << "the storm did not happen";
    EXPECT_EQ(kCalls, answered);
}
