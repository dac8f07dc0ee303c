// What a thread of this process is doing, as the kernel shows it: for tests
// that must wait until a thread has gone to sleep in a blocking call before
// they act, instead of sleeping for a while and hoping it has.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>

namespace trv_test {

// True when thread `tid` of this process is asleep in the kernel (state S:
// blocked in a wait such as epoll_wait, recvmmsg or a futex).
inline bool thread_is_blocked(int tid) {
    if (tid <= 0) return false;
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    FILE* f = std::fopen(path.c_str(), "re");
    if (f == nullptr) return false;
    char buf[512];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const char* close = std::strrchr(buf, ')');
    return close != nullptr && close[1] == ' ' && close[2] == 'S';
}

}  // namespace trv_test
