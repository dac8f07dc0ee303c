// KApi: market-data subscription and the quote requests on the quote session.
#include <arpa/inet.h>

#include <unistd.h>
#include <cstddef>

#include <cstring>
#include <memory>
#include <vector>

#include "api/business/KApiAuthManager.h"
#include "api/business/KApiBusiness.h"
#include "api/mdata/KApiQuoteReceiver.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/RequestBody.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TQueryRequest.h"
#include "api/messages/TRequest.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSessionRef.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/LastApiError.h"
#include "framework/MutexGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// Every receiver thread built here is given this same name.
constexpr const char* kQuoteThreadName = "kapi_quote";
// This is the number of entries in a thread's fixed mc_types array. A thread's mc_count may not
// exceed it, because requested_types reads mc_count entries from that array.
constexpr unsigned kMaxQuoteTypes = sizeof(nq::quote_thread_t::mc_types) / sizeof(nq::quote_thread_t::mc_types[0]);

typedef TRequest<LEVEL1_QUOTE_REQ> Level1QuoteRequest;
typedef TQueryRequest<ALL_LEVEL1_QUOTE_QUERY_REQ> AllLevel1QuoteQuery;

// The common head as the quote requests fill it: the session's login and,
// when the session has its own authorisation, that record's account.
void fill_quote_head(api_body_head_t* head, KApiBusiness* business, const KApiSession& session, uint64_t session_id,
                     uint64_t request_id) {
    head->session_id = session_id;
    head->request_id = request_id;
    head->login_account_index = session.login_account_index.load();
    head->login_account_type = session.login_account_type.load();
    const uint64_t token = session.trade_token.load();
    // The auth record is looked up only when there is an auth manager, a non-zero token and a
    // non-zero auth_id. In every other case trade_account_index is written as 0.
    KApiAuthManager* auths = business != nullptr ? business->auth_mgr_ : nullptr;
    KApiAuth* record =
        (auths != nullptr && token != 0 && session.auth_id.load() != 0) ? auths->get_auth(token) : nullptr;
    head->trade_account_index = record != nullptr ? record->trade_account_index.load() : 0;
    // auth_id and the token are copied even when no record was found. The token is loaded once, so
    // the lookup and the head use the same value.
    head->auth_id = session.auth_id.load();
    head->trade_token = token;
}

// Refuses a thread that names more channels than its table holds.
bool channel_counts_fit(const nq::quote_thread_t* threads, unsigned thread_count) {
    // This runs before requested_types, so an oversized mc_count is refused before it can make
    // that function read past a thread's mc_types array.
    for (unsigned i = 0; i < thread_count; ++i) {
        if (threads[i].mc_count > kMaxQuoteTypes) {
            set_last_error(kErrorMarketData, 0,
                           "subscribe quote error, too many quote multicast: { thread = %u, mc_count = %u }", i,
                           static_cast<unsigned>(threads[i].mc_count));
            return false;
        }
    }
    return true;
}

// Refuses a thread bound to a core this host does not have: -1 (no binding)
// or a processor number below the count of configured processors.
bool cores_exist(const nq::quote_thread_t* threads, unsigned thread_count) {
    // sysconf can give -1 when it fails, and then cores > 0 is false, so only the lower bound of
    // -1 is enforced. With 8 processors, core 7 passes, while 8 and -2 are refused.
    const long cores = sysconf(_SC_NPROCESSORS_CONF);
    for (unsigned i = 0; i < thread_count; ++i) {
        const int32_t core = threads[i].cpu_affinity;
        if (core < -1 || (core >= 0 && cores > 0 && core >= cores)) {
            set_last_error(kErrorMarketData, 0,
                           "subscribe quote error, invalid cpu_affinity: { thread = %u, cpu_affinity = %d, "
                           "processors = %ld }",
                           i, static_cast<int>(core), cores);
            return false;
        }
    }
    return true;
}

// The channel types of every thread, thread after thread.
std::vector<uint16_t> requested_types(const nq::quote_thread_t* threads, unsigned thread_count) {
    // The entries are laid out contiguously. For example, thread 0 with mc_count 2 and thread 1
    // with mc_count 3 give 5 entries, and thread 1's entries sit at indexes 2 to 4.
    std::vector<uint16_t> types;
    for (unsigned i = 0; i < thread_count; ++i)
        types.insert(types.end(), threads[i].mc_types, threads[i].mc_types + threads[i].mc_count);
    return types;
}

