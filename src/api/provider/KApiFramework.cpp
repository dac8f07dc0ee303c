#include "api/provider/KApiFramework.h"

#include "framework/CallbackGuard.h"

#include "api/messages/ServiceCode.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiMessageIO.h"
#include "api/provider/KApiPrivilegeContext.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/AllocMem.h"
#include "framework/ApiDelaySender.h"
#include "framework/ApiLocalTime.h"
#include "framework/ApiMessageReceiver.h"
#include "framework/ApiMessageSender.h"
#include "framework/MessageHandler.h"
#include "framework/ServiceFunc.h"
#include "framework/TcpMessageIO.h"
#include "log/Log.h"

namespace nq { namespace api {

namespace {

// The worker of every code that can have a handler, as the handler table
// (ServiceFunc::service_func_) has an entry for it; any other code, the one
// that means no code included, is dropped (route).
struct RouteTable {
    unsigned char worker[ServiceFunc::kTableSize];
};

// The worker of each role of the message table; every code without a row
// is dropped on the receiving thread (worker 0) too.
constexpr unsigned char worker_of(MessageWorker role) {
    switch (role) {
        case MessageWorker::PUSHED: return KApiFramework::kReportWorker;
        case MessageWorker::ANSWERS: return 2;
        case MessageWorker::QUOTE_ANSWERS: return 3;
        case MessageWorker::DROPPED: break;
    }
    return 0;
}
static_assert(worker_of(MessageWorker::PUSHED) <= KApiFramework::kHandlerCount &&
                  worker_of(MessageWorker::ANSWERS) <= KApiFramework::kHandlerCount &&
                  worker_of(MessageWorker::QUOTE_ANSWERS) <= KApiFramework::kHandlerCount,
              "every role goes to a worker the framework starts");

constexpr RouteTable make_route_table() {
    RouteTable t{};
    for (const MessageRow& row : message_table::kRows) t.worker[row.code] = worker_of(row.worker);
    return t;
}

constexpr RouteTable kRoutes = make_route_table();

void delay_post_trampoline(Framework* framework, unsigned long session_id, Message* message) {
    static_cast<const KApiFramework*>(framework)->delay_post_message(session_id, message);
}

}  // namespace

TcpMessageIO* TApiFramework<2ul>::create_message_io() {
    api_message_io_ = nullptr;
    auto* io = make_object<ApiMessageIO<2ul>>(static_cast<KApiFramework*>(this));
    if (io == nullptr) return nullptr;
    // A transport that failed half-way keeps its constructed threads out of
    // use; it is never freed, like every framework object.
    if (!io->initialize()) return nullptr;
    // A lost session ends behind its pushed reports (worker 1), so that its
    // on_disconnect follows every report of it that was received.
    io->end_worker_ = KApiFramework::kReportWorker;
    // Orders' TCP copies wake "mio_sender" through "timer" (the provider's
    // timer manager runs it), so that insert_order makes no system call.
    io->sender_->accept_deferred();
    api_message_io_ = io;
    return io;
}

KApiFramework::KApiFramework(ApiConfig<2ul>* config)
    : config_(config), delay_sender_(nullptr), request_manager_(nullptr) {
    handler_count_ = kHandlerCount;
}

bool KApiFramework::initialize() {
    if (!Framework::initialize()) return false;
    apply_receive_cores();
    delay_sender_ = nullptr;
    auto* delay = make_object<ApiDelaySender>("delay_sender", static_cast<Framework*>(this), kDelayMs);
    if (delay == nullptr || !delay->initialize()) return false;
    delay_sender_ = delay;
    KApi* api = KApi::instance_.load(std::memory_order_acquire);
    request_manager_ =
        KApiRequestManager::create(this, api != nullptr ? api->timer_manager_ : nullptr, &delay_post_trampoline);
    return request_manager_ != nullptr;
}

unsigned long KApiFramework::route(uint32_t service_code) {
    return service_code < sizeof kRoutes.worker ? kRoutes.worker[service_code] : 0;
}

unsigned long KApiFramework::get_message_handler(Message* message) {
    const uint32_t code = frame_service_code(message->header_);
    LOG_TRACE("on message: { service_code = %d, session_id = %lu }", (int)code, frame_session_id(message->header_));
    return route(code);
}

void KApiFramework::delay_post_message(unsigned long session_id, Message* message) const {
    if (message == nullptr || message->header_ == nullptr || delay_sender_ == nullptr) return;
    set_frame_session_id(message->header_, session_id);
    set_frame_time_stamp(message->header_, ApiLocalTime::epoch_ms());
    delay_sender_->delay(message);
}

void KApiFramework::on_disconnect(unsigned long session_id, unsigned char type) {
    KApi* api = KApi::instance_.load(std::memory_order_acquire);
    if (api == nullptr) return;
    switch (type) {
        case static_cast<unsigned char>(nq::ApiType::PRIVILEGE):
            if (KApiPrivilegeContext* c = api->privilege_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVPrivilegeSpi> spi{c->spi_}) spi->on_disconnect(session_id);
            break;
        case static_cast<unsigned char>(nq::ApiType::TRADE):
            if (KApiTradeContext* c = api->trade_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVTradeSpi> spi{c->spi_}) spi->on_disconnect(session_id);
            break;
        case static_cast<unsigned char>(nq::ApiType::QUOTE):
            if (KApiQuoteContext* c = api->quote_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVQuoteSpi> spi{c->spi_}) spi->on_disconnect(session_id);
            break;
        default: break;
    }
}

void KApiFramework::trade_report_handler_bind_cpu_core(int core) { message_handler_bind_cpu_core(1, core); }

void KApiFramework::apply_receive_cores() {
    if (config_ == nullptr) return;
    const int receiver = config_->receiver_core;
    const int report = config_->report_core;
    const bool spin = receiver != report;
    ApiMessageReceiver* r = message_io_ != nullptr ? message_io_->receiver_ : nullptr;
    if (r != nullptr && receiver >= 0) {
        r->set_spin(spin);
        r->rebind_cpu_core(receiver);
    }
    ApiServiceWorker* w = handlers_[kReportWorker];
    if (w != nullptr && report >= 0) {
        w->set_spin(spin);
        w->rebind_cpu_core(report);
    }
    // Without a core of its own the report worker sleeps when idle: it wakes
    // also on the receiver's readiness, so that the two wake-ups an answer
    // meets overlap.
    if (w != nullptr && !w->spins() && message_io_ != nullptr)
        w->watch_receiver(message_io_->epoll_fd_, &message_io_->rounds_);
    if (receiver >= 0 || report >= 0)
        LOG_INFO("receive path cores: { receiver = %d, report_worker = %d, spin = %d }", receiver, report, (int)spin);
}

}}  // namespace nq::api
