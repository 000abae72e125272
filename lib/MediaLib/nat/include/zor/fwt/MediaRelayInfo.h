#pragma once

// One STUN server, TURN server or Microsoft edge relay, and the read-only
// lists in which the firewall traversal publishes them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"

namespace zor::fwt {

enum MediaRelayType : std::int32_t {
    MEDIA_RELAY_STUN = 1,
    MEDIA_RELAY_TURN = 2,
    MEDIA_RELAY_MS_EDGE = 3,  // MS-TURN
};

struct MediaRelayInfo {
    std::string hostName;       // as configured or handed out
    std::uint16_t udpPort = 0;  // 0: not offered over UDP
    std::uint16_t tcpPort = 0;  // 0: not offered over TCP
    bool isInternet = true;     // false for an edge relay located "intranet"
    std::int32_t type = MEDIA_RELAY_STUN;
    std::string realm;
    std::string username;
    std::string password;                           // a secret: never logged
    std::int32_t duration = 0;                      // credential lifetime in minutes (edge relays)
    std::vector<zor::net::inet_address> addresses;  // empty: unusable
};

// Replaced whole, never changed once published.
using MediaRelayInfoList = std::vector<MediaRelayInfo>;
using MediaRelayInfoListPtr = std::shared_ptr<const MediaRelayInfoList>;

}  // namespace zor::fwt
