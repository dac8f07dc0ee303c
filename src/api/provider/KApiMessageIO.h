// The trading API's TCP transport: makes KApiSession objects, keeps a table of
// the ids of open sessions, and turns closed sessions into the API's
// bookkeeping and the user's on_disconnect.
#pragma once
#include <atomic>
#include <cstdint>

#include "api/provider/KApiCallerScope.h"
#include "api/provider/KApiSession.h"
#include "framework/TcpMessageIO.h"

namespace nq { namespace api {

class KApiFramework;

template <unsigned long N>
class TApiMessageIO;

template <>
class TApiMessageIO<2ul> : public TcpMessageIO {
public:
    explicit TApiMessageIO(Framework* framework) : TcpMessageIO(framework) {}
    // A KApiSession (an ApiSession<2ul>) with its receive ring; null without
    // memory. Final: the lookups of KApiMessageIO rely on every session
    // object of this transport being one.
    TcpSession* create_session_object() final;
};

class KApiMessageIO : public TApiMessageIO<2ul> {
public:
    explicit KApiMessageIO(KApiFramework* framework);

    // Departure: runs on the report worker ("msg_handler" 1), after the
    // pushed messages of the session received before its loss, not on
    // "mio_heartbeat" (TcpMessageIO::end_worker_). Not for a session whose login has not completed: the user never saw
    // it, and its loss goes on with or ends the login (KApi::on_login_lost).
    void on_disconnect(unsigned long session_id, unsigned char type) override;
    void on_open_session(unsigned long session_id) override;
    void on_close_session(TcpSession* session) override;
    // The requests still open on the lost session end here (unless its
    // login has not completed: on_disconnect ends the login instead).
    void on_lost(unsigned long session_id, unsigned char type) override;

    // No wanted API type: any the caller may use.
    static constexpr uint8_t kAnyApi = 0xff;
    // The one way from a session id to a session of the trading API: the
    // session of exactly this id, with a reference taken (the caller
    // releases it, e.g. through KApiSessionRef), or null when there is none,
    // it is closed, it is not of api_type (when one is wanted), or it belongs
    // to another API than the one the user's call came in through
    // (KApiCallerScope).
    ApiSession<2ul>* acquire_api_session(uint64_t id, uint8_t api_type = kAnyApi) {
        return find_api_session<true>(id, api_type);
    }
    // The same lookup without a reference, for the order path: no reference
    // count is touched, and the session may die just after, so the caller
    // touches neither its socket nor its ring (session objects are never
    // freed, and the whole id is checked, so a reused slot is not taken for
    // this session).
    ApiSession<2ul>* live_api_session(uint64_t id, uint8_t api_type = kAnyApi) {
        return find_api_session<false>(id, api_type);
    }

    // A session of exactly this id that was lost (it died, not closed by its
    // user) and whose end waits behind the frames queued on the handler
    // workers (TcpMessageIO::end_worker_); null otherwise. No reference: for
    // the handler workers, on which the slot keeps this id until every
    // worker has handled the session's frames and its loss is reported. The
    // caller reads only its id and its callback slots.
    ApiSession<2ul>* lost_api_session(uint64_t id) const {
        TcpSession* tcp = slot_session(id);
        if (tcp == nullptr || tcp->session_id() != id || tcp->is_alive() ||
            __atomic_load_n(&tcp->closed_by_user_, __ATOMIC_RELAXED) != 0)
            return nullptr;
        return static_cast<ApiSession<2ul>*>(tcp);
    }

    // Id of the open session in each slot, 0 for none. Written under the
    // transport's table mutex, read by any thread without a lock.
    std::atomic<uint64_t> open_session_ids_[kSlotCount];
    std::atomic<uint64_t> open_session_count_;

private:
    template <bool kReference>
    ApiSession<2ul>* find_api_session(uint64_t id, uint8_t api_type) {
        TcpSession* tcp = kReference ? acquire_session(id) : live_session(id);
        if (tcp == nullptr) return nullptr;
        // Every session object of this transport is one (create_session_object
        // is final).
        auto* session = static_cast<ApiSession<2ul>*>(tcp);
        // The type is read once, for both checks.
        const uint8_t type = session->api_type.load();
        if ((api_type == kAnyApi || type == api_type) && KApiCallerScope::admits(type)) return session;
        if (kReference) tcp->release();
        return nullptr;
    }
};

template <unsigned long N>
class ApiMessageIO;

template <>
class ApiMessageIO<2ul> : public KApiMessageIO {
public:
    explicit ApiMessageIO(KApiFramework* framework) : KApiMessageIO(framework) {}
};

}}  // namespace nq::api
