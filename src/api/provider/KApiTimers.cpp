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
}

void KApi::on_timer_recycle() {
    if (KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire)) trade->refill_reserves();
}

namespace {

// How far the look at a request's possible answer has come: when it began
// (TcpMessageIO::answer_backlog; 0: not yet), then the tickets of the
// worker of its answer and of the error replies' worker (0: not yet).
struct RequestWait {
    uint64_t mark;
    uint64_t tickets[2];
};

// The timer data of a request whose time-out was put off.
struct RequestRecheck {
    request_info_t info;
    RequestWait wait;
};
static_assert(sizeof(RequestRecheck) <= 64, "fits a timer's data");

// True while worker `index` has not handled every task queued before
// *ticket (taken now when 0).
bool worker_behind(KApiFramework* framework, unsigned long index, uint64_t* ticket) {
    if (index == 0 || index > KApiFramework::kHandlerCount) return false;
    MessageHandler* worker = framework->handlers_[index];
    if (worker == nullptr) return false;
    if (*ticket == 0) *ticket = worker->tickets();
    return worker->handled() < *ticket;
}

// True while the answer to `info` may still wait inside the library (see
// KApi::on_request_timer).
bool request_answer_may_wait(KApiFramework* framework, const request_info_t& info, RequestWait* wait) {
    if (framework == nullptr || framework->message_io_ == nullptr) return false;
    if (framework->message_io_->answer_backlog(info.session_id, &wait->mark) != 0) {
        wait->tickets[0] = wait->tickets[1] = 0;
        return true;
    }
    return worker_behind(framework, KApiFramework::route(info.desire_response), &wait->tickets[0]) ||
           worker_behind(framework, KApiFramework::route(API_ERR_RSP), &wait->tickets[1]);
}

}  // namespace

void KApi::on_request_timer(void* data) {
    if (data == nullptr) return;
    RequestWait wait{};
    request_time_out(static_cast<request_info_t*>(data), &wait);
}

void KApi::on_request_recheck(void* data) {
    if (data == nullptr) return;
    auto* recheck = static_cast<RequestRecheck*>(data);
    RequestWait wait = recheck->wait;
    request_time_out(&recheck->info, &wait);
}

void KApi::request_time_out(request_info_t* entry, void* wait_state) {
    if (framework_ == nullptr || framework_->request_manager_ == nullptr) return;
    KApiRequestManager* ring = framework_->request_manager_;
    auto* wait = static_cast<RequestWait*>(wait_state);
    if (ring->still_open(entry) && request_answer_may_wait(framework_, *entry, wait) &&
        ring->put_off(entry, kRequestRecheckQueue, wait, sizeof *wait))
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

void KApi::end_lost_requests(uint64_t session_id) {
    if (framework_ == nullptr || framework_->request_manager_ == nullptr || framework_->api_message_io_ == nullptr)
        return;
    KApiSession* session = framework_->api_message_io_->lost_api_session(session_id);
    if (session == nullptr) return;
    nq::trv_error_info_t error;
    std::memset(&error, 0, sizeof error);
    error.error_code_type = kErrorNoSession;
    std::snprintf(error.error_msg, sizeof error.error_msg, "session lost: { session_id = %lu }",
                  (unsigned long)session_id);
    uint64_t cursor = 0;
    request_info_t info;
    while (framework_->request_manager_->take_open(session_id, &cursor, &info)) {
        LOG_DEBUG("request ended with its lost session: { session_id = %lu, request_id = %lu, request_seq = %lu }",
                  info.session_id, info.request_id, info.request_seq);
        if (info.desire_response <= kMaxServiceCode && request_timeout_func_ != nullptr)
            request_timeout_func_(session, &info, &error);
        KApiRequestManager::release(info);
    }
}

// The one place where an order or cancel without a report ends: each timer
// fires once, so each such order is reported once. Its session need not be
// alive any more: the datagram went to the order node on its own and may be
// live at the exchange, so an order whose session was lost (or logged out)
// before its answer ends here too, at its order timeout, instead of never.
void KApi::on_order_timer(void* data) {
    if (data == nullptr) return;
    order_time_out(load_le<uint64_t>(data, 0), load_le<uint64_t>(data, 8), 0, 0);
}

void KApi::on_order_recheck(void* data) {
    if (data == nullptr) return;
    order_time_out(load_le<uint64_t>(data, 0), load_le<uint64_t>(data, 8), load_le<uint64_t>(data, 16),
                   load_le<uint64_t>(data, 24));
}

void KApi::order_time_out(uint64_t xid, uint64_t session_id, uint64_t mark, uint64_t ticket) {
    if (business_ == nullptr) return;
    KApiTradeContext* trade = trade_context_.load(std::memory_order_acquire);
    if (trade == nullptr) return;
    if (trade->spi_.load(std::memory_order_acquire) == nullptr) return;  // the trading API was stopped
    KApiOrder* order = business_->get_api_order(xid);
    if (order == nullptr || order->got_report.load(std::memory_order_acquire) != KApiOrder::kOpen) return;
    // The answer may still wait: what reached the host before now is not all
    // read and handed on, or the report worker has not handled it.
    bool may_wait = false;
    if (framework_ != nullptr && framework_->message_io_ != nullptr) {
        if (framework_->message_io_->answer_backlog(session_id, &mark) != 0) {
            ticket = 0;
            may_wait = true;
        } else {
            may_wait = worker_behind(framework_, KApiFramework::kReportWorker, &ticket);
        }
    }
    if (may_wait) {
        const uint64_t again[4] = {xid, session_id, mark, ticket};
        if (trade->timers_ != nullptr &&
            trade->timers_->create_timer(KApiTradeContext::kOrderRecheckQueue, const_cast<uint64_t*>(again),
                                         sizeof again) != nullptr)
            return;
        // No timer to look again with: the time-out is given now.
    }
    // The answer's handler and this timer race for the order: the one that
    // ends it decides.
    uint8_t open = KApiOrder::kOpen;
    if (!order->got_report.compare_exchange_strong(open, KApiOrder::kTimedOut, std::memory_order_acq_rel)) return;
    CallbackGuard<nq::TRVTradeSpi> spi{trade->spi_};
    if (!spi) return;
    spi->on_order_timeout(session_id, load_le<uint64_t>(order->message_.body_, KApiOrder::kXidOffset));
}

}}  // namespace nq::api
