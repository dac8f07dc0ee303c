// How many gateway addresses a configuration holds: the length of the
// public header's agw_addrs_ arrays (TRVTradeConfig, TRVQuoteConfig), which
// each configuration checks against this at compile time. The login's plan
// of gateways (KApiLoginRetry) and the Python module's view of the list
// take the count from here; header-only, so that the module can.
#pragma once

namespace nq { namespace api {

constexpr unsigned long kConfigGateways = 32;

}}  // namespace nq::api
