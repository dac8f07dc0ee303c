// "msg_receiver": reads every session and hands complete frames on.
#pragma once
#include <atomic>

#include "framework/ApiServiceThread.h"

namespace nq { namespace api {

class TcpMessageIO;

class ApiMessageReceiver : public ApiServiceThread {
public:
    explicit ApiMessageReceiver(TcpMessageIO* io);
    void work_proc() override;
    // A receiver given a core of its own polls its sessions without a pause
    // and never sleeps, while it runs; set before or while it runs.
    void set_spin(bool spin) { spin_.store(spin, std::memory_order_relaxed); }
    bool spins() const { return spin_.load(std::memory_order_relaxed); }

    TcpMessageIO* io_;
    std::atomic<bool> spin_;
};

}}  // namespace nq::api
