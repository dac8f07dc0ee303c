// Feeds arbitrary bodies, code by code, to the registered message handlers
// of the process's provider, as the peer would send them: each body lies in a
// heap block of exactly its frame's length, and the callbacks read every
// byte of every record, row, error text and raw report they are handed, so
// a read outside the message is caught by the address sanitizer.
//
// The world is made once per process: the provider with its trading,
// market-data and privileged APIs initialised (so the 1045 channel table has
// a market-data context, and the 1923 token answer sets the order sender to
// the node it names), its order sender on an in-memory kernel-bypass adapter
// (EfViInMemory.h: no datagram leaves the process), one session of each API
// type on a socket pair, each with an authorisation record of its own (so the
// 1032-1034 notices find one). Its service threads are stopped at once, and
// the logger's too: after each input the harness does their work itself. It
// runs what the handlers queued for the handler workers, drops what they
// queued for the sender and the delayed sender (no socket is written), moves
// the cached clock past the request time-out, fires the timers (request
// time-outs reach the handlers' time-out operations) and recycles them, sets
// the clock back, and formats every log line the input made, at every level
// (the log level is TRACE): each must stay one line, a counter's text
// escaped. So each input leaves nothing behind but the provider's lasting
// state, and libFuzzer's leak check sees what one input leaked. The handler
// workers' queues are small and so is the quarantine of freed blocks, and
// each input ends the logins and records it made, so that a leak check,
// which visits every block, is rare and cheap.
//
// Input: up to 8 messages, each a 5-byte head and its body. Head byte 0
// picks the code (among the registered ones); byte 1 holds flags: bits 0-1
// the session (trade, privileged, quote); bit 2 makes the body an answer (its
// sequence, at body offset 16, is that of the session's oldest open request
// that it answers, or of a fresh one when there is none); bit 3 makes that
// fresh request a paged query; bit 4 hands the body to the code's error
// operation as an error reply; bit 5 times the request out through the
// timeout operation; bit 6 writes the session's own authorisation record (or
// the world's, whose request then is the one answered) at body offset 49,
// the trade token; bit 7 begins a login on the session before the message,
// whose request awaits 1031. Byte 2: bit 0 makes such a login find the
// security table not loaded. Bytes 3-4: the body's length (little-endian;
// the last body takes what is left). The report ids of the order reports
// keep one byte of the input (the filter keeps every id it has seen: a
// bounded set keeps the world from growing at every input).
#include <arpa/inet.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "api/business/KApiAuthManager.h"
#include "api/business/KApiBusiness.h"
#include "api/efvi/EfViInMemory.h"
#include "api/handlers/KApiServiceFuncBase.h"
#include "api/handlers/PushedCallbacks.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TQueryRequest.h"
#include "api/messages/TRequest.h"
#include "api/order/KApiUdpSender.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiLoginState.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSession.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/ApiDelaySender.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiMessageSender.h"
#include "framework/ApiServiceThread.h"
#include "framework/ApiServiceWorker.h"
#include "framework/ApiTaskQueue.h"
#include "framework/ApiTimerManager.h"
#include "framework/Message.h"
#include "framework/MessageHandler.h"
#include "framework/ServiceFunc.h"
#include "framework/TcpMessageIO.h"
#include "log/LogRegion.h"

