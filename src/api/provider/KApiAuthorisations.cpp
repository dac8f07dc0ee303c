// KApi: authorisation and deauthorisation.
#include <sys/socket.h>
#include <time.h>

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
#include "api/provider/KApiSessionRef.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "api/terminal/KApiTerminalInfo.h"
#include "framework/LastApiError.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// Authorisation request 1046: body offsets.
using AuthBody = MessageBody<AUTH_REQ>;
// Byte offsets of each field inside the raw request 1046 body; the filling code writes the body
// through these instead of through the struct.
constexpr unsigned kAuthAccount = offsetof(AuthBody, account_name);
constexpr unsigned kAuthPassword = offsetof(AuthBody, password);
constexpr unsigned kAuthTradingDay = offsetof(AuthBody, trading_day);
constexpr unsigned kAuthEndTerminal = offsetof(AuthBody, end_terminal);
constexpr unsigned kAuthLocalTerminal = offsetof(AuthBody, local_terminal);
constexpr unsigned kAuthEndLip = offsetof(AuthBody, end_lip);
constexpr unsigned kAuthEndMac = offsetof(AuthBody, end_mac);
constexpr unsigned kAuthTime = offsetof(AuthBody, time);

typedef TRequest<AUTH_REQ> AuthRequest;
typedef TRequest<DEAUTH_REQ> DeauthRequest;

// Pins the body length of the request type, so the offsets above and the bytes sent stay in step
// with the message definition.
static_assert(AuthRequest::kBodyLength == 841, "auth body");

// Passed to send_request with the auth record as `context`: the ring hands it the sequence it gave
// the request. The release store makes every earlier write to the record visible to a thread that
// loads `request_seq` with acquire.
void store_auth_sequence(void* context, uint64_t seq) {
    static_cast<KApiAuth*>(context)->request_seq.store(seq, std::memory_order_release);
}

