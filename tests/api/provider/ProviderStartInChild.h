// Creates the service provider in a forked child and reports how its creation
// ended: one provider per process, so every start the tests compare runs in a
// process of its own.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "api/provider/KApi.h"

namespace trv_test {

struct ProviderStart {
    bool ran = false;  // the child ended normally and reported
    bool created = false;
    uint64_t error_type = 0;
    std::string message;
};

// `before` runs in the child just before the creation (it may _exit(2) when
// it cannot set the child up), `after` just after it.
inline ProviderStart start_provider_in_child(const std::function<void()>& before,
                                             const std::function<void()>& after = {}) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        close(fds[0]);
        before();
        nq::api::KApi* api = nq::api::KApi::create_singleton_or_get();
        if (after) after();
        const nq::trv_error_info_t e = nq::api::KApi::get_last_error();
        char report[512];
        const int n = snprintf(report, sizeof report, "%d %lu %s", api != nullptr ? 1 : 0,
                               static_cast<unsigned long>(e.error_code_type), e.error_msg);
        if (write(fds[1], report, static_cast<size_t>(n)) != n) _exit(2);
        _exit(0);  // the provider's threads end with the process
    }
    close(fds[1]);
    std::string text;
    char buf[512];
    ssize_t got;
    while ((got = read(fds[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ProviderStart out;
    int created = 0;
    unsigned long type = 0;
    int used = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        sscanf(text.c_str(), "%d %lu %n", &created, &type, &used) >= 2) {
        out.ran = true;
        out.created = created != 0;
        out.error_type = type;
        out.message = text.substr(static_cast<size_t>(used));
    }
    return out;
}

}  // namespace trv_test
