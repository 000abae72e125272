#pragma once

// The ICE value types (RFC 5245, with the Microsoft ICE variant) that the
// session streams, the check lists and the media path share: components,
// candidate types, transport addresses as ICE compares them and candidates.

#include <cstdint>
#include <memory>
#include <string>

#include "zor/net/InetTransportType.h"
#include "zor/net/inet_address.h"

namespace zor::fwt {

enum IceComponentType : std::int32_t {
    ICE_RTP = 1,
    ICE_RTCP = 2,
};

// Bit values, so that a set of types fits one mask.
enum IceCandidateType : std::int32_t {
    ICE_UNKNOWN_CANDIDATE = 0,
    ICE_HOST_CANDIDATE = 1,
    ICE_SRFLX_CANDIDATE = 2,
    ICE_PRFLX_CANDIDATE = 4,
    ICE_RELAY_CANDIDATE = 8,
};

// Masks of local candidate types for choosing the next ordinary pair.
inline constexpr std::uint32_t ICE_ALL_CANDIDATE_TYPES = 15;
inline constexpr std::uint32_t ICE_UNRELAYED_CANDIDATE_TYPES = 7;

// "RTP", "RTCP"; "???" for any other value.
const char* to_string(IceComponentType component) noexcept;
// "unknown", "host", "srflx", "prflx", "relay"; "???" for any other value.
const char* to_string(IceCandidateType type) noexcept;

// A transport address with the port-unknown flag: set on a remote active-TCP
// candidate of host or server-reflexive type, whose port the first matching
// check tells. The flag takes part in equality.
class IceInetAddress : public zor::net::inet_address {
public:
    IceInetAddress() : zor::net::inet_address(zor::net::inet_address::default_any()) {}
    IceInetAddress(const zor::net::inet_address& address, bool portUnknown)
        : zor::net::inet_address(address), m_bFlag(portUnknown) {}

    bool GetFlag() const { return m_bFlag; }
    void SetFlag(bool portUnknown) { m_bFlag = portUnknown; }

    friend bool operator==(const IceInetAddress& a, const IceInetAddress& b) {
        return a.m_bFlag == b.m_bFlag && static_cast<const zor::net::inet_address&>(a) ==
                                             static_cast<const zor::net::inet_address&>(b);
    }
    friend bool operator!=(const IceInetAddress& a, const IceInetAddress& b) { return !(a == b); }

private:
    bool m_bFlag = false;
};

// True when the IP addresses (with the IPv6 scope) are equal; ports ignored.
bool IsSameIpAddress(const zor::net::inet_address& a, const zor::net::inet_address& b) noexcept;

// Microsoft bandwidth-management limits of a candidate, in kbps. One object is
// shared read-only by the candidates of one bandwidth-management answer.
struct IceBandwidthPolicy {
    std::uint32_t maxSendBandwidth = 0;
    std::uint32_t maxReceiveBandwidth = 0;
    // The relay policy rather than the site policy.
    bool relay = false;
};

struct IceCandidate {
    IceComponentType component = ICE_RTP;
    zor::net::InetTransportType transportType = zor::net::ITT_UNKNOWN;
    // Where the peer sends to.
    IceInetAddress address;
    IceCandidateType type = ICE_UNKNOWN_CANDIDATE;
    // Where this agent sends from: the own address for host and relayed
    // candidates, the host address they were learned on for reflexive ones.
    IceInetAddress baseAddress;
    // The SDP related address; the any address when there is none.
    zor::net::inet_address relatedAddress = zor::net::inet_address::default_any();
    std::string foundation;
    // RFC 5245 candidate priority; valid values are below 2^31.
    std::uint32_t priority = 0;
    // Absent unless bandwidth management limits the candidate.
    std::shared_ptr<const IceBandwidthPolicy> bandwidthPolicy;
    // Transport of the socket that carries the candidate's traffic from this
    // host (UDP for host candidates, the server connection's for reflexive and
    // relayed ones); unknown on remote candidates.
    zor::net::InetTransportType carrierTransport = zor::net::ITT_UNKNOWN;
};

// Component, transport, type, priority, address, base and foundation; the
// related address, bandwidth policy and carrier transport are not compared.
bool operator==(const IceCandidate& a, const IceCandidate& b);
inline bool operator!=(const IceCandidate& a, const IceCandidate& b) {
    return !(a == b);
}

}  // namespace zor::fwt
