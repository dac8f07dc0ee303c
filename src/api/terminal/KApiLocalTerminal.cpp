#include "api/terminal/KApiLocalTerminal.h"

namespace nq { namespace api {

KApiLocalTerminal::KApiLocalTerminal() : record_(TerminalType::PC_LINUX), gathered_(false), lost_(0) {}

KApiLocalTerminal& KApiLocalTerminal::instance() {
    static KApiLocalTerminal* local = new KApiLocalTerminal;
    return *local;
}

KApiTerminalInfo KApiLocalTerminal::get() {
    {
        std::lock_guard<std::mutex> lock(record_mutex_);
        if (gathered_) return record_;
    }
    return gather(false);
}

KApiTerminalInfo KApiLocalTerminal::refresh() { return gather(true); }

KApiTerminalInfo KApiLocalTerminal::gather(bool again_lost) {
    std::lock_guard<std::mutex> one_at_a_time(gather_mutex_);
    bool first;
    unsigned wanted;
    {
        std::lock_guard<std::mutex> lock(record_mutex_);
        first = !gathered_;
        wanted = again_lost ? lost_ : 0;
        if (!first && wanted == 0) return record_;
    }
    // The tools run with no lock held but the gathering's own.
    KApiTerminalInfo fresh(TerminalType::PC_LINUX);
    const unsigned lost = fresh.set_local_info();
    std::lock_guard<std::mutex> lock(record_mutex_);
    if (first) {
        record_ = fresh;
        lost_ = lost;
        gathered_ = true;
    } else {
        // Only the fields that were missing are taken: the rest keeps what
        // the first gathering found, as a record built once would.
        record_.take_local_fields(fresh, wanted);
        lost_ = wanted & lost;
    }
    return record_;
}

}}  // namespace nq::api
