#include "framework/ApiHeartBeatThread.h"

#include <time.h>

#include "framework/TcpMessageIO.h"

namespace nq { namespace api {

ApiHeartBeatThread::ApiHeartBeatThread(TcpMessageIO* io) : ApiServiceThread("mio_heartbeat"), io_(io) {}

void ApiHeartBeatThread::work_proc() {
    // Rounds on absolute deadlines: a sweep posts a heartbeat on every live
    // session, so a sleep cut short must not start an extra one.
    run_rounds(1000, [this] { io_->heartbeat_check_proc(); });
}

}}  // namespace nq::api
