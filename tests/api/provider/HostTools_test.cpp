// Logins on a host whose disk tools hang (as hdparm or smartctl do on a
// failing disk): stand-ins are bind-mounted over the real lsblk and blkid in
// a private mount namespace of a forked child, and the trading API logs in to
// the stand-in counter there. The system volume's device is whatever /
// is mounted from; lsblk names "/" as its mount point and blkid gives (or
// hangs instead of giving) its UUID, which the login request carries as VOL.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "counter/StandInCounter.h"
#include "support/ForkedScenario.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

using counter::AccountKind;
using counter::StandInCounter;

constexpr uint32_t kLoginRequest = 1030;
constexpr size_t kLocalTerminalAt = 514;  // body offset of the local terminal string
constexpr size_t kTerminalLength = 257;

class CountingSpi : public nq::TRVTradeSpi {
public:
    void on_login(uint64_t, uint64_t, const nq::trv_error_info_t* error) override {
        ++logins;
        if (error == nullptr) ++succeeded;
    }
    std::atomic<int> logins{0};
    std::atomic<int> succeeded{0};
};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool write_script(const std::string& path, const std::string& body) {
    std::ofstream out(path, std::ios::trunc);
    out << "#!/bin/sh\n" << body;
    out.close();
    return out.good() && chmod(path.c_str(), 0755) == 0;
}

// The first of the fixed tool directories that holds `tool`, "" when none.
std::string installed(const char* tool) {
    for (const char* dir : {"/usr/sbin/", "/usr/bin/", "/sbin/", "/bin/"}) {
        const std::string path = std::string(dir) + tool;
        struct stat st;
        if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return path;
    }
    return "";
}

// In this process only: lsblk names "/" as the system volume, blkid runs
// `blkid_body`. False when the namespace or the mounts cannot be made.
bool stand_in_tools(const std::string& dir, const std::string& blkid_body) {
    const std::string lsblk = installed("lsblk"), blkid = installed("blkid");
    if (lsblk.empty() || blkid.empty()) return false;
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
    if (!write_script(dir + "/lsblk", "echo /\n") || !write_script(dir + "/blkid", blkid_body)) return false;
    return mount((dir + "/lsblk").c_str(), lsblk.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
           mount((dir + "/blkid").c_str(), blkid.c_str(), nullptr, MS_BIND, nullptr) == 0;
}

std::string make_scratch() {
    char dir[] = "/tmp/trv_host_tools.XXXXXX";
    return mkdtemp(dir) != nullptr ? dir : "";
}

// The local terminal string of the login request of counter session `session`.
std::string local_terminal_of(const StandInCounter& counter, uint64_t session) {
    for (const counter::ReceivedFrame& f : counter.frames(session)) {
        if (f.code != kLoginRequest) continue;
        const auto body = f.body();
        if (body.size() < kLocalTerminalAt + kTerminalLength) return "";
        const char* text = reinterpret_cast<const char*>(body.data() + kLocalTerminalAt);
        return std::string(text, strnlen(text, kTerminalLength));
    }
    return "";
}

struct TradeApi {
    StandInCounter counter;
    nq::TRVTradeConfig config;
    CountingSpi* spi = new CountingSpi;  // never freed: callbacks may still come
    nq::TRVTradeApi* trade = nullptr;

    bool start() {
        setenv("TRV_REQUEST_TIMEOUT", "3", 1);
        counter.add_account({"alice", AccountKind::Normal, 11, 22, ""});
        if (!trv_test::use_scratch_file_path("trv_host_tools") || !counter.start()) return false;
        trade = nq::TRVTradeApi::create();
        return trade != nullptr && config.set_local_addr("127.0.0.1", "127.0.0.1") &&
               config.add_agw_addr("127.0.0.1", counter.port()) && trade->initialize(&config, spi);
    }
};

}  // namespace

// The UUID tool hangs at the first login: the login returns true within the
// tools' bound, ends in exactly one on_login, and sends VOL=NA. Once the tool
// answers, the next login gathers the lost field and sends it.
TEST(HostToolsAtLogin, HangingToolDelaysNeitherLoginNorItsEnd) {
    trv_test::run_forked_scenario(
        [] {
            const std::string dir = make_scratch();
            if (dir.empty()) return false;
            const std::string mended = dir + "/mended";
            if (!stand_in_tools(dir, "[ -e '" + mended + "' ] && exec echo ABCD-1234\nexec sleep 60\n")) return false;
            TradeApi api;
            EXPECT_TRUE(api.start());

            auto start = std::chrono::steady_clock::now();
            EXPECT_TRUE(api.trade->login(1, 3, "alice", "pw", "key"));
            EXPECT_LT(seconds_since(start), 20.0) << "the login waited for the hanging tool";
            EXPECT_TRUE(trv_test::wait_until([&] { return api.spi->logins.load() >= 1; }, 20));
            // Past the request timeout (3 s): no second on_login, as a late 311.
            std::this_thread::sleep_for(std::chrono::milliseconds(4000));
            EXPECT_EQ(1, api.spi->logins.load());
            EXPECT_EQ(1, api.spi->succeeded.load());
            const std::string first = local_terminal_of(api.counter, 1);
            EXPECT_NE(std::string::npos, first.find(";VOL=NA@")) << first;

            std::ofstream(mended.c_str()) << "";
            EXPECT_TRUE(api.trade->login(2, 3, "alice", "pw", "key"));
            EXPECT_TRUE(trv_test::wait_until([&] { return api.spi->logins.load() >= 2; }, 20));
            EXPECT_EQ(2, api.spi->succeeded.load());
            const std::string second = local_terminal_of(api.counter, 2);
            EXPECT_NE(std::string::npos, second.find(";VOL=ABCD-1234@")) << second;
            return true;
        },
        "no private mount namespace, or no lsblk and blkid to stand in for", 120);
}

// stop() from another thread while a login's tool hangs is not held by it,
// nor is the login. The stop comes while the login gathers, before it
// connects, so the login is refused; should a loaded machine delay the stop
// past the gathering, the login may be sent, and the stop then takes its
// callbacks: never more than one on_login.
TEST(HostToolsAtLogin, StopIsNotHeldByAHangingTool) {
    trv_test::run_forked_scenario(
        [] {
            const std::string dir = make_scratch();
            if (dir.empty()) return false;
            const std::string started = dir + "/started";
            if (!stand_in_tools(dir, "echo > '" + started + "'\nexec sleep 60\n")) return false;
            TradeApi api;
            EXPECT_TRUE(api.start());

            std::atomic<int> result{-1};
            std::string refusal;
            std::thread login([&] {
                result = api.trade->login(1, 3, "alice", "pw", "key") ? 1 : 0;
                refusal = nq::TRVTradeApi::get_last_error().error_msg;
            });
            EXPECT_TRUE(trv_test::wait_until([&] { return access(started.c_str(), F_OK) == 0; }, 20));
            const auto start = std::chrono::steady_clock::now();
            api.trade->stop();
            EXPECT_LT(seconds_since(start), 20.0) << "stop waited for the hanging tool";
            login.join();
            EXPECT_LT(seconds_since(start), 20.0) << "the login waited for the hanging tool";
            if (result.load() == 1) {
                std::this_thread::sleep_for(std::chrono::milliseconds(4000));
                EXPECT_LE(api.spi->logins.load(), 1);
            } else {
                EXPECT_EQ(0, result.load());
                EXPECT_EQ("trade api stopped", refusal);
                EXPECT_EQ(0, api.spi->logins.load());
            }
            return true;
        },
        "no private mount namespace, or no lsblk and blkid to stand in for", 120);
}
