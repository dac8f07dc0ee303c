// A private network for the kernel-bypass tests, made in a forked child (see
// ForkedScenario.h): new network and mount namespaces, a named peer
// namespace "trvpeer" (its name lives in a /run of this mount namespace
// only), and a veth pair, veth0 198.18.0.1/24 here and veth1 198.18.0.2/24
// in the peer, both up and running.
#pragma once
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "support/WaitUntil.h"

namespace trv_test {

inline bool link_running(const char* ifname) {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::snprintf(ifr.ifr_name, sizeof ifr.ifr_name, "%s", ifname);
    bool ok = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_RUNNING);
    if (fd >= 0) close(fd);
    return ok;
}

struct VethPair {
    int own_ns = -1;
    int peer_ns = -1;

    // False when the namespaces or the pair cannot be made here (the test
    // is then skipped).
    bool make() {
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
        if (mount("tmpfs", "/run", "tmpfs", 0, "size=1m") != 0) return false;
        const char* setup =
            "ip link set lo up && ip netns add trvpeer && "
            "ip link add veth0 type veth peer name veth1 netns trvpeer && "
            "ip addr add 198.18.0.1/24 dev veth0 && ip link set veth0 up && "
            "ip -n trvpeer link set lo up && ip -n trvpeer addr add 198.18.0.2/24 dev veth1 && "
            "ip -n trvpeer link set veth1 up";
        std::string cmd = std::string("(") + setup + ") >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0) return false;
        own_ns = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        peer_ns = open("/run/netns/trvpeer", O_RDONLY | O_CLOEXEC);
        if (own_ns < 0 || peer_ns < 0 || !enter_peer()) return false;
        const bool peer_up = wait_until([] { return link_running("veth1"); }, 10.0);
        leave_peer();
        return peer_up && wait_until([] { return link_running("veth0"); }, 10.0);
    }

    // The calling thread into the peer namespace and back; sockets made
    // there stay there.
    bool enter_peer() const { return setns(peer_ns, CLONE_NEWNET) == 0; }
    void leave_peer() const {
        if (setns(own_ns, CLONE_NEWNET) != 0) {
            std::fprintf(stderr, "setns back failed\n");
            _exit(2);
        }
    }
};

}  // namespace trv_test
