/*
 * Framework owns the transport and up to kMaxHandlers handler workers, and moves frames between
 * them. dispatch_message asks the subclass for a worker index and queues the frame there. That
 * worker later calls process_message, which looks the service code up in ServiceFunc's table.
 * Session ends travel the same queues as header-only frames, so a worker ends a session only after
 * the frames queued ahead of it. open_session spreads connection attempts over a list of gateways
 * within a time budget.
 */
#include "framework/Framework.h"

#include <sys/random.h>
#include <time.h>
#include <x86intrin.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "framework/AllocMem.h"
#include "framework/ApiServiceWorker.h"
#include "framework/MessageHandler.h"
#include "framework/ServiceFunc.h"
#include "framework/TcpMessageIO.h"
#include "framework/TcpSession.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

// Slot 0 of handlers_ is never used: valid indexes are 1..handler_count_, and 0 from
// get_message_handler means drop.
Framework::Framework() : message_io_(nullptr), handler_count_(0) {
    for (auto& h : handlers_) h = nullptr;
}

Framework::~Framework() {}

void Framework::post_message(unsigned long session_id, Message* message) {
    if (message_io_ != nullptr) message_io_->post_message(session_id, message);
}

// Without a transport the block is freed here, because the caller has already given it away.
void Framework::post_copy(unsigned long session_id, unsigned char* copy) {
    if (message_io_ != nullptr)
        message_io_->post_copy(session_id, copy);
    else
        ApiServiceWorker::free_message(copy);
}

bool Framework::initialize() {
    message_io_ = create_message_io();
    if (message_io_ == nullptr) return false;
    // handler_count_ must be set by the subclass before initialize. Filled slots are skipped, so a
    // repeat call only builds the handlers still missing.
    if (handler_count_ > kMaxHandlers) return false;
    for (unsigned long i = 1; i <= handler_count_; ++i) {
        if (handlers_[i] != nullptr) continue;
        void* mem = alloc_mem(sizeof(MessageHandler), 8);
        if (mem == nullptr) return false;
        auto* h = new (mem) MessageHandler(this);
        if (!h->initialize()) return false;
        handlers_[i] = h;
    }
    return true;
}

