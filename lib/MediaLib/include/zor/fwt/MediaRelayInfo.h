#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"

namespace zor::fwt {

// One configured STUN server, IETF TURN relay or Microsoft edge relay.
struct MediaRelayInfo {
    enum Type : std::int32_t { STUN_SERVER = 1, IETF_TURN = 2, MS_EDGE = 3 };

    std::string hostName;
    std::uint16_t udpPort = 0;  // 0: not offered over UDP
    std::uint16_t tcpPort = 0;  // 0: not offered over TCP
    bool isInternet = true;
    std::int32_t type = STUN_SERVER;
    std::string realm;
    std::string username;
    std::string password;
    std::int32_t duration = 0;  // credential lifetime in minutes (edge relays)
    // Resolved addresses of hostName; a relay without any is unusable.
    std::vector<zor::net::inet_address> addresses;
};

// Ordered as the relays are to be tried; published whole and shared
// read-only.
using MediaRelayInfoList = std::vector<MediaRelayInfo>;

}  // namespace zor::fwt
