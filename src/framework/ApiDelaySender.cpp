#include "framework/ApiDelaySender.h"

#include <errno.h>
#include <time.h>

#include "framework/ApiLocalTime.h"
#include "framework/Framework.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

constexpr long kStepNs = 10 * 1000000L;

}  // namespace

ApiDelaySender::ApiDelaySender(const char* name, Framework* framework, unsigned long delay_ms)
    : ApiServiceWorker(name), framework_(framework), delay_ms_(delay_ms) {}

void ApiDelaySender::delay(const Message* msg) {
    unsigned char* copy = dup_message(msg);
    if (copy == nullptr) return;
    set_header_word(copy, kWireStamp, frame_time_stamp(copy));
    set_header_word(copy, kQueuedAt, ApiLocalTime::mono_ms());
    add_copy(copy);
}

void ApiDelaySender::do_one_task(Message* msg) {
    const uint64_t due = header_word(msg->header_, kQueuedAt) + delay_ms_;
    const uint64_t now = ApiLocalTime::mono_ms();
    if (due >= now) {
        // Slept in short steps: a stamp far ahead must not park the worker
        // beyond a stop. A message cut short by the stop is not sent.
        using nq::log::MonoClock;
        const timespec end = MonoClock::after_ms(MonoClock::now(), due - now);
        for (;;) {
            if (is_alive() && !continue_work()) return;
            const timespec step_from = MonoClock::now();
            if (!MonoClock::earlier(step_from, end)) break;
            const timespec step = MonoClock::after_ns(step_from, kStepNs);
            MonoClock::sleep_until(MonoClock::earlier(end, step) ? end : step);
        }
    }
    // The frame as it was given: its own stamp back, the spare word zero.
    set_frame_time_stamp(msg->header_, header_word(msg->header_, kWireStamp));
    set_header_word(msg->header_, kWireStamp, 0);
    framework_->post_message(frame_session_id(msg->header_), msg);
}

}}  // namespace nq::api
