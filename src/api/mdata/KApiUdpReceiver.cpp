/*
 * Builds a UDP receiver of the mode the config asks for and runs its life cycle, leaving the
 * mode's own work to the subclass's do_initialize, do_work, do_cleanup and wake. initialize first
 * tears down any earlier run, checks the sink and streams, copies the config and rebinds the CPU
 * core before the subclass sets up. initialized_ records that do_cleanup is owed. finalize stops
 * the thread and waits for it to end before cleaning up.
 */
#include "api/mdata/KApiUdpReceiver.h"

#include <time.h>

#include "api/mdata/KApiEfviUdpReceiver.h"
#include "api/mdata/KApiSocketUdpReceiver.h"
#include "framework/LastApiError.h"
#include "log/Log.h"
#include "log/MonoClock.h"
#include "trv_hostinfo.h"

namespace nq { namespace api {

// Set only while do_work runs on the receiver's own thread, so it stays null on every other
// thread.
thread_local KApiUdpReceiver* KApiUdpReceiver::current_ = nullptr;

KApiUdpReceiver* KApiUdpReceiver::create(const char* name, IUdpDataSink* sink, const udp_receiver_config_t& config) {
    switch (config.rx_mode) {
        case nq::RX_MODE_SOCKET: return new KApiSocketUdpReceiver(name, sink);
        case nq::RX_MODE_EFVI:
            if (is_efvi_supported(config)) return new KApiEfviUdpReceiver(name, sink);
            set_last_error(kErrorMarketData, 0, "udp receiver efvi not supported");
            return nullptr;
        // Unlike EFVI mode, which fails, AUTO falls back to socket mode.
        case nq::RX_MODE_AUTO:
            if (is_efvi_supported(config)) return new KApiEfviUdpReceiver(name, sink);
            LOG_WARN("udp receiver efvi not supported, fallback to socket: { name = %s }", name);
            return new KApiSocketUdpReceiver(name, sink);
        default: set_last_error(kErrorMarketData, 0, "create udp receiver failed, unknown mode"); return nullptr;
    }
}

bool KApiUdpReceiver::is_efvi_supported(const udp_receiver_config_t& config) {
    // A receiver without streams never takes EFVI, and a NIC id of 0 is treated as no usable NIC.
    if (config.streams.empty()) return false;
    unsigned nic = get_nic_id(&config.local_addr);
    return nic != 0 && is_support_efvi(nic);
}

KApiUdpReceiver::KApiUdpReceiver(const char* name, IUdpDataSink* sink)
    : ApiServiceThread(name), sink_(sink), initialized_(false) {}

KApiUdpReceiver::~KApiUdpReceiver() {}

void KApiUdpReceiver::work_proc() {
    current_ = this;
    do_work();
    current_ = nullptr;
}

bool KApiUdpReceiver::initialize(const udp_receiver_config_t& config) {
    // A receiver can be initialized again; a running one is stopped first so
    // that its runtime is never released under its thread.
    if (is_alive())
        finalize();
    else
        cleanup();
    if (sink_ == nullptr) {
        set_last_error(kErrorMarketData, 0, "udp receiver init failed: sink is null.");
        return false;
    }
    config_ = config;
    if (config_.streams.empty()) {
        set_last_error(kErrorMarketData, 0, "udp receiver init failed: streams empty.");
        return false;
    }
    rebind_cpu_core(config_.cpu_core);
    if (!do_initialize(config_)) {
        // initialized_ is still false here, so cleanup() would skip do_cleanup; it is called
        // directly.
        do_cleanup();
        set_last_error(kErrorMarketData, 0, "udp receiver init failed.");
        return false;
    }
    initialized_ = true;
    LOG_INFO("udp receiver initialized: { name = %s, mode = %s, streams = %zu, cpu_core = %d }", name(), mode_name(),
             config_.streams.size(), config_.cpu_core);
    return true;
}

void KApiUdpReceiver::finalize() {
    stop();
    wake();
    int checks = 0;
    while (is_alive()) {
        // The warning comes once, after kStopChecks waits of 1 ms; the wait itself has no limit.
        if (++checks == kStopChecks)
            LOG_WARN("udp receiver thread has not ended, still waiting: { name = %s }", name());
        nq::log::MonoClock::sleep_ms(1);
        // A sink that was busy when the first wake came finds the flag at its
        // next wait; waking again costs nothing.
        if (checks % 100 == 0) wake();
    }
    cleanup();
}

void KApiUdpReceiver::cleanup() {
    if (initialized_) {
        do_cleanup();
        initialized_ = false;
    }
    config_.set_defaults();
}

}}  // namespace nq::api
