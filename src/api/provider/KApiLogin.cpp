// KApi: login (and login_again, its next attempt after a gateway closed the
// connection) and logout.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>

#include <cstddef>
#include <cstring>
#include <iterator>

#include "api/business/KApiBusiness.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/RequestBody.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TRequest.h"
#include "api/provider/CredentialFields.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiLoginRetry.h"
#include "api/provider/KApiLoginState.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiPrivilegeContext.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSessionRef.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "api/terminal/KApiTerminalInfo.h"
#include "framework/LastApiError.h"
#include "framework/MutexGuard.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

// Login request 1030: body offsets.
using LoginBody = MessageBody<LOGIN_REQ>;
constexpr unsigned kLoginApiType = offsetof(LoginBody, api_type);
constexpr unsigned kLoginAccount = offsetof(LoginBody, account_name);
constexpr unsigned kLoginPassword = offsetof(LoginBody, password);
constexpr unsigned kLoginClientId = offsetof(LoginBody, client_id);
constexpr unsigned kLoginTradingDay = offsetof(LoginBody, trading_day);
constexpr unsigned kLoginEndTerminal = offsetof(LoginBody, end_terminal);
constexpr unsigned kLoginLocalTerminal = offsetof(LoginBody, local_terminal);
constexpr unsigned kLoginVersion = offsetof(LoginBody, version);
// A u16 that every login request carries as 5; the protocol gives it no
// meaning beyond that value, so it is named for where it stands.
constexpr unsigned kLoginConstantWord = offsetof(LoginBody, constant_word);
constexpr uint16_t kLoginConstantValue = 5;
constexpr unsigned kLoginLocalAddr = offsetof(LoginBody, local_addr);
constexpr unsigned kLoginLocalPort = offsetof(LoginBody, local_port);
constexpr unsigned kLoginEndLip = offsetof(LoginBody, end_lip);
constexpr unsigned kLoginEndMac = offsetof(LoginBody, end_mac);
constexpr unsigned kLoginTime = offsetof(LoginBody, time);
constexpr unsigned kLoginLevel2 = offsetof(LoginBody, use_level2);

typedef TRequest<LOGIN_REQ> LoginRequest;

static_assert(LoginRequest::kBodyLength == 919, "login body");

uint16_t socket_local_port(int fd) {
    sockaddr_in addr;
    socklen_t len = sizeof addr;
    std::memset(&addr, 0, sizeof addr);
    if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || addr.sin_family != AF_INET)
        return 0;
    return ntohs(addr.sin_port);
}

// What a login takes from its API: the configuration and the callback
// objects.
struct LoginContext {
    uint64_t agw_count;
    sockaddr* agw_addrs;
    sockaddr local;
    uint64_t trading_day;
    uint8_t use_level2;
    nq::TRVTradeSpi* trade_spi;
    nq::TRVPrivilegeSpi* privilege_spi;
    nq::TRVQuoteSpi* quote_spi;
};

// The caller's login as it came in.
struct LoginCall {
    uint64_t request_id;
    uint16_t client_id;
    const char* account_name;
    const char* password;
    const char* pub_key;
    nq::ApiType type;
    const nq::trv_user_terminal_info_t* info;

    uint32_t cid() const { return client_id; }
};

// Runs under the request ring's lock before the login request is posted.
void store_login_sequence(void* context, uint64_t seq) {
    static_cast<KApiSession*>(context)->login_request_sequence.store(seq, std::memory_order_release);
}

