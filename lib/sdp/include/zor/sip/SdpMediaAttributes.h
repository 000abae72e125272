#pragma once

// The RTP and media attributes of a media description: ptime and friends,
// rtpmap, fmtp, the direction, content (RFC 4796), extmap (RFC 8285),
// rtcp-fb (RFC 4585), x-caps, mid (RFC 5888), msid-semantic, ssrc and
// ssrc-group (RFC 5576) and our own x-ssrc-range.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "zor/sip/SdpAttribute.h"

class SipPrinter;

namespace zor::sip {

class SdpScanner;

// a=ptime, a=maxptime, a=X-audio-level.
class SdpIntValue : public SdpAttributeImpl<SdpAttribute::INT_VALUE> {
public:
    enum SubType : int { PTIME = 1, MAXPTIME = 2, X_AUDIO_LEVEL = 3 };

    explicit SdpIntValue(SubType subType = PTIME, std::int32_t value = 0)
        : m_nSubType(subType), m_nValue(value) {}
    static SdpIntValue* Scan(SdpScanner& scanner);

    SubType GetSubType() const { return m_nSubType; }
    void SetSubType(SubType subType) { m_nSubType = subType; }
    std::int32_t GetValue() const { return m_nValue; }
    void SetValue(std::int32_t value) { m_nValue = value; }
    void Print(SipPrinter& printer) const override;

    // "ptime", "maxptime", "X-audio-level"; "" for anything else.
    static const char* SubTypeName(int subType);

private:
    SubType m_nSubType;
    std::int32_t m_nValue;
};

// a=rtpmap.
class SdpRtpMapEntry : public SdpAttributeImpl<SdpAttribute::RTPMAP> {
public:
    SdpRtpMapEntry() = default;
    SdpRtpMapEntry(std::uint32_t payloadType, std::string encodingName, std::uint32_t clockRate,
                   std::int32_t channels = 0)
        : m_nPayloadType(payloadType),
          m_sEncodingName(std::move(encodingName)),
          m_nClockRate(clockRate),
          m_nChannels(channels) {}
    static SdpRtpMapEntry* Scan(SdpScanner& scanner);

    std::uint32_t GetPayloadType() const { return m_nPayloadType; }
    void SetPayloadType(std::uint32_t payloadType) { m_nPayloadType = payloadType; }
    const std::string& GetEncodingName() const { return m_sEncodingName; }
    void SetEncodingName(const std::string& name) { m_sEncodingName = name; }
    std::uint32_t GetClockRate() const { return m_nClockRate; }
    void SetClockRate(std::uint32_t clockRate) { m_nClockRate = clockRate; }
    // Index of the entry in its media description's attribute list; set when
    // the description is scanned, 0 otherwise.
    std::int32_t GetPosition() const { return m_nPosition; }
    void SetPosition(std::int32_t position) { m_nPosition = position; }
    // 0 when not given.
    std::int32_t GetChannels() const { return m_nChannels; }
    void SetChannels(std::int32_t channels) { m_nChannels = channels; }
    // The channel count is printed only when above 1.
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nPayloadType = 0;
    std::string m_sEncodingName;
    std::uint32_t m_nClockRate = 0;
    std::int32_t m_nPosition = 0;
    std::int32_t m_nChannels = 0;
};

// a=inactive, a=recvonly, a=sendonly, a=sendrecv.
class SdpDirection : public SdpAttributeImpl<SdpAttribute::DIRECTION> {
public:
    enum Direction : int { INACTIVE = 1, RECVONLY = 2, SENDONLY = 3, SENDRECV = 4 };

    explicit SdpDirection(Direction direction = SENDRECV) : m_nDirection(direction) {}
    static SdpDirection* Scan(SdpScanner& scanner);

    Direction GetDirection() const { return m_nDirection; }
    void SetDirection(Direction direction) { m_nDirection = direction; }
    // Nothing for a direction outside 1 to 4.
    void Print(SipPrinter& printer) const override;

