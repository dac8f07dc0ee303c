// The log's folder walked one folder at a time: folders that others may
// change are refused, links of ours are walked target by target, a ".." is
// refused before anything is made, and the file is made in the folder that
// was checked, whatever its path names by then.
#include "log/LogFolder.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "log/Log.h"
#include "log/LogTestUtil.h"

using nq::log::Log;
using nq::log::LogFile;
using nq::log::LogFolder;
using namespace logtest;

namespace {

constexpr uid_t kOtherUid = 4242;

bool same_folder(int fd, const std::string& path) {
    struct stat a, b;
    return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

TEST(LogFolderWalk, FoldersOthersMayChangeAreRefusedAndNothingIsMadeBelowThem) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to give a folder to another user";
    const std::string root = scratch_dir();
    struct Case {
        const char* what;
        uid_t owner;
        mode_t mode;
        LogFile::Refusal refusal;
    } cases[] = {
        {"another user's folder", kOtherUid, 0755, LogFile::kFolderOthers},
        {"another user's folder its owner may not write for now", kOtherUid, 0555, LogFile::kFolderOthers},
        {"another user's sticky folder", kOtherUid, 01777, LogFile::kFolderOthers},
        {"every user may write it, not sticky", 0, 0777, LogFile::kFolderOpen},
        {"every user may write it, sticky", 0, 01777, LogFile::kNone},
        {"its group may write it", 0, 0775, LogFile::kNone},
        {"our own", 0, 0700, LogFile::kNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string planted = root + "/" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(planted.c_str(), 0700), 0);
        ASSERT_EQ(chown(planted.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(planted.c_str(), c.mode), 0);
        // As the log's folder, and as a folder above it.
        for (const std::string& path : {planted, planted + "/below/day"}) {
            LogFile::Refusal why = LogFile::kNone;
            const int fd = LogFolder::open(path.c_str(), true, &why);
            EXPECT_EQ(why, c.refusal) << path;
            if (c.refusal == LogFile::kNone) {
                EXPECT_TRUE(same_folder(fd, path)) << path;
                close(fd);
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_FALSE(exists(planted + "/below")) << "made below a refused folder";
            }
        }
    }
}

// Links are paths the program's side chose when they are ours or root's:
// followed, their targets walked as the path is (every folder checked,
// another user's link or folder inside a target refused).
TEST(LogFolderWalk, LinksOfOursAreWalkedTargetByTarget) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to plant another user's link";
    const std::string root = scratch_dir();
    const std::string real = root + "/real";
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((root + "/sub").c_str(), 0700), 0);
    const std::string theirs = root + "/theirs";
    ASSERT_EQ(mkdir(theirs.c_str(), 0755), 0);
    ASSERT_EQ(chown(theirs.c_str(), kOtherUid, kOtherUid), 0);
    const std::string their_link = root + "/their_link";
    ASSERT_EQ(symlink("real", their_link.c_str()), 0);
    ASSERT_EQ(lchown(their_link.c_str(), kOtherUid, kOtherUid), 0);
    std::ofstream(real + "/plain") << "x";
    struct Case {
        const char* link;    // made at root/name
        const char* target;  // its target
        const char* below;   // walked below the link
        const char* lands;   // the folder reached, below root (null: refused or failed)
        LogFile::Refusal refusal;
        int error;  // errno when it fails without a refusal
    } cases[] = {
        {"relative", "real", "day", "real/day", LogFile::kNone, 0},
        {"absolute", nullptr, "day2", "real/day2", LogFile::kNone, 0},
        {"to a link", "relative", "day3", "real/day3", LogFile::kNone, 0},
        {"sub/up", "../real", "day4", "real/day4", LogFile::kNone, 0},
        {"dangling", "made_by_walk", "", "made_by_walk", LogFile::kNone, 0},
        {"loop_a", "loop_b", "", nullptr, LogFile::kNone, ELOOP},
        {"loop_b", "loop_a", "", nullptr, LogFile::kNone, ELOOP},
        {"through_their_link", "their_link/day5", "", nullptr, LogFile::kFolderSymlink, 0},
        {"into_their_folder", "theirs", "day6", nullptr, LogFile::kFolderOthers, 0},
        {"to_a_file", "real/plain", "day7", nullptr, LogFile::kNone, ENOTDIR},
    };
    for (const Case& c : cases) {
        const std::string at = root + "/" + c.link;
        ASSERT_EQ(symlink(c.target != nullptr ? c.target : real.c_str(), at.c_str()), 0) << c.link;
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const std::string path = root + "/" + c.link + "/" + c.below;
        LogFile::Refusal why = LogFile::kNone;
        errno = 0;
        const int fd = LogFolder::open(path.c_str(), true, &why);
        const int error = errno;
        EXPECT_EQ(why, c.refusal);
        if (c.lands != nullptr) {
            EXPECT_TRUE(same_folder(fd, root + "/" + c.lands));
            close(fd);
        } else {
            EXPECT_EQ(fd, -1);
            if (c.refusal == LogFile::kNone) {
                EXPECT_EQ(error, c.error);
            }
        }
    }
    EXPECT_FALSE(exists(real + "/day5")) << "made through another user's link";
    EXPECT_FALSE(exists(theirs + "/day6")) << "made in another user's folder";
}

