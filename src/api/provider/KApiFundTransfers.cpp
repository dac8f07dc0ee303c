// KApi: fund transfers of a trading user and the privileged back-office
// requests. Each runs on the caller's thread, holds its session by reference
// and goes through the request ring, which arms its timeout.
#include <cinttypes>
#include <cstring>

#include "api/business/KApiAuth.h"
#include "api/business/KApiAuthManager.h"
#include "api/business/KApiBusiness.h"
#include "api/business/KApiPendingTransfers.h"
#include "api/messages/ServiceCode.h"
#include "api/messages/TRequest.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiSession.h"
#include "api/provider/KApiSessionRef.h"
#include "api/provider/SessionRequestHead.h"
#include "api/requests/KApiRequestManager.h"
#include "api/security/ApiTradeToken.h"
#include "api/security/BusinessNumber.h"
#include "framework/LastApiError.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// Format texts of one transfer kind, so the counter and cluster paths share one function and
// differ only in their messages; each text's arguments match the call that uses it.
struct UserTransferTexts {
    const char* no_session;
    const char* no_auth;
    const char* not_trade_account;
    const char* no_token;
    const char* exhausted;
    const char* invalid_token;
    const char* too_fast;
    const char* null_record;
    const char* invalid_source;
    const char* invalid_side;
    const char* invalid_amount;
};

const UserTransferTexts kCounterTexts = {
    "submit fund transfer request error, get session failed: { session_id = %lu }",
    "submit fund transfer request error, get auth failed: { session_id = %lu, trade_token: %lu }",
    "submit fund transfer request error, not trade account, can't send order: { session_id = %lu, trade_token = %lu }",
    "submit fund transfer request error, no trade token: { session_id = %lu, trade_token: %lu }",
    "submit fund transfer request error, business sequence exhausted: { session_id = %lu, trade_token = %lu }",
    "submit fund transfer request error, invalid trade_token: { session_id = %lu, trade_token: %lu }",
    "submit fund transfer request error, request too fast: { session_id = %lu }",
    "submit fund transfer request error, request is null: { session_id = %lu }",
    "submit fund transfer request error, invalid source: { session_id = %lu, source = %d }",
    "submit fund transfer request error, invalid side: { session_id = %lu, side = %d }",
    "submit fund transfer request error, invalid amount, above 0 expected: { session_id = %lu, amount = %ld }",
};

// The null side text is never formatted: the cluster overload of side_valid always passes.
const UserTransferTexts kClusterTexts = {
    "submit cluster fund transfer request error, get session failed: { session_id = %lu }",
    "submit fund transfer request error, get auth failed: { session_id = %lu, trade_token = %lu }",
    "submit fund transfer request error: not trade account, can't send order! { session_id = %lu, trade_token = %lu }",
    "submit fund transfer request error, no trade token, try later: { session_id = %lu, trade_token = %lu }",
    "submit cluster fund transfer request error, business sequence exhausted: { session_id = %lu, trade_token = %lu }",
    "submit fund transfer request error, invalid trade_token: { session_id = %lu, trade_token = %lu }",
    "submit cluster fund transfer request error, request too fast: { session_id = %lu }",
    "submit cluster fund transfer request error, request is null: { session_id = %lu }",
    "submit cluster fund transfer request error, invalid source: { session_id = %lu, source = %d }",
    nullptr,  // the cluster record has no side
    "submit cluster fund transfer request error, invalid amount, above 0 expected: { session_id = %lu, amount = "
    "%ld }",
};

// A side is IN or OUT; the cluster record has none.
bool side_valid(const nq::trv_counter_fund_transfer_request_t& r) {
    // Any other side value, including an uninitialised one, is refused with its number in the
    // error.
    return r.side == nq::FundTransSide::IN || r.side == nq::FundTransSide::OUT;
}
bool side_valid(const nq::trv_cluster_fund_transfer_request_t&) { return true; }
// The side as a number for the error text; the cluster record reports 0.
int side_of(const nq::trv_counter_fund_transfer_request_t& r) { return static_cast<int>(r.side); }
int side_of(const nq::trv_cluster_fund_transfer_request_t&) { return 0; }

