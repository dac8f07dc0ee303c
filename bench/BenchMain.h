// How every benchmark program starts and reports, so that a tool can read
// what it prints:
// - standard output carries Google Benchmark's output alone: once
//   bench_support::initialize has run, whatever else the program, the library
//   or a child process writes to standard output goes to standard error;
// - --benchmark_out=FILE gets the same rows as standard output, in
//   --benchmark_out_format;
// - the JSON is strict: Google Benchmark writes the coefficient of variation
//   of a value that is 0 in every repetition (0 / 0) as NaN, which is not
//   JSON; it is given as 0 (no variation);
// - with `named`, a row carries its benchmark's own name and arguments only: a
//   row that makes a fixed number of iterations (stated in its program's
//   header) is not renamed by that count.
// A program's own findings go into the rows' counters, into the context
// (benchmark::AddCustomContext, before bench_support::run) or to standard
// error.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace bench_support {

// Writes to a file descriptor (the standard output the program started with).
class FdBuf : public std::streambuf {
public:
    explicit FdBuf(int fd) : fd_(fd) { setp(buf_, buf_ + sizeof buf_); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }
    int sync() override {
        const char* p = pbase();
        while (p < pptr()) {
            const ssize_t n = ::write(fd_, p, size_t(pptr() - p));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return -1;
            p += n;
        }
        setp(buf_, buf_ + sizeof buf_);
        return 0;
    }

private:
    int fd_;
    char buf_[8192];
};

// Wraps the reporter of one output (see the head of this file).
class RowsReporter : public benchmark::BenchmarkReporter {
public:
    // Owns `inner` when `owned` (Google Benchmark keeps its default display
    // reporter).
    RowsReporter(benchmark::BenchmarkReporter* inner, bool owned, bool named)
        : inner_(inner), owned_(owned ? inner : nullptr), named_(named) {}

    bool ReportContext(const Context& context) override {
        // The streams are set on the wrapper before this call.
        inner_->SetOutputStream(&GetOutputStream());
        inner_->SetErrorStream(&GetErrorStream());
        return inner_->ReportContext(context);
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> rows(runs);
        for (Run& r : rows) {
            if (named_) r.run_name.iterations.clear();
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "cv") {
                if (std::isnan(r.real_accumulated_time)) r.real_accumulated_time = 0;
                if (std::isnan(r.cpu_accumulated_time)) r.cpu_accumulated_time = 0;
                for (auto& c : r.counters)
                    if (std::isnan(c.second.value)) c.second.value = 0;
            }
        }
        inner_->ReportRuns(rows);
    }
    void Finalize() override { inner_->Finalize(); }

private:
    benchmark::BenchmarkReporter* inner_;
    std::unique_ptr<benchmark::BenchmarkReporter> owned_;
    bool named_;
};

struct Outputs {
    int stdout_fd = -1;  // the original standard output
    std::unique_ptr<std::ostream> stdout_stream;
    std::unique_ptr<FdBuf> stdout_buf;
    std::string out_file, out_format = "json";
    bool ready = false;
};

inline Outputs& outputs() {
    static Outputs o;
    return o;
}

// A reporter of Google Benchmark for --benchmark_out_format (null for a
// format it does not know: Google Benchmark then says so).
inline benchmark::BenchmarkReporter* file_reporter_for(const std::string& format) {
    if (format == "json") return new benchmark::JSONReporter();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    if (format == "csv") return new benchmark::CSVReporter();
#pragma GCC diagnostic pop
    if (format == "console") return new benchmark::ConsoleReporter(benchmark::ConsoleReporter::OO_None);
    return nullptr;
}

// Reads Google Benchmark's options (false, with the reason on standard error,
// for one it does not know), then sends standard output to standard error,
// keeping the original for Google Benchmark's output.
inline bool initialize(int* argc, char** argv) {
    Outputs& o = outputs();
    // Google Benchmark reads these too (flags win over the environment);
    // the file's rows are written by a reporter made here.
    if (const char* e = std::getenv("BENCHMARK_OUT")) o.out_file = e;
    if (const char* e = std::getenv("BENCHMARK_OUT_FORMAT")) o.out_format = e;
    for (int i = 1; i < *argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_out=", 0) == 0) o.out_file = a.substr(16);
        if (a.rfind("--benchmark_out_format=", 0) == 0) o.out_format = a.substr(23);
    }
    benchmark::Initialize(argc, argv);
    if (benchmark::ReportUnrecognizedArguments(*argc, argv)) return false;
    if (!o.ready) {
        // Google Benchmark's display reporter decides on colour now, on the
        // original standard output.
        benchmark::CreateDefaultDisplayReporter();
        std::fflush(stdout);
        const int fd = dup(STDOUT_FILENO);
        if (fd < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            std::perror("standard output");
            return false;
        }
        o.stdout_fd = fd;
        o.stdout_buf.reset(new FdBuf(fd));
        o.stdout_stream.reset(new std::ostream(o.stdout_buf.get()));
        o.ready = true;
    }
    return true;
}

// In a child process that does not report: lets go of the original
// standard output (a reader waiting for its end need not wait for the child).
inline void close_stdout_in_child() {
    if (outputs().stdout_fd >= 0) close(outputs().stdout_fd);
}

// Runs the rows that --benchmark_filter selects (or lists them), reporting as
// the head of this file says; the count of rows run.
inline size_t run(bool named = false) {
    Outputs& o = outputs();
    RowsReporter display(benchmark::CreateDefaultDisplayReporter(), false, named);
    std::unique_ptr<RowsReporter> file;
    if (!o.out_file.empty()) {
        if (benchmark::BenchmarkReporter* r = file_reporter_for(o.out_format))
            file.reset(new RowsReporter(r, true, named));
    }
    if (o.ready) display.SetOutputStream(o.stdout_stream.get());
    const size_t rows = benchmark::RunSpecifiedBenchmarks(&display, file.get());
    if (o.ready) o.stdout_stream->flush();
    benchmark::Shutdown();
    return rows;
}

}  // namespace bench_support

// main() of a program whose rows need nothing set up before them.
#define TRV_BENCHMARK_MAIN()                                   \
    int main(int argc, char** argv) {                          \
        if (!bench_support::initialize(&argc, argv)) return 1; \
        bench_support::run();                                  \
        return 0;                                              \
    }
