// The service provider: creation from the environment, start-up, the three
// API initialisations, stopping, sessions and the last error. Every test
// runs in its own process, since the provider is one per process.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TrvVersion.h"
#include "api/business/KApiBusiness.h"
#include "api/business/KApiLoginAccountManager.h"
#include "api/monitor/KApiMon.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiCallerScope.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiPrivilegeContext.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSession.h"
#include "api/provider/KApiTradeContext.h"
#include "api/provider/TApiServiceFunc.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiServiceThread.h"
#include "framework/ApiTimerManager.h"
#include "framework/MessageHandler.h"
#include "support/RunTogether.h"
#include "support/TestPeer.h"
#include "support/WaitUntil.h"

namespace {

using nq::api::KApi;
using nq::api::KApiSession;

// Handlers of this program, registered while it loads, as the library's own
// handlers are.
struct ProbeHandler : nq::api::TApiServiceFunc<2ul> {
    // Registered during static initialisation, before main and before any API exists, by storing
    // itself in the slot for its code in service_func_.
    explicit ProbeHandler(uint32_t code) : TApiServiceFunc(code) { nq::ServiceFunc::service_func_[code] = this; }
    void service_func(nq::Message*) override {}
};
struct ForeignHandler : nq::ServiceFunc {
    explicit ForeignHandler(uint32_t code) : ServiceFunc(code) { nq::ServiceFunc::service_func_[code] = this; }
    void service_func(nq::Message*) override {}
};
// TApiServiceFunc probes at codes 1 and 16382; the start-up test expects both to receive business_
// and framework_.
ProbeHandler g_probe_low(1);
ProbeHandler g_probe_high(16382);
// A plain ServiceFunc at 9002: it is not a TApiServiceFunc, so it has no business_ or framework_
// to fill.
ForeignHandler g_foreign(9002);

using trv_test::wait_until;

std::string read_file(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One entry per thread of this process, read from /proc/self/task. A multiset is used so that
// names shared by several threads, such as msg_handler, can be counted.
std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d)) {
            // Skips the . and .. entries.
            if (e->d_name[0] == '.') continue;
            std::string comm = read_file(std::string("/proc/self/task/") + e->d_name + "/comm");
            // comm ends in a newline, stripped so that names compare exactly.
            if (!comm.empty() && comm.back() == '\n') comm.pop_back();
            names.insert(comm);
        }
        closedir(d);
    }
    return names;
}

// Service threads of the registry that are still running.
int alive_service_threads() {
    int n = 0;
    // The registry is a list starting at head_, walked under its own mutex; only threads whose
    // is_alive() is true are counted.
    pthread_mutex_lock(&nq::api::ApiServiceThread::os_mutex_);
    for (auto* t = nq::api::ApiServiceThread::head_; t != nullptr; t = t->next_) n += t->is_alive() ? 1 : 0;
    pthread_mutex_unlock(&nq::api::ApiServiceThread::os_mutex_);
    return n;
}

// Each of these names is expected on exactly one thread after start-up.
const char* const kServiceThreads[] = {"timer",         "timer_recycle", "mio_sender", "msg_receiver",
                                       "mio_heartbeat", "delay_sender",  "crontab"};

struct CountingTradeSpi : nq::TRVTradeSpi {
    std::atomic<int> disconnects{0};
    std::atomic<uint64_t> last_session{0};
    std::function<void(uint64_t)> on_lost;
    // on_lost runs before the counter rises, so a test that waits for disconnects sees whatever
    // on_lost recorded.
    void on_disconnect(uint64_t session_id) override {
        if (on_lost) on_lost(session_id);
        last_session = session_id;
        ++disconnects;
    }
};
struct CountingPrivilegeSpi : nq::TRVPrivilegeSpi {
    std::atomic<int> disconnects{0};
    void on_disconnect(uint64_t) override { ++disconnects; }
};
struct CountingQuoteSpi : nq::TRVQuoteSpi {
    std::atomic<int> disconnects{0};
    std::atomic<uint64_t> last_session{0};
    void on_disconnect(uint64_t session_id) override {
        last_session = session_id;
        ++disconnects;
    }
};

