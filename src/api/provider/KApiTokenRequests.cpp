// KApi: the trade-token requests, sent at once (request_token) or through
// the request ring's delayed sender (delay_request_token).
#include "api/business/KApiBusiness.h"
#include "api/messages/ApiBodyHead.h"
#include "api/messages/RequestInfo.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TRequest.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiSessionRef.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/Message.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

typedef TRequest<TRADE_TOKEN_REQ> TokenRequest;

// The token request of a record, or of the session's own record when
// trade_token is 0; the record (null when unknown) is returned through
// `record`.
void build_token_request(TokenRequest& request, KApiSession* session, KApiAuthManager* auths, uint64_t request_id,
                         uint64_t trade_token, KApiAuth** record) {
    api_body_head_t* head = request.head();
    head->request_id = request_id;
    head->login_account_index = session->login_account_index.load();
    head->login_account_type = session->login_account_type.load();
    // A trade_token of 0 means the session's own record. For example, 0 with the session's
    // trade_token 7 looks up record 7.
    const uint64_t id = trade_token != 0 ? trade_token : session->trade_token.load();
    KApiAuth* a = (auths != nullptr && id != 0) ? auths->get_auth(id) : nullptr;
    // A record bound to another session is not used: the trade fields are then not filled here and
    // the caller gets a null record.
    if (a != nullptr && a->session_id.load() == session->session_id()) {
        head->trade_account_index = a->trade_account_index.load();
        head->auth_id = a->auth_id.load();
        head->trade_token = id;
    } else {
        a = nullptr;
    }
    *record = a;
}

// True while the record's last token request is still waiting for its
// answer: a second one would only be a duplicate.
bool token_request_outstanding(KApiRequestManager* ring, KApiAuth* record, uint64_t session_id) {
    // Pending holds the ring sequence plus one, so 0 means no request is tracked. A stored 42
    // peeks ring entry 41.
    const uint64_t pending = record->token_request_pending.load(std::memory_order_acquire);
    if (pending == 0) return false;
    const request_info_t e = ring->peek(pending - 1);
    // The entry must still be live and belong to this session's token request. A ring entry reused
    // by another request, or one already answered or timed out, does not block a new send.
    return !e.timed_out && !e.finished && e.session_id == session_id && e.desire_response == TRADE_TOKEN_RSP;
}

// The ring calls this with the sequence it gave the request and passes the record back as context.
// It stores the sequence plus one, like the delayed path.
void store_token_sequence(void* context, uint64_t seq) {
    static_cast<KApiAuth*>(context)->token_request_pending.store(seq + 1, std::memory_order_release);
}

// A token request, sent at once or through the ring's delayed sender; the
// two ways differ only in how the ring takes the request and in their logs.
bool send_token_request(KApiFramework* framework, KApiBusiness* business, uint64_t session_id, uint64_t request_id,
                        uint64_t trade_token, bool delayed) {
    // The session reference is held for the whole send, so the session cannot go while its request
    // is built and queued.
    KApiSessionRef session(framework, session_id);
    if (!session) {
        LOG_ERROR("request token error, get session failed: { session_id = %lu, request_id = %lu, trade_token = %lu }",
                  session_id, request_id, trade_token);
        return false;
    }
    KApiRequestManager* ring = framework->request_manager_;
    TokenRequest request;
    KApiAuth* record = nullptr;
    build_token_request(request, session.get(), business != nullptr ? business->auth_mgr_ : nullptr, request_id,
                        trade_token, &record);
    const api_body_head_t* head = request.head();
    // A duplicate is skipped and reported as success, so callers such as refresh_token do not
    // treat it as an error.
    if (record != nullptr && token_request_outstanding(ring, record, session_id)) {
        LOG_TRACE("request token skipped, one is outstanding: { session_id = %lu, trade_token = %lu }", session_id,
                  head->trade_token);
        return true;
    }
    if (delayed) {
        // The delayed sender may refuse a request, which is logged as too fast and fails the call.
        if (!ring->delay_send_request(session_id, &request)) {
            LOG_ERROR(
                "request token error, request too fast: { session_id = %lu, request_id = %lu, trade_token = %lu }",
                session_id, request_id, (uint64_t)head->trade_token);
            return false;
        }
        if (record != nullptr)
            record->token_request_pending.store(load_le<uint64_t>(request.body(), kRequestSeqAt) + 1);
        LOG_TRACE(
            "delay request token: { session_id = %lu, request_id = %lu, login_account_index = %lu, "
            "trade_token = %lu, auth_id = %lu }",
            session_id, request_id, (uint64_t)head->login_account_index, (uint64_t)head->trade_token,
            (uint64_t)head->auth_id);
        return true;
    }
    // Only a known record gets its pending sequence stored through store_token_sequence. A request
    // without one is sent untracked and is never deduplicated.
    bool sent = record != nullptr ? ring->send_request(session_id, &request, &store_token_sequence, record)
                                  : ring->send_request(session_id, &request);
    if (!sent) {
        LOG_ERROR(
            "request token error, request too fast: { session_id = %lu, request_id = %lu, trade_token = %lu, "
            "auth_id = %lu }",
            session_id, request_id, (uint64_t)head->trade_token, (uint64_t)head->auth_id);
        return false;
    }
    LOG_TRACE(
        "request token: { session_id = %lu, request_id = %lu, login_account_index = %lu, trade_token = %lu, "
        "auth_id = %lu }",
        session_id, request_id, (uint64_t)head->login_account_index, (uint64_t)head->trade_token,
        (uint64_t)head->auth_id);
    return true;
}

}  // namespace

// Sends at once through the request ring.
bool KApi::request_token(uint64_t session_id, uint64_t request_id, uint64_t trade_token) {
    return send_token_request(framework_, business_, session_id, request_id, trade_token, false);
}

// Sends through the ring's delayed sender.
bool KApi::delay_request_token(uint64_t session_id, uint64_t request_id, uint64_t trade_token) {
    return send_token_request(framework_, business_, session_id, request_id, trade_token, true);
}

}}  // namespace nq::api
