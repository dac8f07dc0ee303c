// What a login in progress keeps so that it can go on at the next gateway of
// its list when the gateway it reached ends the connection before the login
// has completed: the caller's login, the list, how far the list has been
// tried, and the end of the request-timeout budget. One record per login,
// kept under the session id of its current attempt from the moment its
// request goes out until the login ends.
#pragma once
#include <sys/socket.h>

#include <cstdint>

#include "api/public/ConfigGateways.h"
#include "trv_api.h"

namespace nq { namespace api {

struct KApiLoginRetry {
    // The configuration's gateway list, all of which a login may try.
    static constexpr unsigned long kMaxGateways = kConfigGateways;

    uint64_t request_id;
    uint16_t client_id;
    nq::ApiType type;
    char account_name[65];
    char password[129];
    char pub_key[256];
    bool has_info;
    nq::trv_user_terminal_info_t info;
    sockaddr gateways[kMaxGateways];
    unsigned long count;   // gateways in the list
    unsigned long next;    // index of the next gateway to try
    unsigned long left;    // gateways not tried yet
    uint64_t deadline_ms;  // monotonic end of the request-timeout budget
    // Set when the current attempt ended because its gateway ended the
    // connection (end of stream or reset), not by silence or by us.
    bool lost_by_peer;

    // A zero-filled record, or null without memory.
    static KApiLoginRetry* create();
    // Wipes the secrets and frees the record; null is ignored.
    static void destroy(KApiLoginRetry* r);

    // The records of the logins in progress, by the whole session id of the
    // current attempt (a session slot reused meanwhile never finds another
    // login's record). put refuses a second record for one id.
    static bool put(uint64_t session_id, KApiLoginRetry* r);
    static KApiLoginRetry* take(uint64_t session_id);
    // Takes out and destroys the records of every login of `type` (its stop:
    // no login of a stopped API goes on, and their secrets go now).
    static void destroy_all(nq::ApiType type);
    // Records how the attempt on session_id ended; false when it has no record.
    static bool mark_lost(uint64_t session_id, bool by_peer);
    // How the attempt on session_id ended; false when it has no record.
    static bool ended_by_peer(uint64_t session_id, bool* by_peer);

    // Table link and key; the table's own.
    KApiLoginRetry* link;
    uint64_t key;
};

}}  // namespace nq::api
