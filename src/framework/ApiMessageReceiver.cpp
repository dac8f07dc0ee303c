/*
 * Polls the sessions until stopped, with a zero epoll timeout when spinning, then has the I/O
 * object release what it still holds.
 */
#include "framework/ApiMessageReceiver.h"

#include "framework/TcpMessageIO.h"

namespace nq { namespace api {

ApiMessageReceiver::ApiMessageReceiver(TcpMessageIO* io) : ApiServiceThread("msg_receiver"), io_(io) {}

void ApiMessageReceiver::work_proc() {
    while (continue_work()) io_->epoll_receive_proc(spins() ? 0 : TcpMessageIO::kEpollWaitMs);
    io_->release_held();
}

}}  // namespace nq::api
