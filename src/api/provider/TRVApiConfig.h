// The provider's configuration from the environment: log directory, log
// level, request time-out and the cores of the receive path.
#pragma once
#include <cstdint>

namespace nq { namespace api {

class TRVApiConfig {
public:
    static constexpr unsigned long kFilePathSize = 256;
    static constexpr uint8_t kDefaultLogLevel = 3;          // INFO
    static constexpr uint16_t kDefaultRequestTimeout = 10;  // seconds

    // Why TRV_FILE_PATH was refused.
    enum FilePathRefusal : uint8_t {
        kFilePathTaken = 0,
        kFilePathTooLong,  // kFilePathSize characters or more
        kFilePathDotDot,   // holds a ".." folder
    };

    TRVApiConfig();
    virtual ~TRVApiConfig();
    // Reads TRV_FILE_PATH, TRV_LOG_LEVEL, TRV_REQUEST_TIMEOUT,
    // TRV_RECEIVER_CPU_CORE and TRV_REPORT_CPU_CORE; a value that is not
    // acceptable leaves the current setting, silently. Departs from "always
    // true": a TRV_FILE_PATH of kFilePathSize characters or more, or one that
    // holds a ".." folder, is refused aloud: false, file_path left as it was
    // and file_path_refusal saying why, so that the provider refuses to start
    // (refusal_text) instead of logging somewhere the program did not name
    // (a cut path, the working directory, or a folder that a ".." leaves
    // made behind it).
    virtual bool initialize();

    // The last error for a refused TRV_FILE_PATH: it names the variable and
    // the limit; null when it was taken.
    const char* refusal_text() const;

    // A core for a thread of the receive path: a whole decimal number of a
    // core of this host, else -1. The calling thread's own affinity does not
    // matter; a core the process may not be given is found when the thread
    // binds to it, which then does not spin (see ApiServiceThread).
    static int32_t core_from(const char* text);

    char file_path[kFilePathSize];
    uint8_t log_level;
    uint16_t request_timeout;
    // Cores of "msg_receiver" and of the report worker, -1 when not given.
    int32_t receiver_core;
    int32_t report_core;
    FilePathRefusal file_path_refusal;
};

template <unsigned long N>
class ApiConfig;

template <>
class ApiConfig<2ul> : public TRVApiConfig {};

}}  // namespace nq::api
