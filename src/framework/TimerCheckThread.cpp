#include "framework/TimerCheckThread.h"

#include <time.h>

#include "framework/ApiServiceWorker.h"
#include "framework/ApiTimerManager.h"

namespace nq { namespace api {

TimerCheckThread::TimerCheckThread(ApiTimerManager* manager) : ApiServiceThread("timer"), manager_(manager) {}

void TimerCheckThread::work_proc() {
    // Each round also wakes the workers whose producers do not (an order's
    // TCP copy for "mio_sender").
    run_paused(100 * 1000, [this] {
        manager_->check_timer_proc();
        ApiServiceWorker::wake_deferred();
    });
}

}}  // namespace nq::api
