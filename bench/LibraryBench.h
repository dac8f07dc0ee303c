// What the programs that bring the library up share: a log directory of
// their own, and the way out. The library's threads are never joined, so a
// program leaves without running the destructors of what they may still use.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "NamedRowsReporter.h"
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
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return nullptr;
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

// Runs the registered rows (named by NamedRowsReporter when `named`), then
// leaves the process.
[[noreturn]] inline void run_rows_and_exit(bool named = true) {
    if (named) {
        NamedRowsReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
    } else {
        benchmark::RunSpecifiedBenchmarks();
    }
    benchmark::Shutdown();
    std::fflush(stdout);
    _exit(0);
}

}  // namespace bench_support
