// The signal set a library thread starts with: every asynchronous signal
// blocked, so that a program's SIGTERM, SIGINT, SIGALRM or SIGUSR1 goes to the
// program's own threads (and its sigwait/signalfd loop), never to ours.
// Synchronous signals (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS) stay
// open: they belong to the faulting thread and keep their default.
#pragma once

#include <pthread.h>
#include <signal.h>

namespace nq { namespace log {

class AsyncSignals {
public:
    // Fills `set` with every asynchronous signal.
    static void fill(sigset_t* set);
    // Makes a thread created with `attr` start with `fill`'s set blocked; the
    // creating thread's own mask is not touched. Returns pthread's error code.
    static int block_in(pthread_attr_t* attr);
};

}}  // namespace nq::log
