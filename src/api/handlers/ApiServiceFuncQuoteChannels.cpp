/*
 * Handles the quote multicast-channel notice of a market-data session. The head's item count and
 * per-item size must describe rows that fit in the body. Each row is logged at TRACE with its
 * provider, type and address. The whole row block then goes to KApiQuoteContext in one call. Rows
 * are copied out with memcpy before reading, so their alignment inside the message does not
 * matter.
 */
#include "api/handlers/ApiServiceFuncQuoteChannels.h"

#include <arpa/inet.h>

#include <cstring>

#include "api/provider/ApiSessionGuard.h"
#include "api/provider/KApi.h"
#include "api/provider/KApiQuoteContext.h"
#include "log/Log.h"

namespace nq { namespace api {

TRV_REGISTER_SERVICE_FUNC(QUOTE_CHANNEL_NOTICE);

void ApiServiceFunc<QUOTE_CHANNEL_NOTICE>::service_func(nq::Message* message) {
    ApiSessionGuard<2ul> guard(acquire_session(message));
    ApiSession<2ul>* session = guard.get();
    // A trade session gets no channels. The body must hold the 65-byte head before its count and
    // size fields are read.
    if (session == nullptr || session->api_type.load() != static_cast<uint8_t>(nq::ApiType::QUOTE) ||
        !check_body(message, kHeadSize))
        return;
    using Head = MessageBody<QUOTE_CHANNEL_NOTICE>;
    PageRows page;
    // Each item must be at least kItemSize (22) bytes. For example, 3 items of 22 bytes need 66
    // bytes after the 65-byte head, so the body must be at least 131 bytes.
    const bool fits =
        read_page(message, offsetof(Head, data_count), offsetof(Head, size_per_item), kHeadSize, kItemSize, &page);
    const uint64_t count = page.count;
    const uint64_t item_size = page.item_size;
    // Logged before the fit check, so a dropped notice still shows the values it announced.
    LOG_TRACE("receive quote mc info notify: { session_id = %lu, data_count = %u, size_per_item = %u }",
              session->session_id(), (uint32_t)count, (uint32_t)item_size);
    if (!fits) {
        LOG_WARN(
            "quote mc info notify dropped, items do not fit: { session_id = %lu, body_size = %lu, data_count = "
            "%lu, size_per_item = %lu }",
            session->session_id(), page.body_size, count, item_size);
        return;
    }
    // With no provider or no quote context, the notice is dropped without a log.
    KApi* api = KApi::instance_.load(std::memory_order_acquire);
    if (api == nullptr || api->quote_context_.load(std::memory_order_acquire) == nullptr) return;
    const unsigned char* item = page.rows;
    // The loop steps by the announced size_per_item, not by sizeof(quote_mc_info_t), so longer
    // rows are walked correctly.
    for (uint64_t i = 0; i < count; ++i, item += item_size) {
        quote_mc_info_t info;
        std::memcpy(&info, item, sizeof info);
        sockaddr_in addr;
        // mc_addr carries a sockaddr_in. The port is in network order, hence the ntohs.
        std::memcpy(&addr, info.mc_addr, sizeof addr);
        char ip[INET_ADDRSTRLEN] = {0};
        inet_ntop(AF_INET, &addr.sin_addr, ip, sizeof ip);
        LOG_TRACE("quote mc info: { index = %lu, mc_provider = %u, mc_flag = %u, mc_addr = %s:%d }", i,
                  (unsigned)info.mc_provider, (unsigned)info.mc_type, ip, (int)ntohs(addr.sin_port));
    }
    // One step: a subscription made meanwhile sees the old table or this one.
    KApiQuoteContext::replace_quote_mc_infos(page.rows, count, item_size);
}

}}  // namespace nq::api
