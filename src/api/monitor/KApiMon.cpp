#include "api/monitor/KApiMon.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <x86intrin.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "log/Log.h"
#include "log/LogFile.h"
#include "log/LogFolder.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

KApiMon* KApiMon::instance_ = nullptr;

static_assert(std::atomic<uint64_t>::is_always_lock_free, "header counters are shared through the file");

KApiMon::KApiMon(const char* path, uint64_t insert_capacity, uint64_t report_capacity, uint32_t tag)
    : insert_capacity_(insert_capacity), report_capacity_(report_capacity), tag_(tag), header_(nullptr),
      insert_records_(nullptr), first_report_records_(nullptr), report_records_(nullptr) {
    std::snprintf(path_, sizeof path_, "%s", path != nullptr ? path : "");
}

uint64_t KApiMon::file_size(uint64_t insert_capacity, uint64_t report_capacity) {
    uint64_t inserts = 0, reports = 0, size = 0;
    if (__builtin_mul_overflow(insert_capacity, uint64_t(kInsertRecordSize + kFirstReportRecordSize), &inserts) ||
        __builtin_mul_overflow(report_capacity, uint64_t(kReportRecordSize), &reports) ||
        __builtin_add_overflow(inserts, reports, &size) || __builtin_add_overflow(size, uint64_t(kHeaderSize), &size) ||
        size > static_cast<uint64_t>(INT64_MAX))
        return 0;
    return size;
}

namespace {

// A header whose calibration never finished: no tick rate, the capacities and
// tag either not yet written or this monitor's own, and no count at all.
bool never_calibrated(const unsigned char* header, uint64_t n, uint64_t m, uint32_t tag) {
    uint64_t words[KApiMon::kHeaderSize / 8];
    std::memcpy(words, header, sizeof words);
    uint32_t file_tag = 0;
    std::memcpy(&file_tag, header + 24, 4);
    if (words[0] != 0) return false;
    const bool blank = words[1] == 0 && words[2] == 0 && file_tag == 0;
    const bool ours = words[1] == n && words[2] == m && file_tag == tag;
    if (!blank && !ours) return false;
    for (size_t i = 4; i < KApiMon::kHeaderSize / 8; ++i)
        if (words[i] != 0) return false;
    return true;
}

// Time-stamp-counter ticks per nanosecond over about one second, on the
// interval actually slept.
double calibrate_ticks_per_ns() {
    const uint64_t start_ns = nq::log::MonoClock::ns();
    const unsigned long long start = __rdtsc();
    nq::log::MonoClock::sleep_ms(1000);
    const unsigned long long end = __rdtsc();
    const uint64_t elapsed_ns = nq::log::MonoClock::ns() - start_ns;
    return elapsed_ns != 0 ? static_cast<double>(end - start) / static_cast<double>(elapsed_ns) : 0.0;
}

// The statistics file, opened as the log file is: its folder ("." for a
// bare name) walked by LogFolder without making anything, the file opened in
// that folder's descriptor. The folder stays open, so that a file this start
// made can be taken back from the folder that was checked.
class StatisticsFile {
public:
    StatisticsFile() = default;
    StatisticsFile(const StatisticsFile&) = delete;
    StatisticsFile& operator=(const StatisticsFile&) = delete;
    ~StatisticsFile() {
        if (fd_ >= 0) close(fd_);
        if (folder_ >= 0) close(folder_);
    }

