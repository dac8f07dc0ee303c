#include "framework/TcpAnswerWait.h"

namespace nq { namespace api {

void TcpAnswerWait::ReadLog::start(uint64_t now) {
    live_.store(0, std::memory_order_relaxed);
    resumed_.store(now, std::memory_order_relaxed);
    drained_.store(0, std::memory_order_relaxed);
}

void TcpAnswerWait::ReadLog::hold(uint64_t now) {
    const uint64_t held_so_far = live_.load(std::memory_order_relaxed);
    if ((held_so_far & kHeld) != 0) return;
    live_.store((now - held_so_far) | kHeld, std::memory_order_release);
}

void TcpAnswerWait::ReadLog::resume(uint64_t now) {
    const uint64_t word = live_.load(std::memory_order_relaxed);
    if ((word & kHeld) == 0) return;
    // Before the word: a reader that sees the session live sees when.
    resumed_.store(now, std::memory_order_relaxed);
    live_.store(now - (word & ~kHeld), std::memory_order_release);
}

uint64_t TcpAnswerWait::ReadLog::live_ms(uint64_t now) const {
    const uint64_t word = live_.load(std::memory_order_acquire);
    if ((word & kHeld) != 0) return word & ~kHeld;
    // A reader whose clock lags the receiver's last resume sees less live
    // time, never more: its time-out comes later, never early.
    return now > word ? now - word : 0;
}

void TcpAnswerWait::begin(Look* look, uint64_t now) {
    if (look->began != 0) return;
    // Strictly after now: a read that began in the same millisecond may
    // have begun before the look.
    look->began = now + 1;
    look->word[0] = look->word[1] = 0;
}

bool TcpAnswerWait::may_wait(const ReadLog& log, Look* look, uint64_t now, bool (*nothing_unread)(void*),
                             void* context) {
    if (look->began == 0) {
        // Hold time does not count: not due while the live clock is short.
        if (log.live_ms(now) < look->word[0]) return true;
        begin(look, now);
    }
    if (log.held()) return true;
    // Acquire (held()) before this load: the resume time of the hold that
    // ended last, or a later one.
    const uint64_t settled = log.resumed_.load(std::memory_order_relaxed) + kSettleMs;
    if (now < settled) return true;
    const uint64_t since = look->began > settled ? look->began : settled;
    if (log.drained_.load(std::memory_order_acquire) >= since) return false;
    return !(nothing_unread != nullptr && nothing_unread(context));
}

}}  // namespace nq::api
