// The log file and the folders above it, opened and made without trusting
// what other users of a shared host may have planted there: a symbolic link
// at the file's name, a file they created first (and can read), a hard link
// to a file of ours elsewhere, or a link where we make a folder.
#pragma once
#include <atomic>
#include <cstdint>

namespace nq { namespace log {

class LogFile {
public:
    enum Refusal : int32_t {
        kNone = 0,
        kSymlink,        // the file's name is a symbolic link
        kNotRegular,     // a directory, a device, a pipe...
        kForeignOwner,   // owned by another user than the effective one
        kManyLinks,      // more than one name for the same file
        kNoSpace,        // the file system has no room for a line
        kFolderSymlink,  // a folder of the path is another user's symbolic link
        kFolderForeign,  // a folder we made is not a folder of ours
    };

    static constexpr unsigned kFileMode = 0640;
    static constexpr unsigned kFolderMode = 0750;

    // Opens path to append, creating it kFileMode (close-on-exec, at 3 or
    // above, never through a symbolic link), and checks what was opened: a
    // regular file of the effective user with one link, on a file system
    // with room for a block more. The descriptor, or -1 with *refusal set
    // (kNone when the open itself failed: errno says why).
    static int open(const char* path, Refusal* refusal);

    // Makes every missing folder of path, kFolderMode. A folder that exists
    // is used as it stands, except another user's symbolic link; a folder
    // made here must then be a folder of ours. mkdir errors are left to the
    // file's open. kNone, or why the path is refused.
    static Refusal make_folders(const char* path);

    // The reason, as the last error states it; null for kNone.
    static const char* text(Refusal refusal);

    // Why the latest make_folders or open_log was refused, kNone when it was
    // not (or failed for a reason errno tells, such as a folder we may not
    // write).
    static std::atomic<int32_t> last_refusal_;
};

}}  // namespace nq::log