namespace {

volatile unsigned char g_sink;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

void touch(const void* p, size_t n) {
    const auto* b = static_cast<const unsigned char*>(p);
    unsigned char x = 0;
    for (size_t i = 0; i < n; ++i) x ^= b[i];
    g_sink = x;
}
void touch_error(const nq::trv_error_info_t* e) {
    if (e != nullptr) touch(e->error_msg, std::strlen(e->error_msg));
}
template <class List>
void touch_list(const List* list) {
    if (list == nullptr) return;
    for (size_t i = 0; i < list->data_count(); ++i) touch(list->get(static_cast<int>(i)), sizeof(*list->get(0)));
}

struct TouchingSpi : nq::TRVPrivilegeSpi {
#define PUSHED(fn, Record) \
    void fn(uint64_t, const nq::trv_msg_desc_t* d, const Record* r) override { touch(d, 17), touch(r, sizeof *r); }
    TRV_PUSHED_CALLBACKS(PUSHED)
#undef PUSHED
    void on_raw_report(uint64_t, const nq::trv_msg_desc_t* d, uint8_t, uint64_t, char id[32], nq::ExchangeIndex,
                       uint16_t, uint16_t, uint32_t size, char* report) override {
        touch(d, 17);
        touch(id, 32);
        touch(report, size);
    }
#define QUERY(fn, List)                                                                            \
    void fn(uint64_t, uint64_t, const nq::List* l, bool, const nq::trv_error_info_t* e) override { \
        touch_list(l);                                                                             \
        touch_error(e);                                                                            \
    }
    QUERY(on_query_positions, TRVPositionList)
    QUERY(on_query_assets, TRVAssetList)
    QUERY(on_query_orders, TRVOrderList)
    QUERY(on_query_trades, TRVTradeReportList)
    QUERY(on_query_init_assets, TRVInitAssetList)
    QUERY(on_query_init_positions, TRVInitPositionList)
    QUERY(on_query_trade_account_info, TRVTradeAccountInfoList)
    QUERY(on_query_brief_assets, TRVBriefAssetList)
    QUERY(on_query_brief_positions, TRVBriefPositionList)
#undef QUERY
    void on_query_orders_by_page(uint64_t, uint64_t, const nq::TRVOrderList* l, uint64_t, uint64_t,
                                 const nq::trv_page_query_reference_t* r, bool,
                                 const nq::trv_error_info_t* e) override {
        touch_list(l);
        if (r != nullptr) touch(r, sizeof *r);
        touch_error(e);
    }
    void on_subscribe_trade_message(uint64_t, uint64_t, uint64_t, uint64_t, const nq::trv_error_info_t* e) override {
        touch_error(e);
    }
    void on_rebuild_trade_message(uint64_t, uint64_t, uint64_t, uint64_t, const nq::trv_error_info_t* e) override {
        touch_error(e);
    }
    void on_dump_final_file(uint64_t, uint64_t, bool, const nq::trv_error_info_t* e) override { touch_error(e); }
    void on_unbind_user_tgw(uint64_t, uint64_t, uint64_t, const nq::trv_error_info_t* e) override { touch_error(e); }
    void on_login(uint64_t, uint64_t, const nq::trv_error_info_t* e) override { touch_error(e); }
    void on_auth_trade(uint64_t, uint64_t, uint64_t, const nq::trv_error_info_t* e) override { touch_error(e); }
};

struct TouchingQuoteSpi : nq::TRVQuoteSpi {
    void on_login(uint64_t, uint64_t, const nq::trv_error_info_t* e) override { touch_error(e); }
    void on_query_static_quote_info(uint64_t, uint64_t, const nq::TRVStaticQuoteList* l, bool,
                                    const nq::trv_error_info_t* e) override {
        touch_list(l);
        touch_error(e);
    }
    void on_query_all_level1_quote(uint64_t, uint64_t, const nq::TRVLevel1QuoteList* l, bool,
                                   const nq::trv_error_info_t* e) override {
        touch_list(l);
        touch_error(e);
    }
    void on_query_level1_quote(uint64_t, uint64_t, const nq::trv_level1_quote_t* q,
                               const nq::trv_error_info_t* e) override {
        if (q != nullptr) touch(q, sizeof *q);
        touch_error(e);
    }
    void on_request_rebuild_tick_quote_error(uint64_t, uint64_t, const nq::trv_error_info_t* e) override {
        touch_error(e);
    }
    void on_rebuild_tick_quote(uint64_t, uint64_t, nq::ExchangeIndex, nq::QuoteMsgType,
                               const nq::trv_tick_quote_union_t* t) override {
        touch(t, sizeof *t);
    }
};

constexpr nq::ApiType kTypes[3] = {nq::ApiType::TRADE, nq::ApiType::PRIVILEGE, nq::ApiType::QUOTE};
constexpr uint64_t kRequestTimeoutMs = 1000;
// A dead session whose socket was closed longer ago than a second is freed
// by the sweep.
constexpr uint64_t kFreeAfterMs = 1001;
// Small enough that a leak check's scan of every live block stays cheap,
// large enough for what one input queues.
constexpr unsigned long kQueueSlots = 1ul << 12;

struct World {
    nq::api::KApi* api = nullptr;
    uint64_t sessions[3] = {};
    uint64_t auths[3] = {};  // each session's record (the world's)
    int peers[3] = {-1, -1, -1};
    std::vector<uint32_t> codes;
    std::vector<nq::api::ApiServiceWorker*> handler_workers;
    std::vector<nq::api::ApiServiceWorker*> senders;  // what they take is dropped
    uint64_t clock_ms = 0;                            // the cached clock during an input
    uint64_t inputs = 0;
    TouchingSpi spi;
    TouchingQuoteSpi quote_spi;
    nq::TRVTradeConfig trade_config;
    nq::TRVQuoteConfig quote_config;
    nq::TRVPrivilegeConfig privilege_config;
};

nq::api::KApiSession* session_of(World* w, uint64_t id, nq::api::TcpSession** held) {
    *held = w->api->framework_->message_io_->acquire_session(id);
    return nq::api::KApiSession::from(*held);
}

// The callback slots a login of API type kTypes[i] stores.
void store_callbacks(World* w, nq::api::KApiSession* s, int i) {
    if (i == 0) s->trade_spi.store(&w->spi);
    if (i == 1) s->privilege_spi.store(&w->spi), s->trade_spi.store(&w->spi);
    if (i == 2) s->quote_spi.store(&w->quote_spi);
}

// Session i's record: a fresh one (its rows and token start empty).
void reopen_auth(World* w, int i) {
    nq::api::KApiAuthManager* auths = w->api->business_->auth_mgr_;
    if (w->auths[i] != 0) auths->close_auth(w->auths[i]);
    w->auths[i] = auths->open_auth();
    const uint64_t id = w->sessions[i];
    if (w->auths[i] == 0 || !auths->with_auth(w->auths[i], [id](nq::api::KApiAuth* a) { a->session_id.store(id); }))
        abort();
}

// A session of kTypes[i] whose callback slots hold what a login stores, with
// an authorisation record of its own. The far end of its socket pair is kept
// and never read: nothing is sent.
void open_session(World* w, int i) {
    if (w->peers[i] >= 0) close(w->peers[i]);
    if (w->sessions[i] != 0) nq::api::KApiLoginState::end(w->sessions[i]);
    nq::api::TcpMessageIO* io = w->api->framework_->message_io_;
    // A long run opens more sessions than ids have counters: they start
    // again (no id of an earlier input is kept).
    if (io->open_counter_.load() > nq::api::TcpMessageIO::kMaxOpenCounter - 4) io->open_counter_.store(1);
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) abort();
    w->peers[i] = fds[1];
    w->sessions[i] = io->open_session(fds[0], static_cast<unsigned char>(kTypes[i]));
    nq::api::TcpSession* tcp = nullptr;
    nq::api::KApiSession* s = session_of(w, w->sessions[i], &tcp);
    if (s == nullptr) abort();
    s->api_type = static_cast<uint8_t>(kTypes[i]);
    store_callbacks(w, s, i);
    tcp->release();
    reopen_auth(w, i);
}

