// The one service provider of the process, behind all three facades. It is
// created once, from the environment, and lives until the process ends: it
// owns the business state, the framework and the three API contexts.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

#include "TrvVersion.h"
#include "api/provider/TRVApiConfig.h"
#include "framework/OnceFlag.h"
#include "framework/ServiceProvider.h"
#include "framework/TcpAnswerWait.h"
#include "trv_api.h"

namespace nq { namespace api {

class KApi;
class KApiBusiness;
class KApiFramework;
class KApiCrontab;
class KApiPrivilegeContext;
class KApiTradeContext;
class KApiQuoteContext;
class ApiTradeToken;
class KApiSession;
struct KApiLoginRetry;
struct request_info_t;
struct order_recheck_t;

template <unsigned long N>
class TApiServiceProvider : public ServiceProvider {
public:
    // Set as soon as the provider object exists (before its initialisation)
    // and cleared again when that initialisation fails.
    static std::atomic<KApi*> instance_;
};
template <>
std::atomic<KApi*> TApiServiceProvider<2ul>::instance_;

class KApi : public TApiServiceProvider<2ul> {
public:
    static constexpr const char* kApiVersion = kTrvVersion;
    static constexpr unsigned long kRequestTimerQueue = 1;
    // Request time-outs put off while an answer may still wait in the
    // library are looked at again on this queue.
    static constexpr unsigned long kRequestRecheckQueue = 4;
    static constexpr unsigned long kRequestRecheckMs = 100;
    // The requests a logout ends, each in a timer of its own that fires at
    // once (the next round of "timer").
    static constexpr unsigned long kLogoutEndQueue = 5;
    static constexpr unsigned long kLogRegionMb = 128;

    KApi();
    ~KApi() override;

    // The provider, created on the first call (the caller's thread then runs
    // at SCHED_FIFO 21); null when it could not be built. A failed creation
    // is final: every later call returns null with the first failure as the
    // calling thread's last error. A caller that finds the creation under way
    // sleeps until it ends (woken by the creator) instead of spinning, which
    // under SCHED_FIFO on the creator's only core would never end. In a forked
    // child of a process whose provider exists: null, refused (304). A
    // TRV_FILE_PATH of 256 characters or more, or one holding a ".." folder,
    // is refused with a last error that names the variable and the limit
    // (301, TRVApiConfig::refusal_text), where a rejected value would keep
    // its default without a word: the log would land elsewhere than the
    // program said (in the working directory, or through the "..").
    static KApi* create_singleton_or_get();
    // The provider once it is ready, else null; never builds it.
    static KApi* ready_instance();
    // The provider once it is ready and an API has been initialised, else
    // null: what the facades' operations other than create, initialize and
    // stop work on (one load on the order path).
    static KApi* serving_instance() { return serving_.load(std::memory_order_acquire); }
    // True in a child forked from a process whose provider was created (or
    // being created): the provider's threads, connections and log belong to
    // the parent, so the child refuses every call (last error 304).
    static bool in_forked_child();
    // Sets the calling thread's last error for a call refused in a forked
    // child.
    static void refuse_in_forked_child();

