/*
 * Allocates, frames and frees stored order records. make lays out one block that holds the record
 * and its storage, and points the message's header, body and frame into it. create sizes and fills
 * a record for one payload, while create_blank makes a record of the standard size for fill to use
 * later. destroy runs the destructor and frees the block.
 */
#include "api/business/KApiOrder.h"

#include <cstdlib>
#include <new>

#include "framework/AllocMem.h"

namespace nq { namespace api {

KApiOrder* KApiOrder::make(uint32_t body_capacity) {
    // One block holds the fields, the 64-byte frame header and body_capacity body bytes, as
    // size_for counts them.
    void* mem = alloc_mem(size_for(body_capacity), alignof(KApiOrder));
    if (!mem) return nullptr;
    KApiOrder* o = new (mem) KApiOrder();
    o->got_report.store(0, std::memory_order_relaxed);
    o->timed_resend.store(0, std::memory_order_relaxed);
    o->body_capacity_ = body_capacity;
    o->resend_count = 1;
    o->next = nullptr;
    o->message_.header_ = reinterpret_cast<MessageHeader*>(o->storage_);
    o->message_.body_ = o->storage_ + kFrameHeaderSize;
    o->message_.frame_ = o->storage_;
    return o;
}

KApiOrder* KApiOrder::create(uint32_t service_code, uint64_t send_time, uint32_t length, const void* payload) {
    // A shorter body has no xid to be found by, a longer one would be stored
    // cut and resent corrupted.
    if (!payload || length < kMinBodySize || length > kMaxBodySize) return nullptr;
    // Capacity is never less than kBlankBodySize, so a short cancel body still gets the standard
    // room, while a 100-byte payload gets exactly 100.
    KApiOrder* o = make(length > kBlankBodySize ? length : kBlankBodySize);
    if (!o) return nullptr;
    o->fill(service_code, send_time, length, payload);
    return o;
}

KApiOrder* KApiOrder::create_blank() { return make(kBlankBodySize); }

bool KApiOrder::fill(uint32_t service_code, uint64_t send_time, uint32_t length, const void* payload) {
    if (!payload || length < kMinBodySize || length > body_capacity_) return false;
    // Zeroes the whole frame, so bytes past length and a skipped code word read as zero. It also
    // resets the state, so a reused record starts open.
    std::memset(message_.frame_, 0, kFrameHeaderSize + body_capacity_);
    got_report.store(0, std::memory_order_relaxed);
    timed_resend.store(0, std::memory_order_relaxed);
    resend_count = 1;
    next = nullptr;
    const uint32_t total = length + kFrameHeaderSize;
    // A code or length that does not fit its bits leaves the whole word zero.
    if (service_code <= 16382 && total <= 0xfffe) set_frame_code_length(storage_, service_code, total);
    set_frame_time_stamp(storage_, send_time);
    std::memcpy(message_.body_, payload, length);
    return true;
}

void KApiOrder::destroy(KApiOrder* order) {
    if (!order) return;
    order->~KApiOrder();
    std::free(order);
}

}}  // namespace nq::api