void stop_threads() {
    // From here on the harness does the service threads' work.
    nq::api::ApiServiceThread::stop_service();
    for (int waited = 0;; ++waited) {
        bool running = false;
        pthread_mutex_lock(&nq::api::ApiServiceThread::os_mutex_);
        for (nq::api::ApiServiceThread* t = nq::api::ApiServiceThread::head_; t != nullptr; t = t->next_)
            running = running || t->is_alive();
        pthread_mutex_unlock(&nq::api::ApiServiceThread::os_mutex_);
        if (!running) break;
        if (waited > 10000) abort();  // 10 s
        usleep(1000);
    }
    // And the logger's: the lines are formatted here (check_log_lines).
    nq::log::stop_log_service();
    nq::log::log_region_t* r = nq::log::region();
    for (uint64_t t : r->threads)
        if (t != 0 && pthread_join(static_cast<pthread_t>(t), nullptr) != 0) abort();
    r->threads[0] = r->threads[1] = 0;
}

void initialize_apis(World* w) {
    if (!w->trade_config.set_local_addr("127.0.0.1", "127.0.0.1") ||
        !w->quote_config.set_local_addr("127.0.0.1", "127.0.0.1") ||
        !w->privilege_config.set_local_addr("127.0.0.1", "127.0.0.1"))
        abort();
    if (!w->api->initialize_trade(&w->trade_config, &w->spi) ||
        !w->api->initialize_quote(&w->quote_config, &w->quote_spi) ||
        !w->api->initialize_privilege(&w->privilege_config, &w->spi))
        abort();
    // Heartbeats go to whatever node a token names: only through the
    // in-memory adapter, never a socket.
    nq::api::KApiTradeContext* trade = w->api->trade_context_.load();
    if (trade == nullptr || trade->udp_sender_ == nullptr || !trade->udp_sender_->use_efvi_) abort();
}