// What a login of `type` takes from its API. False, with the last error set,
// when that API is not initialised or is stopped. Under the API mutex.
bool login_context(KApi* api, nq::ApiType type, LoginContext* ctx) {
    // A stopped API has no service left to carry a login to its end: refused
    // before a connection is opened.
    const bool stopped = api->service_stopped_.load() != 0;
    switch (type) {
        case nq::ApiType::PRIVILEGE: {
            KApiPrivilegeContext* c = api->privilege_context_.load(std::memory_order_acquire);
            if (c == nullptr) {
                set_last_error(kErrorNotInitialised, 0, "privilege api not initialized");
                return false;
            }
            if (stopped || api->privilege_stopped_.load() != 0) {
                set_last_error(kErrorNotInitialised, 0, "privilege api stopped");
                return false;
            }
            *ctx = {c->config_->agw_count(),
                    c->config_->agw_addrs(),
                    c->config_->get_local_addr(0),
                    c->config_->trading_day(),
                    0,
                    nullptr,
                    c->spi_.load(std::memory_order_acquire),
                    nullptr};
            ctx->trade_spi = ctx->privilege_spi;
            return true;
        }
        case nq::ApiType::TRADE: {
            KApiTradeContext* c = api->trade_context_.load(std::memory_order_acquire);
            if (c == nullptr) {
                set_last_error(kErrorNotInitialised, 0, "trade api not initialized");
                return false;
            }
            if (stopped || api->trade_stopped_.load() != 0) {
                set_last_error(kErrorNotInitialised, 0, "trade api stopped");
                return false;
            }
            *ctx = {c->config_->agw_count(),
                    c->config_->agw_addrs(),
                    c->config_->get_local_addr(0),
                    c->config_->trading_day(),
                    0,
                    c->spi_.load(std::memory_order_acquire),
                    nullptr,
                    nullptr};
            return true;
        }
        case nq::ApiType::QUOTE: {
            KApiQuoteContext* c = api->quote_context_.load(std::memory_order_acquire);
            if (c == nullptr) {
                set_last_error(kErrorNotInitialised, 0, "quote api not initialized");
                return false;
            }
            if (stopped || api->quote_stopped_.load() != 0) {
                set_last_error(kErrorNotInitialised, 0, "quote api stopped");
                return false;
            }
            *ctx = {c->config_->agw_count(),
                    c->config_->agw_addrs(),
                    c->config_->get_local_addr(0),
                    c->config_->trading_day(),
                    static_cast<uint8_t>(c->config_->use_level2() ? 1 : 0),
                    nullptr,
                    nullptr,
                    c->spi_.load(std::memory_order_acquire)};
            return true;
        }
        default: set_last_error(kErrorNotInitialised, 0, "invalid api type"); return false;
    }
}

// The login account begun for the login on session_id, or null with the
// session closed and the last error set. Under the API mutex.
KApiLoginAccount* begin_login_account(KApi* api, const LoginCall& call, uint64_t session_id) {
    KApiBusiness* business = api->business_;
    KApiLoginAccountManager* accounts = business != nullptr ? business->login_account_mgr_ : nullptr;
    if (accounts == nullptr) {
        api->framework_->close_session(session_id, false);
        set_last_error(kErrorLoginRefused, 0, "login account manager not initialized");
        return nullptr;
    }
    KApiLoginAccount* account = call.type == nq::ApiType::QUOTE
                                    ? accounts->try_begin_login_quote(call.account_name, session_id)
                                    : accounts->try_begin_login(call.account_name, session_id);
    if (account == nullptr) {
        api->framework_->close_session(session_id, false);
        set_last_error(kErrorLoginRefused, 0,
                       "repeat login is not allowed: { request_id = %lu, account_name = %s, client_id = %u }",
                       call.request_id, call.account_name, call.cid());
    }
    return account;
}

// Request 1030 of the login on `socket` (the session's, for its local port),
// with `host` as this host's record.
void fill_login_request(LoginRequest* request, const LoginCall& call, const LoginContext& ctx, int socket,
                        const KApiTerminalInfo& host) {
    unsigned char* body = request->body();
    store_le<uint64_t>(body, kRequestIdAt, call.request_id);
    body[kLoginApiType] = static_cast<unsigned char>(call.type);
    copy_text(body + kLoginAccount, call.account_name, kAccountChars);
    const int64_t now = static_cast<int64_t>(time(nullptr));
    fill_password(body + kLoginPassword, call.password, now);
    body[kLoginClientId] = static_cast<unsigned char>(call.client_id & 0xff);
    store_le<uint32_t>(body, kLoginTradingDay, static_cast<uint32_t>(ctx.trading_day));

    const KApiTerminalInfo local = local_terminal(ctx.local, &host);
    const KApiTerminalInfo end = call.info != nullptr ? KApiTerminalInfo(call.info) : local;
    end.get_terminal_info_str(reinterpret_cast<char*>(body + kLoginEndTerminal));
    local.get_terminal_info_str(reinterpret_cast<char*>(body + kLoginLocalTerminal));
    copy_text(body + kLoginVersion, KApi::get_api_version(), nq::CONST_API_VERSION_STR_LEN - 1);
    store_le<uint16_t>(body, kLoginConstantWord, kLoginConstantValue);
    if (ctx.local.sa_family == AF_INET) {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(&ctx.local);
        inet_ntop(AF_INET, &in->sin_addr, reinterpret_cast<char*>(body + kLoginLocalAddr), kLipField);
    }
    store_le<uint16_t>(body, kLoginLocalPort, socket_local_port(socket));
    fill_terminal_field(body + kLoginEndLip, kLipField, end.lip());
    fill_terminal_field(body + kLoginEndMac, kMacField, end.mac_addr());
    store_le<int64_t>(body, kLoginTime, now);
    body[kLoginLevel2] = ctx.use_level2;
}

