/*
 * Thread "timer_recycle": each round refreshes the cached local time, recycles the manager's
 * timers and then calls the manager's provider hook when a provider is set, with the same pause
 * between rounds as the timer thread.
 */
#include "framework/TimerRecycleThread.h"

#include <time.h>

#include "framework/ApiLocalTime.h"
#include "framework/ApiTimerManager.h"
#include "framework/ServiceProvider.h"

namespace nq { namespace api {

TimerRecycleThread::TimerRecycleThread(ApiTimerManager* manager)
    : ApiServiceThread("timer_recycle"), manager_(manager) {}

void TimerRecycleThread::work_proc() {
    run_paused(100 * 1000, [this] {
        ApiLocalTime::update_local_time();
        manager_->recycle_timer_proc();
        if (manager_->provider_ != nullptr) manager_->provider_->on_timer_recycle();
    });
}

}}  // namespace nq::api
