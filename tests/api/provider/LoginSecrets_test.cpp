// Passwords, keys and the login frames that carry them leave no copy in the
// library's memory once a login has ended (answered, refused, timed out,
// stopped) and the API is stopped, on every login path. The scan reads every
// readable mapping of this process for the test's secrets, plain and in the
// coded form of the frames' password field (each byte XOR-ed with the
// little-endian time stamp of the frame). The counter runs in a child
// process, so that what it received is not in this one; the test's own
// copies of the secrets live in one mapping that the scan leaves out, as
// does the main thread's stack, on which the test calls login. Each TEST is
// its own process (one provider each).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "counter/StandInCounter.h"
#include "support/ScratchFilePath.h"
#include "support/WaitUntil.h"
#include "trv_api.h"

namespace {

constexpr size_t kSecretChars = 24;

bool wait_for(const std::function<bool()>& done, double seconds = 20) { return trv_test::wait_until(done, seconds); }

// The test's own secrets and every pattern looked for, in one mapping of
// their own that the scan skips; made at run time from random bytes.
class Secrets {
public:
    static constexpr size_t kMaxPatterns = 64;

    Secrets() {
        area_ =
            static_cast<char*>(mmap(nullptr, kAreaSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        if (area_ == MAP_FAILED) area_ = nullptr;
        if (area_ == nullptr) return;
        int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        const bool read_all = read(fd, area_, 2 * kSecretChars) == static_cast<ssize_t>(2 * kSecretChars);
        close(fd);
        if (!read_all) return;
        static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
        for (size_t i = 0; i < 2 * kSecretChars; ++i)
            area_[i] = alphabet[static_cast<unsigned char>(area_[i]) % (sizeof alphabet - 1)];
        std::memcpy(password(), area_, kSecretChars);
        std::memcpy(key(), area_ + kSecretChars, kSecretChars);
        explicit_bzero(area_, 2 * kSecretChars);
        ok_ = true;
    }
    ~Secrets() {
        if (area_ != nullptr) munmap(area_, kAreaSize);
    }
    bool ok() const { return ok_; }
    // Terminated texts inside the area.
    char* password() { return area_ + 64; }
    char* key() { return area_ + 128; }
    const char* begin() const { return area_; }
    const char* end() const { return area_ + kAreaSize; }

    // The patterns: both secrets as they are, and the password coded with
    // each time stamp in [from, to].
    void make_patterns(int64_t from, int64_t to) {
        count_ = 0;
        add(password());
        add(key());
        for (int64_t t = from; t <= to && count_ < kMaxPatterns; ++t) {
            char* p = slot(count_++);
            for (size_t k = 0; k < kSecretChars; ++k)
                p[k] = static_cast<char>(password()[k] ^
                                         static_cast<char>((static_cast<uint64_t>(t) >> (8 * (k % 8))) & 0xff));
        }
    }
    size_t pattern_count() const { return count_; }
    const char* pattern(size_t i) const { return area_ + kPatternsAt + i * kSecretChars; }
    // A buffer for the scan, inside the area too.
    char* chunk() { return area_ + kChunkAt; }
    static constexpr size_t kChunkSize = 1 << 20;

private:
    static constexpr size_t kPatternsAt = 4096;
    static constexpr size_t kChunkAt = 8192;
    static constexpr size_t kAreaSize = kChunkAt + kChunkSize;

    char* slot(size_t i) { return area_ + kPatternsAt + i * kSecretChars; }
    void add(const char* text) { std::memcpy(slot(count_++), text, kSecretChars); }

    char* area_ = nullptr;
    size_t count_ = 0;
    bool ok_ = false;
};

// Where a pattern was found: the mapping's line in /proc/self/maps and
// the pattern's index (0 password, 1 key, 2... coded password).
struct Found {
    std::string mapping;
    size_t pattern;
};

// Every readable mapping of this process but the secrets' own, searched in
// chunks that overlap by a pattern's length.
std::vector<Found> scan(Secrets& s) {
    std::vector<Found> found;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
    if (maps == nullptr || mem < 0) {
        ADD_FAILURE() << "cannot read this process's memory";
        if (maps != nullptr) std::fclose(maps);
        if (mem >= 0) close(mem);
        return found;
    }
    char line[512];
    while (std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned long start = 0, end = 0;
        char perms[8] = {0};
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) != 3 || perms[0] != 'r') continue;
        if (std::strstr(line, "[vvar") != nullptr || std::strstr(line, "[vsyscall]") != nullptr) continue;
        // The calling thread's own stack is the caller's: what its dead part
        // holds cannot be told apart from what the test's own calls left.
        if (std::strstr(line, "[stack]") != nullptr) continue;
        if (start < reinterpret_cast<uintptr_t>(s.end()) && reinterpret_cast<uintptr_t>(s.begin()) < end) continue;
        if (end - start > (1ul << 30)) continue;  // reservations, not data
        for (unsigned long at = start; at < end;) {
            const size_t want = std::min<unsigned long>(Secrets::kChunkSize, end - at);
            const ssize_t got = pread(mem, s.chunk(), want, static_cast<off_t>(at));
            if (got <= 0) break;
            for (size_t i = 0; i < s.pattern_count(); ++i)
                if (memmem(s.chunk(), static_cast<size_t>(got), s.pattern(i), kSecretChars) != nullptr)
                    found.push_back(Found{line, i});
            if (static_cast<size_t>(got) < want || at + got >= end) break;
            at += static_cast<unsigned long>(got) - (kSecretChars - 1);
        }
    }
    explicit_bzero(s.chunk(), Secrets::kChunkSize);
    std::fclose(maps);
    close(mem);
    return found;
}

// The stand-in counter in a child process: forked before the provider
// exists (no thread to lose), it runs until the test closes its pipe.
class CounterProcess {
public:
    // `setup` prepares the counter before it starts.
    explicit CounterProcess(const std::function<void(counter::StandInCounter&)>& setup) {
        int port_pipe[2], hold[2];
        if (pipe(port_pipe) != 0 || pipe(hold) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(port_pipe[0]);
            close(hold[1]);
            uint16_t port = 0;
            {
                counter::StandInCounter c;
                setup(c);
                if (c.start()) port = c.port();
                if (write(port_pipe[1], &port, sizeof port) != sizeof port) _exit(1);
                char b;
                while (read(hold[0], &b, 1) > 0) {
                }
            }
            _exit(0);
        }
        close(port_pipe[1]);
        close(hold[0]);
        hold_ = hold[1];
        if (read(port_pipe[0], &port_, sizeof port_) != sizeof port_) port_ = 0;
        close(port_pipe[0]);
    }
    ~CounterProcess() {
        if (hold_ >= 0) close(hold_);
        if (pid_ > 0) waitpid(pid_, nullptr, 0);
    }
    uint16_t port() const { return port_; }

private:
    pid_t pid_ = -1;
    int hold_ = -1;
    uint16_t port_ = 0;
};

// Records the end of a login, for either callback interface.
template <class Base>
class LoginEnd : public Base {
public:
    void on_login(uint64_t session_id, uint64_t, const nq::trv_error_info_t* error) override {
        failed = error != nullptr;
        session = session_id;
        ++logins;
    }
    std::atomic<int> logins{0};
    std::atomic<bool> failed{false};
    std::atomic<uint64_t> session{0};
};
using LoginSpi = LoginEnd<nq::TRVPrivilegeSpi>;
using QuoteLoginSpi = LoginEnd<nq::TRVQuoteSpi>;

// Callback objects outlive the test, as a program's would.
LoginSpi& lasting_spi() {
    static LoginSpi* spi = new LoginSpi;
    return *spi;
}
QuoteLoginSpi& lasting_quote_spi() {
    static QuoteLoginSpi* spi = new QuoteLoginSpi;
    return *spi;
}

class LoginSecrets : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(secrets_.ok());
        ASSERT_TRUE(trv_test::use_scratch_file_path("trv_login_secrets"));
    }

    // Ends with the scan: what the library still holds of the secrets.
    void expect_no_secret_left(int64_t since) {
        secrets_.make_patterns(since - 1, static_cast<int64_t>(time(nullptr)) + 1);
        const std::vector<Found> found = scan(secrets_);
        static const char* const kinds[] = {"password", "key"};
        for (const Found& f : found)
            ADD_FAILURE() << (f.pattern < 2 ? kinds[f.pattern] : "coded password") << " left in " << f.mapping;
    }

    Secrets secrets_;
};

