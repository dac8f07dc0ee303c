/*
 * Copies the start-of-day assets of a notice into the authorisation named by its trade token, when
 * that authorisation belongs to the session the notice came on. Otherwise, or when check_body
 * rejects the body against kBodySize, nothing changes.
 */
#include "api/handlers/ApiServiceFuncInitAssets.h"

#include <cstring>

#include "api/business/KApiBusiness.h"
#include "api/provider/ApiSessionGuard.h"

namespace nq { namespace api {

TRV_REGISTER_SERVICE_FUNC(INIT_ASSET_NOTICE);

static_assert(sizeof(nq::trv_init_asset_info_t) == 24, "start-of-day assets are 24 bytes");

void ApiServiceFunc<INIT_ASSET_NOTICE>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = guard.get();
    if (session == nullptr || business_ == nullptr || business_->auth_mgr_ == nullptr ||
        !check_body(message, kBodySize))
        return;
    const unsigned char* body = message->body_;
    const uint64_t session_id = session->session_id();
    business_->auth_mgr_->with_auth(load_le<uint64_t>(body, kTradeTokenAt), [&](KApiAuth* a) {
        if (a->session_id.load() == session_id)
            std::memcpy(&a->init_assets, body + kBodyHeadSize, sizeof a->init_assets);
    });
}

}}  // namespace nq::api
