// The main of every test binary. The library makes one service provider per
// process and never joins its threads, so two scenarios must not share a
// process. Run directly with more than one test selected, the binary runs
// each test in a child process of its own (itself again, with a filter
// naming that one test) and prints a summary line per child. One selected
// test (--gtest_filter=Suite.Name), a listing (--gtest_list_tests, read by
// gtest_discover_tests) or TRV_TEST_IN_PROCESS=1 in the environment (set
// by ctest, which starts one process per test already) run in this process,
// so a debugger sees the test itself.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kInProcess = "TRV_TEST_IN_PROCESS";

// Starts this program with ARGS; with OUT_FD >= 0 its stdout goes there.
pid_t spawn_self(const std::vector<std::string>& args, int out_fd) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    if (out_fd >= 0) dup2(out_fd, STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv("/proc/self/exe", argv.data());
    std::perror("exec of the test binary");
    _exit(127);
}

int wait_status(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return status;
}

// The names "Suite.Name" that ARGS select, as --gtest_list_tests prints
// them ("Suite." lines, then "  Name" lines; either may end in a comment).
std::vector<std::string> selected_tests(std::vector<std::string> args) {
    args.push_back("--gtest_list_tests");
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = spawn_self(args, fds[1]);
    close(fds[1]);
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) text.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = wait_status(pid);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "cannot list the tests of this binary\n");
        std::exit(1);
    }
    std::vector<std::string> names;
    std::string suite;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.empty()) continue;
        bool is_test = line[0] == ' ';
        size_t first = line.find_first_not_of(' ');
        std::string word = line.substr(first, line.find_first_of(" #", first) - first);
        if (!is_test)
            suite = word;
        else if (!word.empty())
            names.push_back(suite + word);
    }
    return names;
}

// Runs each of NAMES in a child of its own; returns the exit code.
int run_each_in_a_child(const std::vector<std::string>& args, const std::vector<std::string>& names) {
    setenv(kInProcess, "1", 1);
    std::vector<std::string> failed;
    for (const std::string& name : names) {
        std::vector<std::string> child_args = args;
        child_args.push_back("--gtest_filter=" + name);
        std::fflush(stdout);
        auto start = std::chrono::steady_clock::now();
        int status = wait_status(spawn_self(child_args, -1));
        long ms = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
        char how[64];
        if (WIFSIGNALED(status))
            std::snprintf(how, sizeof how, "killed by signal %d", WTERMSIG(status));
        else
            std::snprintf(how, sizeof how, "exit %d", WEXITSTATUS(status));
        std::printf("[ %s ] %s in its own process (%s, %ld ms)\n", ok ? "CHILD OK  " : "CHILD FAIL", name.c_str(), how,
                    ms);
        if (!ok) failed.push_back(name);
    }
    std::printf("%zu tests, each in its own process: %zu passed, %zu failed\n", names.size(),
                names.size() - failed.size(), failed.size());
    for (const std::string& name : failed) std::printf("  FAILED: %s\n", name.c_str());
    std::fflush(stdout);
    return failed.empty() ? 0 : 1;
}

bool is_filter_flag(const char* arg) { return std::strstr(arg, "gtest_filter=") != nullptr; }

}  // namespace

int main(int argc, char** argv) {
    // The arguments as given, for the children (gtest removes its own flags).
    std::vector<std::string> args(argv, argv + argc);
    testing::InitGoogleTest(&argc, argv);
    const char* in_process = std::getenv(kInProcess);
    if ((in_process != nullptr && std::strcmp(in_process, "1") == 0) || GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    std::vector<std::string> names = selected_tests(args);
    if (names.size() <= 1) return RUN_ALL_TESTS();
    std::vector<std::string> child_args;
    for (const std::string& a : args)
        if (!is_filter_flag(a.c_str())) child_args.push_back(a);
    return run_each_in_a_child(child_args, names);
}
