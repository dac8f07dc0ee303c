// KApi: the end of every login, by its answer chain, an error or a timeout.
#include <pthread.h>
#include <time.h>

#include "framework/CallbackGuard.h"
#include "log/AsyncSignals.h"

#include "api/business/KApiBusiness.h"
#include "api/messages/RequestInfo.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiFramework.h"
#include "api/provider/KApiLoginRetry.h"
#include "api/provider/KApiLoginState.h"
#include "api/provider/KApiPrivilegeContext.h"
#include "api/provider/KApiQuoteContext.h"
#include "api/provider/KApiSessionRef.h"
#include "api/provider/KApiTradeContext.h"
#include "api/requests/KApiRequestManager.h"
#include "framework/LastApiError.h"
#include "log/Log.h"
#include "log/MonoClock.h"

namespace nq { namespace api {

namespace {

// A login that goes on at its next gateway after one closed the connection.
struct LoginRetryRun {
    KApi* api;
    KApiLoginRetry* plan;
    uint64_t session_id;  // of the closed connection, which the login keeps until its end
    uint64_t request_id;
    uint8_t api_type;
};

void retry_login(KApi* api, KApiLoginRetry* plan, uint64_t session_id, uint64_t request_id, uint8_t api_type) {
    const bool again = api->login_again(*plan);  // its failure sets the last error
    KApiLoginRetry::destroy(plan);
    if (again) return;
    const nq::trv_error_info_t error = KApi::get_last_error();
    api->end_login(session_id, request_id, api_type, &error);
}

void* login_retry_main(void* arg) {
    pthread_setname_np(pthread_self(), "login_retry");
    LoginRetryRun* run = static_cast<LoginRetryRun*>(arg);
    retry_login(run->api, run->plan, run->session_id, run->request_id, run->api_type);
    delete run;
    return nullptr;
}

// The connection attempts take up to what is left of the request timeout:
// they run on a thread of their own, which ends with them, so that neither
// the report worker (where the loss is seen) nor any session waits on them.
bool start_login_retry(LoginRetryRun* run) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    nq::log::AsyncSignals::block_in(&attr);
    pthread_t th;
    const int rc = pthread_create(&th, &attr, &login_retry_main, run);
    pthread_attr_destroy(&attr);
    if (rc != 0) LOG_WARN("login retry thread not started, retried in place: { os_err_code = %d }", rc);
    return rc == 0;
}

}  // namespace

void KApi::on_login(uint64_t session_id, const nq::trv_error_info_t* error) {
    KApiLoginState::Entry entry;
    if (!KApiLoginState::end(session_id, &entry)) return;  // this login has already ended
    KApiLoginRetry::destroy(KApiLoginRetry::take(session_id));
    end_login(session_id, entry.request_id, entry.api_type, error);
}

void KApi::end_login(uint64_t session_id, uint64_t request_id, uint8_t api_type, const nq::trv_error_info_t* error) {
    {
        KApiSessionRef session(framework_, session_id);
        if (session) {
            // The login has ended, whichever way: nothing needs its secrets.
            session->forget_secrets();
            session->login_done.store(1);
            // A failed login's request leaves the ring here, so its timeout
            // reports nothing more.
            if (error != nullptr && framework_->request_manager_ != nullptr) {
                request_info_t done = framework_->request_manager_->on_request_response(
                    session->login_request_sequence.load(std::memory_order_acquire));
                KApiRequestManager::release(done);
            }
            KApiLoginAccountManager* accounts = business_ != nullptr ? business_->login_account_mgr_ : nullptr;
            if (accounts != nullptr) {
                if (KApiLoginAccount* sub = session->subscribe_account.exchange(nullptr))
                    accounts->on_unsubscribe_trade(sub, session_id);
                if (error != nullptr) {
                    if (KApiLoginAccount* a = session->login_account.exchange(nullptr)) {
                        accounts->on_login_failed(a, session_id);
                        accounts->discard(a);
                    }
                } else if (KApiLoginAccount* a = session->login_account.load()) {
                    accounts->on_login_success(a, session_id);
                }
            }
        }
    }
    switch (static_cast<nq::ApiType>(api_type)) {
        case nq::ApiType::PRIVILEGE:
            if (KApiPrivilegeContext* c = privilege_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVPrivilegeSpi> spi{c->spi_}) spi->on_login(session_id, request_id, error);
            break;
        case nq::ApiType::TRADE:
            if (KApiTradeContext* c = trade_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVTradeSpi> spi{c->spi_}) spi->on_login(session_id, request_id, error);
            break;
        case nq::ApiType::QUOTE:
            if (KApiQuoteContext* c = quote_context_.load(std::memory_order_acquire))
                if (CallbackGuard<nq::TRVQuoteSpi> spi{c->spi_}) spi->on_login(session_id, request_id, error);
            break;
    }
    if (error != nullptr) {
        release_own_auth(session_id);
        framework_->close_session(session_id, false);
    }
}

bool KApi::on_login_lost(uint64_t session_id) {
    bool by_peer = false;
    if (!KApiLoginRetry::ended_by_peer(session_id, &by_peer)) return KApiLoginState::contains(session_id);
    // Silent until the heartbeat time-out: the login ends at its request
    // timeout, as for a gateway that never answers.
    if (!by_peer) return KApiLoginState::contains(session_id);
    KApiLoginState::Entry entry;
    if (!KApiLoginState::end(session_id, &entry)) {
        // It ended meanwhile: the loss is that of a session the user knows.
        KApiLoginRetry::destroy(KApiLoginRetry::take(session_id));
        return false;
    }
    KApiLoginRetry* plan = KApiLoginRetry::take(session_id);
    const unsigned long left = plan != nullptr ? plan->left : 0;
    LOG_WARN("login gateway closed the connection: { session_id = %lu, request_id = %lu, gateways_left = %lu }",
             session_id, entry.request_id, left);
    const uint64_t now_ms = nq::log::MonoClock::ms();  // the clock of the plan's deadline
    if (left > 0 && now_ms < plan->deadline_ms) {
        LoginRetryRun* run = new LoginRetryRun{this, plan, session_id, entry.request_id, entry.api_type};
        if (start_login_retry(run)) return true;
        delete run;
        retry_login(this, plan, session_id, entry.request_id, entry.api_type);
        return true;
    }
    set_last_error(kErrorNotInitialised, 0, "gateway closed the connection before the login completed");
    KApiLoginRetry::destroy(plan);
    const nq::trv_error_info_t error = get_last_error();
    end_login(session_id, entry.request_id, entry.api_type, &error);
    return true;
}

void KApi::on_login_end(uint64_t session_id) {
    uint64_t seq = 0;
    {
        KApiSessionRef session(framework_, session_id);
        if (!session) return;
        seq = session->login_request_sequence.load(std::memory_order_acquire);
    }
    request_info_t done = framework_->request_manager_->on_request_response(seq);
    const bool timed_out = done.timed_out != 0;
    KApiRequestManager::release(done);
    if (timed_out) return;  // the timeout has reported the login already
    on_login(session_id, nullptr);
}

void KApi::release_own_auth(uint64_t session_id) {
    KApiSessionRef session(framework_, session_id);
    if (!session) return;
    const uint64_t own = session->drop_own_auth();
    if (own != 0 && business_ != nullptr && business_->auth_mgr_ != nullptr) business_->auth_mgr_->close_auth(own);
}

}}  // namespace nq::api