    bool initialize() override;
    bool init_log() override;
    // "timer": queue 1 request timeouts, queue 2 order timeouts.
    void on_timer(unsigned long queue_id, void* data) override;
    // Keeps the stocks of the order-sending threads filled.
    void on_timer_recycle() override;
    // Departure: a request's time-out (311) is judged by a rule, not a
    // moment (TcpAnswerWait): its clock counts the live time of its session
    // only, not the time the receiver held the session back (each page of a
    // paged query has the whole time-out: the ring arms its timer again for
    // each page it asks for); once that is up, it is not given while an
    // answer that reached this host before it may still wait inside the
    // library: unread in its session's socket or ring (a partial frame
    // included), before the session has been read live for
    // TcpAnswerWait::kSettleMs since its last hold, queued on the worker of
    // its answer or of error replies, or while the loss of its session is
    // being ended (which ends the request itself, end_lost_requests). It is
    // looked at again every kRequestRecheckMs (queue 4).
    void on_request_timer(void* data);
    void on_request_recheck(void* data);
    // The requests still open on a lost session, each ended once through
    // the time-out operation of its awaited answer's handler with error 307
    // "session lost: { session_id = N }", on the thread that reports the
    // loss, right before on_disconnect.
    void end_lost_requests(uint64_t session_id);
    // Departure: the requests still open on a session that its user logs
    // out, each taken out of the ring now (neither its answer nor its
    // time-out comes any more) and ended once through the time-out
    // operation of its awaited answer's handler with error 307 "session
    // logged out: { session_id = N }", on "timer" at once (queue 5), or
    // here when no timer can be made. The session's slot is held until
    // each end has run.
    void end_logged_out_requests(KApiSession* session, uint64_t session_id);
    void on_logout_end(void* data);
    // The time-out of the request whose entry lies in a firing timer; look
    // is its look at its session (TcpAnswerWait), kept between looks.
    void request_time_out(request_info_t* entry, TcpAnswerWait::Look* look);
    // An order or cancel without a report when its timer fires is reported
    // once by on_order_timeout of the trading API's callback object, also
    // when its session has been lost or closed meanwhile (its datagram may
    // have reached the exchange); nothing once the trading API is stopped.
    //
    // Departure: exactly one of on_order_response, on_order_error_response
    // and on_order_timeout ends an order (or a resend of it). The time-out
    // is judged by the rule of requests (TcpAnswerWait): due once the
    // order's session has been live for the order timeout (hold time does
    // not count), then given only once nothing that reached the host may
    // still wait unread, and the report worker has handled what was read
    // (or the loss of the session has been reported); it is looked at
    // again every kOrderRecheckMs (queue 3). A resend arms a timer of its
    // own, and those of earlier sends stand down. An answer that the
    // counter sends after the time-out is still delivered after
    // on_order_timeout (logged at WARN), so that its outcome is not lost.
    void on_order_timer(void* data);
    // Queue 3: an order_recheck_t.
    void on_order_recheck(void* data);
    void order_time_out(order_recheck_t* timer);

    bool initialize_trade(nq::TRVTradeConfig* config, nq::TRVTradeSpi* spi);
    bool initialize_quote(nq::TRVQuoteConfig* config, nq::TRVQuoteSpi* spi);
    bool initialize_privilege(nq::TRVPrivilegeConfig* config, nq::TRVPrivilegeSpi* spi);

    // Clear the API's callbacks and close its sessions; they return once no
    // callback of that API runs on another thread, and none begins later (a
    // stop called from inside a callback does not wait for that callback).
    void stop_trade();
    void stop_quote();
    void stop_privilege();
    // Clears, in every session object, the callback slots that hold own_spi
    // (the stopped API's callback object), and in the market-data receivers
    // for a market-data stop, and closes the open sessions of that API type
    // without waiting.
    void stop_sessions_by_type(nq::ApiType type, const void* own_spi);
    void check_and_stop_service();

    static nq::trv_error_info_t get_last_error();
    static const char* get_api_version() { return kApiVersion; }
    uint32_t get_trading_day() const;
    static bool dump_api_performance_info();

    // Operations whose behaviour is added by the login, order, query, quote
    // and fund-transfer layers.
    // login: the API mutex is not held while connecting, only before (the
    // API's state) and after (the session's login state, with the API's state
    // looked at again: a stop meanwhile refuses the login and closes the new
    // session), so a gateway that drops the attempts holds up no other login
    // and no stop; the attempts take at most the request timeout together.
    // Before connecting, without the API mutex, it takes this host's terminal
    // record (KApiTerminalInfo::refresh_local_terminal_info: its tools take
    // at most 2 s, and fields a failed tool lost are gathered again), so no
    // session waits on the tools and a stop meanwhile refuses the login.
    // A gateway that ends the connection before the login completed is
    // passed over like a refused one, within the same budget (login_again);
    // a silent one still ends the login at the request timeout.
    // Only a trading login keeps its password and key (for its authorisation
    // step), wiped at every end of the login; the login and authorisation
    // frames are wiped once posted, and logout and stop wipe what a session
    // still holds.
    bool login(uint64_t request_id, uint16_t client_id, const char* account_name, const char* password,
               const char* pub_key, nq::ApiType type, const nq::trv_user_terminal_info_t* info);
    // A login whose gateway ended the connection before the login completed
    // goes on with the gateways of its plan not yet tried, within what is
    // left of its budget (on a "login_retry" thread of its own: see
    // on_login_lost).
    bool login_again(const KApiLoginRetry& plan);
    // The loss of session_id, seen before it is reported by on_disconnect:
    // true when the session's login had not completed, so that the user, who
    // never saw the session, is not told of it. A gateway that ended the
    // connection fails: the login goes on at the next gateway, or ends with
    // on_login and the last error. A session that died of silence leaves its
    // login to the request timeout.
    bool on_login_lost(uint64_t session_id);
    bool logout(uint64_t session_id);
    bool auth(uint64_t session_id, uint64_t request_id, const char* account_name, const char* password,
              const char* pub_key, const nq::trv_user_terminal_info_t* info, bool on_behalf);
    bool deauth(uint64_t session_id, uint64_t request_id, uint64_t trade_token);
    // Token requests (1411) the library makes by itself: they only log.
    bool request_token(uint64_t session_id, uint64_t request_id, uint64_t trade_token);
    bool delay_request_token(uint64_t session_id, uint64_t request_id, uint64_t trade_token);
    // The security table (1035), asked for during the first login.
    bool query_security_info(uint64_t session_id, uint64_t request_id);