// False, with the last error set, for a record no counter can mean: a source
// other than ADMIN and OTHER, a side other than IN and OUT, an amount of 0 or
// less.
template <class Record>
bool transfer_fields_valid(const Record& r, uint64_t session_id, const UserTransferTexts& texts) {
    // Any source whose byte value is above OTHER's is refused.
    if (static_cast<uint8_t>(r.source) > static_cast<uint8_t>(nq::FundTransSource::OTHER)) {
        set_last_error(kErrorInvalidInput, 0, texts.invalid_source, session_id, static_cast<int>(r.source));
        return false;
    }
    if (!side_valid(r)) {
        set_last_error(kErrorInvalidInput, 0, texts.invalid_side, session_id, side_of(r));
        return false;
    }
    // For example, an amount of 0 or -5 is refused; 1 passes.
    if (r.amount <= 0) {
        set_last_error(kErrorInvalidInput, 0, texts.invalid_amount, session_id, static_cast<long>(r.amount));
        return false;
    }
    return true;
}

// What the request ring's admission of a user transfer keeps: the record as
// sent, under the request's sequence, before the request leaves.
struct TransferAdmission {
    // The book the record goes into, the ring that admits it, the record copy and the session for
    // the warning.
    KApiPendingTransfers* book;
    KApiRequestManager* ring;
    KApiPendingTransfers::Transfer transfer;
    uint64_t session_id;
};

// Called by the ring with the admitted request's sequence. If the book cannot store it, the
// request still goes out; only its later end is lost, and that is logged.
void keep_transfer(void* context, uint64_t seq) {
    auto* a = static_cast<TransferAdmission*>(context);
    if (!a->book->add(seq, a->transfer, a->ring->tail))
        LOG_WARN(
            "fund transfer not kept for its end, no memory: a refusal, time-out or loss ends it without a "
            "result: { session_id = %lu, request_seq = %lu }",
            a->session_id, seq);
}

// Sends a user transfer through the request ring, which keeps its record
// (KApiPendingTransfers) once the request is admitted and before it leaves:
// a refusal, a time-out or a loss of the session ends it with its result.
template <uint32_t REQ, class Record>
bool send_transfer(KApi* api, uint64_t session_id, TRequest<REQ>* req, const Record* sent) {
    KApiRequestManager* ring = api->framework_->request_manager_;
    // The admission sits on this stack frame and is handed to the ring as the callback context.
    TransferAdmission admission{&api->business_->pending_transfers_, ring, {}, session_id};
    admission.transfer.code = REQ;
    static_assert(sizeof(Record) <= sizeof admission.transfer.record, "the record is kept whole");
    // The kept copy is the request body as sent, with the business number already filled in.
    std::memcpy(admission.transfer.record, sent, sizeof(Record));
    return ring->send_request(session_id, req, &keep_transfer, &admission);
}

}  // namespace

