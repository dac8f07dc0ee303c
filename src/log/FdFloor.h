// Keeps the library's descriptors off 0, 1 and 2. A program that closed its
// standard descriptors would otherwise hand them to our epoll, log file or
// sockets, and its own printf would land in them.
#pragma once

namespace nq { namespace log {

class FdFloor {
public:
    static constexpr int kLowest = 3;
    // Returns `fd` when it is negative or already at kLowest or above.
    // Otherwise moves it to the lowest free descriptor >= kLowest,
    // close-on-exec, closes the original and returns the new one; -1 (errno
    // set, the original closed) when no descriptor is free.
    static int raise(int fd);
};

}}  // namespace nq::log