    // False, the reason logged, when it is refused.
    bool open(const char* path, uint64_t size) {
        path_ = path;
        char folder[512];  // as much room as the path has
        name_ = path;
        const char* slash = std::strrchr(path, '/');
        if (slash == nullptr) {
            std::snprintf(folder, sizeof folder, ".");
        } else {
            // "/name" lies in "/".
            const size_t n = std::max<size_t>(static_cast<size_t>(slash - path), 1);
            std::snprintf(folder, sizeof folder, "%.*s", static_cast<int>(n), path);
            name_ = slash + 1;
        }
        nq::log::LogFile::Refusal why = nq::log::LogFile::kNone;
        folder_ = nq::log::LogFolder::open(folder, false, &why);
        if (folder_ >= 0) {
            struct stat st;
            made_ = fstatat(folder_, name_, &st, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT;
            fd_ = nq::log::LogFile::open_in(folder_, name_, nq::log::LogFile::kKeep, &why);
        }
        if (fd_ >= 0) return true;
        const int saved = errno;
        if (why == nq::log::LogFile::kNoSpace) {
            // The open made the file before it found no room: it goes again.
            if (made_) take_back(-1);
            no_room(size, "no space left on its file system");
            return false;
        }
        LOG_ERROR("monitor file %s refused as a log file would be: { reason = %s }", path_,
                  why != nq::log::LogFile::kNone ? nq::log::LogFile::text(why) : strerror(saved));
        return false;
    }

    int fd() const { return fd_; }

    // The file as it was found: one this start made is removed, one found
    // empty is cut back to nothing; one found whole was never resized.
    void give_back(off_t found_size) {
        if (made_) {
            take_back(fd_);
        } else if (found_size == 0 && ftruncate(fd_, 0) != 0) {
            LOG_ERROR("monitor file %s could not be cut back to nothing: { error = %s }", path_, strerror(errno));
        }
    }

    // The refusal of a file system without room for the whole file.
    void no_room(uint64_t size, const char* why) const {
        LOG_ERROR("monitor file %s refused, its %lu bytes could not be reserved: { error = %s }", path_,
                  static_cast<unsigned long>(size), why);
    }

private:
    // Removes the name when it still is the file this start made: the one
    // open at fd, or (fd -1, closed already) an empty regular file of ours
    // with one link.
    void take_back(int fd) {
        struct stat at, ours;
        if (fstatat(folder_, name_, &at, AT_SYMLINK_NOFOLLOW) != 0) return;
        const bool same = fd >= 0
                              ? fstat(fd, &ours) == 0 && ours.st_dev == at.st_dev && ours.st_ino == at.st_ino
                              : S_ISREG(at.st_mode) && at.st_uid == geteuid() && at.st_nlink == 1 && at.st_size == 0;
        if (same && unlinkat(folder_, name_, 0) != 0)
            LOG_ERROR("monitor file %s could not be removed: { error = %s }", path_, strerror(errno));
    }

    const char* path_ = "";
    const char* name_ = "";
    int folder_ = -1;
    int fd_ = -1;
    bool made_ = false;
};

// Reserves every block of the file's first `size` bytes (and sizes it), so
// that no write through the mapping meets a hole the file system can no
// longer fill: such a write would end the process with SIGBUS. Where the file
// system cannot reserve, posix_fallocate writes the blocks instead. 0, or
// the error.
int reserve_blocks(int fd, uint64_t size) {
    int rc;
    do {
        rc = posix_fallocate(fd, 0, static_cast<off_t>(size));
    } while (rc == EINTR);
    return rc;
}

}  // namespace

bool KApiMon::initialize() {
    const uint64_t size = file_size(insert_capacity_, report_capacity_);
    if (size == 0) {
        LOG_ERROR("monitor file %s refused, capacities too large: { inserts = %lu, reports = %lu }", path_,
                  static_cast<unsigned long>(insert_capacity_), static_cast<unsigned long>(report_capacity_));
        return false;
    }
    StatisticsFile file;
    if (!file.open(path_, size)) return false;
    const int fd = file.fd();
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    const bool fresh = st.st_size == 0;
    if (!fresh && static_cast<uint64_t>(st.st_size) != size) {
        // Mapping it at our size would reach past its end.
        LOG_ERROR("monitor file %s has %ld bytes, expected %lu", path_, static_cast<long>(st.st_size),
                  static_cast<unsigned long>(size));
        return false;
    }
    // The header is read, not mapped, before the blocks are reserved: a
    // file refused here is left as it was.
    bool blank = fresh;
    if (!fresh) {
        unsigned char head[kHeaderSize];
        if (pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
            LOG_ERROR("monitor file %s header unreadable: { error = %s }", path_, strerror(errno));
            return false;
        }
        blank = never_calibrated(head, insert_capacity_, report_capacity_, tag_);
        uint64_t n = 0, m = 0;
        std::memcpy(&n, head + 8, 8);
        std::memcpy(&m, head + 16, 8);
        if (!blank && (n != insert_capacity_ || m != report_capacity_)) {
            // Same size, other tables: its records would be misread.
            LOG_ERROR("monitor file %s was made for %lu inserts and %lu reports", path_, static_cast<unsigned long>(n),
                      static_cast<unsigned long>(m));
            return false;
        }
    }
    const int rc = reserve_blocks(fd, size);
    if (rc != 0) {
        file.no_room(size, strerror(rc));
        file.give_back(st.st_size);
        return false;
    }
    void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) {
        LOG_ERROR("monitor file %s could not be mapped: { error = %s }", path_, strerror(errno));
        file.give_back(st.st_size);
        return false;
    }
    unsigned char* base = static_cast<unsigned char*>(map);
    if (blank) std::memset(base, 0, kHeaderSize);
    header_ = base;
    insert_records_ = base + kHeaderSize;
    first_report_records_ = base + kHeaderSize + kInsertRecordSize * insert_capacity_;
    report_records_ = base + kHeaderSize + (kInsertRecordSize + kFirstReportRecordSize) * insert_capacity_;

