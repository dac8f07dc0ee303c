#include "api/public/ConfigAddrs.h"

#include <cstring>

#include "api/public/Ipv4Text.h"
#include "framework/LastApiError.h"

namespace nq { namespace api {

namespace {
bool local_addr_from_text(const char* text, sockaddr_in* out) {
    in_addr address;
    if (std::strcmp(text, "0.0.0.0") == 0) {
        address.s_addr = htonl(INADDR_ANY);
    } else if (!parse_ipv4(text, &address)) {
        // out is written only on success, so a refused text leaves the old entry in place.
        return false;
    }
    *out = make_ipv4_addr(address, 0);
    return true;
}
}  // namespace

// A refusal names the argument, its value and the rule it broke, so that a
// program (or a Python user) sees why without reading the header.
bool set_config_local_addrs(sockaddr_in local[2], const char* first, const char* second, const char* second_name) {
    if (first == nullptr) {
        set_last_error(kErrorStartUp, 0, "set_local_addr error, agw is null: a dotted IPv4 address is needed");
        return false;
    }
    if (!local_addr_from_text(first, &local[0])) {
        set_last_error(kErrorStartUp, 0,
                       "set_local_addr error, agw is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 "
                       "for any): { agw = \"%s\" }",
                       first);
        return false;
    }
    if (second == nullptr) {
        // Without a second address, both sides use the first, so local[1] equals local[0].
        local[1] = local[0];
        return true;
    }
    // When this fails, local[0] has already been replaced and local[1] keeps its old value, which
    // the error text states as "agw was set".
    if (!local_addr_from_text(second, &local[1])) {
        set_last_error(kErrorStartUp, 0,
                       "set_local_addr error, %s is not a dotted IPv4 address (four numbers 0 to 255, or 0.0.0.0 "
                       "for any; agw was set): { %s = \"%s\" }",
                       second_name, second_name, second);
        return false;
    }
    return true;
}

bool add_config_agw_addr(sockaddr_in* list, uint64_t* count, uint64_t capacity, const char* ip_addr, uint16_t port) {
    // A full list is refused before the address is even looked at. With capacity 4 and count 4,
    // nothing is parsed.
    if (*count >= capacity) {
        set_last_error(kErrorStartUp, 0,
                       "add_agw_addr error, the gateway list is full, it holds at most %lu addresses: { ip_addr = "
                       "\"%s\", port = %u }",
                       static_cast<unsigned long>(capacity), ip_addr, unsigned(port));
        return false;
    }
    in_addr address;
    uint16_t entry_port = port;
    if (ip_addr == nullptr) {
        address.s_addr = htonl(INADDR_NONE);  // 255.255.255.255
        entry_port = 0;
    } else if (std::strcmp(ip_addr, "0.0.0.0") == 0) {
        address.s_addr = htonl(INADDR_ANY);
    } else if (!parse_ipv4(ip_addr, &address)) {
        set_last_error(kErrorStartUp, 0,
                       "add_agw_addr error, ip_addr is not a dotted IPv4 address (four numbers 0 to 255): { ip_addr "
                       "= \"%s\", port = %u }",
                       ip_addr, unsigned(port));
        return false;
    }
    // No gateway listens on port 0: a connection there can only fail.
    if (ip_addr != nullptr && port == 0) {
        set_last_error(kErrorStartUp, 0,
                       "add_agw_addr error, port is 0, no gateway listens there (1 to 65535): { ip_addr = \"%s\", "
                       "port = 0 }",
                       ip_addr);
        return false;
    }
    list[*count] = make_ipv4_addr(address, entry_port);
    // count grows only after the entry is written, so a refused call leaves the list unchanged.
    ++*count;
    return true;
}

sockaddr get_config_local_addr(const sockaddr_in local[2], uint64_t index, const char* second_side) {
    // The assert keeps the copy below exactly one sockaddr_in.
    static_assert(sizeof(sockaddr) == sizeof(sockaddr_in), "IPv4 addresses are handed out as sockaddr");
    sockaddr out;
    std::memset(&out, 0, sizeof(out));
    if (index < 2) {
        std::memcpy(&out, &local[index], sizeof(out));
    } else {
        // An index of 2 or more sets the error and returns the zeroed address, so callers must
        // check the last error to tell it from a real address.
        set_last_error(kErrorStartUp, 0,
                       "get_local_addr error, index is neither 0 (the gateway side) nor 1 (%s), the address "
                       "returned is all zero: { index = %lu }",
                       second_side, static_cast<unsigned long>(index));
    }
    return out;
}

}}  // namespace nq::api