    // "inactive", "recvonly", "sendonly", "sendrecv"; "" otherwise.
    static const char* DirectionName(int direction);

private:
    Direction m_nDirection;
};

// a=fmtp: the parameter text is kept as written.
class SdpFormatParameters : public SdpAttributeImpl<SdpAttribute::FMTP> {
public:
    SdpFormatParameters() = default;
    SdpFormatParameters(std::uint32_t payloadType, std::string parameters)
        : m_nPayloadType(payloadType), m_sParameters(std::move(parameters)) {}
    static SdpFormatParameters* Scan(SdpScanner& scanner);

    std::uint32_t GetPayloadType() const { return m_nPayloadType; }
    void SetPayloadType(std::uint32_t payloadType) { m_nPayloadType = payloadType; }
    const std::string& GetParameters() const { return m_sParameters; }
    void SetParameters(const std::string& parameters) { m_sParameters = parameters; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nPayloadType = 0;
    std::string m_sParameters;
};

// a=content (RFC 4796).
class SdpContentAttribute : public SdpAttributeImpl<SdpAttribute::CONTENT> {
public:
    static constexpr const char* SDP_CONTENT_SLIDES = "slides";
    static constexpr const char* SDP_CONTENT_SPEAKER = "speaker";
    static constexpr const char* SDP_CONTENT_SL = "sl";
    static constexpr const char* SDP_CONTENT_MAIN = "main";
    static constexpr const char* SDP_CONTENT_ALT = "alt";

    SdpContentAttribute() = default;
    explicit SdpContentAttribute(std::vector<std::string> values) : m_Values(std::move(values)) {}
    static SdpContentAttribute* Scan(SdpScanner& scanner);

    const std::vector<std::string>& GetValues() const { return m_Values; }
    void AddValue(const std::string& value) { m_Values.push_back(value); }
    // Exact (case-sensitive) comparison with each value.
    bool IsContentType(const std::string& value) const;
    void Print(SipPrinter& printer) const override;

private:
    std::vector<std::string> m_Values;
};

// a=rtcp-fb (RFC 4585 section 4.2).
class SdpRtcpFeedbackCapability : public SdpAttributeImpl<SdpAttribute::RTCP_FEEDBACK> {
public:
    enum FBValueType : int {
        NACK_PLI = 0,
        CCM_FIR = 1,
        CCM_FIR_TMMBR = 2,
        CCM_TMMBR = 3,
        NACK = 4,
        GOOG_REMB = 5,
        X_MESSAGE_DSH = 6,
        X_MESSAGE_SRC_XPLI = 7,
        X_ART = 8,
        OTHER = 9,
    };
    enum FBFormat : int {
        FORMAT_ALL = 0,           // "*"
        FORMAT_PAYLOAD_TYPE = 1,  // one payload-type number
        FORMAT_TOKEN = 2,         // any other token
    };

    // Payload type 0, both texts empty.
    SdpRtcpFeedbackCapability(FBValueType valueType, FBFormat format)
        : m_nValueType(valueType), m_nFormat(format) {}
    // Takes every rtcp-fb line with a space after the format.
    static SdpRtcpFeedbackCapability* Scan(SdpScanner& scanner);

    FBValueType GetValueType() const { return m_nValueType; }
    void SetValueType(FBValueType valueType) { m_nValueType = valueType; }
    // The feedback text as received, for OTHER and the x-message kinds.
    const std::string& GetOtherValue() const { return m_sOtherValue; }
    void SetOtherValue(const std::string& text) { m_sOtherValue = text; }
    FBFormat GetFormat() const { return m_nFormat; }
    void SetFormat(FBFormat format) { m_nFormat = format; }
    std::int32_t GetPayloadType() const { return m_nPayloadType; }
    void SetPayloadType(std::int32_t payloadType) { m_nPayloadType = payloadType; }
    const std::string& GetFormatToken() const { return m_sFormatToken; }
    void SetFormatToken(const std::string& token) { m_sFormatToken = token; }
    // x-message values print their fixed text, OTHER the text received.
    void Print(SipPrinter& printer) const override;

