// What the programs that bring the library up share: a log directory of
// their own, measurements in a child process (one library per process), and
// the way out. The library's threads are never joined, so a program leaves
// without running the destructors of what they may still use.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "BenchMain.h"
#include "trv_api.h"

namespace bench_support {

// CLOCK_MONOTONIC in nanoseconds.
inline int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Reads Google Benchmark's options, then makes the program's set-up (a
// Setup with a `bool build()` of its own); null, with the reason on standard
// error, when either fails.
template <class Setup>
Setup* initialise_and_build(int* argc, char** argv) {
    if (!initialize(argc, argv)) return nullptr;
    Setup* setup = new Setup();
    if (!setup->build()) {
        std::fprintf(stderr, "set-up failed: %s\n", nq::TRVTradeApi::get_last_error().error_msg);
        return nullptr;
    }
    return setup;
}

// The library logs into a fresh directory /tmp/<name>.XXXXXX, at WARN;
// false when the directory cannot be made.
inline bool use_scratch_log(const char* name) {
    std::string dir = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) return false;
    setenv("TRV_FILE_PATH", dir.c_str(), 1);
    setenv("TRV_LOG_LEVEL", "warn", 1);
    return true;
}

inline bool write_all(int fd, const void* data, size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= size_t(w);
    }
    return true;
}

inline bool read_all(int fd, void* data, size_t n) {
    char* p = static_cast<char*>(data);
    while (n > 0) {
        const ssize_t r = read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return false;
        p += r;
        n -= size_t(r);
    }
    return true;
}

// What a measurement made in a child process sends back: its counters, or
// why it failed.
struct ChildResult {
    static constexpr int kMaxCounters = 24;
    struct Counter {
        char name[48];
        double value;
    };
    char error[160] = {};  // empty while the measurement holds
    int count = 0;
    Counter counters[kMaxCounters] = {};

    void set(const char* name, double value) {
        if (count == kMaxCounters) return fail("too many counters");
        std::snprintf(counters[count].name, sizeof counters[count].name, "%s", name);
        counters[count++].value = value;
    }
    void fail(const char* why) {
        if (error[0] == '\0') std::snprintf(error, sizeof error, "%s", why);
    }
    // Into the row, once its loop is over (a row that fails then makes as
    // many iterations as one that holds, in every repetition): the counters,
    // or the error.
    void apply(benchmark::State& state) const {
        if (error[0] != '\0') {
            state.SkipWithError(error);
            return;
        }
        for (int i = 0; i < count; ++i) state.counters[counters[i].name] = counters[i].value;
    }
};

// A child process with a pipe each way. Its standard output is this
// process's standard error (see initialize), and it does not hold the one
// Google Benchmark writes.
struct Child {
    pid_t pid = -1;
    int to_child = -1, from_child = -1;

    // Forks; the child runs body(from_parent, to_parent) and leaves. False
    // when no child could be made.
    bool start(const std::function<void(int, int)>& body) {
        int down[2], up[2];
        if (pipe(down) != 0) return false;
        if (pipe(up) != 0) {
            close(down[0]);
            close(down[1]);
            return false;
        }
        std::fflush(stdout);
        std::fflush(stderr);
        pid = fork();
        if (pid == 0) {
            close_stdout_in_child();
            close(down[1]);
            close(up[0]);
            body(down[0], up[1]);
            std::fflush(stdout);
            std::fflush(stderr);
            _exit(0);
        }
        close(down[0]);
        close(up[1]);
        if (pid < 0) {
            close(down[1]);
            close(up[0]);
            return false;
        }
        to_child = down[1];
        from_child = up[0];
        return true;
    }
    // The child's next result; false, with the result's error set, when the
    // child has gone.
    bool receive(ChildResult* r) {
        if (read_all(from_child, r, sizeof *r)) return true;
        *r = ChildResult();
        r->fail("the measuring process ended");
        return false;
    }
    // Closes both pipes (the child, at the end of its input, leaves) and
    // waits for it.
    void end() {
        if (pid <= 0) return;
        close(to_child);
        close(from_child);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
};

// Runs the registered rows (named, see BenchMain.h, when `named`), then
// leaves the process.
[[noreturn]] inline void run_rows_and_exit(bool named = true) {
    run(named);
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

}  // namespace bench_support
