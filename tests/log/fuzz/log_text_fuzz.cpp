// Fuzzes the log's handling of a text the counter sent, at every level: the
// library's call sites log it (marked with peer_text) beside texts and
// numbers of its own, and "log_write" formats the line. Here the logger is
// made once, its threads stopped, and the harness formats each input's lines
// as the writer does; every line must be one line of printable bytes (the
// peer's control bytes escaped), and the peer's text in it exactly its
// escaped form, cut where the item cuts it.
//
// Input: byte 0 picks the levels (bit n: level n is logged, FATAL to TRACE;
// none set: all six); byte 1 is a number logged beside the texts; the rest
// splits at the first 0xff into the peer's text (up to its first NUL, as a C
// string ends) and the site's own text (made printable).
#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "log/Log.h"
#include "log/LogRegion.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

// What the formatter makes of a peer's text: control bytes and DEL escaped,
// the first kMaxStringChars characters kept.
std::string escaped(const std::string& text) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : text.substr(0, nq::log::kMaxStringChars)) {
        if (c >= 0x20 && c != 0x7f) {
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void make_logger() {
    if (!nq::log::Log::initialize(nq::log::kTrace, nq::log::kMinRegionMb)) abort();
    nq::log::stop_log_service();
    nq::log::log_region_t* r = nq::log::region();
    for (uint64_t t : r->threads)
        if (t != 0 && pthread_join(static_cast<pthread_t>(t), nullptr) != 0) abort();
    r->threads[0] = r->threads[1] = 0;
}

// Every line of the input, formatted as "log_write" does; `expected` is the
// message the one line of each item must end with (its prefix varies).
size_t check_lines(const std::string& expected) {
    nq::log::log_region_t* r = nq::log::region();
    static char line[nq::log::kMaxMessage + 128];
    size_t lines = 0;
    // Passes over every block until none gives a line: a thread's newer
    // block gives its lines only once its older one is read.
    for (size_t before = SIZE_MAX; before != lines;) {
        before = lines;
        for (uint64_t i = 0; i < r->block_count; ++i) {
            while (nq::log::log_item_t* item = nq::log::fetch_log_item(r, r->blocks[i])) {
                const size_t n = nq::log::format_line(line, sizeof line, item);
                check(n > 0 && line[n - 1] == '\n');
                for (size_t k = 0; k + 1 < n; ++k) {
                    const unsigned char c = static_cast<unsigned char>(line[k]);
                    check(c >= 0x20 && c != 0x7f);
                }
                const std::string text(line, n - 1);
                check(text.size() >= expected.size() &&
                      text.compare(text.size() - expected.size(), expected.size(), expected) == 0);
                ++lines;
            }
        }
    }
    return lines;
}

// Each input in a second of the logger's clock of its own, as the writer's
// repeat limit at WARN and above counts lines per second.
void next_second() {
    static uint64_t inputs = 0;
    ++inputs;
    const uint32_t packed = nq::log::pack_time((inputs / 3600) % 24, (inputs / 60) % 60, inputs % 60, 0);
    __atomic_store_n(&nq::log::Log::clock_, 20240105ull | static_cast<uint64_t>(packed) << 32, __ATOMIC_RELAXED);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool made = (make_logger(), true);
    (void)made;
    if (size < 2) return 0;
    next_second();
    const unsigned levels = (data[0] & 0x3f) != 0 ? data[0] : 0x3f;
    const unsigned long number = data[1];
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t split = rest.find('\xff');
    const std::string peer = rest.substr(0, split).c_str();
    // The site's own text is the library's: printable.
    std::string own = split == std::string::npos ? std::string() : rest.substr(split + 1);
    for (char& c : own) c = static_cast<char>(0x20 + static_cast<unsigned char>(c) % 0x5f);
    const std::string tail = "error_msg = " + escaped(peer) + " }";
    const auto* text = nq::log::peer_text(peer.c_str());
    size_t logged = 0;
    // The shape of the library's sites: its own fields, then the peer's text.
    if (levels & 1) {
        LOG_FATAL("fatal: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    if (levels & 2) {
        LOG_ERROR("error: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    if (levels & 4) {
        LOG_WARN("warn: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    if (levels & 8) {
        LOG_INFO("info: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    if (levels & 16) {
        LOG_DEBUG("debug: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    if (levels & 32) {
        LOG_TRACE("trace: { code = %lu, own = %s, error_msg = %s }", number, own.c_str(), text);
        ++logged;
    }
    check(check_lines(tail) == logged);
    return 0;
}