class Provider : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/trv_kapi_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        // The log directory lies two levels below a fresh root and does not exist yet, so creation
        // has to make it.
        log_dir_ = root_ + "/logs/day";
        setenv("TRV_FILE_PATH", log_dir_.c_str(), 1);
        setenv("TRV_LOG_LEVEL", "debug", 1);
        // Cleared so that each test starts from the default request timeout unless it sets its
        // own.
        unsetenv("TRV_REQUEST_TIMEOUT");
        trade_config_.set_local_addr("127.0.0.1", "127.0.0.1");
        quote_config_.set_local_addr("127.0.0.1", "127.0.0.1");
        privilege_config_.set_local_addr("127.0.0.1", "127.0.0.1");
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    KApi* create() {
        KApi* api = KApi::create_singleton_or_get();
        // The same path rule as creation: tarvel_ plus the local date as a number, set only on
        // success.
        if (api != nullptr) log_path_ = log_dir_ + "/tarvel_" + std::to_string(nq::api::ApiLocalTime::date()) + ".log";
        return api;
    }
    std::string log_text() const { return read_file(log_path_); }
    // Polls for up to 20 s by default, re-reading the whole file each time.
    bool log_has(const std::string& needle, double seconds = 20.0) const {
        return wait_until([&] { return log_text().find(needle) != std::string::npos; }, seconds);
    }
    static std::string last_message() { return KApi::get_last_error().error_msg; }

    // A session of the given API type connected to a loopback peer.
    uint64_t open_session(KApi* api, nq::ApiType type, int* peer_fd) {
        testpeer::Listener listener;
        if (!listener.open()) return 0;
        const uint64_t id = api->framework_->open_session(1, reinterpret_cast<const sockaddr*>(&listener.addr), nullptr,
                                                          static_cast<unsigned char>(type));
        *peer_fd = listener.accept_one(5000);
        listener.close_fd();
        if (id == 0 || *peer_fd < 0) return 0;
        // api_type is also written on the session itself, so lookups that filter by API type see
        // it.
        with_session(api, id, [&](KApiSession* s) { s->api_type = static_cast<uint8_t>(type); });
        return id;
    }
    // Holds a reference from acquire_session while fn runs and releases it afterwards. Returns
    // false, without calling fn, when the id has no session or the session is not a KApiSession.
    static bool with_session(KApi* api, uint64_t id, const std::function<void(KApiSession*)>& fn) {
        nq::api::TcpSession* tcp = api->framework_->message_io_->acquire_session(id);
        if (tcp == nullptr) return false;
        KApiSession* s = KApiSession::from(tcp);
        if (s != nullptr) fn(s);
        tcp->release();
        return s != nullptr;
    }
    static bool session_alive(KApi* api, uint64_t id) {
        bool alive = false;
        // A missing session reads as not alive.
        with_session(api, id, [&](KApiSession* s) { alive = s->is_alive(); });
        return alive;
    }

    std::string root_;
    std::string log_dir_;
    std::string log_path_;
    nq::TRVTradeConfig trade_config_;
    nq::TRVQuoteConfig quote_config_;
    nq::TRVPrivilegeConfig privilege_config_;
    CountingTradeSpi trade_spi_;
    CountingQuoteSpi quote_spi_;
    CountingPrivilegeSpi privilege_spi_;
};

TEST_F(Provider, StartUpBringsUpLogThreadsAndState) {
    // Set before creation, so start-up reads 30 from the environment.
    setenv("TRV_REQUEST_TIMEOUT", "30", 1);
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    // A second call returns the same object, and that object is both the stored instance and the
    // ready one.
    EXPECT_EQ(KApi::create_singleton_or_get(), api);
    EXPECT_EQ(KApi::instance_.load(), api);
    EXPECT_EQ(KApi::ready_instance(), api);

    // The nested log directory was made; the file is named for today.
    EXPECT_TRUE(std::filesystem::is_directory(log_dir_));
    ASSERT_TRUE(log_has("api service provider started"));
    const std::string text = log_text();
    // The initialization line must appear before the started line.
    const size_t init = text.find(std::string("api service provider initialized successfully: { api_version = ") +
                                  nq::kTrvVersion + " }");
    ASSERT_NE(init, std::string::npos);
    EXPECT_LT(init, text.find("api service provider started"));

    const auto names = thread_names();
    for (const char* name : kServiceThreads) EXPECT_EQ(names.count(name), 1u) << name;
    // Three message-handler workers, matching handler_count_ below, and one thread each for the
    // two logger roles.
    EXPECT_EQ(names.count("msg_handler"), 3u);
    EXPECT_EQ(names.count("log_main"), 1u);
    EXPECT_EQ(names.count("log_write"), 1u);

    // The creating thread runs real-time.
    sched_param param{};
    // The thread that called create has been switched to SCHED_FIFO at priority 21.
    EXPECT_EQ(sched_getscheduler(0), SCHED_FIFO);
    ASSERT_EQ(sched_getparam(0, &param), 0);
    EXPECT_EQ(param.sched_priority, 21);

    ASSERT_NE(api->config_, nullptr);
    EXPECT_EQ(api->config_->log_level, 4);
    // 30 comes from the environment. The timeout queue below then runs at 30000 ms, seconds times
    // 1000.
    EXPECT_EQ(api->config_->request_timeout, 30);
    ASSERT_NE(api->business_, nullptr);
    ASSERT_NE(api->framework_, nullptr);
    EXPECT_EQ(api->framework_->handler_count_, 3u);
    EXPECT_NE(api->framework_->delay_sender_, nullptr);
    ASSERT_NE(api->framework_->request_manager_, nullptr);
    EXPECT_EQ(api->framework_->request_manager_->mask, 0xffffu);
    EXPECT_EQ(api->framework_->message_io_, api->framework_->api_message_io_);
    // Without a core of its own the report worker wakes also on the
    // receiver's readiness; the other workers only when given work.
    for (unsigned long i = 1; i <= api->framework_->handler_count_; ++i) {
        // handlers_ is indexed from 1 to handler_count_, and only the report worker has
        // idle_epoll_ above 2.
        const bool report = i == nq::api::KApiFramework::kReportWorker;
        EXPECT_EQ(api->framework_->handlers_[i]->idle_epoll_ > 2, report) << "worker " << i;
    }
    // The trading day is 0, since no trade config has been given.
    EXPECT_EQ(api->get_trading_day(), 0u);

    bool found = false;
    // Timer queue 1 is the one whose interval follows the request timeout.
    for (auto& q : api->timer_manager_->queues_) {
        if (q.id_.load() != 1) continue;
        found = true;
        EXPECT_EQ(q.interval_ms_, 30000u);
    }
    EXPECT_TRUE(found);

    // Registered handlers of this API got the business state and framework;
    // others were left alone.
    EXPECT_EQ(g_probe_low.business_, api->business_);
    EXPECT_EQ(g_probe_low.framework_, api->framework_);
    EXPECT_EQ(g_probe_high.business_, api->business_);
    EXPECT_EQ(g_probe_high.framework_, api->framework_);

    // A successful start-up leaves the last error at type 0.
    EXPECT_EQ(KApi::get_last_error().error_code_type, 0u);
}