// Trading logins: the counter answers (`setup` scripts the login step) and
// the test waits for on_login, logs out a session that logged in, stops.
void trade_login(Secrets& secrets, const std::function<void(counter::StandInCounter&)>& setup, bool want_failure,
                 bool stop_before_the_end = false) {
    CounterProcess counter(setup);
    ASSERT_NE(counter.port(), 0);
    nq::TRVTradeApi* api = nq::TRVTradeApi::create();
    ASSERT_NE(api, nullptr);
    nq::TRVTradeConfig config;
    ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
    ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
    config.set_trading_day(20240102);
    LoginSpi& spi = lasting_spi();
    ASSERT_TRUE(api->initialize(&config, &spi));
    ASSERT_TRUE(api->login(1, 3, "alice", secrets.password(), secrets.key(), nullptr));
    if (stop_before_the_end) {
        // The frame has gone out: the sender's copy is the one at stake.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        api->stop();
        EXPECT_EQ(spi.logins.load(), 0);
        return;
    }
    ASSERT_TRUE(wait_for([&] { return spi.logins.load() == 1; }));
    EXPECT_EQ(spi.failed.load(), want_failure);
    if (!spi.failed.load()) {
        EXPECT_TRUE(api->logout(spi.session.load()));
    }
    api->stop();
}

