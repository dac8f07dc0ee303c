// Where the provider puts its log when the path is not what it seems: another
// user of the host swapping a folder of the path while the program starts,
// and TRV_FILE_PATH values at the edges. One provider per process: every start
// runs in a forked child.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ProviderStartInChild.h"
#include "api/provider/KApi.h"

namespace {

using nq::api::KApi;

constexpr uid_t kOtherUid = 65534;  // nobody: the other user of the host

using Start = trv_test::ProviderStart;

// Creates the provider in a child process whose working directory is cwd and
// whose TRV_FILE_PATH is file_path.
Start start_in_child(const std::string& file_path, const std::string& cwd) {
    return trv_test::start_provider_in_child([&] {
        if (chdir(cwd.c_str()) != 0 || setenv("TRV_FILE_PATH", file_path.c_str(), 1) != 0) _exit(2);
    });
}

// The names in a folder ("." and ".." left out).
std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return names;
    while (dirent* e = readdir(d))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
    closedir(d);
    return names;
}

std::string make_root() {
    char tmpl[] = "/tmp/trv_log_path.XXXXXX";
    if (mkdtemp(tmpl) == nullptr) return std::string();
    chmod(tmpl, 0755);  // the other user must reach the folders below
    return tmpl;
}

// The other user of the host, in a process of its own: runs `move` over and
// over, counting its rounds in *rounds, until it is killed (at the latest
// when the test's process ends).
pid_t run_as_other_user(const std::function<void()>& move, std::atomic<unsigned long>* rounds) {
    std::fflush(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const gid_t gid = kOtherUid;
    if (setgroups(1, &gid) != 0 || setresgid(gid, gid, gid) != 0 || setresuid(kOtherUid, kOtherUid, kOtherUid) != 0)
        _exit(3);
    // After the change of user, which clears the parent-death signal.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(4);
    umask(0);
    for (;;) {
        move();
        rounds->fetch_add(1, std::memory_order_relaxed);
    }
}

// A folder of the log path, in a place the other user may write, is swapped by
// that user between a folder and a symbolic link to a private folder of the
// program's user, or planted as such a link, while the program starts,
// again and again. The log file never lands in the private folder: a start
// either makes it in a folder that stays where it was checked, or is refused
// with the reason.
TEST(LogPath, AnotherUserSwappingAFolderWhileTheProgramStartsNeverSteersTheLog) {
    ASSERT_EQ(geteuid(), 0u) << "needs root to run a second user";
    const std::string root = make_root();
    ASSERT_FALSE(root.empty());
    const std::string secret = root + "/private";  // the program's user's own
    ASSERT_EQ(mkdir(secret.c_str(), 0700), 0);
    struct Case {
        const char* what;
        uid_t shared_owner;
        mode_t shared_mode;
        const char* log_folder;  // below the shared folder
        bool swap;               // swap a folder and a link; else plant and remove the link
    } cases[] = {
        {"another user's folder, a folder of the path swapped", kOtherUid, 0755, "sw", true},
        {"a folder the other user's group may write, a folder of the path swapped", 0, 0775, "sw", true},
        {"a sticky folder every user may write, a folder of the path swapped", 0, 01777, "sw", true},
        {"a sticky folder every user may write, the folder to make planted", 0, 01777, "logs", false},
    };
    constexpr int kStarts = 150;
    // A refusal names what the other user did.
    const std::set<std::string> reasons = {
        "log initialization failed: a log folder belongs to another user",
        "log initialization failed: a log folder is another user's symbolic link",
        "log initialization failed: a log folder keeps changing while it is opened",
    };
    auto* rounds = static_cast<std::atomic<unsigned long>*>(
        mmap(nullptr, sizeof(std::atomic<unsigned long>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(rounds, MAP_FAILED);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string shared = root + "/shared" + std::to_string(&c - cases);
        ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
        ASSERT_EQ(chown(shared.c_str(), c.shared_owner, kOtherUid), 0);
        ASSERT_EQ(chmod(shared.c_str(), c.shared_mode), 0);
        const std::string folder = shared + "/" + c.log_folder;
        const std::string other_name = shared + "/other";
        rounds->store(0);
        const pid_t other = run_as_other_user(
            [&] {
                if (c.swap) {
                    // One name a folder of theirs (one they may not write
                    // for now), the other a link to the private folder,
                    // exchanged at once.
                    if (mkdir(folder.c_str(), 0555) == 0 || mkdir(other_name.c_str(), 0555) == 0) {
                        symlink(secret.c_str(), other_name.c_str());
                        symlink(secret.c_str(), folder.c_str());
                    }
                    renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, other_name.c_str(), RENAME_EXCHANGE);
                } else if (symlink(secret.c_str(), folder.c_str()) == 0) {
                    unlink(folder.c_str());
                }
            },
            rounds);
        ASSERT_GT(other, 0);
        struct Stop {
            pid_t pid;
            int status = 0;
            ~Stop() {
                if (pid > 0) end();
            }
            void end() {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                pid = 0;
            }
        } stop{other};
        std::map<std::string, int> outcomes;
        int landed = 0;
        for (int i = 0; i < kStarts; ++i) {
            const Start s = start_in_child(folder, root);
            ASSERT_TRUE(s.ran) << "start " << i << ": the child crashed or said nothing";
            for (const std::string& name : names_in(secret)) {
                ++landed;
                unlink((secret + "/" + name).c_str());
            }
            if (s.created) {
                // Made by the program in the folder it checked, a folder of
                // its own user. Where the shared folder lets the other user's
                // group rename what it holds, that folder may stand under the
                // other name by now, and move again while it is looked for.
                bool found = false;
                for (int look = 0; look < 1000 && !found; ++look) {
                    for (const std::string& where : {folder, other_name}) {
                        struct stat st;
                        if (lstat(where.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 &&
                            names_in(where).size() == 1u)
                            found = true;
                    }
                    if (c.shared_mode & S_ISVTX) break;  // nothing of ours can move there
                }
                EXPECT_TRUE(found) << "start " << i << ": the log is not in a folder of the program's user";
                std::error_code ignored;
                if (!c.swap) std::filesystem::remove_all(folder, ignored);
                ++outcomes["created"];
            } else {
                EXPECT_EQ(s.error_type, 301u) << "start " << i;
                EXPECT_EQ(reasons.count(s.message), 1u) << "start " << i << ": " << s.message;
                ++outcomes[s.message];
            }
        }
        stop.end();
        EXPECT_FALSE(WIFEXITED(stop.status))
            << "the other user could not be made (exit " << WEXITSTATUS(stop.status) << ")";
        EXPECT_GT(rounds->load(), static_cast<unsigned long>(kStarts)) << "the other user hardly moved";
        for (const auto& o : outcomes) std::printf("  %s: %d\n", o.first.c_str(), o.second);
        EXPECT_EQ(landed, 0) << "starts of " << kStarts << " whose log landed in the private folder";
    }
    munmap(rounds, sizeof(std::atomic<unsigned long>));
    std::filesystem::remove_all(root);
}

// A TRV_FILE_PATH of 256 characters or more, or one holding a "..", refuses
// the start with a last error that names the variable and its limit, and
// leaves nothing behind: no log in the working directory, no folder made.
TEST(LogPath, PathsTooLongOrHoldingDotDotAreRefusedAloudAndMakeNothing) {
    const std::string root = make_root();
    ASSERT_FALSE(root.empty());
    const std::string cwd = root + "/cwd";
    ASSERT_EQ(mkdir(cwd.c_str(), 0700), 0);
    const std::string too_long = "initialize api base config failed, TRV_FILE_PATH too long: at most 255 characters";
    const std::string dot_dot = "initialize api base config failed, TRV_FILE_PATH holds a '..' folder: none allowed";
    const std::string base = root + "/";
    struct Case {
        const char* what;
        std::string path;
        const std::string* refusal;  // null: taken
    } cases[] = {
        {"255 characters", base + std::string(255 - base.size(), 'a'), nullptr},
        {"256 characters", base + std::string(256 - base.size(), 'b'), &too_long},
        {"4096 characters", base + std::string(4096 - base.size(), 'c'), &too_long},
        {"relative, a folder made then left", "made/../elsewhere", &dot_dot},
        {"absolute", root + "/made/../elsewhere", &dot_dot},
        {"at the end", root + "/made/..", &dot_dot},
        {"alone", "..", &dot_dot},
        {"dots that are names", root + "/a.. /..b/...", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Start s = start_in_child(c.path, cwd);
        ASSERT_TRUE(s.ran);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(s.created) << s.message;
            EXPECT_EQ(names_in(c.path).size(), 1u) << "the log in the folder named";
            for (const std::string& name : names_in(root))
                if (name != "cwd") std::filesystem::remove_all(root + "/" + name);
        } else {
            EXPECT_FALSE(s.created);
            EXPECT_EQ(s.error_type, 301u);
            EXPECT_EQ(s.message, *c.refusal);
        }
        EXPECT_TRUE(names_in(cwd).empty()) << "left in the working directory: " << names_in(cwd)[0];
        std::vector<std::string> left = names_in(root);
        EXPECT_EQ(left, std::vector<std::string>{"cwd"}) << "left beside it: " << left.back();
    }
    std::filesystem::remove_all(root);
}

}  // namespace