TEST_F(Provider, DefaultTimeoutQueueAndNoApisBeforeInitialize) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    bool found = false;
    for (auto& q : api->timer_manager_->queues_) {
        if (q.id_.load() != 1) continue;
        found = true;
        // Without TRV_REQUEST_TIMEOUT the same queue runs at 10000 ms.
        EXPECT_EQ(q.interval_ms_, 10000u);
    }
    EXPECT_TRUE(found) << "no request-timeout queue";
    // None of the three contexts exists before its own initialize call.
    EXPECT_EQ(api->trade_context_.load(), nullptr);
    EXPECT_EQ(api->quote_context_.load(), nullptr);
    EXPECT_EQ(api->privilege_context_.load(), nullptr);
}

TEST_F(Provider, InitialiseEachApiOnceWithItsMessages) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);

    struct Step {
        std::function<bool()> call;
        bool result;
        std::string message;  // last error after a failure, log line after success
    };
    // Order matters here. A null config before the first success is refused as null, but once an
    // API is initialised, even a null config or SPI reports repeat initialization, so the repeat
    // check runs before the argument checks.
    const Step steps[] = {
        {[&] { return api->initialize_trade(nullptr, &trade_spi_); }, false, "trade config is null"},
        {[&] { return api->initialize_trade(&trade_config_, &trade_spi_); }, true,
         std::string("api trade initialized successfully: { api_version = ") + nq::kTrvVersion + " }"},
        {[&] { return api->initialize_trade(&trade_config_, &trade_spi_); }, false, "repeat trade api initialization"},
        {[&] { return api->initialize_trade(nullptr, nullptr); }, false, "repeat trade api initialization"},
        {[&] { return api->initialize_quote(nullptr, &quote_spi_); }, false, "quote config is null"},
        {[&] { return api->initialize_quote(&quote_config_, &quote_spi_); }, true,
         std::string("quote api initialized successfully: { api_version = ") + nq::kTrvVersion + " }"},
        {[&] { return api->initialize_quote(&quote_config_, &quote_spi_); }, false, "repeat quote api initialization"},
        {[&] { return api->initialize_privilege(nullptr, &privilege_spi_); }, false, "privilege config is null"},
        {[&] { return api->initialize_privilege(&privilege_config_, &privilege_spi_); }, true,
         std::string("privilege api initialized successfully: { api_version = ") + nq::kTrvVersion + " }"},
        {[&] { return api->initialize_privilege(&privilege_config_, nullptr); }, false,
         "repeat privilege api initialization"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.message);
        EXPECT_EQ(s.call(), s.result);
        if (s.result) {
            EXPECT_TRUE(log_has(s.message));
        } else {
            // Every failure carries type 301 and code 0, and its message is also written to the
            // log.
            const nq::trv_error_info_t e = KApi::get_last_error();
            EXPECT_EQ(e.error_code_type, 301u);
            EXPECT_EQ(e.error_code, 0u);
            EXPECT_EQ(e.error_msg, s.message);
            EXPECT_TRUE(log_has(s.message));
        }
    }
    // Each context keeps the SPI it was given; the trade context owns a UDP sender and the quote
    // context a receiver set.
    ASSERT_NE(api->trade_context_.load(), nullptr);
    EXPECT_EQ(api->trade_context_.load()->spi_.load(), &trade_spi_);
    EXPECT_EQ(api->quote_context_.load()->spi_.load(), &quote_spi_);
    EXPECT_EQ(api->privilege_context_.load()->spi_.load(), &privilege_spi_);
    EXPECT_NE(api->trade_context_.load()->udp_sender_, nullptr);
    EXPECT_NE(api->quote_context_.load()->receivers_, nullptr);
}

