/*
 * Appends the start-of-day position rows of a notice to the authorisation named by its trade
 * token, when that authorisation belongs to the notice's session. read_page takes the row count
 * and item size from the body head and checks the rows fit. The rows are then walked, each
 * terminated in place and appended on its own.
 */
#include "api/handlers/ApiServiceFuncInitPositions.h"

#include "api/business/KApiBusiness.h"
#include "api/handlers/RecordTexts.h"
#include "api/provider/ApiSessionGuard.h"
#include "log/Log.h"

namespace nq { namespace api {

TRV_REGISTER_SERVICE_FUNC(INIT_POSITION_NOTICE);

void ApiServiceFunc<INIT_POSITION_NOTICE>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = guard.get();
    if (session == nullptr || business_ == nullptr || business_->auth_mgr_ == nullptr ||
        !check_body(message, kHeadSize))
        return;
    using Head = MessageBody<INIT_POSITION_NOTICE>;
    PageRows page;
    if (!read_page(message, offsetof(Head, data_count), offsetof(Head, size_per_item), kHeadSize, kRowSize, &page)) {
        LOG_WARN(
            "init position notice dropped, items do not fit: { session_id = %lu, body_size = %lu, data_count = "
            "%lu, size_per_item = %lu }",
            session->session_id(), page.body_size, page.count, page.item_size);
        return;
    }
    const uint64_t session_id = session->session_id();
    business_->auth_mgr_->with_auth(load_le<uint64_t>(message->body_, kTradeTokenAt), [&](KApiAuth* a) {
        if (a->session_id.load() != session_id) return;
        // Kept rows carry their security code terminated, as callbacks see it.
        unsigned char* item = message->body_ + kHeadSize;
        // Steps by the sent item size, not kRowSize, so any bytes past a row's known fields are
        // skipped. A count of zero appends nothing.
        for (uint64_t i = 0; i < page.count; ++i, item += page.item_size) {
            auto* row = reinterpret_cast<nq::trv_init_position_info_t*>(item);
            RecordTexts::terminate(row);
            a->init_positions.append(row, 1);
        }
    });
}

}}  // namespace nq::api
