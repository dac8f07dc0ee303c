// KApi: the timer callback, with the request and order timeouts.
#include <cstdio>
#include <cstring>

#include "framework/CallbackGuard.h"

#include "api/business/KApiBusiness.h"
#include "api/messages/RequestInfo.h"
#include "api/messages/ServiceCode.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiSessionRef.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/ApiTimerManager.h"
#include "framework/LastApiError.h"
#include "framework/Message.h"
#include "framework/MessageHandler.h"
#include "framework/TcpMessageIO.h"
#include "log/Log.h"

namespace nq { namespace api {

KApi::request_timeout_func_t KApi::request_timeout_func_ = nullptr;

namespace {

nq::trv_error_info_t timeout_error() {
    nq::trv_error_info_t e;
    std::memset(&e, 0, sizeof e);
    e.error_code_type = kErrorTimeout;
    e.error_code = 0;
    std::strcpy(e.error_msg, "timeout");
    return e;
}

}  // namespace

void KApi::on_timer(unsigned long queue_id, void* data) {
    if (queue_id == kRequestTimerQueue)
        on_request_timer(data);
    else if (queue_id == KApiTradeContext::kOrderTimerQueue)
        on_order_timer(data);
    else if (queue_id == KApiTradeContext::kOrderRecheckQueue)
        on_order_recheck(data);
    else if (queue_id == kRequestRecheckQueue)
        on_request_recheck(data);
    else if (queue_id == kLogoutEndQueue)
        on_logout_end(data);
}

void KApi::on_timer_recycle() {
    if (KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire)) trade->refill_reserves();
}

namespace {

// The timer data of a request whose time-out was put off: its entry, then
// its look at its session (TcpAnswerWait), whose words hold, once the look
// has begun, the tickets of the worker of its answer and of the error
// replies' worker (0: not yet taken).
struct RequestRecheck {
    request_info_t info;
    TcpAnswerWait::Look look;
};
static_assert(sizeof(RequestRecheck) <= ApiTimerManager::kMaxUserData, "fits a timer's data");
static_assert(sizeof(request_timer_t) <= ApiTimerManager::kMaxUserData, "fits a timer's data");

// True while worker `index` has not handled every task queued before
// *ticket (taken now when 0).
bool worker_behind(KApiFramework* framework, unsigned long index, uint64_t* ticket) {
    if (index == 0 || index > KApiFramework::kHandlerCount) return false;
    MessageHandler* worker = framework->handlers_[index];
    if (worker == nullptr) return false;
    if (*ticket == 0) *ticket = worker->tickets();
    return worker->handled() < *ticket;
}

// True while the answer to a request or an order of session `session_id`
// may still wait inside the library: unread (TcpMessageIO::answer_backlog),
// or handed on but not yet handled by worker `first` or `second` (0: none).
bool answer_may_wait(KApiFramework* framework, uint64_t session_id, TcpAnswerWait::Look* look, unsigned long first,
                     unsigned long second) {
    if (framework == nullptr || framework->message_io_ == nullptr) return false;
    if (framework->message_io_->answer_backlog(session_id, look) != 0) {
        // Tickets are taken once what was read is all handed on.
        if (look->began != 0) look->word[0] = look->word[1] = 0;
        return true;
    }
    return worker_behind(framework, first, &look->word[0]) || worker_behind(framework, second, &look->word[1]);
}

}  // namespace

void KApi::on_request_timer(void* data) {
    if (data == nullptr || config_ == nullptr) return;
    auto* timer = static_cast<request_timer_t*>(data);
    TcpAnswerWait::Look look =
        TcpAnswerWait::due_at(timer->armed_live + static_cast<uint64_t>(config_->request_timeout) * 1000);
    request_time_out(&timer->info, &look);
}

void KApi::on_request_recheck(void* data) {
    if (data == nullptr) return;
    auto* recheck = static_cast<RequestRecheck*>(data);
    TcpAnswerWait::Look look = recheck->look;
    request_time_out(&recheck->info, &look);
}

void KApi::request_time_out(request_info_t* entry, TcpAnswerWait::Look* look) {
    if (framework_ == nullptr || framework_->request_manager_ == nullptr) return;
    KApiRequestManager* ring = framework_->request_manager_;
    if (ring->still_open(entry) &&
        answer_may_wait(framework_, entry->session_id, look, KApiFramework::route(entry->desire_response),
                        KApiFramework::route(API_ERR_RSP)) &&
        ring->put_off(entry, kRequestRecheckQueue, look, sizeof *look))
        return;
    request_info_t info = ring->on_timeout(entry);
    if (info.finished || info.timed_out == 0) {
        KApiRequestManager::release(info);
        return;
    }
    // on_timeout hands back the entry with timed_out set; stale entries come
    // back all zero but for timed_out.
    if (info.session_id == 0) {
        KApiRequestManager::release(info);
        return;
    }
    nq::trv_error_info_t error = timeout_error();
    {
        KApiSessionRef session(framework_, info.session_id);
        if (session) {
            LOG_TRACE(
                "on_request_timer: { session_id = %lu, request_id = %lu, request_seq = %lu, desire_response = %lu }",
                info.session_id, info.request_id, info.request_seq, (unsigned long)info.desire_response);
            if (info.desire_response <= kMaxServiceCode && request_timeout_func_ != nullptr)
                request_timeout_func_(session.get(), &info, &error);
        }
    }
    // A login whose session was lost before its answer chain finished still
    // ends, with the timeout, instead of never.
    if (info.desire_response == LOGIN_RSP) on_login(info.session_id, &error);
    KApiRequestManager::release(info);
}

namespace {

// Error 307 with the text "<what>: { session_id = N }".
nq::trv_error_info_t session_error(const char* what, uint64_t session_id) {
    nq::trv_error_info_t error;
    std::memset(&error, 0, sizeof error);
    error.error_code_type = kErrorNoSession;
    std::snprintf(error.error_msg, sizeof error.error_msg, "%s: { session_id = %lu }", what, (unsigned long)session_id);
    return error;
}

// A request ends through the time-out operation of its awaited answer's
// handler, with `error`; its hold on the query copy goes.
void end_request(KApiSession* session, request_info_t* info, nq::trv_error_info_t* error) {
    if (info->desire_response <= kMaxServiceCode && KApi::request_timeout_func_ != nullptr)
        KApi::request_timeout_func_(session, info, error);
    KApiRequestManager::release(*info);
}

}  // namespace

void KApi::end_lost_requests(uint64_t session_id) {
    if (framework_ == nullptr || framework_->request_manager_ == nullptr || framework_->api_message_io_ == nullptr)
        return;
    KApiSession* session = framework_->api_message_io_->lost_api_session(session_id);
    if (session == nullptr) return;
    nq::trv_error_info_t error = session_error("session lost", session_id);
    uint64_t cursor = 0;
    request_info_t info;
    while (framework_->request_manager_->take_open(session_id, &cursor, &info)) {
        LOG_DEBUG("request ended with its lost session: { session_id = %lu, request_id = %lu, request_seq = %lu }",
                  info.session_id, info.request_id, info.request_seq);
        end_request(session, &info, &error);
    }
}

void KApi::end_logged_out_requests(KApiSession* session, uint64_t session_id) {
    if (framework_ == nullptr || framework_->request_manager_ == nullptr || session == nullptr) return;
    uint64_t cursor = 0;
    request_info_t info;
    while (framework_->request_manager_->take_open(session_id, &cursor, &info)) {
        LOG_DEBUG("request ended by its session's logout: { session_id = %lu, request_id = %lu, request_seq = %lu }",
                  info.session_id, info.request_id, info.request_seq);
        // Each end reaches the session's object through its slot, which
        // stays the session's until the end has run.
        session->hold_slot();
        if (timer_manager_ != nullptr && timer_manager_->create_timer(kLogoutEndQueue, &info, sizeof info) != nullptr)
            continue;
        // No timer: the end is not lost, it runs here.
        nq::trv_error_info_t error = session_error("session logged out", session_id);
        end_request(session, &info, &error);
        session->let_slot_go();
    }
}

void KApi::on_logout_end(void* data) {
    if (data == nullptr || framework_ == nullptr || framework_->message_io_ == nullptr) return;
    request_info_t info = *static_cast<const request_info_t*>(data);
    TcpSession* tcp = framework_->message_io_->slot_session(info.session_id);
    KApiSession* session = tcp != nullptr && tcp->session_id() == info.session_id ? KApiSession::from(tcp) : nullptr;
    if (session == nullptr) {  // not while the slot is held
        KApiRequestManager::release(info);
        return;
    }
    nq::trv_error_info_t error = session_error("session logged out", info.session_id);
    end_request(session, &info, &error);
    tcp->let_slot_go();
}

// The one place where an order or cancel without a report ends: each timer
// fires once, and the order is taken from open to timed out once, so each
// such order is reported once (a resend reopens it and arms a timer of its
// own). Its session need not be alive any more: the datagram went to the
// order node on its own and may be live at the exchange, so an order whose
// session was lost (or logged out) before its answer ends here too, at its
// order timeout, instead of never.
void KApi::on_order_timer(void* data) {
    KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire);
    if (data == nullptr || trade == nullptr) return;
    const auto* timer = static_cast<const order_timer_t*>(data);
    order_recheck_t recheck{timer->xid, timer->session_id, timer->resend,
                            TcpAnswerWait::due_at(timer->armed_live + trade->order_timeout_ms())};
    order_time_out(&recheck);
}