// False, with the last error set, when `session` may not authorise: none,
// not a trading session, or a proxy authorisation on a normal account.
bool auth_allowed(const KApiSessionRef& session, uint64_t session_id, uint64_t request_id, bool proxy) {
    if (!session) {
        set_last_error(kErrorNoSession, 0, "auth error, get session failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    const unsigned api_type = session->api_type.load();
    if (api_type != static_cast<unsigned>(nq::ApiType::TRADE)) {
        set_last_error(kErrorNoSession, 0,
                       "auth error, invalid session api type: { session_id = %lu, request_id = %lu, api_type = %u }",
                       session_id, request_id, api_type);
        return false;
    }
    // Login account type 0 is the normal account, so only a session logged in with another type
    // may authorise on someone else's behalf.
    if (proxy && session->login_account_type.load() == 0) {
        set_last_error(kErrorNoSession, 0,
                       "auth error, normal account can not use proxy auth: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    return true;
}

// False, with last error 309 set, when the account name or password of an
// authorisation is null or longer than its field (the key is not sent).
bool auth_credentials_fit(uint64_t session_id, uint64_t request_id, const char* account_name, const char* password) {
    // Account name is listed before password, so only one failing field is reported; `chars` is
    // the field's length limit, used in the error text.
    const Credential credentials[] = {
        {"account_name", account_name, kAccountChars},
        {"password", password, kPasswordChars},
    };
    const Credential* c = unfit_credential(std::begin(credentials), std::end(credentials));
    if (c == nullptr) return true;
    // A null text and a too-long text share error 309 but get different messages.
    if (c->text == nullptr)
        set_last_error(kErrorRefused, 0, "auth error, %s is null: { session_id = %lu, request_id = %lu }", c->name,
                       session_id, request_id);
    else
        set_last_error(kErrorRefused, 0,
                       "auth error, %s longer than %lu characters: { session_id = %lu, request_id = %lu }", c->name,
                       static_cast<unsigned long>(c->chars), session_id, request_id);
    return false;
}

// Request 1046 for record `trade_token` of `session`, from `local_addr`.
void fill_auth_request(AuthRequest* request, const KApiSession& session, uint64_t request_id, uint64_t trade_token,
                       const char* account_name, const char* password, const nq::trv_user_terminal_info_t* info,
                       const sockaddr& local_addr, uint32_t trading_day) {
    unsigned char* body = request->body();
    api_body_head_t* head = request->head();
    head->request_id = request_id;
    head->login_account_index = session.login_account_index.load();
    head->login_account_type = session.login_account_type.load();
    head->trade_token = trade_token;
    copy_text(body + kAuthAccount, account_name, kAccountChars);
    // One reading of the clock serves both the password filling and the time field, so the two
    // carry the same second.
    const int64_t now = static_cast<int64_t>(time(nullptr));
    fill_password(body + kAuthPassword, password, now);
    store_le<uint32_t>(body, kAuthTradingDay, trading_day);
    const KApiTerminalInfo local = local_terminal(local_addr);
    // Without caller terminal info, the end terminal is the local one, so both terminal fields
    // then hold the same text.
    const KApiTerminalInfo end = info != nullptr ? KApiTerminalInfo(info) : local;
    end.get_terminal_info_str(reinterpret_cast<char*>(body + kAuthEndTerminal));
    local.get_terminal_info_str(reinterpret_cast<char*>(body + kAuthLocalTerminal));
    // The end terminal's address and MAC go into their own fixed fields as well as into the
    // terminal string.
    fill_terminal_field(body + kAuthEndLip, kLipField, end.lip());
    fill_terminal_field(body + kAuthEndMac, kMacField, end.mac_addr());
    store_le<int64_t>(body, kAuthTime, now);
}

// A record that did not get its request out is closed at once: nothing would
// ever answer it, and the token refresh must not chase it. Without `proxy`
// it was the session's own.
void abandon_auth(KApiSession* session, KApiAuthManager* auths, uint64_t trade_token, bool proxy) {
    // The compare-exchange clears the session's token only while it still equals this one, so a
    // newer authorisation stored in between is not wiped.
    uint64_t expected = trade_token;
    if (!proxy) session->trade_token.compare_exchange_strong(expected, 0);
    auths->close_auth(trade_token);
}

}  // namespace

// The fifth argument is not read. Order: checks, open a record, bind it to session and request,
// fill, recheck, send.
bool KApi::auth(uint64_t session_id, uint64_t request_id, const char* account_name, const char* password, const char*,
                const nq::trv_user_terminal_info_t* info, bool proxy) {
    KApiSessionRef session(framework_, session_id);
    // Session checks come before credential checks, so a missing session is reported even when the
    // credentials are also bad.
    if (!auth_allowed(session, session_id, request_id, proxy)) return false;
    if (!auth_credentials_fit(session_id, request_id, account_name, password)) return false;
    KApiAuthManager* auths = business_ != nullptr ? business_->auth_mgr_ : nullptr;
    // A token of 0 means no record was opened, whether for lack of an auth manager or because
    // open_auth failed.
    const uint64_t trade_token = auths != nullptr ? auths->open_auth() : 0;
    if (trade_token == 0) {
        set_last_error(kErrorNoSession, 0, "auth error, open auth failed: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    KApiAuth* record = nullptr;
    // `record` stays null unless the lambda ran for this token, and the later check then abandons
    // it.
    auths->with_auth(trade_token, [&](KApiAuth* a) {
        a->session_id.store(session_id);
        a->request_id.store(request_id);
        record = a;
    });
    // A non-proxy authorisation becomes the session's own; deauth with token 0 and transfers
    // without a token look it up there.
    if (!proxy) session->trade_token.store(trade_token);

    KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire);
    sockaddr local_addr;
    // Without a trade context the local terminal is built from an all-zero address.
    std::memset(&local_addr, 0, sizeof local_addr);
    if (trade != nullptr) local_addr = trade->config_->get_local_addr(0);
    WipedFrame<AuthRequest> wiped;
    AuthRequest& request = wiped.frame;
    fill_auth_request(&request, *session.get(), request_id, trade_token, account_name, password, info, local_addr,
                      business_->trading_day());

    // Checked again after the body is filled: if the token no longer maps to the same record, or
    // the record names another session, the token is released rather than sent.
    if (record == nullptr || auths->get_auth(trade_token) != record || record->session_id.load() != session_id) {
        abandon_auth(session.get(), auths, trade_token, proxy);
        set_last_error(kErrorRefused, 0, "auth error, invalid trade_token: { session_id = %lu, trade_token: %lu }",
                       session_id, trade_token);
        return false;
    }
    // On refusal the record is closed, so the token refresh never keeps a record that no answer
    // will end.
    if (!framework_->request_manager_->send_request(session_id, &request, &store_auth_sequence, record)) {
        abandon_auth(session.get(), auths, trade_token, proxy);
        set_last_error(kErrorRefused, 0, "auth error, request too fast: { session_id = %lu, request_id = %lu }",
                       session_id, request_id);
        return false;
    }
    // Logs the account as copied into the body, not the caller's pointer.
    LOG_TRACE("auth: { session_id = %lu, request_id = %lu, account_name = %s }", session_id, request_id,
              reinterpret_cast<const char*>(request.body() + kAuthAccount));
    return true;
}

bool KApi::deauth(uint64_t session_id, uint64_t request_id, uint64_t trade_token) {
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0, "deauth error, get session failed: { session_id = %lu, trade_token = %lu }",
                       session_id, trade_token);
        return false;
    }
    // A token of 0 means the session's own authorisation.
    const uint64_t id = trade_token != 0 ? trade_token : session->trade_token.load();
    KApiAuthManager* auths = business_ != nullptr ? business_->auth_mgr_ : nullptr;
    // A token of 0, or no auth manager, leaves the record null and the request is refused.
    KApiAuth* record = (auths != nullptr && id != 0) ? auths->get_auth(id) : nullptr;
    if (record == nullptr || record->session_id.load() != session_id) {
        set_last_error(kErrorRefused, 0, "deauth error, invalid trade_token: { session_id = %lu, trade_token = %lu }",
                       session_id, trade_token);
        return false;
    }
    DeauthRequest request;
    api_body_head_t* head = request.head();
    head->request_id = request_id;
    head->login_account_index = session->login_account_index.load();
    head->login_account_type = session->login_account_type.load();
    head->trade_account_index = record->trade_account_index.load();
    head->auth_id = record->auth_id.load();
    // The head carries the resolved token, so a call with 0 still names the real one.
    head->trade_token = id;
    if (!framework_->request_manager_->send_request(session_id, &request)) {
        set_last_error(kErrorRefused, 0, "deauth error, request too fast: { session_id = %lu, trade_token = %lu }",
                       session_id, trade_token);
        return false;
    }
    LOG_TRACE("deauth: { session_id = %lu, trade_token = %lu }", session_id, trade_token);
    // Only a token named by the caller is closed here. For example, with session token 7,
    // deauth(s, r, 0) sends a deauth for 7 but leaves record 7 open.
    if (trade_token != 0) auths->close_auth(trade_token);
    return true;
}

}}  // namespace nq::api