// Sends the login request of session `s`, whose login state is in place.
// Refused: the login leaves no trace (login state, secrets, login account)
// and its session is closed, with the last error set. Under the API mutex.
// Only a trading login keeps its password and key in the session, for its
// authorisation step: a market-data or privileged login has none, so it
// keeps neither.
bool send_login_request(KApi* api, KApiSession* s, LoginRequest* request, const LoginCall& call,
                        const LoginContext& ctx) {
    const uint64_t session_id = s->session_id();
    // Everything the answers read is in place before the request can leave.
    const bool authorises = call.type == nq::ApiType::TRADE;
    s->keep_credentials(call.account_name, authorises ? call.password : nullptr, authorises ? call.pub_key : nullptr);
    const bool entered = KApiLoginState::begin(session_id, call.request_id, static_cast<uint8_t>(call.type));

    if (!entered || !api->framework_->request_manager_->send_request(session_id, request, &store_login_sequence, s)) {
        KApiLoginState::end(session_id);
        s->forget_secrets();
        if (KApiLoginAccount* a = s->login_account.exchange(nullptr)) {
            KApiLoginAccountManager* accounts = api->business_->login_account_mgr_;
            accounts->on_login_failed(a, session_id);
            accounts->discard(a);
        }
        api->framework_->close_session(session_id, false);
        set_last_error(kErrorLoginRefused, 0,
                       "login request error, request too fast: { request_id = %lu, account_name = %s, client_id = %u }",
                       call.request_id, call.account_name, call.cid());
        return false;
    }
    LOG_INFO(
        "login request: { service_code = %lu request_id: %lu, session_id = %lu, client_id = %u, account_name = %s, "
        "trading_day = %d, term_info = %s }",
        (unsigned long)LOGIN_REQ, call.request_id, session_id, call.cid(), s->account_name,
        (int)(uint32_t)ctx.trading_day, reinterpret_cast<const char*>(request->body() + kLoginEndTerminal));
    return true;
}

}  // namespace

