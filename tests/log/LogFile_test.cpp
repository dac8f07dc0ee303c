// The log file and its folders in a shared place: what another user planted
// at the file's name or in the path is refused with the reason, nothing is
// written through it, and what the library makes is not open to others.
#include "log/LogFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "log/Log.h"
#include "log/LogFolder.h"
#include "log/LogTestUtil.h"

using nq::log::Log;
using nq::log::LogFile;
using nq::log::LogFolder;
using namespace logtest;

namespace {

constexpr uid_t kOtherUid = 4242;

// The bytes of a regular file ("" for anything else: a pipe is not opened).
std::string content(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::string();
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(LogFileOpen, WhatOthersPlantedAtTheNameIsRefusedAndNotWritten) {
    ASSERT_TRUE(Log::initialize(nq::log::kInfo, 128));
    std::string dir = scratch_dir();
    std::string target = dir + "/victim";  // another user's private file, say
    std::ofstream(target) << "private\n";
    struct Case {
        const char* what;
        std::function<bool(const std::string&)> plant;  // false: cannot be made here
        const char* reason;
    } cases[] = {
        {"symbolic link", [&](const std::string& at) { return symlink(target.c_str(), at.c_str()) == 0; },
         "the log file is a symbolic link"},
        {"dangling symbolic link",
         [&](const std::string& at) { return symlink((dir + "/nowhere").c_str(), at.c_str()) == 0; },
         "the log file is a symbolic link"},
        {"file of another user",
         [&](const std::string& at) {
             std::ofstream(at) << "theirs\n";
             return geteuid() == 0 && chown(at.c_str(), kOtherUid, kOtherUid) == 0 && chmod(at.c_str(), 0666) == 0;
         },
         "the log file belongs to another user"},
        {"hard link", [&](const std::string& at) { return link(target.c_str(), at.c_str()) == 0; },
         "the log file has more than one link"},
        {"pipe", [&](const std::string& at) { return mkfifo(at.c_str(), 0600) == 0; },
         "the log file is not a regular file"},
        {"folder", [&](const std::string& at) { return mkdir(at.c_str(), 0700) == 0; },
         "the log file is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string at = dir + "/" + std::to_string(&c - cases) + ".log";
        if (!c.plant(at)) {
            std::printf("skipped here: %s\n", c.what);
            continue;
        }
        std::string before = content(at);
        EXPECT_FALSE(Log::open_log(0, at.c_str()));
        ASSERT_NE(nullptr, Log::open_failure());
        EXPECT_STREQ(c.reason, Log::open_failure());
        for (int i = 0; i < 10; ++i) LOG_INFO("line %d", i);
        Log::drain(1000, 1000);
        EXPECT_EQ("private\n", content(target));
        EXPECT_EQ(before, content(at));
    }
    // A usable name afterwards: opened, and the reason cleared.
    EXPECT_TRUE(Log::open_log(0, (dir + "/good.log").c_str()));
    EXPECT_EQ(nullptr, Log::open_failure());
}

TEST(LogFileOpen, NewFileAndFoldersAreClosedToOthers) {
    for (mode_t mask : {mode_t(0), mode_t(022), mode_t(077)}) {
        SCOPED_TRACE(mask);
        mode_t old = umask(mask);
        std::string root = scratch_dir();
        std::string path = root + "/a/b";
        LogFile::Refusal why;
        const int folder = LogFolder::open(path.c_str(), true, &why);
        ASSERT_GE(folder, 3);
        EXPECT_EQ(LogFile::kNone, why);
        int fd = LogFile::open_in(folder, "x.log", LogFile::kAppend, &why);
        close(folder);
        ASSERT_GE(fd, 3);
        EXPECT_EQ(LogFile::kNone, why);
        struct stat st;
        ASSERT_EQ(0, fstat(fd, &st));
        EXPECT_EQ(0640u & ~mask, st.st_mode & 0777);
        EXPECT_EQ(FD_CLOEXEC, fcntl(fd, F_GETFD) & FD_CLOEXEC);
        for (const std::string& d : {root + "/a", path}) {
            ASSERT_EQ(0, stat(d.c_str(), &st));
            EXPECT_EQ(0750u & ~mask, st.st_mode & 0777) << d;
        }
        close(fd);
        umask(old);
    }
}

// A folder where the library would make one: another user's symbolic link
// there is not followed; the user's own (or root's) links are paths it chose.
TEST(LogFileOpen, FolderThatIsAnotherUsersLinkIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant a link of another user";
    std::string root = scratch_dir();
    std::string elsewhere = scratch_dir();
    std::string link_at = root + "/logs";
    ASSERT_EQ(0, symlink(elsewhere.c_str(), link_at.c_str()));
    LogFile::Refusal why;
    const int folder = LogFolder::open((link_at + "/day").c_str(), true, &why);
    EXPECT_GE(folder, 3) << "root's own link is used";
    close(folder);
    ASSERT_EQ(0, lchown(link_at.c_str(), kOtherUid, kOtherUid));
    EXPECT_EQ(-1, LogFolder::open((link_at + "/day2").c_str(), true, &why));
    EXPECT_EQ(LogFile::kFolderSymlink, why);
    EXPECT_STREQ("a log folder is another user's symbolic link", LogFile::text(LogFile::kFolderSymlink));
    struct stat st;
    EXPECT_NE(0, stat((elsewhere + "/day2").c_str(), &st)) << "nothing made through it";
}

}  // namespace
