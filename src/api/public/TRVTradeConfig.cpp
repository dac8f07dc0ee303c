/*
 * Trading configuration: the constructor zeroes the whole object and sets the order timeout, and
 * each address method passes this configuration's own local_addrs_, agw_addrs_ and agw_count_ to
 * the setters in ConfigAddrs.h, together with the names that their error messages use.
 */
#include <cstring>

#include "api/public/ConfigAddrs.h"
#include "api/public/ConfigGateways.h"
#include "trv_api.h"

namespace nq {

TRVTradeConfig::TRVTradeConfig() {
    // Padding included, so copies of a configuration compare byte for byte.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    // Set after the memset, because the memset would otherwise clear it.
    order_timeout_ = 10;
}

bool TRVTradeConfig::set_local_addr(const char* agw, const char* trade) {
    return api::set_config_local_addrs(local_addrs_, agw, trade, "trade");
}

bool TRVTradeConfig::add_agw_addr(const char* ip_addr, uint16_t port) {
    static_assert(sizeof(agw_addrs_) / sizeof(agw_addrs_[0]) == api::kConfigGateways,
                  "the public header's gateway list holds kConfigGateways addresses");
    return api::add_config_agw_addr(agw_addrs_, &agw_count_, api::kConfigGateways, ip_addr, port);
}

sockaddr TRVTradeConfig::get_local_addr(uint64_t index) const {
    return api::get_config_local_addr(local_addrs_, index, "the order path");
}

}  // namespace nq
