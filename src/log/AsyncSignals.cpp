/*
 * Builds the mask for library threads: every signal except the six synchronous fault signals, set
 * on a thread attribute.
 */
#include "log/AsyncSignals.h"

#include <initializer_list>

namespace nq { namespace log {

void AsyncSignals::fill(sigset_t* set) {
    sigfillset(set);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS}) sigdelset(set, sig);
}

int AsyncSignals::block_in(pthread_attr_t* attr) {
    sigset_t set;
    fill(&set);
    return pthread_attr_setsigmask_np(attr, &set);
}

}}  // namespace nq::log
