#pragma once

// The a= lines of an SDP body: one class per attribute kind, each with a
// fixed type number, all read by SdpAttribute::Match and printed whole.

#include <cstdint>
#include <string>

class SipPrinter;

namespace zor::sip {

class SdpScanner;

class SdpAttribute {
public:
    // Fixed numbers: look-ups and the session builders rely on them.
    enum Type : int {
        PROPERTY = 0,
        STRING_VALUE = 1,
        INT_VALUE = 2,
        RTPMAP = 3,
        DIRECTION = 4,
        FMTP = 5,
        CAPABILITY_SUPPORTED = 6,
        CAPABILITY_REQUIRED = 7,
        TRANSPORT_CAPABILITY = 8,
        ATTRIBUTE_CAPABILITY = 9,
        POTENTIAL_CONFIGURATION = 10,
        ACTUAL_CONFIGURATION = 11,
        CRYPTO = 12,
        CONTENT = 13,
        RTCP_FEEDBACK = 14,
        RTP_HEADER_EXTMAP = 15,
        RTCP_PORT = 16,
        RTCP_MUX = 17,
        ICE_CANDIDATE = 18,
        ICE_REMOTE_CANDIDATES = 19,
        ICE_UFRAG = 20,
        ICE_PWD = 21,
        SETUP = 22,
        CONNECTION = 23,
        LYNC_VIDEO_CAPABILITY = 24,
        APPSHARING_SESSION_ID = 25,
        APPSHARING_ROLE = 26,
        APPSHARING_MEDIA_TYPE = 27,
        MEDIA_IDENTIFIER = 28,
        FINGERPRINT = 29,
        MSID_SEMANTIC = 30,
        SPECIFIC_SOURCE_GROUP = 31,
        SPECIFIC_SOURCE = 32,
        SSRC_RANGE = 33,
        RTCP_RSIZE = 34,
        FLOOR_CTRL = 35,
        CONF_ID = 36,
        USER_ID = 37,
        FLOOR_ID = 38,
        LABEL = 39,
    };

    SdpAttribute(const SdpAttribute&) = default;
    SdpAttribute& operator=(const SdpAttribute&) = default;
    virtual ~SdpAttribute() = default;

    // Held, not virtual: look-ups walk every attribute of a description.
    Type GetType() const { return m_type; }
    // The whole a= line with its CRLF.
    virtual void Print(SipPrinter& printer) const = 0;

    // The attribute of the current a= line, owned by the caller; null when
    // the current line is no a= line. A line whose value a kind takes by its
    // pattern but then rejects is dropped, and the next line is tried.
    static SdpAttribute* Match(SdpScanner& scanner);

protected:
    explicit SdpAttribute(Type type) : m_type(type) {}

private:
    Type m_type;
};

template <SdpAttribute::Type T>
class SdpAttributeImpl : public SdpAttribute {
public:
    static constexpr Type kType = T;
    SdpAttributeImpl() : SdpAttribute(T) {}
};

}  // namespace zor::sip
