#include "hostinfo/HostCommand.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "hostinfo/ToolOutput.h"
#include "log/FdFloor.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

constexpr size_t kMaxNameLength = 255;
constexpr char kSystemPath[] = "/usr/sbin:/usr/bin:/sbin:/bin";
// What a tool may print; the rest is read and dropped.
constexpr size_t kMaxOutput = 64 * 1024;
// A killed tool is given this long to end and be reaped, within the
// budget; one stuck in the kernel (a disk that does not answer) is not waited
// for longer, and is reaped by a later run.
constexpr long long kKillGraceMs = 200;

char g_command_path[1024] = "/usr/sbin:/usr/bin:/sbin:/bin";

// The tool's whole environment: its own tools and the C locale, whatever
// the program's environment holds.
char kEnvPath[] = "PATH=/usr/sbin:/usr/bin:/sbin:/bin";
char kEnvLocale[] = "LC_ALL=C";
char* const kToolEnv[] = {kEnvPath, kEnvLocale, nullptr};

thread_local long long t_deadline_ms = 0;  // 0: none
thread_local unsigned t_failures = 0;

long long now_ms() { return static_cast<long long>(nq::log::MonoClock::ms()); }

bool is_path_char(unsigned char c) {
    return isalnum(c) || c == '/' || c == '.' || c == '_' || c == '+' || c == '-' || c == ':';
}

enum class ToolStatus { Done, Absent, Failed };

ToolStatus failed() {
    ++t_failures;
    return ToolStatus::Failed;
}

// The tool's full path from the first directory of the command path that
// holds it as an executable file.
bool find_tool(const char* tool, char* path, size_t size) {
    const char* dir = g_command_path;
    while (*dir != '\0') {
        const char* end = strchr(dir, ':');
        const size_t len = end != nullptr ? static_cast<size_t>(end - dir) : strlen(dir);
        if (len > 0) {
            const int n = snprintf(path, size, "%.*s/%s", static_cast<int>(len), dir, tool);
            struct stat st;
            if (n > 0 && static_cast<size_t>(n) < size && stat(path, &st) == 0 && S_ISREG(st.st_mode) &&
                access(path, X_OK) == 0)
                return true;
        }
        dir += len;
        if (*dir == ':') ++dir;
    }
    return false;
}

// Killed tools that did not end within the grace, reaped when they do.
std::mutex g_unreaped_mutex;
pid_t g_unreaped[32];
size_t g_unreaped_count = 0;

bool reaped(pid_t pid, int options) {
    for (;;) {
        const pid_t r = waitpid(pid, nullptr, options);
        if (r == pid) return true;
        // Reaped already by a program that ignores SIGCHLD or waits for any
        // child: gone all the same.
        if (r < 0 && errno == ECHILD) return true;
        if (r < 0 && errno == EINTR) continue;
        return false;
    }
}

void reap_unreaped() {
    std::lock_guard<std::mutex> lock(g_unreaped_mutex);
    size_t kept = 0;
    for (size_t i = 0; i < g_unreaped_count; ++i)
        if (!reaped(g_unreaped[i], WNOHANG)) g_unreaped[kept++] = g_unreaped[i];
    g_unreaped_count = kept;
}

void leave_unreaped(pid_t pid) {
    std::lock_guard<std::mutex> lock(g_unreaped_mutex);
    if (g_unreaped_count < sizeof(g_unreaped) / sizeof(g_unreaped[0])) g_unreaped[g_unreaped_count++] = pid;
}

// True once the child has ended, without reaping it (its pid, and so its
// process group's id, stays taken).
bool has_ended(pid_t pid) {
    for (;;) {
        siginfo_t info;
        info.si_pid = 0;
        const int r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (r == 0) return info.si_pid == pid;
        if (errno == EINTR) continue;
        return true;  // ECHILD: reaped by someone else
    }
}

// Ends the child: waits for it until the deadline unless `kill_now`, then
// kills its process group (whatever it left behind) and reaps it.
void end_child(pid_t pid, bool kill_now, long long deadline) {
    while (!kill_now && !has_ended(pid)) {
        if (now_ms() >= deadline) break;
        nq::log::MonoClock::sleep_ms(2);
    }
    kill(-pid, SIGKILL);
    const long long grace = now_ms() + kKillGraceMs;
    while (!reaped(pid, WNOHANG)) {
        if (now_ms() >= grace) {
            leave_unreaped(pid);
            return;
        }
        nq::log::MonoClock::sleep_ms(1);
    }
}

