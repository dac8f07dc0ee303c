// KApi: the look-ups of an authorisation's trade account (get_account_index)
// and start-of-day data (get_init_asset_info, get_init_position_list), and of
// the sender of an order id or business number (get_xid_sender,
// get_biz_sender).
#include <cstring>

#include "api/business/KApiBusiness.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiSessionRef.h"
#include "api/security/ApiTradeToken.h"
#include "api/security/BusinessNumber.h"
#include "api/security/OrderXid.h"
#include "framework/LastApiError.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// Refusal texts of a look-up; each takes (session_id, trade_token).
struct LookupTexts {
    const char* no_session;
    const char* no_own_record;
    const char* invalid_token;
};

const LookupTexts kInitAssetsTexts = {
    "get init assets error, get session failed: { session_id = %lu, trade_token = %lu }",
    "get init assets error, no trade_token of the session's own account: { session_id = %lu, trade_token = %lu }",
    "get init assets error, invalid trade_token: { session_id = %lu, trade_token = %lu }",
};

const LookupTexts kInitPositionsTexts = {
    "get init positions error, get session failed: { session_id = %lu, trade_token = %lu }",
    "get init positions error, no trade_token of the session's own account: { session_id = %lu, trade_token = %lu }",
    "get init positions error, invalid trade_token: { session_id = %lu, trade_token = %lu }",
};

// The record of trade_token, or of the session's own when it is 0, if it
// belongs to a live session of the caller's API; null, with last error 307
// (as get_account_index), otherwise: an unknown, stale, foreign or stopped
// session, no own record, or a record of another session.
KApiAuth* session_record(KApiFramework* framework, KApiBusiness* business, uint64_t session_id, uint64_t trade_token,
                         const LookupTexts& texts) {
    KApiSessionRef session(framework, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0, texts.no_session, session_id, trade_token);
        return nullptr;
    }
    const uint64_t id = trade_token != 0 ? trade_token : session->trade_token.load();
    if (id == 0) {
        set_last_error(kErrorNoSession, 0, texts.no_own_record, session_id, trade_token);
        return nullptr;
    }
    KApiAuth* a = business != nullptr && business->auth_mgr_ != nullptr ? business->auth_mgr_->get_auth(id) : nullptr;
    if (a == nullptr || a->session_id.load() != session->session_id()) {
        set_last_error(kErrorNoSession, 0, texts.invalid_token, session_id, trade_token);
        return nullptr;
    }
    return a;
}

}  // namespace

const nq::trv_init_asset_info_t* KApi::get_init_asset_info(uint64_t session_id, uint64_t trade_token) {
    KApiAuth* a = session_record(framework_, business_, session_id, trade_token, kInitAssetsTexts);
    return a != nullptr ? &a->init_assets : nullptr;
}

const nq::TRVInitPositionList* KApi::get_init_position_list(uint64_t session_id, uint64_t trade_token) {
    KApiAuth* a = session_record(framework_, business_, session_id, trade_token, kInitPositionsTexts);
    return a != nullptr ? &a->init_positions : nullptr;
}

uint64_t KApi::get_account_index(uint64_t session_id, uint64_t trade_token) {
    KApiSessionRef session(framework_, session_id);
    if (!session) {
        set_last_error(kErrorNoSession, 0,
                       "get account index error, get session failed: { session_id = %lu, trade_token = %lu }",
                       session_id, trade_token);
        return 0;
    }
    uint64_t id = trade_token;
    if (id == 0) {
        id = session->trade_token.load();
        if (session->login_account_type.load() != 0 || id == 0) {
            set_last_error(kErrorNoSession, 0,
                           "get account index error, invalid trade_token for non-normal login account: { session_id = "
                           "%lu, trade_token = %lu }",
                           session_id, trade_token);
            return 0;
        }
    }
    KApiAuth* record =
        business_ != nullptr && business_->auth_mgr_ != nullptr ? business_->auth_mgr_->get_auth(id) : nullptr;
    if (record == nullptr || record->session_id.load() != session_id) {
        set_last_error(kErrorNoSession, 0,
                       "get account index error, invalid trade_token: { session_id = %lu, trade_token = %lu }",
                       session_id, trade_token);
        return 0;
    }
    return record->trade_account_index.load();
}

void KApi::get_xid_sender(uint64_t xid, uint64_t& session_id, uint64_t& trade_token) {
    session_id = 0;
    trade_token = 0;
    if (business_ == nullptr || business_->token_mgr_ == nullptr) return;
    const ApiTradeToken* token = business_->token_mgr_->get_trade_token(xid_token_id(xid));
    if (token == nullptr) return;
    session_id = token->session_id;
    trade_token = token->trade_token;
}

// Only a number of the library's form (BusinessNumber) names a sender; the
// text is read no further than that form's characters or its terminator. A
// number made in this process names the token that made it, whichever token
// of its code that was; another is looked up by its code as a token id,
// unless tokens of two ids share that code (308).
void KApi::get_biz_sender(char* biz_no, uint64_t& session_id, uint64_t& trade_token) {
    session_id = 0;
    trade_token = 0;
    uint64_t t = 0, c = 0;
    if (!BusinessNumber::parse(biz_no, &t, &c)) return;
    if (business_ == nullptr || business_->token_mgr_ == nullptr) return;
    if (const ApiTradeToken* token = business_->token_mgr_->business_number_token(t, c)) {
        session_id = token->session_id;
        trade_token = token->trade_token;
        return;
    }
    if (business_->token_mgr_->code_shared(t)) {
        set_last_error(kErrorInvalidInput, 0,
                       "get biz sender error, business number not made here and its code shared by two trade "
                       "tokens: { biz_no = %s }",
                       biz_no);
        return;
    }
    const uint64_t x = make_xid(t, c);
    if (x == 0) return;
    get_xid_sender(x, session_id, trade_token);
}

}}  // namespace nq::api
