/*
 * Maps the transport field of an SDP media line between its text and SdpTransportType, and sorts
 * the types into TCP, BFCP and secure RTP groups. One table serves both directions: ToString
 * indexes it, while parsing uses a hash map built from it on first use.
 */
#include "zor/sip/SdpTransportType.h"

#include <unordered_map>

namespace zor::sip {

namespace {

// Entry i is the text of enum value i + 1, so "RTP/SAVP" at index 7 is type 8. Inserting a text in
// the middle shifts the later ones against the enum. Too few texts for the count would leave null
// pointers, from which no map key can be built.
const char* const kTransportTexts[kSdpTransportTypeCount] = {
    "RTP/AVP",
    "vat",
    "rtp",
    "udptl",
    "TCP",
    "RTP/AVPF",
    "TCP/RTP/AVP",
    "RTP/SAVP",
    "TCP/RTP/SAVP",
    "TCP/BFCP",
    "TCP/TLS/BFCP",
    "TCP/TLS",
    "FLUTE/UDP",
    "TCP/MSRP",
    "TCP/TLS/MSRP",
    "DCCP",
    "DCCP/RTP/AVP",
    "DCCP/RTP/SAVP",
    "DCCP/RTP/AVPF",
    "DCCP/RTP/SAVPF",
    "UDP/TLS/RTP/SAVPF",
    "UDP/BFCP",
    "RTP/SAVPF",
};

// Filled once, on first use (also safe from other static initialisers);
// read-only afterwards.
const std::unordered_map<std::string, SdpTransportType>& TransportNumbers() {
    // The language runs this initialiser once even if several threads make the first call
    // together, so lookups need no lock.
    static const std::unordered_map<std::string, SdpTransportType> map = [] {
        std::unordered_map<std::string, SdpTransportType> m;
        for (int i = 0; i < kSdpTransportTypeCount; ++i) {
            m.emplace(kTransportTexts[i], static_cast<SdpTransportType>(i + 1));
        }
        return m;
    }();
    return map;
}

}  // namespace

SdpTransportType ParseSDPTransportString(const std::string& text) {
    const auto& numbers = TransportNumbers();
    // The comparison is exact and case-sensitive: "rtp/avp" gives SDP_TRANSPORT_UNKNOWN.
    auto it = numbers.find(text);
    return it == numbers.end() ? SDP_TRANSPORT_UNKNOWN : it->second;
}

const char* ToString(SdpTransportType type) {
    const int n = static_cast<int>(type);
    // Numbers with no table entry yield an empty string, never null.
    if (n < 1 || n > kSdpTransportTypeCount) {
        return "";
    }
    return kTransportTexts[n - 1];
}

bool isTCPTransportType(SdpTransportType type) {
    switch (type) {
        case SDP_TRANSPORT_TCP:
        case SDP_TRANSPORT_TCP_RTP_AVP:
        case SDP_TRANSPORT_TCP_RTP_SAVP:
        case SDP_TRANSPORT_TCP_BFCP:
        case SDP_TRANSPORT_TCP_MSRP:
            return true;
        default:
            return false;
    }
}

bool isTCPTransportType(const std::string& text) {
    return isTCPTransportType(ParseSDPTransportString(text));
}

bool is_BFCP_transport_type(SdpTransportType type) {
    return type == SDP_TRANSPORT_TCP_BFCP || type == SDP_TRANSPORT_TCP_TLS_BFCP ||
           type == SDP_TRANSPORT_UDP_BFCP;
}

bool is_secure_RTP_transport_type(SdpTransportType type) {
    return type == SDP_TRANSPORT_RTP_SAVP || type == SDP_TRANSPORT_RTP_SAVPF;
}

}  // namespace zor::sip
