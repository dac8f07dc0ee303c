#include "api/provider/TRVApiConfig.h"

#include <errno.h>
#include <sched.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "log/LogFolder.h"

namespace nq { namespace api {

namespace {

const char* env_text(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && v[0] != '\0') ? v : nullptr;
}

// True when strtol takes the whole text as one base-10 number in range.
bool whole_decimal(const char* text, long* value) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

int32_t TRVApiConfig::core_from(const char* text) {
    long v = 0;
    if (text == nullptr || !whole_decimal(text, &v) || v < 0 || v >= CPU_SETSIZE) return -1;
    // A core of the host, not only of the calling thread: a program keeps
    // its own threads off the cores it gives the library. Whether the
    // process may have it (its cpuset, online) shows when the thread binds.
    const long host = sysconf(_SC_NPROCESSORS_CONF);
    if (host > 0 && v >= host) return -1;
    return static_cast<int32_t>(v);
}

TRVApiConfig::TRVApiConfig()
    : log_level(kDefaultLogLevel), request_timeout(kDefaultRequestTimeout), receiver_core(-1), report_core(-1),
      file_path_refusal(kFilePathTaken) {
    std::memset(file_path, 0, sizeof file_path);
    file_path[0] = '.';
}

TRVApiConfig::~TRVApiConfig() {}

bool TRVApiConfig::initialize() {
    if (const char* path = env_text("TRV_FILE_PATH")) {
        // A path that does not fit is refused as a whole: a cut path would
        // log somewhere else.
        const size_t len = strnlen(path, kFilePathSize);
        if (len >= kFilePathSize) {
            file_path_refusal = kFilePathTooLong;
        } else if (nq::log::LogFolder::holds_dot_dot(path)) {
            file_path_refusal = kFilePathDotDot;
        } else {
            std::memcpy(file_path, path, len + 1);
        }
    }
    if (const char* level = env_text("TRV_LOG_LEVEL")) {
        static const char* const kNames[] = {"FATAL", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
        long v = 0;
        if (whole_decimal(level, &v)) {
            if (v >= 0 && v <= 5) log_level = static_cast<uint8_t>(v);
        } else {
            for (uint8_t i = 0; i < 6; ++i) {
                if (strcasecmp(level, kNames[i]) == 0) {
                    log_level = i;
                    break;
                }
            }
        }
    }
    if (const char* timeout = env_text("TRV_REQUEST_TIMEOUT")) {
        long v = 0;
        if (whole_decimal(timeout, &v) && v >= 1 && v <= 65535) request_timeout = static_cast<uint16_t>(v);
    }
    if (const char* core = env_text("TRV_RECEIVER_CPU_CORE")) {
        const int32_t c = core_from(core);
        if (c >= 0) receiver_core = c;
    }
    if (const char* core = env_text("TRV_REPORT_CPU_CORE")) {
        const int32_t c = core_from(core);
        if (c >= 0) report_core = c;
    }
    return file_path_refusal == kFilePathTaken;
}

const char* TRVApiConfig::refusal_text() const {
    static_assert(kFilePathSize == 256, "the limit the text names");
    switch (file_path_refusal) {
        case kFilePathTooLong:
            return "initialize api base config failed, TRV_FILE_PATH too long: at most 255 characters";
        case kFilePathDotDot:
            return "initialize api base config failed, TRV_FILE_PATH holds a '..' folder: none allowed";
        default: return nullptr;
    }
}

}}  // namespace nq::api