    // What the file is made for goes in first: a process that dies during
    // the calibration leaves a file that the next start recognises.
    std::memcpy(base + 8, &insert_capacity_, 8);
    std::memcpy(base + 16, &report_capacity_, 8);
    std::memcpy(base + 24, &tag_, 4);
    const double ticks_per_ns = calibrate_ticks_per_ns();
    std::memcpy(base, &ticks_per_ns, 8);
    return true;
}

void KApiMon::add_insert(uint64_t v0, uint64_t v1, uint64_t v2, uint64_t v3, uint64_t v4, uint64_t v5, uint64_t v6,
                         uint64_t v7, uint64_t v8, uint64_t v9, uint64_t v10, uint64_t v11) {
    const uint64_t i = atomic_word(56).fetch_add(1);
    if (i == 0) word(152) = v1;
    if (i < insert_capacity_) {
        const uint64_t values[12] = {v0, v1, v2, v3, v4, v5, v6, v7, v8, v9, v10, v11};
        std::memcpy(insert_records_ + i * kInsertRecordSize, values, sizeof values);
    }
    word(160) = v1;
}

void KApiMon::add_cancel(uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t,
                         uint64_t) {
    atomic_word(64).fetch_add(1);
}

void KApiMon::add_first_report_time(uint64_t a, uint64_t, uint64_t c) {
    const uint64_t i = atomic_word(72).fetch_add(1);
    if (i < insert_capacity_) {
        const uint64_t values[2] = {a, c};
        std::memcpy(first_report_records_ + i * kFirstReportRecordSize, values, sizeof values);
    }
}

void KApiMon::add_report_insert_record(monitor_report_back_time_t record) {
    const uint64_t i = word(168);
    if (i >= report_capacity_) return;
    std::memcpy(report_records_ + i * kReportRecordSize, &record, sizeof record);
    word(168) = i + 1;
}

namespace {

// The header's words after the tag, by offset, as the report names them.
struct HeaderWord {
    size_t offset;
    const char* name;
};
constexpr HeaderWord kCounters[] = {
    {32, "login_count"},           {40, "login_succ_count"},      {48, "disconnect_count"},
    {56, "insert_count"},          {64, "cancel_count"},          {72, "first_report_count"},
    {80, "report_count"},          {88, "raw_report_count"},      {96, "slow_report_count"},
    {104, "fast_report_count"},    {112, "order_response_count"}, {120, "cancel_response_count"},
    {128, "error_response_count"}, {136, "trade_count"},          {144, "order_end_count"},
    {152, "first_insert_value"},   {160, "latest_insert_value"},  {168, "report_record_count"},
};

// The report's text, gathered in a buffer and written whole to its file.
class ReportOut {
public:
    explicit ReportOut(int fd) : fd_(fd) {}

