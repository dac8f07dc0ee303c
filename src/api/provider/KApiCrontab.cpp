#include "api/provider/KApiCrontab.h"

#include <time.h>

#include "api/provider/KApi.h"

namespace nq { namespace api {

KApiCrontab::KApiCrontab(const char* name, KApi* api) : ApiServiceThread(name), api_(api) {}

void KApiCrontab::work_proc() {
    // Rounds on absolute deadlines: each pass sends the UDP heartbeat of
    // every token, so a sleep cut short must not start an extra one.
    run_rounds(kPeriodMs, [this] {
        if (api_ != nullptr) api_->refresh_token();
    });
}

}}  // namespace nq::api