// Order: session, record and field checks, token choice, business number, auth check, head, send.
// Sent account index and business number come back for the caller's log.
template <uint32_t REQ, class Record>
static bool user_fund_transfer(KApi* api, uint64_t session_id, uint64_t request_id, const Record* record, char* biz_no,
                               uint64_t trade_token, const UserTransferTexts& texts, uint64_t* sent_account_index,
                               char* sent_biz_no) {
    KApiSessionRef held(api->framework_, session_id);
    KApiSession* session = held.get();
    if (session == nullptr) {
        set_last_error(kErrorNoSession, 0, texts.no_session, session_id);
        return false;
    }
    if (record == nullptr) {
        set_last_error(kErrorInvalidInput, 0, texts.null_record, session_id);
        return false;
    }
    if (!transfer_fields_valid(*record, session_id, texts)) return false;
    TRequest<REQ> req;
    // The record sits directly after the common head inside the request body.
    Record* body = reinterpret_cast<Record*>(req.body() + sizeof(api_body_head_t));
    std::memcpy(body, record, sizeof(Record));

    KApiAuthManager* auths = api->business_->auth_mgr_;
    ApiTradeToken* token = nullptr;
    // An explicit token uses its auth's current trade token. Without one, only a normal account
    // (login type 0) may use the session's own token.
    if (trade_token != 0) {
        const KApiAuth* auth = auths->get_auth(trade_token);
        if (auth == nullptr) {
            set_last_error(kErrorInvalidInput, 0, texts.no_auth, session_id, trade_token);
            return false;
        }
        token = auth->current_token();
    } else {
        if (session->login_account_type != 0) {
            // Zero is passed as a 64-bit value to match the text's %lu.
            set_last_error(kErrorInvalidInput, 0, texts.not_trade_account, session_id, uint64_t(0));
            return false;
        }
        token = session->token.load(std::memory_order_acquire);
    }
    if (token == nullptr) {
        set_last_error(kErrorInvalidInput, 0, texts.no_token, session_id, trade_token);
        return false;
    }
    // Each call consumes a sequence number from the token, whether or not the request is later
    // sent.
    const uint64_t n = token->take_business_sequence();
    if (n >= BusinessNumber::kSequenceLimit) {
        // Past the limit the number would repeat an earlier one.
        set_last_error(kErrorInvalidInput, 0, texts.exhausted, session_id, trade_token);
        return false;
    }
    api->business_->token_mgr_->note_business_number(token, n);
    // The business number is built from the trading day, the token's code and the sequence just
    // taken.
    BusinessNumber::make(body->biz_no, api->business_->trading_day(), token->code, n);
    // The caller's buffer receives the number as soon as it is made.
    if (biz_no != nullptr) std::memcpy(biz_no, body->biz_no, CONST_BIZ_NO_LEN);

    // The record that signs the head: the explicit token's, else the session's own. It must belong
    // to this session.
    const uint64_t auth_token = trade_token != 0 ? trade_token : session->trade_token.load();
    const KApiAuth* auth = auths->get_auth(auth_token);
    if (auth == nullptr || auth->session_id != session->session_id()) {
        set_last_error(kErrorRefused, 0, texts.invalid_token, session_id, trade_token);
        return false;
    }
    api_body_head_t* head = req.head();
    head->session_id = session->session_id();
    head->request_id = request_id;
    head->login_account_index = session->login_account_index;
    head->login_account_type = session->login_account_type;
    head->trade_account_index = auth->trade_account_index;
    head->auth_id = auth->auth_id;
    head->trade_token = auth_token;
    // A false return means the ring refused the request, so nothing was kept for it.
    if (!send_transfer(api, session->session_id(), &req, body)) {
        set_last_error(kErrorRefused, 0, texts.too_fast, session_id);
        return false;
    }
    *sent_account_index = body->account_index;
    std::memcpy(sent_biz_no, body->biz_no, CONST_BIZ_NO_LEN);
    return true;
}

bool KApi::user_submit_counter_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                     const nq::trv_counter_fund_transfer_request_t* request,
                                                     char* biz_no, uint64_t trade_token) {
    uint64_t account_index = 0;
    char sent[CONST_BIZ_NO_LEN];
    // The business number as sent is taken into a local buffer for the trace line.
    if (!user_fund_transfer<COUNTER_FUND_TRANSFER_REQ>(this, session_id, request_id, request, biz_no, trade_token,
                                                       kCounterTexts, &account_index, sent))
        return false;
    LOG_TRACE(
        "submit fund transfer request: { session_id = %lu, source = %d, biz_no = %s, account_index = %lu, "
        "side = %d, amount = %ld }",
        session_id, int(request->source), sent, account_index, int(request->side), long(request->amount));
    return true;
}