TEST_F(Provider, TradeContextKeepsItsOwnCopyAndOrderTimeoutQueue) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    trade_config_.set_order_timeout(7);
    trade_config_.set_trading_day(20261210);
    trade_config_.add_agw_addr("127.0.0.1", 6001);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    nq::TRVTradeConfig* copy = api->trade_context_.load()->config_;
    // The context holds its own object, not a pointer to the caller's.
    ASSERT_NE(copy, &trade_config_);
    // The first 563 bytes match the caller's config, and every byte after them is zero in the
    // copy.
    EXPECT_EQ(std::memcmp(copy, &trade_config_, 563), 0);
    for (size_t i = 563; i < sizeof(nq::TRVTradeConfig); ++i)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(copy)[i], 0) << i;

    trade_config_.set_order_timeout(99);  // the caller's object is not used any more
    EXPECT_EQ(copy->order_timeout(), 7);
    EXPECT_EQ(copy->trading_day(), 20261210u);

    bool found = false;
    for (auto& q : api->timer_manager_->queues_) {
        if (q.id_.load() != nq::api::KApiTradeContext::kOrderTimerQueue) continue;
        found = true;
        // An order timeout of 7 seconds gives a 7000 ms timer queue.
        EXPECT_EQ(q.interval_ms_, 7000u);
    }
    EXPECT_TRUE(found);
}

TEST_F(Provider, QuoteCopyTakesTheWholeConfiguration) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    quote_config_.set_use_level2(true);
    ASSERT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));
    nq::TRVQuoteConfig* copy = api->quote_context_.load()->config_;
    // Here the first 577 bytes match, and the level-2 flag set before initialising is seen in the
    // copy.
    EXPECT_EQ(std::memcmp(copy, &quote_config_, 577), 0);
    EXPECT_TRUE(copy->use_level2());
}

TEST_F(Provider, TradeContextRefusesAnUnusableLocalAddress) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    // 192.0.2.1 (documentation range) is not an address of this host.
    ASSERT_TRUE(trade_config_.set_local_addr("127.0.0.1", "192.0.2.1"));
    // The failed call leaves trade_context_ null, with type 301.
    EXPECT_FALSE(api->initialize_trade(&trade_config_, &trade_spi_));
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), "allocate trade context failed, likely local address error (or other errors)");
    EXPECT_EQ(api->trade_context_.load(), nullptr);

    // Nothing was kept, so a corrected configuration is accepted.
    ASSERT_TRUE(trade_config_.set_local_addr("127.0.0.1", "127.0.0.1"));
    EXPECT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
}

// Counts the descriptors of this process whose link target starts with socket:. readlink gets one
// byte less than the buffer, so the zero-filled array stays terminated.
int open_sockets() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d)) {
            char target[64] = {};
            const std::string link = std::string("/proc/self/fd/") + e->d_name;
            // Entries that are not links, such as . and .., make readlink fail and are skipped.
            if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::strncmp(target, "socket:", 7) == 0) ++n;
        }
        closedir(d);
    }
    return n;
}

// True when any timer queue currently has this id.
bool has_queue(KApi* api, unsigned long id) {
    for (auto& q : api->timer_manager_->queues_)
        if (q.id_.load() == id) return true;
    return false;
}

// The order-timeout queue cannot be made after the UDP sender was: the failed
// context keeps nothing, its sender's socket included.
TEST_F(Provider, TradeContextThatFailsAtItsTimerQueueLeavesNoSocket) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    // Takes every free timer-queue slot from id 100 on, until create_timer_queue fails, so the
    // order-timeout queue cannot be created.
    unsigned long taken = 100;
    while (api->timer_manager_->create_timer_queue(taken, 1000)) ++taken;
    // At least one slot must have been taken, or the failure below could have another cause.
    ASSERT_GT(taken, 100u) << "no free timer queue slot to take";
    // Counted before the attempt; an equal count afterwards shows the context's UDP socket was
    // closed.
    const int sockets = open_sockets();
    EXPECT_FALSE(api->initialize_trade(&trade_config_, &trade_spi_));
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), "allocate trade context failed, likely local address error (or other errors)");
    EXPECT_TRUE(log_has("timer initialization failed"));
    EXPECT_EQ(api->trade_context_.load(), nullptr);
    EXPECT_EQ(open_sockets(), sockets) << "the failed context's UDP socket is still open";
}

// A zero order timeout would report every order as timed out at once.
TEST_F(Provider, ZeroOrderTimeoutIsRefused) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    const int sockets = open_sockets();
    // 0 is refused at the timer stage, with the same message as the other context failures, and
    // neither an order queue nor a socket is left behind.
    trade_config_.set_order_timeout(0);
    EXPECT_FALSE(api->initialize_trade(&trade_config_, &trade_spi_));
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), "allocate trade context failed, likely local address error (or other errors)");
    EXPECT_TRUE(log_has("timer initialization failed"));
    EXPECT_FALSE(has_queue(api, nq::api::KApiTradeContext::kOrderTimerQueue));
    EXPECT_EQ(open_sockets(), sockets);

    // A timeout of 1 second is accepted and creates the queue.
    trade_config_.set_order_timeout(1);
    EXPECT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    EXPECT_TRUE(has_queue(api, nq::api::KApiTradeContext::kOrderTimerQueue));
}

