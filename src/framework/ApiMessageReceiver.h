// "msg_receiver": reads every session and hands complete frames on.
#pragma once
#include "framework/ApiServiceThread.h"

namespace nq { namespace api {

class TcpMessageIO;

class ApiMessageReceiver : public ApiServiceThread {
public:
    explicit ApiMessageReceiver(TcpMessageIO* io);
    void work_proc() override;
    // A receiver given a core of its own (set_spin) polls its sessions
    // without a pause and never sleeps.

    TcpMessageIO* io_;
};

}}  // namespace nq::api