    // The fixed text of a value type 0 to 8; null otherwise.
    static const char* ValueText(int valueType);

private:
    FBValueType m_nValueType;
    std::string m_sOtherValue;
    FBFormat m_nFormat;
    std::int32_t m_nPayloadType = 0;
    std::string m_sFormatToken;
};

// a=extmap (RFC 8285) for the four extensions we send and receive.
class SdpRtpHeaderExtMap : public SdpAttributeImpl<SdpAttribute::RTP_HEADER_EXTMAP> {
public:
    enum RtpHeaderExtensionType : int {
        TRANSMISSION_TIME_OFFSET = 1,
        AUDIO_LEVEL = 2,
        FRAME_INFO = 3,
        ACTIVE_SPEAKER = 4,
    };

    static constexpr const char* URI_TOFFSET = "urn:ietf:params:rtp-hdrext:toffset";
    static constexpr const char* URI_AUDIO_LEVEL = "urn:ietf:params:rtp-hdrext:ssrc-audio-level";
    static constexpr const char* URI_AUDIO_LEVEL_PRINTED =
        "urn:ietf:params:rtp-hdrext:ssrc-audio-level vad=off";
    static constexpr const char* URI_FRAME_INFO = "urn:zelvane:params:rtp-hdrext:frame-info";
    static constexpr const char* URI_ACTIVE_SPEAKER =
        "urn:zelvane:params:rtp-hdrext:active-speaker";

    SdpRtpHeaderExtMap(RtpHeaderExtensionType type, std::int32_t identifier)
        : m_nType(type), m_nIdentifier(identifier) {}
    // An extension URI other than the four rejects the line.
    static SdpRtpHeaderExtMap* Scan(SdpScanner& scanner);

    RtpHeaderExtensionType GetExtensionType() const { return m_nType; }
    void SetExtensionType(RtpHeaderExtensionType type) { m_nType = type; }
    std::int32_t GetIdentifier() const { return m_nIdentifier; }
    void SetIdentifier(std::int32_t identifier) { m_nIdentifier = identifier; }
    // The direction is never printed; nothing for a type outside 1 to 4.
    void Print(SipPrinter& printer) const override;

    // The URI read for a type 1 to 4 (null otherwise), and the one printed.
    static const char* UriRead(int type);
    static const char* UriPrinted(int type);

private:
    RtpHeaderExtensionType m_nType;
    std::int32_t m_nIdentifier;
};

// a=x-caps: per-payload video capabilities ([MS-SDPEXT]); kept and printed
// only.
class SdpLyncVideoCapability : public SdpAttributeImpl<SdpAttribute::LYNC_VIDEO_CAPABILITY> {
public:
    // The six fields of one entry in the order of the text.
    struct VideoCapInfo {
        std::int32_t id = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        float frameRate = 0;
        std::int32_t bitrate = 0;
        std::int32_t flags = 0;

        friend bool operator==(const VideoCapInfo&, const VideoCapInfo&) = default;
    };

    SdpLyncVideoCapability(std::uint32_t payloadType, const std::vector<VideoCapInfo>& caps)
        : m_nPayloadType(payloadType), m_Caps(caps) {}
    static SdpLyncVideoCapability* Scan(SdpScanner& scanner);

    std::uint32_t GetPayloadType() const { return m_nPayloadType; }
    const std::vector<VideoCapInfo>& GetCaps() const { return m_Caps; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nPayloadType;
    std::vector<VideoCapInfo> m_Caps;
};

// a=mid (RFC 5888): a number, or a token.
class SdpMediaIdentifier : public SdpAttributeImpl<SdpAttribute::MEDIA_IDENTIFIER> {
public:
    // The number of a token identifier.
    static constexpr std::uint32_t TOKEN = 0xFFFFFFFFu;

    explicit SdpMediaIdentifier(std::uint32_t number = 0) : m_nNumber(number) {}
    explicit SdpMediaIdentifier(std::string token) : m_nNumber(TOKEN), m_sToken(std::move(token)) {}
    static SdpMediaIdentifier* Scan(SdpScanner& scanner);

    bool IsToken() const { return m_nNumber == TOKEN; }
    std::uint32_t GetNumber() const { return m_nNumber; }
    // Empty for a numeric identifier.
    const std::string& GetToken() const { return m_sToken; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nNumber;
    std::string m_sToken;
};

// a=msid-semantic: WMS <identifier>.
class SdpMsidSemantic : public SdpAttributeImpl<SdpAttribute::MSID_SEMANTIC> {
public:
    enum Semantic : int { WMS = 1 };