// Refuses a type that has no announced channel or that two threads name;
// types and announced are in the order of requested_types.
bool channels_claimable(const nq::quote_thread_t* threads, unsigned thread_count, const std::vector<uint16_t>& types,
                        const bool* announced) {
    // Per type, the 1-based number of the thread that took it.
    std::vector<unsigned char> claimed(65536, 0);
    // at walks the flat types and announced arrays in step with the nested thread and channel
    // loops. claimed has 65536 entries, one for every uint16_t value, so it is indexed by the type
    // directly.
    for (unsigned i = 0, at = 0; i < thread_count; ++i) {
        for (unsigned k = 0; k < threads[i].mc_count; ++k, ++at) {
            const uint16_t type = types[at];
            // A missing announcement is checked before duplicates, so an unannounced type is
            // reported as invalid even if another thread also names it.
            if (!announced[at]) {
                set_last_error(kErrorMarketData, 0, "subscribe quote error, invalid quote multicast: { type = %u }",
                               static_cast<unsigned>(type));
                return false;
            }
            // Subtracting 1 turns the stored number back into a 0-based thread number. If thread 0
            // and thread 2 both name type 7, then claimed[7] is 1 after thread 0, and the message
            // reports threads 0 and 2.
            if (claimed[type] != 0) {
                set_last_error(
                    kErrorMarketData, 0,
                    "subscribe quote error, duplicate quote multicast: { type = %u, thread = %u, thread = %u }",
                    static_cast<unsigned>(type), static_cast<unsigned>(claimed[type] - 1), i);
                return false;
            }
            // Threads past 255 share the top value; only "claimed" matters then.
            claimed[type] = static_cast<unsigned char>(i + 1 > 255 ? 255 : i + 1);
        }
    }
    return true;
}

// The receiver thread of one quote thread; types and channels point at its
// own entries.
quote_receiver_thread_t receiver_thread(const nq::quote_thread_t& thread, nq::QuoteRxMode rx_mode,
                                        const sockaddr& local, const uint16_t* types, const quote_mc_info_t* channels) {
    // Every thread gets the same fixed buffer settings: 4096 buffers of 2048 bytes each, huge
    // pages, and an rcvbuf of 0. Only the core, the busy_poll flag and the streams come from the
    // caller's entry.
    quote_receiver_thread_t record;
    record.name = kQuoteThreadName;
    record.config.rx_mode = rx_mode;
    record.config.cpu_core = thread.cpu_affinity;
    record.config.busy_poll = thread.busy_poll;
    std::memcpy(&record.config.local_addr, &local, sizeof record.config.local_addr);
    record.config.rcvbuf = 0;
    record.config.buffer_size = 2048;
    record.config.buffer_count = 4096;
    record.config.use_huge_pages = true;
    record.config.streams.reserve(thread.mc_count);
    // types[k] and channels[k] describe the same channel, because both arrays were filled in
    // requested_types order.
    for (unsigned k = 0; k < thread.mc_count; ++k) {
        udp_mcast_stream_t stream;
        stream.msg_type = types[k];
        std::memcpy(&stream.group, channels[k].mc_addr, sizeof stream.group);
        record.config.streams.push_back(stream);
    }
    return record;
}

}  // namespace

