#pragma once

// Small concrete stream and payload kinds for the session and stream tests.

#include <memory>
#include <string>
#include <vector>

#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/inet_address.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SipPrinter.h"

namespace endpoint::test {

// A payload that wants a fixed bitrate (STATIC) or whatever it is offered.
class FixedPayload : public Payload {
public:
    explicit FixedPayload(unsigned int payloadType, unsigned int staticBitrate = 0)
        : Payload(payloadType, PRIORITY_ORDER_DEFAULT) {
        if (staticBitrate != 0) {
            SetBitrate(STATIC, staticBitrate);
        }
    }
    MediaConstants::PayloadMediaType GetMediaType() const override { return MediaConstants::AUDIO; }
    zor::medialib::PayloadClass GetPayloadClass() const override {
        return zor::medialib::PayloadClass{};
    }
    unsigned int GetClockRate() const override { return 8000; }
    unsigned int GetChannels() const override { return 1; }
};

class TestStream : public Stream {
public:
    TestStream(zor::medialib::MediaStreamType kind, int mediaType, KDMediaMode allowed = KDMM_ALL,
               const std::string& transport = "RTP/AVP", bool disabled = false)
        : Stream(kind, 0, NULL_CODEC_SETTINGS, StreamTransportChannels::nothing(), allowed,
                 transport),
          m_mediaType(mediaType),
          m_disabled(disabled) {}

    int GetMediaType() const override { return m_mediaType; }
    void make_payload_list() override {}
    bool IsDisabled() const override { return m_disabled; }

    // A stream that can send: one sendable and one receivable payload and a
    // remote RTP address with a port. `staticBitrate` 0 takes any offer.
    void MakeSendable(unsigned int staticBitrate = 0) {
        GetSendablePayloads().push_back(std::make_shared<FixedPayload>(96, staticBitrate));
        GetReceivablePayloads().push_back(std::make_shared<FixedPayload>(96));
        SetRemoteRtpAddress(zor::net::inet_address::from_string("192.0.2.10:5004"));
    }

private:
    int m_mediaType;
    bool m_disabled;
};

inline std::shared_ptr<TestStream> MakeStream(zor::medialib::MediaStreamType kind, int mediaType,
                                              KDMediaMode allowed = KDMM_ALL,
                                              const std::string& transport = "RTP/AVP") {
    return std::make_shared<TestStream>(kind, mediaType, allowed, transport);
}

// A description's attribute lines as printed, without their line ends.
inline std::vector<std::string> AttributeLines(const zor::sip::SdpMediaChannel& description) {
    std::vector<std::string> lines;
    for (const auto& attribute : description.m_Attributes) {
        SipStringPrinter printer;
        attribute->Print(printer);
        std::string text = printer.GetText();
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
            text.pop_back();
        }
        lines.push_back(text);
    }
    return lines;
}

}  // namespace endpoint::test