// Reads the child's output until its end. False at the deadline or on a
// read error.
bool read_output(int fd, long long deadline, std::string* out) {
    char chunk[4096];
    for (;;) {
        const long long left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{fd, POLLIN, 0};
        const int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return false;
        if (r == 0) continue;  // the deadline is checked above
        const ssize_t n = read(fd, chunk, sizeof(chunk));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        if (out->size() < kMaxOutput) out->append(chunk, std::min(static_cast<size_t>(n), kMaxOutput - out->size()));
    }
}

// Starts the tool with its output on a pipe. 0, or the error of the start.
int spawn_tool(const char* path, char* const* argv, pid_t* pid, int* out_fd) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return errno;
    // Off 0-2, so that setting up the child's standard descriptors cannot
    // overwrite a pipe end.
    fds[0] = log::FdFloor::raise(fds[0]);
    fds[1] = log::FdFloor::raise(fds[1]);
    if (fds[0] < 0 || fds[1] < 0) {
        const int e = errno;
        if (fds[0] >= 0) close(fds[0]);
        if (fds[1] >= 0) close(fds[1]);
        return e;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    // Whatever the program left open without close-on-exec stays with it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // The library's threads block signals and a program may ignore some:
    // the tool starts with neither, in a process group of its own so that a
    // kill reaches whatever it starts.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    const int rc = posix_spawn(pid, path, &actions, &attr, argv, kToolEnv);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return rc;
    }
    *out_fd = fds[0];
    return 0;
}

// Runs tool options... name and collects its output.
ToolStatus run_tool(const char* tool, const char* const* options, const char* name, std::string* out,
                    const char* name_prefix = nullptr) {
    if (tool == nullptr || !is_safe_command_name(name)) return ToolStatus::Absent;
    reap_unreaped();
    char path[1100];
    if (!find_tool(tool, path, sizeof(path))) return ToolStatus::Absent;
    const long long start = now_ms();
    long long deadline = start + kToolTimeLimitMs;
    // The kill and its grace fit in the budget too.
    if (t_deadline_ms != 0 && t_deadline_ms - kKillGraceMs < deadline) deadline = t_deadline_ms - kKillGraceMs;
    if (deadline <= start) return failed();

    std::vector<char*> argv;
    argv.push_back(path);
    for (const char* const* o = options; o != nullptr && *o != nullptr; ++o) argv.push_back(const_cast<char*>(*o));
    std::string last = name_prefix != nullptr ? std::string(name_prefix) + name : std::string(name);
    argv.push_back(&last[0]);
    argv.push_back(nullptr);
    pid_t pid = 0;
    int fd = -1;
    const int rc = spawn_tool(path, argv.data(), &pid, &fd);
    if (rc == ENOENT) return ToolStatus::Absent;  // removed since the look-up
    if (rc != 0) return failed();
    const bool complete = read_output(fd, deadline, out);
    close(fd);
    end_child(pid, !complete, deadline);
    if (!complete) {
        out->clear();
        return failed();
    }
    return ToolStatus::Done;
}

}  // namespace

ToolDeadline::ToolDeadline(unsigned budget_ms) : saved_(t_deadline_ms) {
    const long long deadline = now_ms() + budget_ms;
    if (t_deadline_ms == 0 || deadline < t_deadline_ms) t_deadline_ms = deadline;
}

ToolDeadline::~ToolDeadline() { t_deadline_ms = saved_; }

unsigned tool_failures() { return t_failures; }

bool set_command_path(const char* path) {
    if (path == nullptr || path[0] == '\0') path = kSystemPath;
    const size_t n = strlen(path);
    if (n >= sizeof(g_command_path)) return false;
    for (size_t i = 0; i < n; ++i)
        if (!is_path_char(static_cast<unsigned char>(path[i]))) return false;
    memcpy(g_command_path, path, n + 1);
    return true;
}

const char* command_path() { return g_command_path; }

bool is_safe_command_name(const char* name) {
    if (name == nullptr || name[0] == '\0' || name[0] == '-') return false;
    size_t len = strnlen(name, kMaxNameLength + 1);
    if (len > kMaxNameLength) return false;
    for (size_t i = 0; i < len; ++i) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (isalnum(c) || c == '.' || c == '_' || c == '+' || c == ':' || c == '/' || c == '-') continue;
        return false;
    }
    return strstr(name, "..") == nullptr;
}

bool run_named_command(const char* tool, const char* const* options, const char* name, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return false;
    buffer[0] = '\0';
    std::string out;
    if (run_tool(tool, options, name, &out) != ToolStatus::Done) return false;
    return first_output_line(out.data(), out.size(), buffer, size);
}

bool run_command_output(const char* tool, const char* const* options, const char* name, std::string* out,
                        const char* name_prefix) {
    out->clear();
    return run_tool(tool, options, name, out, name_prefix) == ToolStatus::Done;
}

}}  // namespace nq::api
