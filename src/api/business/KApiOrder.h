// Stored copy of one sent order or cancel: kept for the order timeout, report
// matching and resend.
//
// Kept for the whole trading day, so it holds what it needs and no more: the
// frame header and the body as sent, sized to the body. A record made ahead
// of its order (create_blank) has room for the longest body the library
// sends (an order, 56 bytes; a cancel has 32); add_order makes each record
// for its own payload, up to 192 bytes.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "api/messages/OrderBody.h"
#include "framework/Message.h"

namespace nq { namespace api {

struct KApiOrder {
    static constexpr uint32_t kMaxBodySize = 192;
    static constexpr uint32_t kBlankBodySize = sizeof(api_order_body_t);
    static constexpr uint32_t kMinBodySize = kOrderXidAt + sizeof(uint64_t);  // up to the xid
    static constexpr uint32_t kXidOffset = kOrderXidAt;
    // An order or cancel is sent again at most this many times.
    static constexpr uint64_t kMaxResends = 1023;

    Message message_;                 // header, body and frame point into storage_
    std::atomic<uint8_t> got_report;  // kOpen, kReported or kTimedOut; set once, by the first that ends it
    static constexpr uint8_t kOpen = 0;
    static constexpr uint8_t kReported = 1;  // by the report handler
    static constexpr uint8_t kTimedOut = 2;  // by the timer thread, on_order_timeout given
    // The resend whose order timer was armed last (0: the order as first
    // sent): the timers of earlier sends no longer end the order.
    std::atomic<uint16_t> timed_resend;
    uint32_t body_capacity_;              // body bytes the storage holds
    uint64_t resend_count;                // starts at 1
    KApiOrder* next;                      // chain link; written before the record is published
    alignas(8) unsigned char storage_[];  // 64-byte header, then body_capacity_ bytes of body

    // A zero-filled record framing `payload`, sized for it; null when the
    // allocation fails or the payload cannot hold an xid or is longer than
    // kMaxBodySize.
    static KApiOrder* create(uint32_t service_code, uint64_t send_time, uint32_t length, const void* payload);
    // An empty record with room for kBlankBodySize body bytes, filled later by
    // fill(); a sending thread keeps one in hand so that storing its next
    // order allocates nothing.
    static KApiOrder* create_blank();
    static void destroy(KApiOrder* order);
    // Bytes a record with room for `body_capacity` body bytes takes.
    static constexpr size_t size_for(uint32_t body_capacity) {
        return offsetof(KApiOrder, storage_) + kFrameHeaderSize + body_capacity;
    }

    // Frames `payload` into this unpublished record, as create() does; false
    // (record unchanged) when the payload cannot hold an xid or does not fit.
    bool fill(uint32_t service_code, uint64_t send_time, uint32_t length, const void* payload);

    // The flags word (body bytes 0-7) as resends write it: once, whole.
    void store_flags(uint64_t flags) {
        __atomic_store_n(reinterpret_cast<uint64_t*>(storage_ + kFrameHeaderSize + kOrderFlagsAt), flags,
                         __ATOMIC_RELAXED);
    }
    uint64_t flags() const {
        return __atomic_load_n(reinterpret_cast<const uint64_t*>(storage_ + kFrameHeaderSize + kOrderFlagsAt),
                               __ATOMIC_RELAXED);
    }
    // Next resend number: 1 for the first resend.
    uint64_t take_resend_number() { return __atomic_fetch_add(&resend_count, 1, __ATOMIC_RELAXED); }
    // Resend `n` armed its order timer: the timers armed before it stand
    // down (concurrent resends: the highest number stays).
    void timed_again(uint64_t n) {
        uint16_t seen = timed_resend.load(std::memory_order_relaxed);
        while (seen < n &&
               !timed_resend.compare_exchange_weak(seen, static_cast<uint16_t>(n), std::memory_order_acq_rel))
            ;
    }

    uint64_t xid() const {
        uint64_t x;
        std::memcpy(&x, storage_ + kFrameHeaderSize + kXidOffset, 8);
        return x;
    }
    bool reported() const { return got_report.load(std::memory_order_acquire) == kReported; }
    bool timed_out() const { return got_report.load(std::memory_order_acquire) == kTimedOut; }

private:
    static KApiOrder* make(uint32_t body_capacity);
};

}}  // namespace nq::api