World* make_world() {
    auto* w = new World;
    char dir[] = "/tmp/trv_handler_fuzz.XXXXXX";
    if (mkdtemp(dir) == nullptr) abort();
    setenv("TRV_FILE_PATH", dir, 1);
    setenv("TRV_LOG_LEVEL", "trace", 1);
    setenv("TRV_REQUEST_TIMEOUT", "1", 1);
    nq::api::ApiServiceWorker::queue_slots_ = kQueueSlots;
    w->api = nq::api::KApi::create_singleton_or_get();
    if (w->api == nullptr) abort();
    initialize_apis(w);
    stop_threads();
    nq::api::KApiFramework* f = w->api->framework_;
    for (unsigned long i = 1; i <= f->handler_count_; ++i) w->handler_workers.push_back(f->handlers_[i]);
    w->senders = {static_cast<nq::api::ApiServiceWorker*>(f->message_io_->sender_),
                  static_cast<nq::api::ApiServiceWorker*>(f->delay_sender_)};
    w->clock_ms = nq::api::ApiLocalTime::mono_ms();
    for (int i = 0; i < 3; ++i) open_session(w, i);
    for (uint32_t code = 0; code < nq::ServiceFunc::kTableSize; ++code)
        if (dynamic_cast<nq::api::KApiServiceFuncBase*>(nq::ServiceFunc::service_func_[code]) != nullptr)
            w->codes.push_back(code);
    if (w->codes.empty()) abort();
    return w;
}

// What the workers would do with their queues: the handler workers' tasks
// run here (they may queue more), the senders' copies are dropped.
void run_queued_work(World* w) {
    for (int round = 0; round < 16; ++round) {
        bool ran = false;
        for (nq::api::ApiServiceWorker* worker : w->handler_workers) {
            while (unsigned char* copy = worker->get_first_task()) {
                worker->run_task(copy);
                ran = true;
            }
        }
        if (!ran) break;
    }
    for (nq::api::ApiServiceWorker* sender : w->senders) {
        for (nq::api::ApiTaskQueue* q : {sender->urgent_queue_, sender->normal_queue_}) {
            while (void* p = q != nullptr ? q->pop() : nullptr) {
                auto* copy = static_cast<unsigned char*>(p);
                if (nq::api::ApiServiceWorker::copy_owner(copy) == sender)
                    nq::api::ApiServiceWorker::free_message(copy);
            }
        }
    }
}

// Formats every line logged since the last call, as "log_write" would: each
// must be one line of printable bytes ended by its line feed, whatever text
// the counter sent.
void check_log_lines() {
    nq::log::log_region_t* r = nq::log::region();
    static char line[nq::log::kMaxMessage + 128];
    // Passes over every block until none gives a line: a thread's newer
    // block gives its lines only once its older one is read.
    for (bool more = true; more;) {
        more = false;
        for (uint64_t i = 0; i < r->block_count; ++i) {
            while (nq::log::log_item_t* item = nq::log::fetch_log_item(r, r->blocks[i])) {
                more = true;
                const size_t n = nq::log::format_line(line, sizeof line, item);
                if (n == 0) continue;
                check(line[n - 1] == '\n');
                for (size_t k = 0; k + 1 < n; ++k) {
                    const unsigned char c = static_cast<unsigned char>(line[k]);
                    check(c >= 0x20 && c != 0x7f);
                }
            }
        }
    }
}

