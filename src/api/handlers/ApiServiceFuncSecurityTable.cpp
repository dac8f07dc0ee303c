/*
 * Fills the security-code maps from each page of the security table. The last page marks the table
 * loaded and, if the login is still under way, resumes it.
 */
#include "api/handlers/ApiServiceFuncSecurityTable.h"

#include <cstring>

#include "api/business/KApiBusiness.h"
#include "api/handlers/ApiServiceFuncLogin.h"
#include "api/security/SecurityMap.h"

namespace nq { namespace api {

TRV_REGISTER_SERVICE_FUNC(SECURITY_INFO_QUERY_RSP);

void ApiServiceFunc<SECURITY_INFO_QUERY_RSP>::query_call_back(KApiSession* session, uint64_t, const KApiDataList* list,
                                                              const request_info_t* info) {
    // business_ holds the maps, so a page is ignored without it.
    if (session == nullptr || list == nullptr || info == nullptr || business_ == nullptr) return;
    const unsigned char* row = static_cast<const unsigned char*>(list->data);
    // Rows are walked by the page's item size, which may exceed the 14 bytes read from each row.
    for (uint64_t i = 0; i < list->count; ++i, row += list->item_size) {
        // A row whose exchange has no map is skipped.
        SecurityMap* map = business_->security_map(row[offsetof(security_table_row_t, exchange_index)]);
        if (map == nullptr) continue;
        // The code as 8 bytes at most, padded as every code of the maps is.
        char code[sizeof(security_table_row_t::security_code) + 1] = {0};
        // Only 8 bytes are copied into a 9-byte zeroed buffer. So the code is terminated even when
        // all 8 bytes are used.
        std::memcpy(code, row + offsetof(security_table_row_t, security_code), sizeof code - 1);
        // The index is read little-endian at its offset, so the row's alignment does not matter.
        map->set_security_index(code, load_le<uint32_t>(row, offsetof(security_table_row_t, security_index)));
    }
    if (!info->finished) return;
    business_->set_security_table_loaded();
    // The login resumes only if it has not already finished.
    if (session->login_done.load() != 0) return;
    ApiServiceFunc<LOGIN_RSP>::continue_login(session);
}

}}  // namespace nq::api
