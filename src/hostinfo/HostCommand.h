// Runs the standard Linux tools (lsblk, blkid, hdparm, smartctl, udevadm)
// and reads their output. A tool is started directly (no shell) by its full
// path, found in the system's own directories only, never through the
// caller's PATH; it gets a fixed environment (PATH of those directories and
// LC_ALL=C), /dev/null as input and error output, no other descriptor than
// its output pipe, default signal dispositions and an empty signal mask. It
// runs under a time limit and is killed (with everything it started) when
// the limit passes.
#pragma once
#include <cstddef>
#include <string>

namespace nq { namespace api {

// One tool may run this long.
constexpr unsigned kToolTimeLimitMs = 1000;
// Every tool run under one ToolDeadline together: a public host-information
// function, or the gathering of the terminal record.
constexpr unsigned kToolBudgetMs = 2000;

// Bounds every tool run on this thread while it lives: no tool starts after
// the deadline and none outlives it. A nested deadline never extends the
// outer one.
class ToolDeadline {
public:
    explicit ToolDeadline(unsigned budget_ms = kToolBudgetMs);
    ~ToolDeadline();
    ToolDeadline(const ToolDeadline&) = delete;
    ToolDeadline& operator=(const ToolDeadline&) = delete;

private:
    long long saved_;
};

// How many tool runs on this thread were lost to a failure (time limit,
// spawn or read error), as opposed to a tool that is not installed. Callers
// compare two readings to tell a failed answer from an absent one.
unsigned tool_failures();

// The directories searched for the tools, ':'-separated. Tests point it at
// stand-in tools; null or "" restores the system directories. A path with
// characters outside letters, digits and "/._+-:" is refused (false). Not
// thread-safe: call it before any host-information function runs.
bool set_command_path(const char* path);
const char* command_path();

// True when the name may be handed to a tool: letters, digits and "._+:/-"
// only, not beginning with '-' (an option) and without "..".
bool is_safe_command_name(const char* name);

// Runs `tool` with the arguments `options` (null-terminated list) followed
// by `name`; `name` is checked with is_safe_command_name first, and when it
// fails nothing is run. The first output line is cleaned into buffer; true
// when a line was read.
bool run_named_command(const char* tool, const char* const* options, const char* name, char* buffer, size_t size);

// Runs the tool as run_named_command does and keeps its whole output (at
// most 64 KiB); false when the tool did not run to its end (absent, refused
// name, failure). With `name_prefix` the last argument is the prefix
// followed by the (checked) name, as in "--name=/dev/sda". The output is
// read by the functions of ToolOutput.h.
bool run_command_output(const char* tool, const char* const* options, const char* name, std::string* out,
                        const char* name_prefix = nullptr);

}}  // namespace nq::api