void KApi::on_order_recheck(void* data) {
    if (data == nullptr) return;
    order_recheck_t recheck = *static_cast<const order_recheck_t*>(data);
    order_time_out(&recheck);
}

void KApi::order_time_out(order_recheck_t* timer) {
    if (business_ == nullptr) return;
    KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire);
    if (trade == nullptr) return;
    if (trade->spi_.load(std::memory_order_acquire) == nullptr) return;  // the trading API was stopped
    KApiOrder* order = business_->get_api_order(timer->xid);
    if (order == nullptr || order->got_report.load(std::memory_order_acquire) != KApiOrder::kOpen) return;
    // A later resend armed a timer of its own: that one ends the order.
    if (order->timed_resend.load(std::memory_order_acquire) > timer->resend) return;
    // The answer may still wait: not yet read and handed on (the session's
    // live time short of the time-out included), or the report worker has
    // not handled it.
    if (answer_may_wait(framework_, timer->session_id, &timer->look, KApiFramework::kReportWorker, 0)) {
        if (trade->timers_ != nullptr &&
            trade->timers_->create_timer(KApiTradeContext::kOrderRecheckQueue, timer, sizeof *timer) != nullptr)
            return;
        // No timer to look again with: the time-out is given now.
    }
    // The answer's handler and this timer race for the order: the one that
    // ends it decides.
    uint8_t open = KApiOrder::kOpen;
    if (!order->got_report.compare_exchange_strong(open, KApiOrder::kTimedOut, std::memory_order_acq_rel)) return;
    CallbackGuard<nq::TRVTradeSpi> spi{trade->spi_};
    if (!spi) return;
    spi->on_order_timeout(timer->session_id, load_le<uint64_t>(order->message_.body_, KApiOrder::kXidOffset));
}

}}  // namespace nq::api