namespace {

void copy_string(char* field, size_t size, const char* text) {
    if (text != nullptr) std::strncpy(field, text, size - 1);
}

// False, with last error 305 set, when the login's account name, password or
// key is null or longer than its field.
bool login_credentials_fit(const LoginCall& call) {
    const Credential credentials[] = {
        {"account_name", call.account_name, kAccountChars},
        {"password", call.password, kPasswordChars},
        {"pub_key", call.pub_key, sizeof(KApiLoginRetry::pub_key) - 1},
    };
    const Credential* c = unfit_credential(std::begin(credentials), std::end(credentials));
    if (c == nullptr) return true;
    if (c->text == nullptr)
        set_last_error(kErrorLoginRefused, 0, "login error, %s is null: { request_id = %lu, client_id = %u }", c->name,
                       call.request_id, call.cid());
    else
        set_last_error(kErrorLoginRefused, 0,
                       "login error, %s longer than %lu characters: { request_id = %lu, client_id = %u }", c->name,
                       static_cast<unsigned long>(c->chars), call.request_id, call.cid());
    return false;
}

// Keeps the plan of the login on session_id, advanced past the gateway it
// reached (`connected`), for a loss of that gateway before the login ends.
// Without memory the login goes on without it.
void keep_plan(const KApiLoginRetry& plan, uint64_t session_id, unsigned long connected) {
    KApiLoginRetry* kept = KApiLoginRetry::create();
    if (kept == nullptr) return;
    *kept = plan;
    kept->left = plan.left - (connected + plan.count - plan.next) % plan.count - 1;
    kept->next = (connected + 1) % plan.count;
    if (!KApiLoginRetry::put(session_id, kept)) KApiLoginRetry::destroy(kept);
}

enum class Attempt { kSent, kFailed, kClosedAtOnce };

// One attempt of a login: connects to the first gateway of the plan that
// answers (from plan.next on, plan.left of them, within what is left of the
// budget) and sends the login request there, with `host` as this host's
// record. kClosedAtOnce when that gateway ended the connection before the
// request could go (its index in *connected); otherwise kFailed with the
// last error set and nothing left open.
Attempt attempt_gateway(KApi* api, const LoginCall& call, const KApiLoginRetry& plan, const KApiTerminalInfo& host,
                        unsigned long* connected_at) {
    LoginContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    {
        MutexGuard lock(&api->api_mutex_);
        if (!login_context(api, call.type, &ctx)) return Attempt::kFailed;
    }
    // Connected without the API mutex: a gateway that drops the attempts
    // holds up no other login and no stop. The attempts end within the
    // request timeout, like the rest of the login.
    const uint64_t now = nq::log::MonoClock::ms();
    unsigned long connected = 0;
    const uint64_t session_id =
        plan.deadline_ms <= now
            ? 0
            : api->framework_->open_session_from(
                  plan.count, plan.gateways, &ctx.local, static_cast<unsigned char>(call.type),
                  static_cast<unsigned long>(plan.deadline_ms - now), plan.next, plan.left, &connected, true);
    if (session_id == 0) {
        set_last_error(kErrorNotInitialised, 0,
                       "connect to AGW failed: { request_id = %lu, account_name = %s, client_id = %u }",
                       call.request_id, call.account_name, call.cid());
        return Attempt::kFailed;
    }
    // A gateway may end the connection at once: its loss is reported only
    // once the login's plan is in place (or the session closed), whichever
    // way this returns.
    struct EndRelease {
        TcpMessageIO* io;
        uint64_t id;
        ~EndRelease() { io->release_end(id); }
    } end_release{api->framework_->message_io_, session_id};
    *connected_at = connected;
    MutexGuard lock(&api->api_mutex_);
    // Looked at again: the API may have been stopped during the connection
    // (its callbacks are then cleared). The new session goes at once.
    if (!login_context(api, call.type, &ctx)) {
        api->framework_->close_session(session_id, false);
        api->framework_->api_message_io_->close_dead_sockets();
        return Attempt::kFailed;
    }
    KApiSessionRef session(api->framework_, session_id);
    if (!session) {
        // Gone between the connection and now: the gateway ended it at once.
        LOG_WARN("login gateway closed the connection: { session_id = %lu, request_id = %lu }", session_id,
                 call.request_id);
        api->framework_->close_session(session_id, false);
        return Attempt::kClosedAtOnce;
    }
    session->begin_login(call.type, call.client_id, call.request_id);
    KApiLoginAccount* account = begin_login_account(api, call, session_id);
    if (account == nullptr) return Attempt::kFailed;
    if (call.type == nq::ApiType::QUOTE) KApiQuoteContext::clear_quote_mc_infos();
    session->attach_login(account, ctx.privilege_spi, ctx.trade_spi, ctx.quote_spi);

    WipedFrame<LoginRequest> request;
    fill_login_request(&request.frame, call, ctx, session->socket_, host);
    // In place before the request can leave: its gateway may close at once.
    keep_plan(plan, session_id, connected);
    if (send_login_request(api, session.get(), &request.frame, call, ctx)) return Attempt::kSent;
    KApiLoginRetry::destroy(KApiLoginRetry::take(session_id));
    return Attempt::kFailed;
}

// A login from its plan: a gateway that ends the connection before the
// request could go is passed over like a refused one, as when it ends it
// later (KApi::on_login_lost). False with the last error set.
bool attempt_login(KApi* api, const LoginCall& call, const KApiLoginRetry& first, const KApiTerminalInfo& host) {
    KApiLoginRetry plan = first;  // carries the caller's secrets: wiped below
    Attempt result;
    for (;;) {
        unsigned long connected = 0;
        result = attempt_gateway(api, call, plan, host, &connected);
        if (result != Attempt::kClosedAtOnce) break;
        plan.left -= (connected + plan.count - plan.next) % plan.count + 1;
        plan.next = (connected + 1) % plan.count;
        if (plan.left == 0 || plan.deadline_ms <= nq::log::MonoClock::ms()) {
            set_last_error(kErrorNotInitialised, 0, "gateway closed the connection before the login completed");
            break;
        }
    }
    explicit_bzero(&plan, sizeof plan);
    return result == Attempt::kSent;
}

}  // namespace

