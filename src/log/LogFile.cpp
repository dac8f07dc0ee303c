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

// A folder that exists: used as it stands, unless it is a symbolic link of
// a user other than us and root (planted where we would look).
LogFile::Refusal check_existing(const struct stat& st) {
    if (S_ISLNK(st.st_mode) && st.st_uid != geteuid() && st.st_uid != 0) return LogFile::kFolderSymlink;
    return LogFile::kNone;
}

// One folder of the path: made when missing, then checked.
LogFile::Refusal make_folder(const char* folder) {
    struct stat st;
    if (lstat(folder, &st) == 0) return check_existing(st);
    if (mkdir(folder, LogFile::kFolderMode) != 0 && errno != EEXIST) return LogFile::kNone;
    if (lstat(folder, &st) != 0) return LogFile::kNone;
    if (S_ISLNK(st.st_mode)) return LogFile::kFolderSymlink;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return LogFile::kFolderForeign;
    return LogFile::kNone;
}

}  // namespace

int LogFile::open(const char* path, Refusal* refusal) {
    *refusal = kNone;
    int fd = ::open(path, O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, kFileMode);
    if (fd < 0) {
        if (errno == ELOOP) *refusal = kSymlink;
        if (errno == EISDIR) *refusal = kNotRegular;
        return -1;
    }
    fd = FdFloor::raise(fd);
    if (fd < 0) return -1;
    *refusal = check_file(fd);
    if (*refusal != kNone) {
        ::close(fd);
        return -1;
    }
    return fd;
}

LogFile::Refusal LogFile::make_folders(const char* path) {
    char buffer[512];
    const size_t len = strnlen(path, sizeof buffer - 1);
    std::memcpy(buffer, path, len);
    buffer[len] = '\0';
    Refusal why = kNone;
    for (size_t i = 1; i < len && why == kNone; ++i) {
        if (buffer[i] != '/') continue;
        buffer[i] = '\0';
        why = make_folder(buffer);
        buffer[i] = '/';
    }
    if (why == kNone) why = make_folder(buffer);
    last_refusal_.store(why);
    return why;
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
        default: return nullptr;
    }
}

}}  // namespace nq::log