    // The one place where a login ends. Runs once per login: a second call
    // for the same session finds the login done and does nothing. With an
    // error the login account is released and the session closed after the
    // user's on_login, which gets the id of that (closing) session.
    void on_login(uint64_t session_id, const nq::trv_error_info_t* error);
    // on_login for a login already taken out of the logins in progress.
    void end_login(uint64_t session_id, uint64_t request_id, uint8_t api_type, const nq::trv_error_info_t* error);
    // Completes the login request and reports success, unless the login
    // request already timed out.
    void on_login_end(uint64_t session_id);
    // One UDP heartbeat (1286) for the token at its order node.
    void heart_beat_trade(ApiTradeToken* token);
    // One "crontab" pass: missing tokens are asked for, live ones kept alive.
    void refresh_token();
    // Closes the session's own authorisation record and forgets its token.
    void release_own_auth(uint64_t session_id);

    // Runs the timeout operation of the handler of the request's awaited
    // answer; set by the handler component when it is loaded.
    typedef void (*request_timeout_func_t)(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error);
    static request_timeout_func_t request_timeout_func_;
    uint64_t get_account_index(uint64_t session_id, uint64_t trade_token);
    const nq::trv_init_asset_info_t* get_init_asset_info(uint64_t session_id, uint64_t trade_token);
    const nq::TRVInitPositionList* get_init_position_list(uint64_t session_id, uint64_t trade_token);
    void get_xid_sender(uint64_t xid, uint64_t& session_id, uint64_t& trade_token);
    void get_biz_sender(char* biz_no, uint64_t& session_id, uint64_t& trade_token);
    bool subscribe_trade_message(uint64_t session_id, uint64_t request_id, nq::trade_message_type_t type,
                                 nq::TradeResumeType resume_type, uint64_t start_sequence);
    bool rebuild_trade_message(uint64_t session_id, uint64_t request_id, nq::trade_message_type_t type,
                               uint64_t start_sequence, uint64_t end_sequence, uint64_t account_index);
    bool query_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index);
    bool query_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                         nq::ExchangeIndex exchange_index, uint64_t account_index);
    bool query_orders(uint64_t session_id, uint64_t request_id, const nq::trv_order_query_param_t* param,
                      uint64_t account_index);
    bool query_orders_by_page(uint64_t session_id, uint64_t request_id, uint32_t request_count,
                              const nq::trv_page_query_reference_t* reference, uint64_t account_index);
    bool query_trades(uint64_t session_id, uint64_t request_id, uint64_t xid, uint64_t account_index);
    bool query_init_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index);
    bool query_init_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                              nq::ExchangeIndex exchange_index, uint64_t account_index);
    bool query_trade_account_info(uint64_t session_id, uint64_t request_id, uint64_t account_index);
    bool query_brief_assets(uint64_t session_id, uint64_t request_id, uint64_t account_index);
    bool query_brief_positions(uint64_t session_id, uint64_t request_id, const char* security_code,
                               nq::ExchangeIndex exchange_index, uint64_t account_index);
    // fund_account: at most 14 characters; a longer name is refused (309)
    // rather than cut, which would ask for another account. No facade sends it.
    __attribute__((visibility("default"))) bool query_fund_trade_account_index(uint64_t session_id, uint64_t request_id,
                                                                               const char* fund_account);
    void init_local_send();
    uint64_t insert_order(uint64_t session_id, nq::trv_order_insert_info_t* order, uint64_t trade_token);
    uint64_t cancel_order(uint64_t session_id, nq::trv_cancel_order_info_t* cancel_order, uint64_t trade_token);
    bool resend_order_request(uint64_t session_id, uint64_t xid);
    // Departure: the request ring keeps the record of a user transfer while
    // its request is open (KApiPendingTransfers), so that a refusal, a
    // time-out or the loss of the session ends the transfer with its result
    // (see ApiServiceFuncFundTransfers.h).
    bool user_submit_counter_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                   const nq::trv_counter_fund_transfer_request_t* request, char* biz_no,
                                                   uint64_t trade_token);
    bool user_submit_cluster_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                   const nq::trv_cluster_fund_transfer_request_t* request, char* biz_no,
                                                   uint64_t trade_token);
    bool dump_final_file(uint64_t session_id, uint64_t request_id);
    bool unbind_user_tgw(uint64_t session_id, uint64_t request_id, uint64_t account_index);
    bool pri_insert_fund_transfer_exec(uint64_t session_id, uint64_t request_id,
                                       const nq::trv_fund_transfer_exec_request_t* request);
    bool pri_submit_counter_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                  const nq::trv_counter_fund_transfer_request_t* request);
    bool pri_submit_counter_fund_transfer_result(uint64_t session_id, uint64_t request_id,
                                                 const nq::trv_counter_fund_transfer_result_t* result);
    bool pri_submit_cluster_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                  const nq::trv_cluster_fund_transfer_request_t* request);
    bool pri_submit_cluster_fund_transfer_result(uint64_t session_id, uint64_t request_id,
                                                 const nq::trv_cluster_fund_transfer_result_t* result);
    bool subscribe_quote(uint64_t session_id, uint16_t thread_count, nq::quote_thread_t* quote_threads,
                         nq::QuoteRxMode rx_mode);
    bool unsubscribe_quote(uint64_t session_id);
    bool query_static_quote_info(uint64_t session_id, uint64_t request_id);
    bool query_level1_quote(uint64_t session_id, uint64_t request_id, nq::ExchangeIndex exchange_index,
                            const char* security_code);
    bool query_all_level1_quote(uint64_t session_id, uint64_t request_id);
    // Departure: sent through the request ring (its sequence at body 16, its
    // time-out armed), refused with 309 when the ring is full: it ends once,
    // by its first answer, its time-out (311), or its session's loss or
    // logout (307).
    bool request_rebuild_tick_quote(uint64_t session_id, uint64_t request_id,
                                    const nq::trv_rebuild_tick_quote_req_t* request);

    ApiConfig<2ul>* config_;
    KApiBusiness* business_;
    KApiFramework* framework_;
    pthread_mutex_t api_mutex_;
    std::atomic<KApiPrivilegeContext*> privilege_context_;
    std::atomic<KApiTradeContext*> trade_context_;
    std::atomic<KApiQuoteContext*> quote_context_;
    std::atomic<unsigned char> trade_stopped_;
    std::atomic<unsigned char> quote_stopped_;
    std::atomic<unsigned char> privilege_stopped_;
    // Set once every service thread has been told to stop: nothing can be
    // initialised on a dead service.
    std::atomic<unsigned char> service_stopped_;
    KApiCrontab* crontab_;

    // The callback objects that each stopped API waits for, indexed by API
    // type (its trading form second, for the privileged API).
    std::atomic<const void*> stopped_spi_[3][2];

    static OnceFlag singleton_init_flag_;  // OnceFlag states, then 3 failed, 4 forked
    static std::atomic<KApi*> singleton_ptr_;
    static std::atomic<KApi*> serving_;

private:
    // True for the first stop of the API (the stopped byte goes from 0 to 1);
    // any other waits until that stop has cleared the callbacks, then for
    // the callbacks under way, and returns false.
    bool begin_stop(std::atomic<unsigned char>& stopped, nq::ApiType type);
    // The rest of a first stop, once the API's callback object has been taken
    // from its context: clears it from the sessions and closes them, marks
    // the API stopped (2), waits for its callbacks under way on other
    // threads, and stops the service when no API is left running.
    void end_stop(std::atomic<unsigned char>& stopped, nq::ApiType type, const void* spi, const void* also);

    // The calling thread's last error after a failed creation: the first
    // failure, as it was reported to the thread that saw it.
    static void report_creation_failure();

    static nq::trv_error_info_t creation_error_;
};

}}  // namespace nq::api
