// "mio_heartbeat": once a second, heartbeats and the dead-session sweep, on
// absolute monotonic deadlines (not a one-second sleep after each sweep), so
// that an early wake sends no extra heartbeat.
#pragma once
#include "framework/ApiServiceThread.h"

namespace nq { namespace api {

class TcpMessageIO;

class ApiHeartBeatThread : public ApiServiceThread {
public:
    explicit ApiHeartBeatThread(TcpMessageIO* io);
    void work_proc() override;

    TcpMessageIO* io_;
};

}}  // namespace nq::api