bool KApi::user_submit_cluster_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                     const nq::trv_cluster_fund_transfer_request_t* request,
                                                     char* biz_no, uint64_t trade_token) {
    uint64_t account_index = 0;
    char sent[CONST_BIZ_NO_LEN];
    // Same path as the counter transfer; the cluster record has no side, so none is checked or
    // logged.
    if (!user_fund_transfer<CLUSTER_FUND_TRANSFER_REQ>(this, session_id, request_id, request, biz_no, trade_token,
                                                       kClusterTexts, &account_index, sent))
        return false;
    LOG_TRACE(
        "submit cluster fund transfer request: { session_id = %lu, source = %d, biz_no = %s, "
        "account_index = %lu, amount = %ld }",
        session_id, int(request->source), sent, account_index, long(request->amount));
    return true;
}

// A privileged request refused for want of its session, or because the ring
// is full. The texts start with the operation and also name the request id
// when with_request_id.
static bool refuse_request(bool no_session, const char* operation, uint64_t session_id, uint64_t request_id,
                           bool with_request_id) {
    // Two flags pick one of four texts: missing session or full ring, with or without the request
    // id.
    if (no_session && with_request_id)
        set_last_error(kErrorNoSession, 0, "%s error, get session failed: { session_id = %lu, request_id = %lu }",
                       operation, session_id, request_id);
    else if (no_session)
        set_last_error(kErrorNoSession, 0, "%s error, get session failed: { session_id = %lu }", operation, session_id);
    else if (with_request_id)
        set_last_error(kErrorRefused, 0, "%s error, request too fast: { session_id = %lu, request_id = %lu }",
                       operation, session_id, request_id);
    else
        set_last_error(kErrorRefused, 0, "%s error, request too fast: { session_id = %lu }", operation, session_id);
    return false;
}

// One privileged request: session, head, the caller's bytes, the ring.
template <uint32_t REQ>
static bool privileged_request(KApi* api, uint64_t session_id, uint64_t request_id, const void* payload,
                               size_t payload_size, uint64_t account_index, const char* operation,
                               bool with_request_id) {
    KApiSessionRef held(api->framework_, session_id);
    KApiSession* session = held.get();
    // The ring is never reached without a live session.
    if (session == nullptr) return refuse_request(true, operation, session_id, request_id, with_request_id);
    TRequest<REQ> req;
    // Guarantees the head fits in the body before it is written.
    static_assert(decltype(req)::kBodyLength >= sizeof(api_body_head_t), "head fits");
    // The account named by the request, else that of the session's own record.
    fill_session_head(req.head(), api->business_, session, session->session_id(), request_id, account_index);
    // The payload goes straight after the head; a size of 0 copies nothing, for requests without a
    // body.
    if (payload_size != 0) std::memcpy(req.body() + sizeof(api_body_head_t), payload, payload_size);
    if (!api->framework_->request_manager_->send_request(session->session_id(), &req))
        return refuse_request(false, operation, session_id, request_id, with_request_id);
    return true;
}

// A privileged submission of the caller's record, on the account it names;
// without a record nothing is sent.
template <uint32_t REQ, class Record>
static bool submit_record(KApi* api, uint64_t session_id, uint64_t request_id, const Record* record,
                          const char* operation, bool with_request_id) {
    if (record == nullptr) {
        set_last_error(kErrorInvalidInput, 0, "%s error, request is null: { session_id = %lu }", operation, session_id);
        return false;
    }
    // The whole record is copied, and its own account index chooses the account in the head.
    return privileged_request<REQ>(api, session_id, request_id, record, sizeof *record, record->account_index,
                                   operation, with_request_id);
}

// The bytes of a business number field as a terminated text.
struct BizNoText {
    // The business number field need not end in a terminator, so it is copied and closed to be
    // logged with %s.
    explicit BizNoText(const char* biz_no) {
        std::memcpy(text, biz_no, CONST_BIZ_NO_LEN);
        text[CONST_BIZ_NO_LEN] = '\0';
    }
    char text[CONST_BIZ_NO_LEN + 1];
};

