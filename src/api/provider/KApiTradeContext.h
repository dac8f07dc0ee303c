// What an initialised trading API brings: its configuration copy, its
// callback object, the UDP order sender, the order-timeout timer queue and
// the stocks of the sending threads.
#pragma once
#include <atomic>

#include "api/order/KApiUdpSender.h"
#include "framework/TcpAnswerWait.h"
#include "trv_api.h"

namespace nq { namespace api {

class ApiTimerManager;
class KApiOrderReserve;

// Data of an order's timer (queue 2): the order or cancel, its session, the
// resend it times (0: the order as first sent; a resend arms its own) and the
// live clock of its session when armed (TcpMessageIO::live_clock), against
// which its time-out is due.
struct order_timer_t {
    uint64_t xid;
    uint64_t session_id;
    uint64_t resend;
    uint64_t armed_live;
};

// Data of an order time-out put off (queue 3): the same, with the order's
// look at its session (TcpAnswerWait) in place of the live clock; once the
// look has begun, word[0] is the report worker's ticket (0: not yet taken).
struct order_recheck_t {
    uint64_t xid;
    uint64_t session_id;
    uint64_t resend;
    TcpAnswerWait::Look look;
};

class KApiTradeContext {
public:
    static constexpr unsigned long kOrderTimerQueue = 2;
    // An order whose answer may still wait in the library when its time-out
    // comes is looked at again after this queue's interval.
    static constexpr unsigned long kOrderRecheckQueue = 3;
    static constexpr unsigned long kOrderRecheckMs = 100;

    // config: the provider's copy, kept; timers: where the order-timeout
    // queue is made.
    KApiTradeContext(nq::TRVTradeConfig* config, nq::TRVTradeSpi* spi, ApiTimerManager* timers);
    virtual ~KApiTradeContext();
    // The UDP sender on local address 1, then timer queue 2 of the order
    // timeout; false when either cannot be made.
    virtual bool initialize();

    // The calling thread's stock for its orders (KApiOrderReserve), found
    // through its packet buffer: made and filled at the thread's first use;
    // null when the thread has no packet buffer or memory runs out.
    KApiOrderReserve* local_reserve();
    // Tops up the stock of every thread that sends (on "timer_recycle").
    void refill_reserves();
    // The interval of the order-timeout queue.
    uint64_t order_timeout_ms() const { return static_cast<uint64_t>(config_->order_timeout()) * 1000; }

    nq::TRVTradeConfig* config_;
    std::atomic<nq::TRVTradeSpi*> spi_;  // cleared when the API stops
    KApiUdpSender* udp_sender_;
    ApiTimerManager* timers_;
    // By packet buffer index; never freed, like the buffers.
    std::atomic<KApiOrderReserve*> reserves_[KApiUdpSender::kBufferCount];
};

}}  // namespace nq::api
