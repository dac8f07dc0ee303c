#include "log/LogFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "log/FdFloor.h"

namespace nq { namespace log {

namespace {

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The names still to walk, kept at the end of a fixed buffer, so that the
// target of a link met on the way goes in front of what follows it without
// moving it (no allocation: the log's folder is walked at start-up, where
// an allocation may be the one that fails).
class Walk {
public:
    bool start(const char* path) {
        const size_t n = strnlen(path, sizeof buf_);
        if (n >= sizeof buf_) return false;
        begin_ = sizeof buf_ - n;
        std::memcpy(buf_ + begin_, path, n);
        return true;
    }

    bool put_in_front(const char* target, size_t n) {
        if (n + 1 > begin_) return false;
        buf_[--begin_] = '/';
        begin_ -= n;
        std::memcpy(buf_ + begin_, target, n);
        return true;
    }

    // 1: the next name, into name[NAME_MAX + 1]; 0: none left; -1: a name
    // too long for a folder.
    int next(char* name) {
        while (begin_ < sizeof buf_ && buf_[begin_] == '/') ++begin_;
        if (begin_ == sizeof buf_) return 0;
        size_t end = begin_;
        while (end < sizeof buf_ && buf_[end] != '/') ++end;
        const size_t n = end - begin_;
        if (n > NAME_MAX) return -1;
        std::memcpy(name, buf_ + begin_, n);
        name[n] = '\0';
        begin_ = end;
        return 1;
    }

private:
    char buf_[2 * PATH_MAX];
    size_t begin_ = sizeof buf_;
};

void close_keeping_errno(int fd) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
}

// A folder just opened: raised off 0-2 and checked; -1 (closed) when refused.
int take(int fd, bool made, LogFile::Refusal* why) {
    fd = FdFloor::raise(fd);
    if (fd < 0) return -1;
    struct stat st;
    if (made && (fstat(fd, &st) != 0 || st.st_uid != geteuid())) {
        *why = LogFile::kFolderForeign;
    } else {
        *why = LogFolder::check(fd);
    }
    if (*why == LogFile::kNone) return fd;
    ::close(fd);
    return -1;
}

int open_start(bool absolute, LogFile::Refusal* why) {
    const int fd = ::open(absolute ? "/" : ".", kFolderFlags);
    return fd < 0 ? -1 : take(fd, false, why);
}

// What follow returns when the name no longer is what openat found (another
// user changing the folder meanwhile): it is looked at again.
constexpr int kChanged = -2;
constexpr int kLooks = 8;

// `name` in `cur` is not a folder: a link of ours or root's puts its target
// in front of the walk (from "/" when absolute); anything else fails. Closes
// `cur` unless it returns it or kChanged.
int follow(int cur, const char* name, Walk* walk, int* links, LogFile::Refusal* why) {
    const int link = ::openat(cur, name, O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (link < 0 && errno == ENOENT) return kChanged;
    struct stat st;
    const bool seen = link >= 0 && fstat(link, &st) == 0;
    if (seen && S_ISDIR(st.st_mode)) {
        ::close(link);
        return kChanged;
    }
    char target[PATH_MAX];
    ssize_t n = -1;
    if (seen && S_ISLNK(st.st_mode)) {
        if (st.st_uid != geteuid() && st.st_uid != 0) {
            *why = LogFile::kFolderSymlink;
        } else if (++*links > LogFolder::kMaxLinks) {
            errno = ELOOP;
        } else {
            // The link read is the one whose owner was checked.
            n = readlinkat(link, "", target, sizeof target);
            if (n >= static_cast<ssize_t>(sizeof target) || (n > 0 && !walk->put_in_front(target, size_t(n)))) {
                n = -1;
                errno = ENAMETOOLONG;
            }
        }
    } else if (seen) {
        errno = ENOTDIR;  // a file where a folder should be
    }
    if (link >= 0) close_keeping_errno(link);
    if (n <= 0) {
        close_keeping_errno(cur);
        return -1;
    }
    if (target[0] != '/') return cur;
    close_keeping_errno(cur);
    return open_start(true, why);
}

// One name of the walk from the folder `cur` (closed unless returned): the
// folder it names, made when missing and `make`.
int step(int cur, const char* name, bool make, Walk* walk, int* links, LogFile::Refusal* why) {
    if (std::strcmp(name, ".") == 0) return cur;
    for (int look = 0; look < kLooks; ++look) {
        int next = ::openat(cur, name, kFolderFlags);
        bool made = false;
        if (next < 0 && errno == ENOENT && make) {
            made = ::mkdirat(cur, name, LogFile::kFolderMode) == 0;
            if (made || errno == EEXIST) next = ::openat(cur, name, kFolderFlags);
            if (next < 0 && errno == ENOENT) continue;  // gone again meanwhile
        }
        if (next < 0 && errno == ENOTDIR) {
            const int followed = follow(cur, name, walk, links, why);
            if (followed == kChanged) continue;
            return followed;
        }
        close_keeping_errno(cur);
        return next < 0 ? -1 : take(next, made, why);
    }
    ::close(cur);
    *why = LogFile::kFolderChanging;
    return -1;
}

}  // namespace

bool LogFolder::holds_dot_dot(const char* path) {
    for (const char* at = path; (at = std::strstr(at, "..")) != nullptr; at += 2) {
        const bool starts = at == path || at[-1] == '/';
        if (starts && (at[2] == '\0' || at[2] == '/')) return true;
    }
    return false;
}

LogFile::Refusal LogFolder::check(int fd) {
    struct stat st;
    if (fstat(fd, &st) != 0) return LogFile::kNone;  // the next call on it says why
    // Its owner may write it whatever its mode says now: an owner can
    // change the mode at any time.
    if (st.st_uid != geteuid() && st.st_uid != 0) return LogFile::kFolderOthers;
    if ((st.st_mode & S_IWOTH) != 0 && (st.st_mode & S_ISVTX) == 0) return LogFile::kFolderOpen;
    return LogFile::kNone;
}

int LogFolder::open(const char* path, bool make, LogFile::Refusal* refusal) {
    *refusal = LogFile::kNone;
    if (path == nullptr || path[0] == '\0') {
        errno = ENOENT;
        return -1;
    }
    // Refused before any folder is made: nothing is left behind.
    if (holds_dot_dot(path)) {
        *refusal = LogFile::kFolderDotDot;
        return -1;
    }
    Walk walk;
    if (!walk.start(path)) {
        errno = ENAMETOOLONG;
        return -1;
    }
    int cur = open_start(path[0] == '/', refusal);
    int links = 0;
    char name[NAME_MAX + 1];
    while (cur >= 0) {
        const int got = walk.next(name);
        if (got == 0) break;
        if (got < 0) {
            ::close(cur);
            errno = ENAMETOOLONG;
            return -1;
        }
        cur = step(cur, name, make, &walk, &links, refusal);
    }
    return cur;
}

}}  // namespace nq::log
