// What each public facade keeps in its own source file: its one-time
// creation, and the forwarding of its operations to the service provider,
// refused with 304 while the provider is not ready.
#pragma once
#include <atomic>
#include <utility>

#include "api/provider/KApi.h"
#include "api/provider/KApiCallerScope.h"
#include "framework/LastApiError.h"
#include "framework/OnceFlag.h"

namespace nq { namespace api {

// The privileged facade once it exists. It is a trading facade too: the
// trading operations called on it act for the privileged API and its
// sessions, those called on the trading facade for the trading API.
extern std::atomic<const void*> privileged_facade;

template <class T>
class FacadeSlot {
public:
    // Constant-initialised, so that creation works from any static
    // initialiser of the user program.
    constexpr explicit FacadeSlot(const char* not_initialized)
        : instance_(nullptr), not_initialized_(not_initialized) {}

    // The facade, made on the first call. The caller that claims the flag
    // runs `make` (allocation, plus any start-up of its own) and publishes
    // the result; every other caller waits until the flag reads kDone. A
    // failed `make` puts the flag back to kNone, so that a waiter takes over
    // instead of waiting for ever.
    template <class Make>
    T* create(Make make) {
        for (;;) {
            if (flag_.state() == OnceFlag::kDone) return instance_.load(std::memory_order_acquire);
            if (flag_.claim()) {
                T* object = make();
                if (object == nullptr) {
                    flag_.settle(OnceFlag::kNone);
                    return nullptr;
                }
                // Settling the flag publishes the instance to every caller
                // that reads kDone.
                instance_.store(object, std::memory_order_release);
                flag_.settle(OnceFlag::kDone);
                return object;
            }
            flag_.wait_while_building();
            // In a child forked while another thread was creating the facade
            // (and with it the provider), that thread is not there.
            if (flag_.state() == OnceFlag::kBuilding && KApi::in_forked_child()) {
                KApi::refuse_in_forked_child();
                return nullptr;
            }
        }
    }

    // `object` as the facade allocated it (only the facade may call its own
    // constructor); a null one sets last error 301 with `failure`.
    static T* checked(T* object, const char* failure) {
        if (object == nullptr) set_last_error_text(kErrorStartUp, 0, failure);
        return object;
    }

    // The provider once an API has been initialised, or null with last error
    // 304: before any initialize (whether or not create() has brought the
    // provider up), and in a forked child, which has its own text.
    KApi* provider() const {
        KApi* api = KApi::serving_instance();
        if (api == nullptr) {
            if (KApi::in_forked_child())
                KApi::refuse_in_forked_child();
            else
                set_last_error_text(kErrorNotInitialised, 0, not_initialized_);
        }
        return api;
    }

    // (provider->*op)(args...), or the zero of its result (false, 0, null)
    // when the provider is not ready.
    template <class R, class... Params, class... Args>
    R call(R (KApi::*op)(Params...), Args&&... args) const {
        KApi* api = provider();
        return api != nullptr ? (api->*op)(std::forward<Args>(args)...) : R();
    }

    // call() for an operation on one of the caller's sessions, made for the
    // API `own`: a session of another API is refused by the operation as an
    // unknown one (307, its own text) and left untouched.
    template <class R, class... Params, class... Args>
    R call_as(nq::ApiType own, R (KApi::*op)(Params...), Args&&... args) const {
        KApi* api = provider();
        if (api == nullptr) return R();
        KApiCallerScope scope(own);
        return (api->*op)(std::forward<Args>(args)...);
    }

    // A stop: (provider->*op)() once the provider is ready; before that
    // nothing, apart from the refusal in a forked child.
    static void stop(void (KApi::*op)()) {
        if (KApi* api = KApi::ready_instance())
            (api->*op)();
        else if (KApi::in_forked_child())
            KApi::refuse_in_forked_child();
    }

    // The facade once made, else null; never makes it.
    T* existing() const {
        return flag_.state() == OnceFlag::kDone ? instance_.load(std::memory_order_acquire) : nullptr;
    }

private:
    OnceFlag flag_;
    std::atomic<T*> instance_;
    const char* not_initialized_;  // static lifetime
};

}}  // namespace nq::api
