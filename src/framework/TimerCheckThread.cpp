#include "framework/TimerCheckThread.h"

#include <time.h>

#include "framework/ApiTimerManager.h"

namespace nq { namespace api {

TimerCheckThread::TimerCheckThread(ApiTimerManager* manager) : ApiServiceThread("timer"), manager_(manager) {}

void TimerCheckThread::work_proc() {
    run_paused(100 * 1000, [this] { manager_->check_timer_proc(); });
}

}}  // namespace nq::api
