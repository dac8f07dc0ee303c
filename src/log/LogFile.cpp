#include "log/LogFile.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "log/FdFloor.h"

namespace nq { namespace log {

std::atomic<int32_t> LogFile::last_refusal_{kNone};

namespace {

// What an fstat of a freshly opened log file says against it.
LogFile::Refusal check_file(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return LogFile::kNotRegular;
    if (st.st_uid != geteuid()) return LogFile::kForeignOwner;
    if (st.st_nlink != 1) return LogFile::kManyLinks;
    // Room for one block behind the end (kept beyond the size, so the file
    // itself is unchanged): a full file system refuses it. File systems
    // without preallocation are taken as they are.
    int rc;
    do {
        rc = fallocate(fd, FALLOC_FL_KEEP_SIZE, st.st_size, 4096);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0 && (errno == ENOSPC || errno == EDQUOT)) return LogFile::kNoSpace;
    return LogFile::kNone;
}

}  // namespace

int LogFile::open_in(int folder, const char* name, Use use, Refusal* refusal) {
    *refusal = kNone;
    if (folder < 0 || name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr) {
        errno = EINVAL;
        return -1;
    }
    // Never truncated on open: a file that turns out not to be ours is left
    // as it was.
    const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | (use == kAppend ? O_APPEND : 0);
    int fd = ::openat(folder, name, flags, kFileMode);
    if (fd < 0) {
        if (errno == ELOOP) *refusal = kSymlink;
        if (errno == EISDIR) *refusal = kNotRegular;
        return -1;
    }
    fd = FdFloor::raise(fd);
    if (fd < 0) return -1;
    *refusal = check_file(fd);
    if (*refusal == kNone && use == kReplace && ::ftruncate(fd, 0) != 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    if (*refusal != kNone) {
        ::close(fd);
        return -1;
    }
    return fd;
}

const char* LogFile::text(Refusal refusal) {
    switch (refusal) {
        case kSymlink: return "the log file is a symbolic link";
        case kNotRegular: return "the log file is not a regular file";
        case kForeignOwner: return "the log file belongs to another user";
        case kManyLinks: return "the log file has more than one link";
        case kNoSpace: return "no space left for the log file";
        case kFolderSymlink: return "a log folder is another user's symbolic link";
        case kFolderForeign: return "a log folder made by the library is not its own folder";
        case kFolderOthers: return "a log folder belongs to another user";
        case kFolderOpen: return "a log folder is writable by every user and not sticky";
        case kFolderDotDot: return "the log path holds a '..' folder";
        case kFolderChanging: return "a log folder keeps changing while it is opened";
        default: return nullptr;
    }
}

}}  // namespace nq::log
