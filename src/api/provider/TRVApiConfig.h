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

    TRVApiConfig();
    virtual ~TRVApiConfig();
    // Reads TRV_FILE_PATH, TRV_LOG_LEVEL, TRV_REQUEST_TIMEOUT,
    // TRV_RECEIVER_CPU_CORE and TRV_REPORT_CPU_CORE; a value that is not
    // acceptable leaves the current setting, silently. Always true.
    virtual bool initialize();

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
};

template <unsigned long N>
class ApiConfig;

template <>
class ApiConfig<2ul> : public TRVApiConfig {};

}}  // namespace nq::api
