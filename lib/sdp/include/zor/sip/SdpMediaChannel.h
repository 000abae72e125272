#pragma once

// One media description of an SDP body: the m= line and the i=, c=, b=, k=
// and a= lines after it (RFC 4566 section 5.14).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/sip/SdpAttribute.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpTransportType.h"
#include "zor/sip/SdpValues.h"

class SipPrinter;

namespace zor::sip {

class SdpScanner;
class SdpCapabilitySupported;
class SdpCapabilityRequired;
class SdpTransportCapability;
class SdpAttributeCapability;
class SdpPotentialConfiguration;
class SdpActualConfiguration;
class SdpCryptoAttribute;
class SdpRemoteIceCandidates;
class SdpIceUserFragment;
class SdpIcePassword;
struct IceCandidate;

class SdpMediaChannel {
public:
    enum MediaType : int {
        // A token outside this list; the token is kept in the media name.
        MEDIA_OTHER = 0,
        MEDIA_AUDIO = 1,
        MEDIA_VIDEO = 2,
        MEDIA_CONTROL = 3,
        MEDIA_APPLICATION = 4,
        MEDIA_APPLICATIONSHARING = 5,
        MEDIA_TEXT = 6,
    };

    // RTCP feedback the peer announced with its rtcp-fb lines, as a set of
    // bits; the RTP graphs and the bandwidth adaptation choose their modes
    // from it.
    enum SdpFeedbackType : std::uint32_t {
        SDP_FB_NONE = 0,
        SDP_FB_NACK_PLI = 0x1,
        SDP_FB_CCM_FIR = 0x2,
        SDP_FB_CCM_TMMBR = 0x4,
        SDP_FB_NACK = 0x8,
        SDP_FB_GOOG_REMB = 0x10,
        SDP_FB_X_MESSAGE_DSH = 0x20,
        SDP_FB_X_MESSAGE_SRC = 0x40,
        SDP_FB_X_MESSAGE_PLI = 0x80,
        SDP_FB_X_ART = 0x100,
        // Never read from SDP: set by the video streams for a peer that wants
        // picture loss indications even when it also takes FIR.
        SDP_FB_PREFER_PLI = 0x1000,
    };

    using AttributeList = std::vector<std::shared_ptr<SdpAttribute>>;

    // Transport RTP/AVP, everything else empty.
    SdpMediaChannel(MediaType type, unsigned int port);
    // Connection and bandwidth are copied; attributes are shared.
    SdpMediaChannel(const SdpMediaChannel& other);
    SdpMediaChannel& operator=(const SdpMediaChannel&) = delete;
    virtual ~SdpMediaChannel();

    // The media description at the scanner's current line, owned by the
    // caller; null when no further description can be read (the session's
    // list of media descriptions ends there). Sections of no known m= form
    // are skipped whole.
    static SdpMediaChannel* Match(SdpScanner& scanner);

    // The m= line; the other lines only when the port is not 0.
    void Print(SipPrinter& printer) const;

    // The media token of a known type; null for MEDIA_OTHER.
    static const char* MediaTypeText(int type);
    // Sets the transport text and its table number together.
    void SetTransport(const std::string& text);

    bool LookupFormat(unsigned int payloadType) const;
    // 1-based position in the format list; 0xFFFFFFFF when absent.
    unsigned int GetFormatPriority(unsigned int payloadType) const;

    SdpRtpMapEntry* FindMapEntry(unsigned int payloadType) const;
    SdpFormatParameters* FindFormatParameters(unsigned int payloadType) const;
    SdpLyncVideoCapability* FindLyncVideoCapability(unsigned int payloadType) const;
    // An rtcp-fb line for "*" or for exactly this payload type; a line whose
    // format is another token names no payload type.
    SdpRtcpFeedbackCapability* FindRtcpFeedbackCapability(
        std::uint8_t payloadType, SdpRtcpFeedbackCapability::FBValueType valueType) const;
    SdpIntValue* FindIntValue(SdpIntValue::SubType subType) const;
    SdpRtpHeaderExtMap* FindRtpHeaderExtMap(SdpRtpHeaderExtMap::RtpHeaderExtensionType type) const;

    SdpDirection* FindDirection() const;
    SdpCapabilitySupported* FindCapabilitySupported() const;
    SdpCapabilityRequired* FindCapabilityRequired() const;
    SdpTransportCapability* FindTransportCapability() const;
    SdpActualConfiguration* FindActualConfiguration() const;
    SdpContentAttribute* FindContentAttribute() const;
    SdpRemoteIceCandidates* FindRemoteIceCandidates() const;
    SdpIceUserFragment* FindIceUserFragment() const;
    SdpIcePassword* FindIcePassword() const;
    SdpSsrcRange* FindSsrcRangeAttribute() const;

    // Indexed among the attributes of the kind, from 0 in list order.
    SdpAttributeCapability* FindAttributeCapability(int index) const;
    SdpPotentialConfiguration* FindPotentialConfiguration(int index) const;
    SdpCryptoAttribute* FindCryptoAttribute(unsigned int index) const;

    unsigned int GetNumCryptoAttributes() const;
    unsigned int GetNumCryptoFingerprints() const;

    // Appends the candidate of every a=candidate line, in list order.
    void GetIceCandidates(std::vector<std::shared_ptr<const IceCandidate>>& candidates) const;
    bool HasProperty(const std::string& name) const;

    // ORs in the flags of one rtcp-fb value type; values above 8 add none.
    void SetSdpFeedbackType(SdpRtcpFeedbackCapability::FBValueType valueType);

    // ART is the x-message SRC and X-PLI pair, or x-art.
    static bool is_art_enabled(std::uint32_t feedback);
    // TMMBR without ART.
    static bool is_dba_enabled(std::uint32_t feedback);
    // REMB without ART.
    static bool is_remb_enabled(std::uint32_t feedback);

    // First attribute of the kind, or null.
    SdpAttribute* FindAttribute(SdpAttribute::Type type) const;

    MediaType m_nMediaType;
    // 0 marks a disabled (rejected) description.
    unsigned int m_nPort;
    SdpTransportType m_nTransportType = SDP_TRANSPORT_RTP_AVP;
    // Printed on the m= line as it stands.
    std::string m_sTransport;
    std::vector<unsigned int> m_Formats;
    std::string m_sInformation;
    std::unique_ptr<SdpConnectionInfo> m_pConnection;
    std::unique_ptr<SdpBandwidthInfo> m_pBandwidth;
    AttributeList m_Attributes;
    // The media token as read; printed for MEDIA_OTHER.
    std::string m_sMediaName;
    std::uint32_t m_nFeedbackTypes = SDP_FB_NONE;
};

// The texts of the set feedback bits in bit order joined by "|"; "UNKNOWN"
// for no bit at all.
std::string ToString(SdpMediaChannel::SdpFeedbackType feedback);

}  // namespace zor::sip
