/*
 * Handles a notice that a trade token is no longer valid. The token is detached from its
 * authorisation record, and the record's token request number is raised. For a normal login whose
 * own trade token is named, the session's token is also cleared. A record of another session is
 * left untouched.
 */
#include "api/handlers/ApiServiceFuncTokenInvalid.h"

#include "api/business/KApiBusiness.h"
#include "api/messages/ApiBodyHead.h"
#include "api/provider/ApiSessionGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

TRV_REGISTER_SERVICE_FUNC(TOKEN_INVALID_NOTICE);

void ApiServiceFunc<TOKEN_INVALID_NOTICE>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = guard.get();
    // Only the body head is needed, since the trade token is read from it.
    if (session == nullptr || business_ == nullptr || business_->auth_mgr_ == nullptr ||
        !check_body(message, kBodyHeadSize))
        return;
    const uint64_t session_id = session->session_id();
    const uint64_t trade_token = load_le<uint64_t>(message->body_, kTradeTokenAt);
    business_->auth_mgr_->with_auth(trade_token, [&](KApiAuth* a) {
        if (a->session_id.load() != session_id) return;
        // The request number is raised while the record is held, before the token is cleared.
        a->token_request_no.fetch_add(1);
        a->set_token(nullptr);
    });
    LOG_TRACE("invalid trade token: { session_id = %lu, trade_token = %lu }", session_id, trade_token);
    // The check on trade_token != 0 keeps a zero token from matching an unset session trade token.
    // auth_trade sessions keep their session token.
    if (session->login_account_type.load() == 0 && trade_token != 0 && trade_token == session->trade_token.load())
        session->token.store(nullptr);
}

}}  // namespace nq::api
