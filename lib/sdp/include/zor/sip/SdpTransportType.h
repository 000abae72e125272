#pragma once

#include <string>

namespace zor::sip {

// SDP transport protocols (the m= line's proto field); 0 is a text outside
// the table.
enum SdpTransportType : int {
    SDP_TRANSPORT_UNKNOWN = 0,
    SDP_TRANSPORT_RTP_AVP = 1,
    SDP_TRANSPORT_VAT = 2,
    SDP_TRANSPORT_RTP = 3,
    SDP_TRANSPORT_UDPTL = 4,
    SDP_TRANSPORT_TCP = 5,
    SDP_TRANSPORT_RTP_AVPF = 6,
    SDP_TRANSPORT_TCP_RTP_AVP = 7,
    SDP_TRANSPORT_RTP_SAVP = 8,
    SDP_TRANSPORT_TCP_RTP_SAVP = 9,
    SDP_TRANSPORT_TCP_BFCP = 10,
    SDP_TRANSPORT_TCP_TLS_BFCP = 11,
    SDP_TRANSPORT_TCP_TLS = 12,
    SDP_TRANSPORT_FLUTE_UDP = 13,
    SDP_TRANSPORT_TCP_MSRP = 14,
    SDP_TRANSPORT_TCP_TLS_MSRP = 15,
    SDP_TRANSPORT_DCCP = 16,
    SDP_TRANSPORT_DCCP_RTP_AVP = 17,
    SDP_TRANSPORT_DCCP_RTP_SAVP = 18,
    SDP_TRANSPORT_DCCP_RTP_AVPF = 19,
    SDP_TRANSPORT_DCCP_RTP_SAVPF = 20,
    SDP_TRANSPORT_UDP_TLS_RTP_SAVPF = 21,
    SDP_TRANSPORT_UDP_BFCP = 22,
    // RFC 5124; numbered after the older entries so theirs stay unchanged.
    SDP_TRANSPORT_RTP_SAVPF = 23,
};

constexpr int kSdpTransportTypeCount = 23;

// Exact, case-sensitive lookup; 0 for a text not in the table.
SdpTransportType ParseSDPTransportString(const std::string& text);
// The table text; "" for a number outside it.
const char* ToString(SdpTransportType type);
// Plain TCP transports (5, 7, 9, 10, 14); the TLS forms are not counted.
bool isTCPTransportType(SdpTransportType type);
bool isTCPTransportType(const std::string& text);
// 10, 11 and 22.
bool is_BFCP_transport_type(SdpTransportType type);
// RTP/SAVP and RTP/SAVPF: the transports that carry SDES-keyed SRTP.
bool is_secure_RTP_transport_type(SdpTransportType type);

}  // namespace zor::sip