TEST(LogFolderWalk, DotDotIsRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* path;
        bool dot_dot;
    } cases[] = {
        {"..", true},   {"../x", true},      {"made/../elsewhere", true}, {"/a/b/..", true},  {"a//..//b", true},
        {"...", false}, {"..a/b..", false},  {"a/.../b", false},          {"./a/./b", false}, {".", false},
        {"/", false},   {"a..b/..c", false},
    };
    for (const Case& c : cases) EXPECT_EQ(LogFolder::holds_dot_dot(c.path), c.dot_dot) << c.path;

    const std::string root = scratch_dir();
    ASSERT_EQ(chdir(root.c_str()), 0);
    for (const char* path : {"made/../elsewhere", "/tmp/../tmp", "made/deeper/.."}) {
        SCOPED_TRACE(path);
        LogFile::Refusal why = LogFile::kNone;
        EXPECT_EQ(LogFolder::open(path, true, &why), -1);
        EXPECT_EQ(why, LogFile::kFolderDotDot);
        EXPECT_FALSE(exists(root + "/made"));
        EXPECT_FALSE(exists(root + "/elsewhere"));
    }
    // Without "..", a relative path is walked from the working directory.
    LogFile::Refusal why = LogFile::kNone;
    const int fd = LogFolder::open("./made//here/", true, &why);
    EXPECT_TRUE(same_folder(fd, root + "/made/here"));
    close(fd);
}

// The folder's descriptor, not its path: the other user (or anyone) who
// moves the checked folder away and puts a link to a private folder in its
// place before the file is made does not move the file.
TEST(LogFolderWalk, TheFileIsMadeInTheFolderThatWasCheckedWhateverItsPathNamesLater) {
    ASSERT_TRUE(Log::initialize(nq::log::kInfo, 128));
    const std::string root = scratch_dir();
    const std::string secret = scratch_dir();
    const std::string checked = root + "/logs";
    const int folder = Log::open_folder(checked.c_str(), true);
    ASSERT_GE(folder, 3);
    EXPECT_EQ(Log::open_failure(), nullptr);
    ASSERT_EQ(rename(checked.c_str(), (root + "/moved").c_str()), 0);
    ASSERT_EQ(symlink(secret.c_str(), checked.c_str()), 0);
    ASSERT_TRUE(Log::open_log_in(0, folder, "day.log"));
    LOG_INFO("in the checked folder %d", 1);
    ASSERT_TRUE(Log::drain(5000, 10000));
    EXPECT_FALSE(exists(secret + "/day.log"));
    const std::vector<std::string> lines = read_lines(root + "/moved/day.log");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("in the checked folder 1"), std::string::npos);
}

// A name that is not one name of the folder, or a channel that cannot take
// it: refused, and the descriptor given is closed all the same.
TEST(LogFolderWalk, OpenLogInRefusesWhatItCannotTakeAndClosesTheFolder) {
    ASSERT_TRUE(Log::initialize(nq::log::kInfo, 128));
    const std::string root = scratch_dir();
    ASSERT_TRUE(Log::open_log(2, (root + "/taken.log").c_str()));
    struct Case {
        unsigned long channel;
        const char* name;
    } cases[] = {{0, "a/b.log"}, {0, ""}, {0, nullptr}, {8, "c.log"}, {2, "d.log"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
        LogFile::Refusal why = LogFile::kNone;
        const int folder = LogFolder::open(root.c_str(), false, &why);
        ASSERT_GE(folder, 3);
        EXPECT_FALSE(Log::open_log_in(c.channel, folder, c.name));
        EXPECT_EQ(fcntl(folder, F_GETFD), -1) << "left open";
    }
    EXPECT_FALSE(exists(root + "/a"));
    EXPECT_FALSE(exists(root + "/d.log"));
}

}  // namespace
