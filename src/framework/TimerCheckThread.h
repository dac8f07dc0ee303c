// Thread "timer": fires the due timers every 100 us.
// Departure: each round also wakes the workers whose producers must not make
// a system call (ApiServiceWorker::wake_deferred: an order's TCP copy for
// "mio_sender"), so that such a copy leaves within about a round, as it did
// when the sender polled every 100 us.
#pragma once
#include "framework/ApiServiceThread.h"

namespace nq { namespace api {

class ApiTimerManager;

class TimerCheckThread : public ApiServiceThread {
public:
    explicit TimerCheckThread(ApiTimerManager* manager);
    void work_proc() override;

    ApiTimerManager* manager_;
};

}}  // namespace nq::api
