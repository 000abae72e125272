// The network of a bench run in its own namespace (see NamespaceReexec.h):
// loopback up and the veth pair of the call tests, vel0 (198.18.0.1/24,
// the default route) <-> vel0p (198.18.0.2/24), both ends up and without
// kernel link-local addresses.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace bench {

inline constexpr const char* kVethAddress = "198.18.0.1";
inline constexpr const char* kVethPeerAddress = "198.18.0.2";

// `ip <arguments>`; a failure prints its command on stderr.
inline bool Ip(const std::string& arguments) {
    if (std::system(("ip " + arguments + " >/dev/null 2>&1").c_str()) == 0) {
        return true;
    }
    std::fprintf(stderr, "ip %s failed\n", arguments.c_str());
    return false;
}

inline bool SetUpVethPair() {
    bool ok = Ip("link set lo up") && Ip("link add vel0 type veth peer name vel0p") &&
              Ip("link set dev vel0p addrgenmode none") &&
              Ip("link set dev vel0 addrgenmode none") && Ip("link set vel0p up") &&
              Ip("link set vel0 up");
    // Both ends carry traffic once their carrier is up.
    for (int i = 0; ok && i < 500; ++i) {
        if (std::system("ip -o link show dev vel0 | grep -q LOWER_UP && "
                        "ip -o link show dev vel0p | grep -q LOWER_UP") == 0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ok && Ip(std::string("addr add ") + kVethAddress + "/24 dev vel0") &&
           Ip(std::string("addr add ") + kVethPeerAddress + "/24 dev vel0p") &&
           Ip(std::string("route add default via ") + kVethPeerAddress + " dev vel0");
}

}  // namespace bench