// Checks run in this order: the caller's thread, initialisation, an existing subscription, the
// session, the argument pointer, then per-thread limits and channel claims. Each failure sets the
// last error and returns false before any receiver is started.
bool KApi::subscribe_quote(uint64_t session_id, uint16_t thread_count, nq::quote_thread_t* quote_threads,
                           nq::QuoteRxMode rx_mode) {
    if (KApiUdpReceiver::on_receiver_thread()) {
        // The caller's own thread would be among those replaced.
        set_last_error(kErrorMarketData, 0, "subscribe quote error, called on a quote receiver thread");
        return false;
    }
    // The API mutex is held until start returns. Because of that, two calls cannot both pass the
    // started() check.
    MutexGuard lock(&api_mutex_);
    KApiQuoteContext* context = quote_context_.load(std::memory_order_acquire);
    if (context == nullptr || context->receivers_ == nullptr) {
        set_last_error(kErrorMarketData, 0, "quote api has not initialized");
        return false;
    }
    KApiQuoteReceiver* receivers = context->receivers_;
    if (receivers->started()) {
        set_last_error(kErrorMarketData, 0, "quote already subscribed");
        return false;
    }
    // The session is only checked for existence here. Nothing else in this method uses it.
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0, "subscribe quote error, get session failed");
        return false;
    }
    // A thread_count of 0 with a null pointer is accepted. In that case every loop is skipped,
    // types is empty, and start is given a configuration with no threads.
    if (thread_count > 0 && quote_threads == nullptr) {
        set_last_error(kErrorMarketData, 0, "subscribe quote error, quote_threads is null: { thread_count = %u }",
                       static_cast<unsigned>(thread_count));
        return false;
    }
    // Every thread is checked before anything is built.
    if (!channel_counts_fit(quote_threads, thread_count) || !cores_exist(quote_threads, thread_count)) return false;
    // One copy of every channel asked for, taken from one table: a
    // re-announcement during the call gives the old channels or the new.
    const std::vector<uint16_t> types = requested_types(quote_threads, thread_count);
    std::vector<quote_mc_info_t> channels(types.size());
    // One spare entry is allocated so that this array never has a length of zero.
    std::unique_ptr<bool[]> announced(new bool[types.size() + 1]);
    KApiQuoteContext::copy_quote_mc_infos(types.data(), types.size(), channels.data(), announced.get());
    if (!channels_claimable(quote_threads, thread_count, types, announced.get())) return false;

    // The same local address is used by every receiver thread.
    const sockaddr local = context->config_->get_local_addr(1);
    quote_receiver_config_t config;
    // The callback object is read once. Every receiver started by this call uses that value.
    config.spi = context->spi_.load(std::memory_order_acquire);
    config.threads.reserve(thread_count);
    size_t at = 0;  // the thread's first entry in types and channels
    for (unsigned i = 0; i < thread_count; ++i) {
        config.threads.push_back(
            receiver_thread(quote_threads[i], rx_mode, local, types.data() + at, channels.data() + at));
        // at advances by each thread's mc_count. In the 2-then-3 example, thread 1 therefore gets
        // the slices that start at index 2.
        at += quote_threads[i].mc_count;
    }
    // The outcome of the whole call is the outcome of start.
    return receivers->start(config);
}

// The session argument is not used. Whatever subscription is running is stopped.
bool KApi::unsubscribe_quote(uint64_t) {
    if (KApiUdpReceiver::on_receiver_thread()) {
        // Stopping would free the receiver this very call runs on.
        set_last_error(kErrorMarketData, 0, "unsubscribe quote error, called on a quote receiver thread");
        return false;
    }
    // The workers are taken out while the mutex is held, and they are stopped only after the mutex
    // is released.
    std::vector<QuoteUdpWorker*> running;
    {
        MutexGuard lock(&api_mutex_);
        KApiQuoteContext* context = quote_context_.load(std::memory_order_acquire);
        if (context == nullptr || context->receivers_ == nullptr) {
            set_last_error(kErrorMarketData, 0, "quote api has not initialized");
            return false;
        }
        if (!context->receivers_->started()) {
            set_last_error(kErrorStartUp, 0, "quote not subscribed");
            return false;
        }
        running = context->receivers_->take_workers();
    }
    // Outside the API mutex: an on_quote still under way may call stop,
    // login or initialize, which take it.
    KApiQuoteReceiver::stop_workers(running);
    return true;
}