// The end of an input: queued work done, every timer of the input fired and
// recycled, sessions that the input closed swept and opened anew, logins and
// records ended, its log lines formatted.
void settle(World* w) {
    run_queued_work(w);
    nq::api::ApiLocalTime::set_mono_ms(w->clock_ms + 2 * kRequestTimeoutMs);
    w->api->timer_manager_->check_timer_proc();
    run_queued_work(w);
    w->api->timer_manager_->recycle_timer_proc();
    nq::api::ApiLocalTime::set_mono_ms(w->clock_ms);
    bool dead[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        nq::api::TcpSession* tcp = w->api->framework_->message_io_->acquire_session(w->sessions[i]);
        dead[i] = tcp == nullptr || !tcp->is_alive();
        if (tcp != nullptr) tcp->release();
    }
    if (dead[0] || dead[1] || dead[2]) {
        // The sweeps of the next seconds: the first closes the dead
        // sessions' sockets, the next (a second later) frees them or queues
        // their end, which the worker reports, and the slots serve again.
        nq::api::TcpMessageIO* io = w->api->framework_->message_io_;
        io->heartbeat_check_proc();
        nq::api::ApiLocalTime::set_mono_ms(w->clock_ms + kFreeAfterMs);
        io->heartbeat_check_proc();
        run_queued_work(w);
        io->heartbeat_check_proc();
        nq::api::ApiLocalTime::set_mono_ms(w->clock_ms);
        for (int i = 0; i < 3; ++i)
            if (dead[i]) open_session(w, i);
        run_queued_work(w);
    }
    // A login and the records it opened end with the input, and the world's
    // records start empty again: what 1033 appends does not pile up.
    for (int i = 0; i < 3; ++i) {
        nq::api::KApiLoginState::end(w->sessions[i]);
        w->api->release_own_auth(w->sessions[i]);
        reopen_auth(w, i);
    }
    check_log_lines();
}

// Each input starts in a second of the logger's clock of its own (its
// thread is stopped), as inputs come seconds apart: the repeat limit of the
// WARN and ERROR sites then keeps every line.
void next_log_second(World* w) {
    ++w->inputs;
    const uint64_t date = 20240105;
    const uint32_t packed = nq::log::pack_time((w->inputs / 3600) % 24, (w->inputs / 60) % 60, w->inputs % 60, 0);
    __atomic_store_n(&nq::log::Log::clock_, date | static_cast<uint64_t>(packed) << 32, __ATOMIC_RELAXED);
}

std::unique_ptr<unsigned char[]> frame_of(uint32_t code, uint64_t session, const uint8_t* body, size_t size,
                                          nq::Message* m) {
    std::unique_ptr<unsigned char[]> f(new unsigned char[64 + size]);
    std::memset(f.get(), 0, 64);
    nq::set_frame_code_length(f.get(), code, static_cast<uint32_t>(64 + size));
    nq::set_header_word(f.get(), 16, session);
    if (size != 0) std::memcpy(f.get() + 64, body, size);
    *m = nq::Message{reinterpret_cast<nq::MessageHeader*>(f.get()), f.get() + 64, f.get()};
    return f;
}

// Keeps one byte of an order report's id (body offset 18), see above.
void bound_report_id(uint32_t code, unsigned char* body, size_t size) {
    const bool report = (code >= 2307 && code <= 2313) || code == 2339;
    if (report && size >= 18 + 32) std::memset(body + 19, 0, 31);
}

// What KApi::login does once connected, on session `which`: a login
// begins there (one still in progress, and its own record, end first) and its
// request (1030) awaits 1031.
void begin_login(World* w, int which, bool table_unloaded) {
    const uint64_t id = w->sessions[which];
    nq::api::KApiLoginState::end(id);
    w->api->release_own_auth(id);
    nq::api::TcpSession* tcp = nullptr;
    nq::api::KApiSession* s = session_of(w, id, &tcp);
    if (s != nullptr) {
        s->begin_login(kTypes[which], 1, 7);
        store_callbacks(w, s, which);
        const bool trading = kTypes[which] == nq::ApiType::TRADE;
        s->keep_credentials("fuzz", trading ? "fuzz-password" : nullptr, trading ? "fuzz-key" : nullptr);
        if (kTypes[which] == nq::ApiType::QUOTE) nq::api::KApiQuoteContext::clear_quote_mc_infos();
        if (table_unloaded) w->api->business_->security_table_loaded_.store(0);
        if (nq::api::KApiLoginState::begin(id, 7, static_cast<uint8_t>(kTypes[which]))) {
            nq::api::TRequest<nq::LOGIN_REQ> request;
            nq::store_le<uint64_t>(request.body(), nq::api::kRequestIdAt, 7);
            if (w->api->framework_->request_manager_->send_request(id, &request))
                s->login_request_sequence.store(request.head()->request_seq);
        }
    }
    if (tcp != nullptr) tcp->release();
}

