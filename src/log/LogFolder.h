// The folder of the log file, reached one folder at a time from "/" or the
// working directory, each opened by its descriptor without following a
// symbolic link, so that the folder checked is the folder the file is made
// in: another user who swaps a folder of the path for a link while the
// program starts cannot steer the file elsewhere.
#pragma once
#include "log/LogFile.h"

namespace nq { namespace log {

class LogFolder {
public:
    // Links followed in one walk at most (as the kernel's own limit).
    static constexpr int kMaxLinks = 40;

    // Opens the folder `path` (absolute, or from the working directory),
    // one name at a time with openat (O_DIRECTORY | O_NOFOLLOW) on the
    // descriptor of the folder before it. With `make`, a missing folder is
    // made there with mkdirat, kFolderMode, and must then be a folder of
    // ours. A symbolic link is followed only when it is ours or root's (a
    // path the program's own side chose), its target walked the same way;
    // another user's link is refused. Every folder reached, the first
    // included, is checked (LogFolder::check). A path that holds a ".."
    // folder is refused before anything is made. Returns an O_PATH
    // descriptor of the folder (close-on-exec, at 3 or above), or -1 with
    // *refusal set (kNone when a call failed: errno says why, such as a
    // folder we may not write or a name that is a file).
    static int open(const char* path, bool make, LogFile::Refusal* refusal);

    // True when a name of the path is "..".
    static bool holds_dot_dot(const char* path);

    // What the folder open at `fd` says against it: kFolderOthers when a
    // user other than us and root owns it (that user may write it, whatever
    // its mode says now, and so rename or replace what lies in it),
    // kFolderOpen when every user may write it and it is not sticky; else
    // kNone. A folder its group may write is taken (as /var/log often is).
    // A folder another user owns is refused whatever its mode says: its
    // owner may change the mode at any time.
    static LogFile::Refusal check(int fd);
};

}}  // namespace nq::log
