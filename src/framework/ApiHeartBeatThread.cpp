#include "framework/ApiHeartBeatThread.h"

#include <time.h>

#include "framework/TcpMessageIO.h"

namespace nq { namespace api {

ApiHeartBeatThread::ApiHeartBeatThread(TcpMessageIO* io) : ApiServiceThread("mio_heartbeat"), io_(io) {}

void ApiHeartBeatThread::work_proc() {
    // Rounds on absolute deadlines: a sweep posts a heartbeat on every live
    // session, so a sleep cut short must not start an extra one.
    timespec due{0, 0};
    while (continue_work()) {
        io_->heartbeat_check_proc();
        wait_next_round(&due, 1000);
    }
}

}}  // namespace nq::api