namespace {

// A 64-bit random number: the kernel's random source, or, should it be
// unavailable, the time-stamp counter and a per-process count mixed so
// that every bit depends on all of theirs (splitmix64).
uint64_t random_word() {
    uint64_t word = 0;
    if (getrandom(&word, sizeof word, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof word)) return word;
    static std::atomic<uint64_t> count{0};
    unsigned int aux;
    // The count makes two calls within the same counter tick differ before mixing.
    uint64_t z = __rdtscp(&aux) + count.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

unsigned long Framework::gateway_start(unsigned long count) {
    if (count <= 1) return 0;
    // Draws beyond the largest multiple of count are drawn again, so that no
    // index is favoured by the remainder.
    const uint64_t limit = UINT64_MAX - UINT64_MAX % count;
    uint64_t word;
    do {
        word = random_word();
    } while (word >= limit);
    return static_cast<unsigned long>(word % count);
}

unsigned long Framework::open_session(unsigned long count, const sockaddr* addresses, const sockaddr* local,
                                      unsigned char type, unsigned long budget_ms) {
    if (message_io_ == nullptr || count == 0 || addresses == nullptr) return 0;
    return open_session_from(count, addresses, local, type, budget_ms, gateway_start(count), count, nullptr);
}

unsigned long Framework::open_session_from(unsigned long count, const sockaddr* addresses, const sockaddr* local,
                                           unsigned char type, unsigned long budget_ms, unsigned long first,
                                           unsigned long tries, unsigned long* connected, bool hold_end) {
    if (message_io_ == nullptr || count == 0 || addresses == nullptr) return 0;
    // Clamping keeps one call from trying any address twice.
    if (tries > count) tries = count;
    const auto* base = reinterpret_cast<const unsigned char*>(addresses);
    const uint64_t begin = nq::log::MonoClock::ms();
    for (unsigned long i = first; i < first + tries; ++i) {
        // The index wraps modulo count: first 2, count 3 and tries 3 give addresses 2, 0, 1.
        const auto* remote = reinterpret_cast<const sockaddr*>(base + 16 * (i % count));
        const uint64_t spent = nq::log::MonoClock::ms() - begin;
        if (spent >= budget_ms) {
            LOG_ERROR("connect attempts end, time spent: { tried = %lu, count = %lu, budget_ms = %lu }", i - first,
                      count, budget_ms);
            break;
        }
        // An equal share of what is left for each address still to try, at
        // most the longest attempt but for the last address, which may take
        // all that is left.
        const uint64_t left = first + tries - i;
        // With a budget of 10000 ms, 4000 spent and 3 addresses left, the attempt gets 2000 ms
        // unless the cap is lower. The last address gets all 6000 ms.
        uint64_t attempt = (budget_ms - spent) / left;
        if (left > 1 && attempt > static_cast<uint64_t>(TcpSession::kConnectTimeoutMs))
            attempt = TcpSession::kConnectTimeoutMs;
        // A share below 1 ms, once the budget is nearly spent, still gives tcp_connect a positive
        // time.
        if (attempt == 0) attempt = 1;
        const int socket = TcpSession::tcp_connect(remote, local, static_cast<long>(attempt));
        if (socket < 0) continue;
        if (connected != nullptr) *connected = i % count;
        return message_io_->open_session(socket, type, hold_end);
    }
    // 0 means no session: the budget ran out or every address failed.
    return 0;
}

void Framework::close_session(unsigned long session_id, bool wait) {
    if (message_io_ != nullptr) message_io_->close_session(session_id, wait);
}

bool Framework::dispatch_message(Message* message) {
    if (message == nullptr) return true;
    const unsigned long index = get_message_handler(message);
    // An unknown or empty index counts as handled, so the receiver drops the frame rather than
    // holding it.
    if (index == 0 || index > handler_count_ || handlers_[index] == nullptr) return true;
    // Ignored by every worker; only the library's own session ends carry it.
    if (message->header_ != nullptr && frame_service_code(message->header_) == kNoServiceCode) return true;
    // The handler worker may be in its idle sleep: the frame is handled now,
    // not at the end of the sleep. It is woken also when it has no room.
    const bool taken = handlers_[index]->try_add_task(message);
    // The wake also happens when the queue was full, so the worker drains it and the receiver's
    // retry can succeed.
    handlers_[index]->wake();
    return taken;
}

bool Framework::post_session_end(unsigned long index, unsigned long id, unsigned char type) {
    if (index == 0 || index > handler_count_ || handlers_[index] == nullptr) return false;
    // The frame is a bare header: code, session id, mark and type are all it carries.
    unsigned char* copy = ApiServiceWorker::alloc_copy(kFrameHeaderSize);
    if (copy == nullptr) return false;
    set_frame_code_length(copy, kNoServiceCode, kFrameHeaderSize);
    set_frame_session_id(copy, id);
    set_header_word(copy, kSessionEndMarkAt, kSessionEndMark);
    set_header_word(copy, kSessionEndTypeAt, type);
    // Nobody else owns the copy yet, so a refused one is freed here.
    if (!handlers_[index]->try_add_copy(copy)) {
        ApiServiceWorker::free_message(copy);
        return false;
    }
    handlers_[index]->wake();
    return true;
}

void Framework::take_tickets(uint64_t* t) const {
    // Entry 0 of t is left untouched; a missing handler records 0.
    for (unsigned long i = 1; i <= handler_count_ && i <= kMaxHandlers; ++i)
        t[i] = handlers_[i] != nullptr ? handlers_[i]->tickets() : 0;
}

bool Framework::handled_since(const uint64_t* t, unsigned long except) const {
    for (unsigned long i = 1; i <= handler_count_ && i <= kMaxHandlers; ++i)
        if (i != except && handlers_[i] != nullptr && handlers_[i]->handled() < t[i]) return false;
    return true;
}

void Framework::process_message(Message* message) {
    if (message == nullptr || message->header_ == nullptr) return;
    const uint32_t code = frame_service_code(message->header_);
    // Both the reserved code and the mark are required. The transport's end_session therefore runs
    // on the worker, after every frame queued ahead of it.
    if (code == kNoServiceCode && header_word(message->header_, kSessionEndMarkAt) == kSessionEndMark) {
        if (message_io_ != nullptr)
            message_io_->end_session(frame_session_id(message->header_),
                                     static_cast<unsigned char>(header_word(message->header_, kSessionEndTypeAt)));
        return;
    }
    if (code >= ServiceFunc::kTableSize) return;  // 0x3fff: no code
    ServiceFunc* handler = ServiceFunc::service_func_[code];
    if (handler != nullptr) handler->service_func(message);
}

void Framework::message_handler_bind_cpu_core(int index, int core) {
    // Out-of-range or empty indexes are ignored without error.
    if (index < 1 || static_cast<unsigned long>(index) > handler_count_ || handlers_[index] == nullptr) return;
    handlers_[index]->rebind_cpu_core(core);
}

}}  // namespace nq::api
