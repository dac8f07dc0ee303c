#include "framework/ApiMessageSender.h"

#include <string.h>

#include "framework/TcpMessageIO.h"

namespace nq { namespace api {

ApiMessageSender::ApiMessageSender(TcpMessageIO* io) : ApiServiceWorker("mio_sender"), io_(io) {}

// A frame may carry secrets (a login's password field): the sender's own
// copy is wiped once it has been written, or dropped, before it is freed.
void ApiMessageSender::do_one_task(Message* msg) {
    io_->send_message(msg);
    if (msg->frame_ == nullptr || copy_owner(msg->frame_) != this) return;
    const uint32_t length = frame_length(msg->frame_);
    if (length > kFrameHeaderSize) explicit_bzero(msg->frame_ + kFrameHeaderSize, length - kFrameHeaderSize);
}

}}  // namespace nq::api
