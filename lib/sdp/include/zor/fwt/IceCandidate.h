#pragma once

// The ICE candidate records of NAT traversal as the SDP stream logic hands
// them over: addresses with their flag, candidates and pairs. NAT traversal
// owns their behaviour; these are the shared value types.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/net/InetTransportType.h"
#include "zor/net/inet_address.h"

namespace zor::fwt {

// An address plus one flag that takes part in equality (plain UDP host
// candidates carry it clear, the application-sharing stream's TCP-ACT
// candidates set).
class IceInetAddress : public zor::net::inet_address {
public:
    IceInetAddress() : zor::net::inet_address(zor::net::inet_address::default_any()) {}
    IceInetAddress(const zor::net::inet_address& address, bool flag)
        : zor::net::inet_address(address), m_bFlag(flag) {}

    bool GetFlag() const { return m_bFlag; }
    void SetFlag(bool flag) { m_bFlag = flag; }

    friend bool operator==(const IceInetAddress& a, const IceInetAddress& b) {
        return a.m_bFlag == b.m_bFlag && static_cast<const zor::net::inet_address&>(a) ==
                                             static_cast<const zor::net::inet_address&>(b);
    }
    friend bool operator!=(const IceInetAddress& a, const IceInetAddress& b) { return !(a == b); }

private:
    bool m_bFlag = false;
};

// Relay allocation details of a relayed candidate (defined by NAT traversal).
struct IceRelayInfo;

struct IceCandidate {
    enum Component : std::int32_t { RTP = 1, RTCP = 2 };
    enum Type : std::int32_t { HOST = 1 };

    std::int32_t component = RTP;
    zor::net::InetTransportType transportType = zor::net::ITT_UNKNOWN;
    IceInetAddress address;
    std::int32_t type = HOST;
    IceInetAddress baseAddress;
    zor::net::inet_address relatedAddress = zor::net::inet_address::default_any();
    std::string foundation;
    std::uint32_t priority = 0;
    // Empty for host candidates.
    std::shared_ptr<const IceRelayInfo> relayInfo;
    // Host candidates repeat their transport type here; candidates with UDP
    // here rank higher.
    zor::net::InetTransportType secondTransportType = zor::net::ITT_UNKNOWN;
};

}  // namespace zor::fwt
