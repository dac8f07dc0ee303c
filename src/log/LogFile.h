// The log file and the folders above it, opened and made without trusting
// what other users of a shared host may have planted there: a symbolic link
// at the file's name, a file they created first (and can read), a hard link
// to a file of ours elsewhere, a link where we make a folder, or a folder
// they can change under us. The folders are walked by LogFolder.
#pragma once
#include <atomic>
#include <cstdint>

namespace nq { namespace log {

class LogFile {
public:
    enum Refusal : int32_t {
        kNone = 0,
        kSymlink,         // the file's name is a symbolic link
        kNotRegular,      // a directory, a device, a pipe...
        kForeignOwner,    // owned by another user than the effective one
        kManyLinks,       // more than one name for the same file
        kNoSpace,         // the file system has no room for a line
        kFolderSymlink,   // a folder of the path is another user's symbolic link
        kFolderForeign,   // a folder we made is not a folder of ours
        kFolderOthers,    // a folder of the path is another user's (not root's)
        kFolderOpen,      // a folder of the path is writable by everyone, not sticky
        kFolderDotDot,    // the path holds a ".." folder
        kFolderChanging,  // a name of the path changed on every look (another user at work)
    };

    // How a file is written: appended to (the log), written anew (a
    // report), in which case it is cut to nothing once it is known to be
    // ours, or kept as it is (a file its user sizes and maps itself).
    enum Use { kAppend, kReplace, kKeep };

    static constexpr unsigned kFileMode = 0640;
    static constexpr unsigned kFolderMode = 0750;

    // Opens `name` (one name, no '/') in the folder open at `folder` (see
    // LogFolder::open), never by a path again, so that the file is made in
    // the folder that was checked: read-write, created kFileMode,
    // close-on-exec, at 3 or above, never through a symbolic link. Then
    // checks what was opened: a regular file of the effective user with one
    // link, on a file system with room for a block more. The descriptor, or
    // -1 with *refusal set (kNone when the open itself failed: errno says
    // why).
    static int open_in(int folder, const char* name, Use use, Refusal* refusal);

    // The reason, as the last error states it; null for kNone.
    static const char* text(Refusal refusal);

    // Why the latest folder walk or open_log of the log was refused, kNone
    // when it was not (or failed for a reason errno tells, such as a folder
    // we may not write).
    static std::atomic<int32_t> last_refusal_;
};

}}  // namespace nq::log
