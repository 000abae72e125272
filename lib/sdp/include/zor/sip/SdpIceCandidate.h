#pragma once

// ICE candidate lines (RFC 5245 section 15.1, TCP candidates of RFC 6544),
// the legacy x-candidate-ipv6 line and a=remote-candidates (RFC 5245
// section 15.2).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/net/inet_address.h"
#include "zor/sip/SdpAttribute.h"

class SipPrinter;

namespace zor::sip {

class SdpScanner;

// The names of the two ICE flag attributes (properties).
inline constexpr char ICE_LITE_PROPERTY[] = "ice-lite";
inline constexpr char ICE_MISMATCH_PROPERTY[] = "ice-mismatch";

// Candidate types, as bits.
enum IceCandidateType : int {
    ICE_CANDIDATE_NONE = 0,
    ICE_CANDIDATE_HOST = 1,
    ICE_CANDIDATE_SRFLX = 2,
    ICE_CANDIDATE_PRFLX = 4,
    ICE_CANDIDATE_RELAY = 8,
};

// "host", "srflx", "prflx", "relay" (exact case); 0 for anything else or null.
int ToIceCandidateType(const char* text);
// The name of a type; "unknown" for any other value.
const char* IceCandidateTypeName(int type);

// One candidate as SDP writes it.
struct IceCandidate {
    // 1 to 32 characters of letters, digits, "+" and "/".
    std::string foundation;
    // As written: "UDP", "TCP", or after tcptype "TCP-ACT" or "TCP-PASS".
    std::string transport;
    // The connection address as text.
    std::string address;
    std::uint32_t component = 0;  // 1 RTP, 2 RTCP
    std::uint32_t port = 0;
    std::uint32_t priority = 0;
    int type = ICE_CANDIDATE_NONE;
    // raddr with rport; unspecified when absent.
    zor::net::inet_address relatedAddress = zor::net::inet_address::default_any();
};

// One entry of a=remote-candidates.
struct RemoteIceCandidate {
    std::string address;
    std::uint32_t component = 0;
    std::uint32_t port = 0;
};

// a=candidate, or a=x-candidate-ipv6.
class SdpIceCandidate : public SdpAttributeImpl<SdpAttribute::ICE_CANDIDATE> {
public:
    // verbatimTransport: write the stored transport text unchanged.
    // ipv6Line: write an IPv6 candidate on an x-candidate-ipv6 line.
    SdpIceCandidate(const std::shared_ptr<IceCandidate>& candidate, bool verbatimTransport,
                    bool ipv6Line)
        : m_Candidate(candidate), m_bVerbatimTransport(verbatimTransport), m_bIpv6Line(ipv6Line) {}
    SdpIceCandidate(std::shared_ptr<IceCandidate>&& candidate, bool verbatimTransport,
                    bool ipv6Line)
        : m_Candidate(std::move(candidate)),
          m_bVerbatimTransport(verbatimTransport),
          m_bIpv6Line(ipv6Line) {}

    // A candidate line with an unknown type, or a non-host candidate without
    // a valid raddr/rport pair first after the type, is rejected (consumed,
    // null). The attribute is made with the verbatim-transport flag set.
    static SdpIceCandidate* Scan(SdpScanner& scanner);

    const std::shared_ptr<IceCandidate>& GetCandidate() const { return m_Candidate; }
    bool IsVerbatimTransport() const { return m_bVerbatimTransport; }
    void SetVerbatimTransport(bool verbatim) { m_bVerbatimTransport = verbatim; }
    bool IsIpv6Line() const { return m_bIpv6Line; }
    void SetIpv6Line(bool ipv6Line) { m_bIpv6Line = ipv6Line; }

    // Nothing without a candidate.
    void Print(SipPrinter& printer) const override;

private:
    std::shared_ptr<IceCandidate> m_Candidate;
    bool m_bVerbatimTransport;
    bool m_bIpv6Line;
};

// a=remote-candidates.
class SdpRemoteIceCandidates : public SdpAttributeImpl<SdpAttribute::ICE_REMOTE_CANDIDATES> {
public:
    using Candidates = std::vector<std::shared_ptr<const RemoteIceCandidate>>;

    SdpRemoteIceCandidates() = default;
    // The whole line is rejected (consumed, null) unless it holds triples of
    // component (1-256), address and port (1-65535).
    static SdpRemoteIceCandidates* Scan(SdpScanner& scanner);

    const Candidates& GetCandidates() const { return m_Candidates; }
    void AddCandidate(const std::shared_ptr<const RemoteIceCandidate>& candidate) {
        m_Candidates.push_back(candidate);
    }
    // Nothing when the list is empty.
    void Print(SipPrinter& printer) const override;

private:
    Candidates m_Candidates;
};

}  // namespace zor::sip