bool KApi::query_level1_quote(uint64_t session_id, uint64_t request_id, nq::ExchangeIndex exchange_index,
                              const char* security_code) {
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0,
                       "query l1 quote error, get session failed: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    if (security_code == nullptr) {
        set_last_error(kErrorMarketData, 0,
                       "query l1 quote error, security_code is null: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // strnlen is bounded at the field size plus 1, so it stops reading as soon as the code is
    // known to be too long. A code of exactly the field size is accepted, and one character more
    // is refused.
    if (strnlen(security_code, sizeof(MessageBody<LEVEL1_QUOTE_REQ>::security_code) + 1) >
        sizeof(MessageBody<LEVEL1_QUOTE_REQ>::security_code)) {
        // Cut to its field it would ask for another security.
        set_last_error(kErrorMarketData, 0,
                       "query l1 quote error, security_code longer than %lu characters: { session_id = %lu, "
                       "request_id = %lu }",
                       static_cast<unsigned long>(sizeof(MessageBody<LEVEL1_QUOTE_REQ>::security_code)), session_id,
                       request_id);
        return false;
    }
    Level1QuoteRequest request;
    fill_quote_head(request.head(), business_, *session.get(), session_id, request_id);
    using Body = MessageBody<LEVEL1_QUOTE_REQ>;
    unsigned char* body = request.body();
    // The exchange index is narrowed to a single byte at its offset within the body.
    body[offsetof(Body, exchange_index)] = static_cast<unsigned char>(exchange_index);
    // Only the characters are copied, and no terminator is written. This is why a code that fills
    // the field exactly still fits.
    std::memcpy(body + offsetof(Body, security_code), security_code,
                strnlen(security_code, sizeof(Body::security_code)));
    // A false result from send_request is reported as kErrorRefused, with the text "request too
    // fast".
    if (!framework_->request_manager_->send_request(session_id, &request)) {
        set_last_error(kErrorRefused, 0,
                       "query l1 quote error, request too fast: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    LOG_TRACE("query l1 quote request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

// This request carries only the common head and no body fields. It goes out through
// send_query_request rather than send_request.
bool KApi::query_all_level1_quote(uint64_t session_id, uint64_t request_id) {
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0,
                       "query all l1 quote error, get session failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    AllLevel1QuoteQuery query;
    fill_quote_head(query.head(), business_, *session.get(), session_id, request_id);
    if (!framework_->request_manager_->send_query_request(session_id, &query)) {
        set_last_error(kErrorRefused, 0,
                       "query all l1 quote error, request too fast: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    LOG_TRACE("query all l1 quote request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

bool KApi::request_rebuild_tick_quote(uint64_t session_id, uint64_t request_id,
                                      const nq::trv_rebuild_tick_quote_req_t* request) {
    // The context is read without the API mutex. An acquire load is enough to see a context that
    // was fully published.
    KApiQuoteContext* context = quote_context_.load(std::memory_order_acquire);
    if (context == nullptr) {
        set_last_error(kErrorMarketData, 0, "quote api has not initialized");
        return false;
    }
    if (request == nullptr) {
        set_last_error(kErrorMarketData, 0,
                       "rebuild tick quote error, request is null: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0,
                       "rebuild tick quote error, get session failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // The level-2 setting is checked only after the request pointer and the session have been
    // checked.
    if (!context->config_->use_level2()) {
        set_last_error(kErrorMarketData, 0,
                       "rebuild tick quote error, level2 not enabled in your config: { session_id = %lu, request_id = "
                       "%lu }",
                       session_id, request_id);
        return false;
    }
    // Tracked like every request: its sequence at 16, its time-out armed; a
    // refusal comes as 1053, the ticks as 1054.
    TRequest<REBUILD_TICK_QUOTE_REQ> req;
    unsigned char* body = req.body();
    // These head fields are stored little-endian at fixed offsets in the body, not through
    // fill_quote_head. Only the request id and the login account's index and type are written.
    store_le<uint64_t>(body, kRequestIdAt, request_id);
    store_le<uint64_t>(body, kLoginAccountIndexAt, session->login_account_index.load());
    body[kLoginAccountTypeAt] = session->login_account_type.load();
    // The caller's structure is copied whole into the body, byte for byte.
    std::memcpy(body + offsetof(MessageBody<REBUILD_TICK_QUOTE_REQ>, request), request, sizeof *request);
    // The session id is taken from the looked-up session rather than from the argument.
    if (!framework_->request_manager_->send_request(session->session_id(), &req)) {
        set_last_error(kErrorRefused, 0,
                       "rebuild tick quote error, request too fast: { session_id = %lu, request_id = %lu }", session_id,
                       request_id);
        return false;
    }
    // The log line reads its fields from a local copy of the caller's structure.
    nq::trv_rebuild_tick_quote_req_t copy;
    std::memcpy(&copy, request, sizeof copy);
    LOG_TRACE(
        "rebuild tick quote request: { session_id = %lu, request_id = %lu, channel_num = %d, start_sequence = %lu, "
        "end_sequence = %lu }",
        session_id, request_id, static_cast<int>(copy.channel_no), static_cast<unsigned long>(copy.begin_sequence),
        static_cast<unsigned long>(copy.end_sequence));
    return true;
}

}}  // namespace nq::api