TEST_F(Provider, LastErrorIsPerThread) {
    nq::trv_error_info_t fresh{};
    // A thread that never made a call sees type 0, code 0 and an empty message.
    std::thread([&] { fresh = KApi::get_last_error(); }).join();
    EXPECT_EQ(fresh.error_code_type, 0u);
    EXPECT_EQ(fresh.error_code, 0u);
    EXPECT_STREQ(fresh.error_msg, "");

    KApi* api = create();
    ASSERT_NE(api, nullptr);
    // The error set here on the test thread is not visible from the second thread below.
    EXPECT_FALSE(api->initialize_quote(nullptr, nullptr));
    EXPECT_EQ(last_message(), "quote config is null");

    nq::trv_error_info_t other{};
    std::thread([&] { other = KApi::get_last_error(); }).join();
    EXPECT_EQ(other.error_code_type, 0u);
    EXPECT_STREQ(other.error_msg, "");

    // A success does not clear the error.
    EXPECT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));
    // The later success leaves the earlier message in place.
    EXPECT_EQ(last_message(), "quote config is null");
}

TEST_F(Provider, StaticOperations) {
    EXPECT_STREQ(KApi::get_api_version(), nq::kTrvVersion);
    // Without a monitor instance the dump fails, with type 301.
    EXPECT_FALSE(KApi::dump_api_performance_info());
    const nq::trv_error_info_t e = KApi::get_last_error();
    EXPECT_EQ(e.error_code_type, 301u);
    EXPECT_STREQ(e.error_msg, "no mon instance, please use mon mode api version and initialize api first");
}

// A build that creates a monitor dumps through it; a report that cannot be
// written says so.
TEST_F(Provider, PerformanceDumpGoesThroughAMonitorOnceOneIsSet) {
    // Runs in a temporary working directory, since the report is written to a relative file name.
    char tmpl[] = "/tmp/trv_dump_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(chdir(tmpl), 0);
    nq::api::KApiMon mon("stats", 1, 1, 0);
    ASSERT_TRUE(mon.initialize());
    // The static instance_ points at a local monitor and is reset before the test returns.
    nq::api::KApiMon::instance_ = &mon;
    EXPECT_TRUE(KApi::dump_api_performance_info());
    struct stat st;
    ASSERT_EQ(stat("trv_api_order_perf.csv", &st), 0);
    EXPECT_GT(st.st_size, 0);
    unlink("trv_api_order_perf.csv");
    // The report's name is now a symbolic link. The dump refuses to write through it and returns
    // false.
    ASSERT_EQ(symlink("stats", "trv_api_order_perf.csv"), 0);
    EXPECT_FALSE(KApi::dump_api_performance_info());
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), "order-latency report not written, the log says why: { file = trv_api_order_perf.csv }");
    nq::api::KApiMon::instance_ = nullptr;
    unlink("trv_api_order_perf.csv");
    unlink("stats");
    // Restores the working directory so that TearDown runs where the test started.
    ASSERT_EQ(chdir(cwd), 0);
    rmdir(tmpl);
}

TEST_F(Provider, StoppingTheOnlyApiStopsTheService) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    // Trade initialisation leaves at least 10 registry threads alive.
    ASSERT_GE(alive_service_threads(), 10);

    const auto start = std::chrono::steady_clock::now();
    api->stop_trade();
    // stop_trade takes at least 100 ms to return.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
    // The context stays, but its SPI is cleared.
    EXPECT_EQ(api->trade_context_.load()->spi_.load(), nullptr);
    EXPECT_TRUE(wait_until([] { return alive_service_threads() == 0; }));
    EXPECT_TRUE(log_has("stop_trade: clearing trade SPI and closing trade sessions"));
    EXPECT_TRUE(log_has("all APIs stopped, stopping service threads"));
    // The logger keeps running.
    EXPECT_EQ(thread_names().count("log_write"), 1u);

    // A stopped API stays stopped, and nothing starts on the dead service.
    EXPECT_FALSE(api->initialize_trade(&trade_config_, &trade_spi_));
    EXPECT_EQ(last_message(), "repeat trade api initialization");
    EXPECT_FALSE(api->initialize_quote(&quote_config_, &quote_spi_));
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    // Quote initialisation on a stopped service is refused and creates no context.
    EXPECT_EQ(last_message(), "quote api initialization refused, api service stopped");
    EXPECT_EQ(api->quote_context_.load(), nullptr);
}

TEST_F(Provider, ServiceRunsUntilEveryInitialisedApiStops) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    ASSERT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));
    const int running = alive_service_threads();

    // Stops of APIs that were never initialised change nothing.
    api->stop_privilege();
    // Privilege was never initialised; trade was, and is stopped twice. With quote still running,
    // the service thread count stays as it was.
    api->stop_trade();
    api->stop_trade();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(alive_service_threads(), running);
    // service_stopped_ stays 0, and the quote SPI is untouched.
    EXPECT_EQ(api->service_stopped_.load(), 0);
    EXPECT_EQ(api->quote_context_.load()->spi_.load(), &quote_spi_);

    // Stopping the last running API ends every service thread.
    api->stop_quote();
    EXPECT_TRUE(wait_until([] { return alive_service_threads() == 0; }));
    EXPECT_EQ(api->quote_context_.load()->spi_.load(), nullptr);
    const std::string text = log_text();
    // A stop of a never-initialised API writes no log line at all.
    EXPECT_EQ(text.find("stop_privilege"), std::string::npos);
}

