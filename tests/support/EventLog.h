// The callbacks a test's recorder saw, in the order they came, from any
// thread. An event has a `kind` and an `id` (a request id, an xid or a
// session id, as the kind says).
#pragma once
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

namespace trv_test {

template <class Event>
class EventLog {
public:
    void add(Event e) {
        std::lock_guard<std::mutex> lock(mu_);
        events_.push_back(std::move(e));
    }
    std::vector<Event> events() {
        std::lock_guard<std::mutex> lock(mu_);
        return events_;
    }
    template <class Kind>
    std::vector<Event> of(Kind kind, uint64_t id) {
        std::vector<Event> out;
        for (const Event& e : events())
            if (e.kind == kind && e.id == id) out.push_back(e);
        return out;
    }
    template <class Kind>
    std::vector<Event> of(Kind kind) {
        std::vector<Event> out;
        for (const Event& e : events())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    template <class Kind>
    size_t count(Kind kind) {
        return of(kind).size();
    }
    // Position of the first event of `kind` and `id` (events().size() when none).
    template <class Kind>
    size_t position(Kind kind, uint64_t id) {
        const std::vector<Event> all = events();
        for (size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == kind && all[i].id == id) return i;
        return all.size();
    }

private:
    std::mutex mu_;
    std::vector<Event> events_;
};

}  // namespace trv_test
