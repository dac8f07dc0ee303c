// Fuzzes the step between framing and the handlers, as the receiver takes
// it for each frame a peer sends: the frame gets the id of the session it
// arrived on, the route table picks its handler worker (or drops it), the
// worker's queue takes a copy, and the worker hands the copy to
// Framework::process_message, which ends a session on the library's own
// session-end frame and otherwise calls the code's handler. The world is
// handler_fuzz's: one provider whose service threads are stopped, its work
// done here after each input.
//
// Input: byte 0 picks the session it arrives on (bits 0-1); when its other
// bits are 000001 (one input in 64), that session is lost after the frame:
// the sweeps that follow queue the library's own session-end frame behind
// it, which frees the session, and a new one takes its slot. The next
// 64 bytes are the frame header as sent (its length field is set to the
// frame's length, which framing guarantees); the rest is the body. An order
// report keeps one byte of its id, as in handler_fuzz.
#define LLVMFuzzerTestOneInput handler_fuzz_one_input  // its world, not its entry
#include "api/handlers/fuzz/handler_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

namespace {

// 1: alive, 0: closed but held, -1: freed.
int session_state(World* w, uint64_t id) {
    nq::api::TcpSession* tcp = w->api->framework_->message_io_->acquire_session(id);
    if (tcp == nullptr) return -1;
    const bool alive = tcp->is_alive();
    tcp->release();
    return alive ? 1 : 0;
}

// What the receiver does when the peer goes away: the session is dead, and
// the next sweep queues its end.
void lose_session(World* w, uint64_t id) {
    nq::api::TcpSession* tcp = w->api->framework_->message_io_->acquire_session(id);
    if (tcp == nullptr) return;
    tcp->mark_dead();
    tcp->disconnect();
    tcp->release();
    w->api->framework_->message_io_->heartbeat_check_proc();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World* w = make_world();
    if (size < 1 + nq::kFrameHeaderSize) return 0;
    nq::api::ApiLocalTime::set_mono_ms(w->clock_ms);
    next_log_second(w);
    const int which = (data[0] & 3) % 3;
    const bool lose = (data[0] & 0xfc) == 0x04;
    const uint64_t session = w->sessions[which];
    const size_t length = std::min<size_t>(size - 1, 65536);
    std::vector<unsigned char> frame(data + 1, data + 1 + length);
    const uint32_t code = nq::frame_service_code(frame.data());
    nq::set_frame_code_length(frame.data(), code, static_cast<uint32_t>(length));
    nq::set_header_word(frame.data(), nq::kHeaderSessionIdAt, session);
    bound_report_id(code, frame.data() + nq::kFrameHeaderSize, length - nq::kFrameHeaderSize);
    nq::Message m{reinterpret_cast<nq::MessageHeader*>(frame.data()), frame.data() + nq::kFrameHeaderSize,
                  frame.data()};

    nq::api::KApiFramework* f = w->api->framework_;
    const unsigned long route = f->get_message_handler(&m);
    check(route <= f->handler_count_);
    check(f->dispatch_message(&m));  // the queues are empty between inputs
    if (lose) lose_session(w, session);
    run_queued_work(w);
    // A peer's frame never ends a session by carrying the session-end mark:
    // only the library's own end does.
    if (code == nq::kNoServiceCode && !lose) check(session_state(w, session) == 1);
    if (lose) check(session_state(w, session) == -1);
    settle(w);
    return 0;
}