    void print(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        if (used_ + kLineRoom > sizeof buf_) flush();
        va_list args;
        va_start(args, format);
        const int n = std::vsnprintf(buf_ + used_, sizeof buf_ - used_, format, args);
        va_end(args);
        if (n > 0) used_ += std::min(static_cast<size_t>(n), sizeof buf_ - used_ - 1);
    }

    // A row of `count` values: the index, then each value.
    void row(uint64_t index, const unsigned char* record, size_t count) {
        print("%lu", static_cast<unsigned long>(index));
        for (size_t i = 0; i < count; ++i) {
            uint64_t v = 0;
            std::memcpy(&v, record + 8 * i, 8);
            print(",%lu", static_cast<unsigned long>(v));
        }
        print("\n");
    }

    bool flush() {
        size_t done = 0;
        while (ok_ && done < used_) {
            const ssize_t n = write(fd_, buf_ + done, used_ - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            } else if (n < 0 && errno != EINTR) {
                ok_ = false;
            }
        }
        used_ = 0;
        return ok_;
    }

private:
    static constexpr size_t kLineRoom = 512;  // more than one print's text
    int fd_;
    bool ok_ = true;
    size_t used_ = 0;
    char buf_[16384];
};

}  // namespace

bool KApiMon::dump() const {
    if (header_ == nullptr) {
        LOG_ERROR("order-latency report not written, the monitor holds nothing: { file = %s }", kDumpFile);
        return false;
    }
    nq::log::LogFile::Refusal why = nq::log::LogFile::kNone;
    int fd = -1;
    const int folder = nq::log::LogFolder::open(".", false, &why);
    if (folder >= 0) {
        fd = nq::log::LogFile::open_in(folder, kDumpFile, nq::log::LogFile::kReplace, &why);
        close(folder);
    }
    if (fd < 0) {
        LOG_ERROR(
            "order-latency report not written, its file refused as the log's would be: { file = %s, reason = %s }",
            kDumpFile, why != nq::log::LogFile::kNone ? nq::log::LogFile::text(why) : strerror(errno));
        return false;
    }
    const bool written = write_report(fd);
    close(fd);
    if (!written)
        LOG_ERROR("order-latency report not written whole: { file = %s, error = %s }", kDumpFile, strerror(errno));
    return written;
}

bool KApiMon::write_report(int fd) const {
    ReportOut out(fd);
    double ticks_per_ns = 0;
    uint32_t tag = 0;
    std::memcpy(&ticks_per_ns, header_, 8);
    std::memcpy(&tag, header_ + 24, 4);
    out.print("name,value\nticks_per_ns,%.6f\ninsert_capacity,%lu\nreport_capacity,%lu\ntag,%u\n", ticks_per_ns,
              static_cast<unsigned long>(insert_capacity_), static_cast<unsigned long>(report_capacity_), tag);
    for (const HeaderWord& w : kCounters)
        out.print("%s,%lu\n", w.name, static_cast<unsigned long>(read_word(w.offset)));
    const uint64_t inserts = std::min(read_word(56), insert_capacity_);
    out.print("\ninsert_record,v0,v1,v2,v3,v4,v5,v6,v7,v8,v9,v10,v11\n");
    for (uint64_t i = 0; i < inserts; ++i) out.row(i, insert_records_ + i * kInsertRecordSize, 12);
    const uint64_t first_reports = std::min(read_word(72), insert_capacity_);
    out.print("\nfirst_report_record,a,c\n");
    for (uint64_t i = 0; i < first_reports; ++i) out.row(i, first_report_records_ + i * kFirstReportRecordSize, 2);
    const uint64_t reports = std::min(read_word(168), report_capacity_);
    out.print("\nreport_record,v0,v1,v2,v3,v4,v5,v6\n");
    for (uint64_t i = 0; i < reports; ++i) out.row(i, report_records_ + i * kReportRecordSize, 7);
    return out.flush();
}

}}  // namespace nq::api
