#pragma once

// The session description of an offer or answer (RFC 4566): the parsed form
// of an SDP body, and the model from which an SDP body is printed. It is the
// SIP layer's SDP payload, so the dialogs carry it as they carry any body.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"
#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSessionPayload.h"
#include "zor/sip/SdpTransportType.h"
#include "zor/sip/SdpValues.h"

class SipHost;
class SipPrinter;

namespace zor::sip {

class SdpCapabilitySupported;
class SdpCapabilityRequired;
class SdpTransportCapability;
class SdpAttributeCapability;
class SdpIceUserFragment;
class SdpIcePassword;

class SdpSession : public SdpSessionPayload {
public:
    using AttributeList = std::vector<std::shared_ptr<SdpAttribute>>;
    using MediaList = std::vector<std::shared_ptr<SdpMediaChannel>>;
    using TimeList = std::vector<std::shared_ptr<SdpTime>>;

    // application/sdp, the only media type a session has.
    static const SipMediaType g_MediaType;

    // For an offer or answer of our own: the user name ("-" when empty), the
    // origin address from the host's text (the unspecified address when it is
    // no IP literal), session name "-" and one time "0 0".
    SdpSession(unsigned int sessionId, unsigned int version, const std::string& userName,
               const SipHost& host);
    // Everything empty; session name "-", no time.
    SdpSession();
    // The body text is the source's current one; strings, connection and
    // bandwidth are copied, times, attributes and media descriptions shared.
    SdpSession(const SdpSession& other);
    SdpSession& operator=(const SdpSession&) = delete;
    ~SdpSession() override;

    // Reads a whole body. Throws SipParsingException when the v= or o= line
    // is missing or malformed; anything unreadable after them ends the
    // session quietly.
    static SdpSession* Scan(const std::string& text);

    SipPayload* Clone() const override;
    const SipMediaType& GetMediaType() const override;
    const std::string& GetData() const override;
    void Print(SipPrinter& printer) const override;

    // Session-level attribute look-ups: the first of the kind, or null.
    SdpCapabilitySupported* FindCapabilitySupported() const;
    SdpCapabilityRequired* FindCapabilityRequired() const;
    SdpTransportCapability* FindTransportCapability() const;
    // Indexed among the attribute capabilities from 0; null when negative.
    SdpAttributeCapability* FindAttributeCapability(int index) const;
    SdpRtpHeaderExtMap* FindRtpHeaderExtMap(SdpRtpHeaderExtMap::RtpHeaderExtensionType type) const;
    SdpIceUserFragment* FindIceUserFragment() const;
    SdpIcePassword* FindIcePassword() const;
    bool HasProperty(const std::string& name) const;

    // The transport of the first media description of that type; 0 when
    // there is none.
    SdpTransportType FindTransportType(SdpMediaChannel::MediaType type) const;
    bool hasIceRemoteCandidate() const;
    bool IsAvayaSession() const { return false; }

    // The parser of the SIP body seam: Scan for application/sdp and
    // application/gw-sdp bodies.
    static SipChangingPayload* MakePayload(std::string text);

    std::string m_sUserName;
    SdpNumericString m_SessionId;
    SdpNumericString m_SessionVersion;
    zor::net::inet_address m_OriginAddress;
    std::string m_sSessionName;
    std::string m_sInformation;
    std::string m_sUri;
    std::vector<std::string> m_Emails;
    std::vector<std::string> m_Phones;
    std::unique_ptr<SdpConnectionInfo> m_pConnection;
    std::unique_ptr<SdpBandwidthInfo> m_pBandwidth;
    TimeList m_Times;
    std::string m_sTimeZones;
    std::string m_sKey;
    AttributeList m_Attributes;
    MediaList m_MediaChannels;
};

// Installs SdpSession::Scan as the SIP parser's reader of SDP bodies. Call
// once at start-up, before messages are parsed on other threads.
void InstallSdpSessionFactory();

bool IsSDPSession(const SipPayload& payload);
// kbit/s; 0xFFFFFFFF when nothing is announced.
unsigned int GetSessionBandwidth(const SdpSession& session);
// True when the description puts the call on hold; `recvonlySends` makes a
// recvonly description count as sending.
bool IsGoodHeldSDP(const SdpSession& session, bool recvonlySends);
bool IsGoodEmptySDP(const SdpSession& session);
bool IsGoodMediaSDP(const SdpSession& session);

}  // namespace zor::sip
