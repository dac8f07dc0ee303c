// Points the files the library writes (its log, the latency monitor's file)
// at a fresh scratch directory: TRV_FILE_PATH names it for this process.
#pragma once
#include <dirent.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace trv_test {

// False when no directory could be made.
inline bool use_scratch_file_path(const char* name) {
    std::string dir = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr) return false;
    return setenv("TRV_FILE_PATH", dir.c_str(), 1) == 0;
}

// The same, giving the directory's path ("" when none could be made).
inline std::string scratch_file_directory(const char* name) {
    std::string dir = std::string("/tmp/") + name + ".XXXXXX";
    if (mkdtemp(&dir[0]) == nullptr || setenv("TRV_FILE_PATH", dir.c_str(), 1) != 0) return std::string();
    return dir;
}

// Every log file the library wrote in `dir` ("tarvel_*"), one after another.
inline std::string read_library_logs(const std::string& dir) {
    std::string text;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return text;
    while (dirent* e = readdir(d)) {
        if (std::strncmp(e->d_name, "tarvel_", 7) != 0) continue;
        std::ifstream in(dir + "/" + e->d_name);
        text.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    closedir(d);
    return text;
}

// The lines of one format that the log's repeat limit left out, summed over
// its "log lines left out" reports in `log`; `format_head` is the start of
// the format as written there.
inline unsigned long lines_left_out(const std::string& log, const std::string& format_head) {
    const std::string counted = "log lines left out: { count = ";
    const std::string format = ", format = " + format_head;
    unsigned long left_out = 0;
    for (size_t at = log.find(counted); at != std::string::npos; at = log.find(counted, at + 1)) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(log.c_str() + at + counted.size(), &end, 10);
        if (log.compare(static_cast<size_t>(end - log.c_str()), format.size(), format) == 0) left_out += n;
    }
    return left_out;
}

}  // namespace trv_test
