#pragma once

// Negotiated sessions written by a test, bench or fuzzer instead of built
// from a call: a hardware handler that applies whatever session it is
// given, and a session with every medium in use on 127.0.0.1.

#include <cstdint>
#include <memory>
#include <string>

#include "MediaEngineLib/HardwareHandler.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/MediaStreamType.h"
#include "zor/medialib/StreamSupportPolicy.h"
#include "zor/net/inet_address.h"

namespace zor::mediaengine::test {

inline constexpr zor::medialib::MediaStreamType kAllKinds[] = {
    zor::medialib::MEDIA_STREAM_AUDIO, zor::medialib::MEDIA_STREAM_VIDEO,
    zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO, zor::medialib::MEDIA_STREAM_FECC,
    zor::medialib::MEDIA_STREAM_TEXT};

inline zor::medialib::StreamSupportPolicy AllMedia() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

// Applies `next` as the call's negotiated session.
class ScriptedSessionHandler : public HardwareHandler {
public:
    explicit ScriptedSessionHandler(const std::string& name)
        : HardwareHandler(name, zor::base::SettingsIO::CreateDummySettingsIO("scripted")) {}

    SessionPtr next;

protected:
    SessionPtr BuildMediaSession(endpoint::IEndpointCall&, endpoint::IEndpointBase&) override {
        return next;
    }
};

inline zor::medialib::Codec ScriptedCodec(zor::medialib::PayloadClass cls, std::uint8_t pt,
                                          std::uint32_t clock, std::uint32_t bitrate = 0) {
    zor::medialib::Codec c;
    c.payload_class = cls;
    c.payload_type = pt;
    c.clock_rate = clock;
    c.bitrate = bitrate;
    return c;
}

// Every medium sending and receiving with RTCP, plain RTP, to 127.0.0.1 from
// `firstPort` on (two ports a medium): PCMU, H.264 on both videos, H.224 and
// T.140.
inline HardwareHandler::SessionPtr LoopbackSession(std::uint16_t firstPort = 30000) {
    using zor::medialib::PayloadClass;
    auto s = std::make_shared<HardwareHandler::MediaSession>(AllMedia());
    std::uint16_t port = firstPort;
    for (auto kind : kAllKinds) {
        auto& t = s->transport.at(kind, 0);
        t.is_set = t.receive_rtp = t.transmit_rtp = t.rtcp = true;
        t.remote_rtp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port));
        t.remote_rtcp_address =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(port + 1));
        port += 2;
    }
    s->audio.transmit_codec = ScriptedCodec(PayloadClass::PCMU, 0, 8000, 64000);
    s->audio.receive_codecs = {s->audio.transmit_codec};
    for (auto kind :
         {zor::medialib::MEDIA_STREAM_VIDEO, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO}) {
        auto& v = s->video.at(kind, 0);
        v.transmit_codec = ScriptedCodec(PayloadClass::H264, 96, 90000, 512000);
        v.receive_codecs = {v.transmit_codec};
    }
    s->application.h224_payload_type = 100;
    s->application.receive_codecs = {ScriptedCodec(PayloadClass::H224, 100, 4800)};
    s->text.transmit_codec = ScriptedCodec(PayloadClass::T140, 98, 1000);
    s->text.receive_codecs = {s->text.transmit_codec};
    return s;
}

}  // namespace zor::mediaengine::test