TEST_F(LoginSecrets, ATradingLoginThatSucceeded) {
    const int64_t since = time(nullptr);
    trade_login(
        secrets_, [](counter::StandInCounter&) {}, false);
    expect_no_secret_left(since);
}

TEST_F(LoginSecrets, ARefusedTradingLogin) {
    const int64_t since = time(nullptr);
    trade_login(
        secrets_, [](counter::StandInCounter& c) { c.script(1030, counter::Reply::error(305, 2, "invalid password")); },
        true);
    expect_no_secret_left(since);
}

TEST_F(LoginSecrets, ATimedOutTradingLogin) {
    setenv("TRV_REQUEST_TIMEOUT", "1", 1);
    const int64_t since = time(nullptr);
    trade_login(
        secrets_, [](counter::StandInCounter& c) { c.script(1030, counter::Reply::withhold()); }, true);
    expect_no_secret_left(since);
}

TEST_F(LoginSecrets, ATradingLoginEndedByStop) {
    const int64_t since = time(nullptr);
    trade_login(
        secrets_, [](counter::StandInCounter& c) { c.script(1030, counter::Reply::withhold()); }, true, true);
    expect_no_secret_left(since);
}

TEST_F(LoginSecrets, AMarketDataLogin) {
    const int64_t since = time(nullptr);
    {
        CounterProcess counter([](counter::StandInCounter&) {});
        ASSERT_NE(counter.port(), 0);
        nq::TRVQuoteApi* api = nq::TRVQuoteApi::create();
        ASSERT_NE(api, nullptr);
        nq::TRVQuoteConfig config;
        ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
        ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
        config.set_trading_day(20240102);
        QuoteLoginSpi& spi = lasting_quote_spi();
        ASSERT_TRUE(api->initialize(&config, &spi));
        ASSERT_TRUE(api->login(1, 3, "quotes", secrets_.password(), secrets_.key(), nullptr));
        ASSERT_TRUE(wait_for([&] { return spi.logins.load() == 1; }));
        ASSERT_FALSE(spi.failed.load());
        EXPECT_TRUE(api->logout(spi.session.load()));
        api->stop();
    }
    expect_no_secret_left(since);
}

TEST_F(LoginSecrets, APrivilegedLogin) {
    const int64_t since = time(nullptr);
    {
        CounterProcess counter([](counter::StandInCounter& c) {
            c.add_account({"admin", counter::AccountKind::Privileged, 13, 0, ""});
        });
        ASSERT_NE(counter.port(), 0);
        nq::TRVPrivilege* api = nq::TRVPrivilege::create();
        ASSERT_NE(api, nullptr);
        nq::TRVPrivilegeConfig config;
        ASSERT_TRUE(config.set_local_addr("127.0.0.1", "127.0.0.1"));
        ASSERT_TRUE(config.add_agw_addr("127.0.0.1", counter.port()));
        config.set_trading_day(20240102);
        LoginSpi& spi = lasting_spi();
        ASSERT_TRUE(api->initialize(&config, &spi));
        ASSERT_TRUE(api->login(1, "admin", secrets_.password(), secrets_.key()));
        ASSERT_TRUE(wait_for([&] { return spi.logins.load() == 1; }));
        ASSERT_FALSE(spi.failed.load());
        EXPECT_TRUE(api->logout(spi.session.load()));
        api->stop();
    }
    expect_no_secret_left(since);
}

}  // namespace