TEST_F(Provider, StopOfAnUninitialisedApiLeavesTheOthersRunning) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    const int running = alive_service_threads();
    // Both stops are for APIs never initialised, and trade keeps the service up.
    api->stop_quote();
    api->stop_privilege();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(alive_service_threads(), running);
    // The quote API can still come up afterwards.
    EXPECT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));
}

TEST_F(Provider, StopClearsOnlyTheStoppedApisCallbacks) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    ASSERT_TRUE(api->initialize_privilege(&privilege_config_, &privilege_spi_));

    int trade_peer = -1, privilege_peer = -1;
    const uint64_t trade_sid = open_session(api, nq::ApiType::TRADE, &trade_peer);
    const uint64_t privilege_sid = open_session(api, nq::ApiType::PRIVILEGE, &privilege_peer);
    ASSERT_NE(trade_sid, 0u);
    ASSERT_NE(privilege_sid, 0u);
    // The trade session occupies its slot in open_session_ids_, and two sessions are open.
    EXPECT_EQ(api->framework_->api_message_io_->open_session_ids_[nq::session_slot(trade_sid)].load(), trade_sid);
    EXPECT_EQ(api->framework_->api_message_io_->open_session_count_.load(), 2u);
    // CountingPrivilegeSpi converts to TRVTradeSpi*, so the privileged session holds its SPI in
    // the trade slot too.
    nq::TRVTradeSpi* privilege_as_trade = &privilege_spi_;
    with_session(api, trade_sid, [&](KApiSession* s) { s->trade_spi = &trade_spi_; });
    with_session(api, privilege_sid, [&](KApiSession* s) {
        s->privilege_spi = &privilege_spi_;
        s->trade_spi = privilege_as_trade;
    });

    // Only the privileged session is touched by this stop.
    api->stop_privilege();
    // The privileged session lost both of its slots and is closing; the
    // trading session keeps its callback and its connection.
    with_session(api, privilege_sid, [&](KApiSession* s) {
        EXPECT_EQ(s->privilege_spi.load(), nullptr);
        EXPECT_EQ(s->trade_spi.load(), nullptr);
        EXPECT_FALSE(s->is_alive());
    });
    // The peer reaches end of file, meaning the library closed that connection.
    EXPECT_TRUE(testpeer::wait_eof(privilege_peer, 10000));
    EXPECT_TRUE(with_session(api, trade_sid, [&](KApiSession* s) {
        EXPECT_EQ(s->trade_spi.load(), &trade_spi_);
        EXPECT_TRUE(s->is_alive());
    }));
    EXPECT_EQ(api->trade_context_.load()->spi_.load(), &trade_spi_);
    // The service stays up for the trade API.
    EXPECT_EQ(alive_service_threads() > 0, true);
    // A session the user closed is not reported.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    // After 2.5 s, no on_disconnect has arrived, neither for the closed privileged session nor for
    // the still-open trade one.
    EXPECT_EQ(privilege_spi_.disconnects.load(), 0);
    EXPECT_EQ(trade_spi_.disconnects.load(), 0);
    close(trade_peer);
    close(privilege_peer);
}

// Trade login records live for the life of the process; the library's
// session drops its pointer at logout, this one keeps them reachable.
std::atomic<nq::api::KApiLoginAccount*> g_login_account{nullptr};

TEST_F(Provider, LostSessionReleasesItsAccountBeforeTheUserHears) {
    std::atomic<int> state_at_callback{-1};
    std::atomic<uint64_t> count_at_callback{99};
    std::atomic<KApi*> provider{nullptr};
    // Set before any service thread runs.
    trade_spi_.on_lost = [&](uint64_t) {
        // Records the account state and the open-session count as they stand while the user is
        // inside on_disconnect.
        state_at_callback = g_login_account.load()->state.load();
        count_at_callback = provider.load()->framework_->api_message_io_->open_session_count_.load();
    };
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    provider = api;
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    int peer = -1;
    const uint64_t sid = open_session(api, nq::ApiType::TRADE, &peer);
    ASSERT_NE(sid, 0u);

    nq::api::KApiLoginAccountManager* accounts = api->business_->login_account_mgr_;
    // Begins and completes a login for the session, then links the account to it, so the
    // disconnect has an account to release.
    nq::api::KApiLoginAccount* account = accounts->try_begin_login("acct01", sid);
    ASSERT_NE(account, nullptr);
    g_login_account = account;
    ASSERT_TRUE(accounts->on_login_success(account, sid));
    with_session(api, sid, [&](KApiSession* s) { s->login_account = account; });
    close(peer);  // the counter goes away
    ASSERT_TRUE(wait_until([&] { return trade_spi_.disconnects.load() == 1; }));
    EXPECT_EQ(trade_spi_.last_session.load(), sid);
    // Inside the callback the account was already idle and the session count already 0, so both
    // were released before the user was told.
    EXPECT_EQ(state_at_callback.load(), nq::api::KApiLoginAccount::kIdle);
    EXPECT_EQ(count_at_callback.load(), 0u);
    // The session's slot is empty afterwards.
    EXPECT_EQ(api->framework_->api_message_io_->open_session_ids_[nq::session_slot(sid)].load(), 0u);
    EXPECT_TRUE(log_has("on_disconnect: { session_id = " + std::to_string(sid) + ", session_type = 1 }"));
    // Waits 1.5 s to catch a second report: exactly one disconnect, and none for the quote SPI.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(trade_spi_.disconnects.load(), 1);
    EXPECT_EQ(quote_spi_.disconnects.load(), 0);
}