bool KApi::dump_final_file(uint64_t session_id, uint64_t request_id) {
    // No payload and account 0, so the head takes the session's own account.
    if (!privileged_request<DUMP_FINAL_FILE_REQ>(this, session_id, request_id, nullptr, 0, 0, "dump final file", true))
        return false;
    LOG_TRACE("dump final file request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

bool KApi::unbind_user_tgw(uint64_t session_id, uint64_t request_id, uint64_t account_index) {
    // The account index is both the payload and the account named in the head.
    if (!privileged_request<UNBIND_USER_TGW_REQ>(this, session_id, request_id, &account_index, sizeof account_index,
                                                 account_index, "unbind user tgw request", true))
        return false;
    LOG_TRACE("unbind user tgw request: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

bool KApi::pri_insert_fund_transfer_exec(uint64_t session_id, uint64_t request_id,
                                         const nq::trv_fund_transfer_exec_request_t* request) {
    // Texts for this request leave out the request id, as for every privileged submission but the
    // cluster result.
    if (!submit_record<FUND_TRANSFER_EXEC_REQ>(this, session_id, request_id, request, "insert fund transfer exec",
                                               false))
        return false;
    LOG_TRACE("insert fund transfer exec: { session_id = %lu, account_index = %lu }", session_id,
              uint64_t(request->account_index));
    return true;
}

bool KApi::pri_submit_counter_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                    const nq::trv_counter_fund_transfer_request_t* request) {
    // The caller's record goes out as given; its business number is logged, not made here.
    if (!submit_record<PRIV_COUNTER_FUND_TRANSFER_REQUEST_REQ>(this, session_id, request_id, request,
                                                               "submit fund transfer request", false))
        return false;
    LOG_TRACE(
        "submit fund transfer request: { session_id = %lu, source = %d, biz_no = %s, account_index = %lu, "
        "side = %d, amount = %ld }",
        session_id, int(request->source), BizNoText(request->biz_no).text, uint64_t(request->account_index),
        int(request->side), long(request->amount));
    return true;
}

bool KApi::pri_submit_counter_fund_transfer_result(uint64_t session_id, uint64_t request_id,
                                                   const nq::trv_counter_fund_transfer_result_t* result) {
    if (!submit_record<PRIV_COUNTER_FUND_TRANSFER_RESULT_REQ>(this, session_id, request_id, result,
                                                              "submit fund transfer result", false))
        return false;
    LOG_TRACE("submit fund transfer result: { session_id = %lu }", session_id);
    return true;
}

bool KApi::pri_submit_cluster_fund_transfer_request(uint64_t session_id, uint64_t request_id,
                                                    const nq::trv_cluster_fund_transfer_request_t* request) {
    if (!submit_record<PRIV_CLUSTER_FUND_TRANSFER_REQUEST_REQ>(this, session_id, request_id, request,
                                                               "submit cluster fund transfer request", false))
        return false;
    LOG_TRACE(
        "submit cluster fund transfer request: { session_id = %lu, source = %d, biz_no = %s, "
        "account_index = %lu, amount = %ld }",
        session_id, int(request->source), BizNoText(request->biz_no).text, uint64_t(request->account_index),
        long(request->amount));
    return true;
}

bool KApi::pri_submit_cluster_fund_transfer_result(uint64_t session_id, uint64_t request_id,
                                                   const nq::trv_cluster_fund_transfer_result_t* result) {
    // The only privileged submission whose error texts also name the request id.
    if (!submit_record<PRIV_CLUSTER_FUND_TRANSFER_RESULT_REQ>(this, session_id, request_id, result,
                                                              "submit cluster fund transfer result", true))
        return false;
    LOG_TRACE("submit cluster fund transfer result: { session_id = %lu, request_id = %lu }", session_id, request_id);
    return true;
}

}}  // namespace nq::api
