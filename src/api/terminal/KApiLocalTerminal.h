// The process-wide terminal record of this host: gathered from host
// information once, except for fields that a failed tool left empty, which
// the next refresh gathers again. Readers get copies, so a refresh never
// changes a record that a request is being built from.
#pragma once
#include <mutex>

#include "api/terminal/KApiTerminalInfo.h"

namespace nq { namespace api {

class KApiLocalTerminal {
public:
    KApiLocalTerminal();
    KApiLocalTerminal(const KApiLocalTerminal&) = delete;
    KApiLocalTerminal& operator=(const KApiLocalTerminal&) = delete;

    // The record; gathered first when it never was.
    KApiTerminalInfo get();
    // The record, after gathering what is missing: everything the first
    // time, then the fields lost to a failure. One gathering at a time, each
    // within the tools' budget; readers wait only for a first gathering.
    KApiTerminalInfo refresh();

    // The one of this process (never destroyed: library threads may use it
    // until the process ends).
    static KApiLocalTerminal& instance();

private:
    KApiTerminalInfo gather(bool again_lost);

    std::mutex gather_mutex_;  // held while tools run
    std::mutex record_mutex_;  // held only to copy the record in or out
    KApiTerminalInfo record_;
    bool gathered_;
    unsigned lost_;  // KApiTerminalInfo::kLocal* fields lost to a failure
};

}}  // namespace nq::api
