/*
 * Moves a descriptor below 3 to the lowest free one at 3 or above, close-on-exec, keeping the
 * move's errno across the close.
 */
#include "log/FdFloor.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

namespace nq { namespace log {

int FdFloor::raise(int fd) {
    if (fd < 0 || fd >= kLowest) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, kLowest);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return moved;
}

}}  // namespace nq::log