bool KApi::login(uint64_t request_id, uint16_t client_id, const char* account_name, const char* password,
                 const char* pub_key, nq::ApiType type, const nq::trv_user_terminal_info_t* info) {
    const LoginCall call{request_id, client_id, account_name, password, pub_key, type, info};
    if (!login_credentials_fit(call)) return false;
    LoginContext ctx;
    std::memset(&ctx, 0, sizeof ctx);
    {
        MutexGuard lock(&api_mutex_);
        if (!login_context(this, type, &ctx)) return false;
    }
    // This host's record, gathered (or what a failed tool left out of it
    // gathered again) before the connection and without the API mutex: its
    // tools take up to 2 s, which holds up no stop, other login or order,
    // and no session waits on them.
    const KApiTerminalInfo host = KApiTerminalInfo::refresh_local_terminal_info();
    // The plan of the whole login: every gateway once, from a random one,
    // within one request timeout.
    KApiLoginRetry plan;
    std::memset(&plan, 0, sizeof plan);
    plan.request_id = request_id;
    plan.client_id = client_id;
    plan.type = type;
    copy_string(plan.account_name, sizeof plan.account_name, account_name);
    copy_string(plan.password, sizeof plan.password, password);
    copy_string(plan.pub_key, sizeof plan.pub_key, pub_key);
    plan.has_info = info != nullptr;
    if (info != nullptr) plan.info = *info;
    plan.count = ctx.agw_count > KApiLoginRetry::kMaxGateways ? KApiLoginRetry::kMaxGateways : ctx.agw_count;
    if (plan.count > 0 && ctx.agw_addrs != nullptr)
        std::memcpy(plan.gateways, ctx.agw_addrs, plan.count * sizeof(sockaddr));
    plan.next = Framework::gateway_start(plan.count);
    plan.left = plan.count;
    plan.deadline_ms = nq::log::MonoClock::ms() + static_cast<uint64_t>(config_->request_timeout) * 1000;
    const bool sent = attempt_login(this, call, plan, host);
    explicit_bzero(&plan, sizeof plan);
    return sent;
}

bool KApi::login_again(const KApiLoginRetry& plan) {
    const LoginCall call{plan.request_id,
                         plan.client_id,
                         plan.account_name,
                         plan.password,
                         plan.pub_key,
                         plan.type,
                         plan.has_info ? &plan.info : nullptr};
    // The record the first attempt took: a retry runs no host tool.
    return attempt_login(this, call, plan, KApiTerminalInfo::local_terminal_info());
}

bool KApi::logout(uint64_t session_id) {
    KApiSession* object = nullptr;
    {
        KApiSessionRef session(framework_, session_id);
        if (!session) {
            set_last_error(kErrorNoSession, 0, "logout request error, get session failed: { session_id = %lu }",
                           session_id);
            return false;
        }
        KApiLoginAccountManager* accounts = business_ != nullptr ? business_->login_account_mgr_ : nullptr;
        if (KApiLoginAccount* a = session->login_account.exchange(nullptr)) {
            if (accounts != nullptr) {
                accounts->on_logout(a, session_id);
                accounts->discard(a);
            }
        }
        session->forget_secrets();
        // The session's own authorisation ends with it.
        const uint64_t own = session->trade_token.exchange(0);
        if (own != 0 && business_ != nullptr && business_->auth_mgr_ != nullptr) business_->auth_mgr_->close_auth(own);
        session->token.store(nullptr);
        object = session.get();
        // Until its requests are taken out below, the object stays this
        // session's.
        object->hold_slot();
    }
    // Closed first: the ring then admits no more requests of the session, so
    // every request it has is taken out below and ends once.
    framework_->close_session(session_id, false);
    end_logged_out_requests(object, session_id);
    object->let_slot_go();
    LOG_INFO("logout: { session_id = %lu }", session_id);
    return true;
}

}}  // namespace nq::api
