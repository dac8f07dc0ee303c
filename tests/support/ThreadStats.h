// What each thread of this process has cost so far, read from /proc: time on
// a CPU and the number of times it was switched in. Two readings a few idle
// seconds apart give each thread's CPU share and its wake-ups per second
// without measuring any speed. Also whether a thread is asleep in the
// kernel, for tests that must wait until a thread has gone to sleep in a
// blocking call before they act, instead of sleeping and hoping it has.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace trv_test {

struct ThreadStat {
    std::string name;
    uint64_t cpu_ns = 0;     // schedstat: time on a CPU (utime + stime when absent)
    uint64_t switches = 0;   // voluntary + nonvoluntary context switches
    uint64_t voluntary = 0;  // of them, the thread's own waits
};

inline bool read_text(const std::string& path, std::string* out) {
    FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return false;
    char buf[4096];
    const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    buf[n] = '\0';
    *out = buf;
    return true;
}

// The number after `key` (which may start with the line feed before it).
inline uint64_t status_field(const std::string& status, const char* key) {
    const size_t at = status.find(key);
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + std::strlen(key), nullptr, 10);
}

// True when thread `tid` of this process is asleep in the kernel (state S:
// blocked in a wait such as epoll_wait, recvmmsg or a futex).
inline bool thread_is_blocked(int tid) {
    std::string text;
    if (tid <= 0 || !read_text("/proc/self/task/" + std::to_string(tid) + "/stat", &text)) return false;
    // "tid (name) S ...": the name may hold spaces and parentheses.
    const size_t close = text.rfind(')');
    return close != std::string::npos && text.compare(close, 3, ") S") == 0;
}

// How often thread `tid` of this process has waited of its own accord
// (slept), or -1 when it cannot be read.
inline long voluntary_switches(int tid) {
    std::string text;
    if (!read_text("/proc/self/task/" + std::to_string(tid) + "/status", &text)) return -1;
    return static_cast<long>(status_field(text, "\nvoluntary_ctxt_switches:"));
}

// Every thread of the process by tid.
inline std::map<int, ThreadStat> read_thread_stats() {
    std::map<int, ThreadStat> out;
    DIR* d = opendir("/proc/self/task");
    if (d == nullptr) return out;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
        const std::string dir = std::string("/proc/self/task/") + e->d_name;
        ThreadStat s;
        std::string text;
        if (read_text(dir + "/comm", &text)) s.name = text.substr(0, text.find('\n'));
        if (read_text(dir + "/status", &text)) {
            s.voluntary = status_field(text, "\nvoluntary_ctxt_switches:");
            s.switches = s.voluntary + status_field(text, "nonvoluntary_ctxt_switches:");
        }
        if (read_text(dir + "/schedstat", &text)) {
            s.cpu_ns = std::strtoull(text.c_str(), nullptr, 10);
        } else if (read_text(dir + "/stat", &text)) {
            // Fields 14 and 15 (utime, stime) count after the ") " that ends the name.
            const size_t close = text.rfind(')');
            unsigned long utime = 0, stime = 0;
            if (close != std::string::npos &&
                std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                            &stime) == 2)
                s.cpu_ns = (utime + stime) * (1000000000ull / static_cast<uint64_t>(sysconf(_SC_CLK_TCK)));
        }
        out[std::atoi(e->d_name)] = s;
    }
    closedir(d);
    return out;
}

// Per thread name: what the threads of that name cost between two readings
// (threads present in both).
struct ThreadCost {
    int threads = 0;
    uint64_t cpu_ns = 0;
    uint64_t switches = 0;
};

inline std::map<std::string, ThreadCost> cost_between(const std::map<int, ThreadStat>& before,
                                                      const std::map<int, ThreadStat>& after) {
    std::map<std::string, ThreadCost> out;
    for (const auto& kv : after) {
        auto it = before.find(kv.first);
        if (it == before.end()) continue;
        ThreadCost& c = out[kv.second.name];
        ++c.threads;
        c.cpu_ns += kv.second.cpu_ns - it->second.cpu_ns;
        c.switches += kv.second.switches - it->second.switches;
    }
    return out;
}

}  // namespace trv_test