    SdpMsidSemantic(Semantic semantic, std::string identifier)
        : m_nSemantic(semantic), m_sIdentifier(std::move(identifier)) {}
    static SdpMsidSemantic* Scan(SdpScanner& scanner);

    Semantic GetSemantic() const { return m_nSemantic; }
    const std::string& GetIdentifier() const { return m_sIdentifier; }
    void Print(SipPrinter& printer) const override;

private:
    Semantic m_nSemantic;
    std::string m_sIdentifier;
};

// a=ssrc-group (RFC 5576 section 4.2).
class SdpSpecificSourceGroup : public SdpAttributeImpl<SdpAttribute::SPECIFIC_SOURCE_GROUP> {
public:
    SdpSpecificSourceGroup() = default;
    SdpSpecificSourceGroup(std::string semantics, std::vector<std::uint32_t> ssrcs)
        : m_sSemantics(std::move(semantics)), m_Ssrcs(std::move(ssrcs)) {}
    // A member of more than 32 bits keeps its low 32 bits.
    static SdpSpecificSourceGroup* Scan(SdpScanner& scanner);

    const std::string& GetSemantics() const { return m_sSemantics; }
    void SetSemantics(const std::string& semantics) { m_sSemantics = semantics; }
    const std::vector<std::uint32_t>& GetSsrcs() const { return m_Ssrcs; }
    void AddSsrc(std::uint32_t ssrc) { m_Ssrcs.push_back(ssrc); }
    // Without members one space follows the semantics, so the line reads
    // back.
    void Print(SipPrinter& printer) const override;

private:
    std::string m_sSemantics;
    std::vector<std::uint32_t> m_Ssrcs;
};

// a=ssrc (RFC 5576 section 4.1) for the msid, mslabel, cname and label
// source attributes.
class SdpSpecificSource : public SdpAttributeImpl<SdpAttribute::SPECIFIC_SOURCE> {
public:
    enum AttributeName : int { MSID = 1, MSLABEL = 2, CNAME = 3, LABEL = 4 };

    SdpSpecificSource(AttributeName name, std::uint32_t ssrc, std::string value,
                      std::string applicationData = std::string())
        : m_nName(name),
          m_nSsrc(ssrc),
          m_sValue(std::move(value)),
          m_sApplicationData(std::move(applicationData)) {}
    static SdpSpecificSource* Scan(SdpScanner& scanner);

    AttributeName GetAttributeName() const { return m_nName; }
    std::uint32_t GetSsrc() const { return m_nSsrc; }
    void SetSsrc(std::uint32_t ssrc) { m_nSsrc = ssrc; }
    const std::string& GetValue() const { return m_sValue; }
    void SetValue(const std::string& value) { m_sValue = value; }
    // Empty when not given.
    const std::string& GetApplicationData() const { return m_sApplicationData; }
    void SetApplicationData(const std::string& data) { m_sApplicationData = data; }
    void Print(SipPrinter& printer) const override;

    // "msid", "mslabel", "cname", "label"; "" otherwise.
    static const char* AttributeNameText(int name);

private:
    AttributeName m_nName;
    std::uint32_t m_nSsrc;
    std::string m_sValue;
    std::string m_sApplicationData;
};

// a=x-ssrc-range: the SSRCs this endpoint sends from.
class SdpSsrcRange : public SdpAttributeImpl<SdpAttribute::SSRC_RANGE> {
public:
    // The highest SSRC a range may end at.
    static constexpr std::uint32_t MAX_SSRC = 0xFFFFFF00u;

    SdpSsrcRange(std::uint32_t first, std::uint32_t last) : m_nFirst(first), m_nLast(last) {}
    // Rejects a range unless 1 <= first <= last <= MAX_SSRC.
    static SdpSsrcRange* Scan(SdpScanner& scanner);

    std::uint32_t GetFirst() const { return m_nFirst; }
    std::uint32_t GetLast() const { return m_nLast; }
    void Print(SipPrinter& printer) const override;

private:
    std::uint32_t m_nFirst;
    std::uint32_t m_nLast;
};

}  // namespace zor::sip
