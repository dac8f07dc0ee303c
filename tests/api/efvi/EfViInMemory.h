// An in-memory stand-in of the kernel-bypass layer (api/efvi/EfVi.h) for the
// fuzz targets: an adapter that no frame leaves and that the harness feeds,
// on the calling thread, with no device, socket or thread of its own.
//
// Transmit: every fallback descriptor is accepted and completes at the next
// poll of its VI; its bytes must be those of the cut-through frame it backs
// (else abort). The harness reads the frames sent (sent_count, last_sent).
//
// Receive: the harness queues events (queue_rx); a poll of a receive VI
// turns them into events in order: a frame is written into the buffer the
// receiver posted first and completes it (a frame longer than a buffer, or
// than what is left of the buffer's page, consumes the buffer with a discard
// event, as the adapter does); the other kinds give an event that names no
// posted buffer. A poll that finds nothing queued calls the harness's
// on_idle hook first (where it ends the receive loop) and returns none.
//
// DMA addresses are never pointers: a registration's are (its index + 1) <<
// 40 plus the offset. An address that no live registration holds aborts.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace efmem {

enum class RxKind {
    kFrame,        // written into the buffer posted first
    kDiscard,      // that buffer consumed with EF_EVENT_TYPE_RX_DISCARD
    kForeignType,  // an event of another type (rq_id and len as given)
    kForeignId,    // a receive event for a buffer the adapter does not hold
};

void queue_rx(RxKind kind, const unsigned char* frame, size_t len, int32_t rq_id = 0, uint32_t type = 0);
// Events queued and not yet polled.
size_t rx_queued();
// Drops what is queued.
void clear_rx();
void set_on_idle(void (*hook)(void* context), void* context);
// The frame that the events of the last poll wrote and that holds
// [p, p + len), or null: a payload handed on must lie inside one.
const unsigned char* rx_frame_holding(const void* p, size_t len, size_t* frame_len);
// Buffers posted to receive VIs and not yet completed.
size_t rx_posted();

unsigned long sent_count();
const std::vector<unsigned char>& last_sent();

}  // namespace efmem
