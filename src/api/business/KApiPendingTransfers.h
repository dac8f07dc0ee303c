// The user fund transfers (1347, 1348) whose request is open, by request
// sequence: the record each was sent with, so that the end of a transfer
// that brings no pushed result (the counter's refusal, the time-out, the
// loss of its session) can still be reported as the transfer's result.
#pragma once
#include <pthread.h>

#include <cstdint>
#include <map>

namespace nq { namespace api {

class KApiPendingTransfers {
public:
    struct Transfer {
        uint32_t code;             // the request's code: 1347 counter, 1348 cluster
        unsigned char record[46];  // the request record as sent (45 bytes for a cluster transfer)
    };

    KApiPendingTransfers();
    ~KApiPendingTransfers();

    // Keeps the transfer of request `seq`. Called when the request ring
    // admits it, before the request leaves, so that no answer finds it
    // missing. Transfers more than two rings of sequences behind
    // `ring_tail` (their request ended long ago without reaching their
    // handler: a session closed by its user) are forgotten meanwhile.
    // False, and nothing kept, without memory.
    bool add(uint64_t seq, const Transfer& transfer, uint64_t ring_tail);
    // Takes the transfer of request `seq` out: true once, for the one end of
    // that request; false when none is kept.
    bool take(uint64_t seq, Transfer* out);
    size_t size() const;

private:
    mutable pthread_mutex_t mutex_;
    std::map<uint64_t, Transfer> open_;
};

}}  // namespace nq::api