TEST_F(Provider, LostQuoteSessionReachesOnlyARunningQuoteApi) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    ASSERT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));

    int peer = -1;
    const uint64_t sid = open_session(api, nq::ApiType::QUOTE, &peer);
    ASSERT_NE(sid, 0u);
    // Closing the peer reports the loss to the quote SPI with the session's id, and the trade SPI
    // hears nothing.
    close(peer);
    ASSERT_TRUE(wait_until([&] { return quote_spi_.disconnects.load() == 1; }));
    EXPECT_EQ(quote_spi_.last_session.load(), sid);
    EXPECT_EQ(trade_spi_.disconnects.load(), 0);

    // With the quote API stopped (the trading one keeps the service up), a
    // lost quote session reaches nobody.
    api->stop_quote();
    const uint64_t sid2 = open_session(api, nq::ApiType::QUOTE, &peer);
    ASSERT_NE(sid2, 0u);
    close(peer);
    // The loss is still logged with session_type 2, but the quote SPI's count stays at 1.
    EXPECT_TRUE(log_has("on_disconnect: { session_id = " + std::to_string(sid2) + ", session_type = 2 }"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(quote_spi_.disconnects.load(), 1);
}

// The lookup with a reference (every caller) and the one without (the order
// path) refuse the same ids: a stale id of a reused slot, slot 0, a closed
// session, a session of another type than the one wanted, and a session of
// another API than the one the call came in through.
TEST_F(Provider, SessionLookupsWithAndWithoutAReferenceFindTheSameSessions) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    ASSERT_TRUE(api->initialize_quote(&quote_config_, &quote_spi_));
    nq::api::KApiMessageIO* io = api->framework_->api_message_io_;
    int trade_peer = -1, quote_peer = -1, closed_peer = -1;
    const uint64_t trade = open_session(api, nq::ApiType::TRADE, &trade_peer);
    const uint64_t quote = open_session(api, nq::ApiType::QUOTE, &quote_peer);
    const uint64_t closed = open_session(api, nq::ApiType::TRADE, &closed_peer);
    ASSERT_TRUE(trade != 0 && quote != 0 && closed != 0);
    // closed is closed through the framework before any lookup.
    api->framework_->close_session(closed, false);
    // The expected pointers, taken with no caller scope; the references are dropped right away.
    KApiSession* trade_session = io->acquire_api_session(trade);
    KApiSession* quote_session = io->acquire_api_session(quote);
    ASSERT_TRUE(trade_session != nullptr && quote_session != nullptr);
    trade_session->release();
    quote_session->release();

    constexpr int kNoScope = -1;
    // kAnyApi accepts a session of any type.
    constexpr uint8_t kAny = nq::api::KApiMessageIO::kAnyApi;
    constexpr auto kTrade = static_cast<uint8_t>(nq::ApiType::TRADE);
    constexpr auto kQuote = static_cast<uint8_t>(nq::ApiType::QUOTE);
    // trade ^ (1 << 16) keeps the slot, the low 16 bits, but changes the bits above. trade &
    // ~0xffff clears the slot bits to 0.
    const struct {
        const char* name;
        uint64_t id;
        int scope;
        uint8_t wanted;
        KApiSession* found;
    } cases[] = {
        {"trade session", trade, kNoScope, kAny, trade_session},
        {"trade session, trade wanted", trade, kNoScope, kTrade, trade_session},
        {"trade session, quote wanted", trade, kNoScope, kQuote, nullptr},
        {"trade session in a trading call", trade, static_cast<int>(nq::ApiType::TRADE), kTrade, trade_session},
        {"trade session in a privileged call", trade, static_cast<int>(nq::ApiType::PRIVILEGE), kTrade, nullptr},
        {"quote session in a trading call", quote, static_cast<int>(nq::ApiType::TRADE), kAny, nullptr},
        {"quote session in a market-data call", quote, static_cast<int>(nq::ApiType::QUOTE), kAny, quote_session},
        {"stale id of the trade session's slot", trade ^ (1ull << 16), kNoScope, kAny, nullptr},
        {"slot 0", trade & ~0xffffull, kNoScope, kAny, nullptr},
        {"closed session", closed, kNoScope, kAny, nullptr},
        {"no session", 0, kNoScope, kAny, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The optional is created afresh in each iteration, so the caller scope lasts for one case
        // only.
        std::optional<nq::api::KApiCallerScope> scope;
        if (c.scope != kNoScope) scope.emplace(static_cast<nq::ApiType>(c.scope));
        // live_api_session takes no reference. acquire_api_session must return the same pointer
        // and holds one, which is released below.
        EXPECT_EQ(io->live_api_session(c.id, c.wanted), c.found);
        KApiSession* held = io->acquire_api_session(c.id, c.wanted);
        EXPECT_EQ(held, c.found);
        if (held == nullptr) continue;
        EXPECT_GE(held->ref_count_.load(), 1);
        held->release();
    }
    close(trade_peer);
    close(quote_peer);
    close(closed_peer);
}

TEST_F(Provider, DelayedPostLeavesHalfASecondLater) {
    KApi* api = create();
    ASSERT_NE(api, nullptr);
    ASSERT_TRUE(api->initialize_trade(&trade_config_, &trade_spi_));
    int peer = -1;
    const uint64_t sid = open_session(api, nq::ApiType::TRADE, &peer);
    ASSERT_NE(sid, 0u);

    // A 128-byte frame with code 1025 and fill pattern 7, posted through the delay sender.
    testpeer::Bytes frame = testpeer::make_frame(1025, 128, 7);
    nq::Message message{reinterpret_cast<nq::MessageHeader*>(frame.data()), frame.data() + 64, nullptr};
    const auto start = std::chrono::steady_clock::now();
    api->framework_->delay_post_message(sid, &message);
    testpeer::Bytes got;
    // Heartbeats may come first; wait for the posted frame.
    while (testpeer::read_frame(peer, &got, 10000) && testpeer::code_of(got.data()) != 1025) {
    }
    const auto waited = std::chrono::steady_clock::now() - start;
    // The frame arrives whole, with the session id written in.
    ASSERT_EQ(got.size(), 128u);
    EXPECT_EQ(testpeer::code_of(got.data()), 1025u);
    EXPECT_EQ(testpeer::session_of(got.data()), sid);
    EXPECT_TRUE(testpeer::body_matches(got.data(), 128, 7));
    // 490 ms leaves 10 ms of tolerance under half a second.
    EXPECT_GE(waited, std::chrono::milliseconds(490));
    close(peer);
}

TEST_F(Provider, CreatedOnceUnderConcurrentCallers) {
    constexpr int kThreads = 8;
    std::vector<KApi*> got(kThreads, nullptr);
    // Eight threads call at the same moment, and all must get the same pointer.
    trv_test::run_together(kThreads, [&](int i) { got[i] = KApi::create_singleton_or_get(); });
    ASSERT_NE(got[0], nullptr);
    for (KApi* p : got) EXPECT_EQ(p, got[0]);
    // Three msg_handler threads, not a multiple of three, show that start-up ran only once.
    EXPECT_EQ(thread_names().count("msg_handler"), 3u);
}

// A symbolic link planted at the log's name, in a shared log folder: the
// library refuses to start, says why, and writes nothing through the link.
TEST_F(Provider, LogFileThatIsALinkIsRefusedWithTheReason) {
    ASSERT_TRUE(std::filesystem::create_directories(log_dir_));
    const std::string target = root_ + "/victim";
    std::ofstream(target) << "private\n";
    time_t now = time(nullptr);
    tm local;
    localtime_r(&now, &local);
    char name[64];
    // Today's local date as year times 10000 plus month times 100 plus day, the form of the log
    // name.
    std::snprintf(name, sizeof name, "/tarvel_%d.log",
                  (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday);
    ASSERT_EQ(0, symlink(target.c_str(), (log_dir_ + name).c_str()));
    // Creation fails, and the link's target keeps its content.
    EXPECT_EQ(KApi::create_singleton_or_get(), nullptr);
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), "log initialization failed: the log file is a symbolic link");
    std::ifstream in(target);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "private\n");
}