// Whether a message of `code` answers the request: its own answer, the
// error reply to any request, the table information of a paged query.
bool answers(uint32_t code, const nq::api::request_info_t& e) {
    return code == e.desire_response || code == nq::API_ERR_RSP ||
           (code == nq::DATA_TABLE_INFO_RSP && e.request != nullptr);
}

// The oldest open request of the session that a message of `code`
// answers, or UINT64_MAX.
uint64_t open_request(nq::api::KApiRequestManager* ring, uint64_t session, uint32_t code) {
    uint64_t found = UINT64_MAX;
    pthread_mutex_lock(&ring->mutex);
    for (uint64_t seq = ring->tail; seq < ring->head && found == UINT64_MAX; ++seq) {
        const nq::api::request_info_t* e = ring->slots[seq & ring->mask];
        if (e != nullptr && e->request_seq == seq && e->session_id == session && answers(code, *e) &&
            e->finished == 0 && e->timed_out == 0)
            found = seq;
    }
    pthread_mutex_unlock(&ring->mutex);
    return found;
}

// A fresh request (or paged query) on the session that awaits `code`.
uint64_t fresh_request(nq::api::KApiRequestManager* ring, uint64_t session, uint32_t code, bool paged) {
    if (paged) {
        nq::api::TQueryRequest<1477> query;
        query.desire_response = code;
        return ring->send_query_request(session, &query) ? nq::load_le<uint64_t>(query.body(), 16) : UINT64_MAX;
    }
    nq::api::TRequest<1050> request;
    request.desire_response = code;
    return ring->send_request(session, &request) ? request.head()->request_seq : UINT64_MAX;
}

// The heartbeat sent to the order node that a 1923 answer named (body
// offset 81: its address as a sockaddr_in, 97: its MAC) is a whole frame to
// that node.
void check_heartbeat(const std::vector<uint8_t>& body) {
    const std::vector<unsigned char>& f = efmem::last_sent();
    check(f.size() == 48 + 56);
    check(std::memcmp(f.data(), body.data() + 97, 6) == 0);                              // destination MAC
    check(std::memcmp(f.data() + 30, body.data() + 81 + 4, 4) == 0);                     // its address
    check(std::memcmp(f.data() + 36, body.data() + 81 + 2, 2) == 0);                     // its port
    check(f[16] == 0 && f[17] == 20 + 8 + 6 + 56 && f[38] == 0 && f[39] == 8 + 6 + 56);  // lengths
    uint32_t sum = 0;
    for (size_t i = 14; i < 34; i += 2) sum += static_cast<uint32_t>(f[i] << 8 | f[i + 1]);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    check(sum == 0xffff);  // the IPv4 header checksum holds
    check(f[42] == 0x27 && f[43] == 0x23 && f[44] == 56 && f[45] == 0 && f[46] == (1286 & 0xff) &&
          f[47] == (1286 >> 8));
}

struct Step {
    uint32_t code;
    uint8_t flags;
    uint8_t more;
    std::vector<uint8_t> body;
};

// The error reply and time-out paths of the step's request, as the 1029
// handler and the request timer take them.
void error_and_timeout(World* w, nq::api::KApiServiceFuncBase* handler, const Step& step, uint64_t session,
                       uint64_t seq) {
    nq::api::KApiRequestManager* ring = w->api->framework_->request_manager_;
    nq::api::TcpSession* tcp = nullptr;
    nq::api::KApiSession* s = session_of(w, session, &tcp);
    if (s != nullptr && (step.flags & 16) && step.body.size() >= 24) {
        nq::api::request_info_t info = ring->on_error(nq::load_le<uint64_t>(step.body.data(), 16));
        if (info.timed_out == 0) {
            nq::Message e;
            auto reply = frame_of(1029, session, step.body.data(), step.body.size(), &e);
            handler->error_func(s, &e, &info);
        }
        nq::api::KApiRequestManager::release(info);
    }
    if (s != nullptr && (step.flags & 32) && seq != UINT64_MAX) {
        nq::api::request_info_t* entry = nullptr;
        pthread_mutex_lock(&ring->mutex);
        if (!ring->is_timeout_no_lock(seq)) entry = ring->slots[seq & ring->mask];
        pthread_mutex_unlock(&ring->mutex);
        if (entry != nullptr) {
            nq::api::request_info_t info = ring->on_timeout(entry);
            if (info.timed_out != 0 && info.request_seq == seq) {
                nq::trv_error_info_t error{};
                error.error_code_type = 311;
                std::strcpy(error.error_msg, "timeout");
                handler->timeout_func(s, &info, &error);
            }
            nq::api::KApiRequestManager::release(info);
        }
    }
    if (tcp != nullptr) tcp->release();
}