TEST_F(Provider, FailedCreationIsFinalAndClean) {
    // A log directory below a regular file cannot be made.
    const std::string file = root_ + "/plain";
    std::ofstream(file) << "x";
    const std::string bad = file + "/logs";
    setenv("TRV_FILE_PATH", bad.c_str(), 1);

    constexpr int kThreads = 4;
    // Filled with a non-null value, so a thread that never stored its result shows up as a
    // failure.
    std::vector<KApi*> got(kThreads, reinterpret_cast<KApi*>(1));
    std::vector<std::string> messages(kThreads);
    trv_test::run_together(kThreads, [&](int i) {
        got[i] = KApi::create_singleton_or_get();
        messages[i] = last_message();
    });
    // Every concurrent caller gets null and this same message.
    const std::string expected =
        "log initialization failed: likely insufficient permissions for log path (or other errors)";
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(got[i], nullptr);
        EXPECT_EQ(messages[i], expected);
    }
    // Neither the stored instance nor the ready pointer was set.
    EXPECT_EQ(KApi::instance_.load(), nullptr);
    EXPECT_EQ(KApi::ready_instance(), nullptr);

    // Later callers, even with a usable environment, get the first failure.
    setenv("TRV_FILE_PATH", log_dir_.c_str(), 1);
    // The failure is kept: a usable environment does not allow a second attempt.
    EXPECT_EQ(KApi::create_singleton_or_get(), nullptr);
    EXPECT_EQ(KApi::get_last_error().error_code_type, 301u);
    EXPECT_EQ(last_message(), expected);
    // No service thread was started.
    EXPECT_EQ(alive_service_threads(), 0);
}

}  // namespace