void run_step(World* w, Step& step) {
    const int which = (step.flags & 3) % 3;
    const uint64_t session = w->sessions[which];
    if (step.flags & 128) begin_login(w, which, step.more & 1);
    std::vector<uint8_t>& body = step.body;
    if ((step.flags & 64) && body.size() >= nq::api::kTradeTokenAt + 8) {
        nq::api::TcpSession* tcp = nullptr;
        nq::api::KApiSession* s = session_of(w, session, &tcp);
        const uint64_t own = s != nullptr ? s->trade_token.load() : 0;
        if (tcp != nullptr) tcp->release();
        nq::store_le<uint64_t>(body.data(), nq::api::kTradeTokenAt, own != 0 ? own : w->auths[which]);
    }
    bound_report_id(step.code, body.data(), body.size());
    nq::api::KApiRequestManager* ring = w->api->framework_->request_manager_;
    uint64_t seq = UINT64_MAX;
    if (step.flags & 4) {
        seq = open_request(ring, session, step.code);
        if (seq == UINT64_MAX) seq = fresh_request(ring, session, step.code, step.flags & 8);
        if (seq != UINT64_MAX && body.size() >= 24) nq::store_le<uint64_t>(body.data(), 16, seq);
        // The world's record as an authorisation by auth_trade would have
        // it: its request is the one this message answers.
        if ((step.flags & 64) && seq != UINT64_MAX)
            w->api->business_->auth_mgr_->with_auth(w->auths[which], [seq](nq::api::KApiAuth* a) {
                a->request_seq.store(seq);
                a->request_id.store(11);
            });
    }
    auto* handler = dynamic_cast<nq::api::KApiServiceFuncBase*>(nq::ServiceFunc::service_func_[step.code]);
    const unsigned long sent = efmem::sent_count();
    nq::Message m;
    auto frame = frame_of(step.code, session, body.data(), body.size(), &m);
    handler->service_func(&m);
    if (step.code == nq::TRADE_TOKEN_RSP && efmem::sent_count() != sent && body.size() >= 103) check_heartbeat(body);
    error_and_timeout(w, handler, step, session, seq);
    run_queued_work(w);
}

// Up to kMaxSteps messages of the input.
constexpr size_t kMaxSteps = 8;
constexpr size_t kStepHead = 5;

std::vector<Step> steps_of(const World* w, const uint8_t* data, size_t size) {
    std::vector<Step> steps;
    size_t at = 0;
    while (at + kStepHead <= size && steps.size() < kMaxSteps) {
        Step s;
        s.code = w->codes[data[at] % w->codes.size()];
        s.flags = data[at + 1];
        s.more = data[at + 2];
        const size_t len = data[at + 3] | static_cast<size_t>(data[at + 4]) << 8;
        at += kStepHead;
        // Frames are at most 64 KiB on the wire.
        const size_t n = std::min(std::min(len, size - at), static_cast<size_t>(65536 - 64));
        s.body.assign(data + at, data + at + n);
        at += n;
        steps.push_back(std::move(s));
    }
    return steps;
}

}  // namespace

// A leak check visits every block the allocator holds, the freed ones that
// wait in the quarantine too: at its default 256 MiB, a check (one input in
// a hundred: the token answer makes a token that the process keeps) cost as
// much as the inputs between. 16 MiB still keeps a freed block from reuse
// for many inputs. (ASAN_OPTIONS still has the last word.)
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = make_world();
    nq::api::ApiLocalTime::set_mono_ms(w->clock_ms);
    next_log_second(w);
    for (Step& step : steps_of(w, data, size)) run_step(w, step);
    settle(w);
    return 0;
}
