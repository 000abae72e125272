#include "MediaEngineLib/HardwareHandlerTypes.h"

#include "zor/encryption/SRTPSuites.h"
#include "zor/endpoint/ApplicationStream.h"
#include "zor/endpoint/AudioPayload.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/Payload.h"
#include "zor/endpoint/RdpPresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/medialib/CodecOption.h"
#include "zor/medialib/H264Option.h"
#include "zor/sip/SRTPProfile.h"

using zor::medialib::Codec;
using zor::medialib::MediaStreamType;
using zor::medialib::PayloadClass;

namespace {

using MediaSession = HardwareHandlerTypes::MediaSession;

constexpr MediaStreamType kAudio = zor::medialib::MEDIA_STREAM_AUDIO;
constexpr MediaStreamType kMainVideo = zor::medialib::MEDIA_STREAM_VIDEO;
constexpr MediaStreamType kPresentation = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
constexpr MediaStreamType kApplication = zor::medialib::MEDIA_STREAM_FECC;
constexpr MediaStreamType kMultiVideoA = zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO;
constexpr MediaStreamType kMultiVideoB = zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO;
constexpr MediaStreamType kBfcp = zor::medialib::MEDIA_STREAM_BFCP;
constexpr MediaStreamType kText = zor::medialib::MEDIA_STREAM_TEXT;

// The ULP FEC payload's option: present, without content.
class PlainCodecOption : public zor::medialib::CodecOption {};

Codec BareCodec(const endpoint::Payload& payload) {
    Codec codec;
    codec.payload_class = payload.GetPayloadClass();
    codec.clock_rate = payload.GetClockRate();
    codec.payload_type = static_cast<std::uint8_t>(payload.GetPayloadType());
    return codec;
}

// Class, clock rate, bitrate, payload type and feedback; no option.
Codec CodecFrom(const endpoint::Payload& payload) {
    Codec codec = BareCodec(payload);
    codec.bitrate = payload.GetBitrate();
    codec.flags = payload.GetRtcpFeedback();
    return codec;
}

std::shared_ptr<zor::medialib::CodecOption> AudioOption(const endpoint::Payload& payload,
                                                        const endpoint::AudioStream& stream) {
    switch (payload.GetPayloadClass()) {
        case PayloadClass::G7221:
            return std::make_shared<zor::medialib::G7221Option>(stream.GetG7221EndianMode());
        case PayloadClass::OPUS: {
            const auto* opus = dynamic_cast<const endpoint::OPUS*>(&payload);
            if (opus && (opus->GetMaxAverageBitrate() != 0 || opus->GetInbandFec())) {
                return std::make_shared<zor::medialib::OpusOption>(
                    static_cast<int>(opus->GetMaxAverageBitrate()), opus->GetInbandFec());
            }
            return nullptr;
        }
        default:
            return nullptr;
    }
}

bool IsVideoKind(MediaStreamType kind) {
    return kind == kMainVideo || kind == kPresentation || kind == kMultiVideoA ||
           kind == kMultiVideoB;
}

bool IsPairReady(const zor::fwt::IceCandidatePair& pair) {
    return pair.state == zor::fwt::ICE_PAIR_VALIDATED ||
           pair.state == zor::fwt::ICE_PAIR_NOMINATING ||
           pair.state == zor::fwt::ICE_PAIR_COMPLETED;
}

// A negotiated profile whose keys a DTLS handshake has yet to deliver.
MediaSession::SrtpProfilePtr PendingDtlsProfile() {
    return std::make_shared<const zor::sip::SRTPProfile>();
}

// Both absent, or both present and equivalent.
bool SameProfile(const MediaSession::SrtpProfilePtr& a, const MediaSession::SrtpProfilePtr& b) {
    if (!a || !b) {
        return !a && !b;
    }
    return zor::encryption::AreSRTPProfilesEquivalent(*a, *b);
}

bool ProtectionChanged(const MediaSession::SrtpProfilePtr& rtpA,
                       const MediaSession::SrtpProfilePtr& rtcpA,
                       const MediaSession::SrtpProfilePtr& rtpB,
                       const MediaSession::SrtpProfilePtr& rtcpB) {
    return !SameProfile(rtpA, rtpB) || !SameProfile(rtcpA, rtcpB);
}

// The parts of the H.264 parameters an encoder is configured from.
bool SameH264Setup(const zor::sip::SdpH264AVCParameters& a,
                   const zor::sip::SdpH264AVCParameters& b) {
    return a.profile() == b.profile() && a.level() == b.level() &&
           a.packetization_mode() == b.packetization_mode() &&
           a.explicit_max_fs() == b.explicit_max_fs() &&
           a.explicit_max_mbps() == b.explicit_max_mbps();
}

const zor::sip::SdpH264AVCParameters* H264ParametersOf(const Codec& codec) {
    if (codec.payload_class == PayloadClass::H264UC) {
        const auto* uc = dynamic_cast<const zor::medialib::H264UCOption*>(codec.options.get());
        return uc ? &uc->parameters : nullptr;
    }
    const auto* avc = dynamic_cast<const zor::medialib::H264Option*>(codec.options.get());
    return avc ? &avc->parameters : nullptr;
}

bool OptionContentChanged(const Codec& a, const Codec& b) {
    switch (a.payload_class) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC:
        case PayloadClass::H264UC: {
            const auto* pa = H264ParametersOf(a);
            const auto* pb = H264ParametersOf(b);
            if (!pa || !pb) {
                return (pa == nullptr) != (pb == nullptr);
            }
            return !SameH264Setup(*pa, *pb);
        }
        case PayloadClass::OPUS: {
            // No option stands for no bitrate and no in-band FEC.
            const auto* oa = dynamic_cast<const zor::medialib::OpusOption*>(a.options.get());
            const auto* ob = dynamic_cast<const zor::medialib::OpusOption*>(b.options.get());
            const zor::medialib::OpusOption none;
            const auto& x = oa ? *oa : none;
            const auto& y = ob ? *ob : none;
            return x.bitrate != y.bitrate || x.inband_fec != y.inband_fec;
        }
        default:
            return false;
    }
}

}  // namespace

// --- TransportData ---

MediaSession::TransportData::TransportData() {
    reset();
}

void MediaSession::TransportData::reset() {
    is_set = false;
    receive_rtp = false;
    transmit_rtp = false;
    rtcp = false;
    ssrc_changing_policy = 2;
    transport_channels = endpoint::StreamTransportChannels::nothing();
    remote_rtp_address = zor::net::inet_address::any_from(remote_rtp_address.family(), 0);
    remote_rtcp_address = zor::net::inet_address::any_from(remote_rtcp_address.family(), 0);
    ice_legacy_mode = false;
    ice = false;
    ice_active = false;
    media_path_confirmed = false;
    transmit_srtp.reset();
    receive_srtp.reset();
    transmit_srtcp.reset();
    receive_srtcp.reset();
}

void MediaSession::TransportData::set(const endpoint::Stream& stream) {
    reset();
    is_set = true;

    const std::shared_ptr<endpoint::IceStream>& iceStream = stream.GetIceStream();
    const std::int32_t iceState = iceStream ? iceStream->state : endpoint::IceStream::NOT_USED;
    const bool iceTerminated = iceState == endpoint::IceStream::NOT_USED;
    ice_active = !iceTerminated;

    const bool usesIce = stream.IsIceInUse();
    const bool rtcpMux = stream.IsRtcpMuxInUse();
    const bool pairReady =
        IsPairReady(stream.GetIceRtpPair()) && (rtcpMux || IsPairReady(stream.GetIceRtcpPair()));
    const bool transportReady =
        iceTerminated || iceState == endpoint::IceStream::COMPLETED || (usesIce && pairReady);

    receive_rtp = stream.IsActuallyReceiving();
    transmit_rtp = stream.IsActuallySending() && transportReady;
    const bool hasRtcpPort = stream.localRTCPv4Port() != 0 || stream.localRTCPv6Port() != 0;
    const bool rdp = dynamic_cast<const endpoint::RdpPresentationVideoStream*>(&stream) != nullptr;
    rtcp = transportReady && (hasRtcpPort || rtcpMux || rdp) &&
           stream.GetRemoteRtcpAddress().is_specified();
    ssrc_changing_policy = stream.GetSsrcChangingPolicy();

    if (stream.localRTPv4Port() != 0 || stream.localRTPv6Port() != 0) {
        transport_channels = stream.GetTransportChannels();
    } else {
        receive_rtp = false;
        transmit_rtp = false;
    }
    ice_legacy_mode = stream.IsIceInLegacyMode();

    if (transportReady && stream.GetRemoteRtpAddress().is_specified()) {
        remote_rtp_address = stream.GetRemoteRtpAddress();
        remote_rtcp_address = stream.GetRemoteRtcpAddress();
        ice = usesIce;
        ice_rtp_pair = stream.GetIceRtpPair();
        ice_rtcp_pair = stream.GetIceRtcpPair();
        media_path_confirmed = !usesIce || (iceStream && !iceStream->remoteCandidates.empty());
    } else {
        transmit_rtp = false;
        media_path_confirmed = false;
    }

    transmit_srtp = stream.GetSelectedSrtpProfile();
    receive_srtp = stream.GetRemoteSrtpProfile();
    transmit_srtcp = stream.GetLocalSrtpProfileRef();
    receive_srtcp = stream.GetRemoteSrtpProfileRef();
    // A stream keyed by DTLS (it took the peer's fingerprint) has no
    // profile of a direction until the handshake gives its keys: that
    // direction gets a key-less one, so its media waits for the keys
    // instead of going out, or being taken, in the clear.
    if (stream.GetRemoteFingerprint()) {
        if (!transmit_srtp) {
            transmit_srtp = PendingDtlsProfile();
        }
        if (!receive_srtp) {
            receive_srtp = PendingDtlsProfile();
        }
    }
    local_ssrc_range = stream.GetLocalSsrcRange();
    remote_ssrc_range = stream.GetRemoteSsrcRange();
}

// --- AudioData ---

void MediaSession::AudioData::reset() {
    transmit_codec = Codec();
    cn_codec = Codec();
    receive_codecs.clear();
    transmit_codecs.clear();
    rtcp_feedback = 0;
    packet_time = 0;
    g7221_endian = zor::medialib::G7221_ENDIAN_UNKNOWN;
    rtp_header_extensions.clear();
}

void MediaSession::AudioData::set(const endpoint::AudioStream& stream) {
    reset();
    auto fill = [&stream](const endpoint::PayloadList& payloads, std::vector<Codec>& out) {
        for (const auto& payload : payloads) {
            if (!payload || !payload->IsActive() ||
                payload->GetPayloadClass() == PayloadClass::TELEPHONE_EVENT) {
                continue;
            }
            Codec codec = CodecFrom(*payload);
            codec.options = AudioOption(*payload, stream);
            out.push_back(std::move(codec));
        }
    };
    fill(stream.GetReceivablePayloads(), receive_codecs);
    fill(stream.GetSendablePayloads(), transmit_codecs);

    if (const auto p = stream.GetHighestPrioritySendableCodecPayload()) {
        if (p->GetFrameDuration() != 0) {
            packet_time = p->GetFrameDuration();
        } else if (stream.GetRemotePacketTime() != 0) {
            packet_time = stream.GetRemotePacketTime();
        }
        transmit_codec = BareCodec(*p);
        transmit_codec.bitrate = p->GetBitrate();
        transmit_codec.options = AudioOption(*p, stream);
        if (const auto cn =
                stream.find_active_sendable_payload(PayloadClass::CN, p->GetClockRate())) {
            cn_codec = BareCodec(*cn);
            cn_codec.bitrate = cn->GetBitrate();
        }
    }
    rtcp_feedback = stream.GetRtcpFeedback();
    g7221_endian = stream.GetG7221EndianMode();
    rtp_header_extensions = stream.GetRtpHeaderExtensions();
}

// --- TelephoneEventData ---

void MediaSession::TelephoneEventData::reset() {
    transmit_payload_type = 0xFF;
    transmit_clock_rate = 0;
}

void MediaSession::TelephoneEventData::set(const endpoint::AudioStream& stream) {
    reset();
    for (const auto& payload : stream.GetReceivablePayloads()) {
        if (payload && payload->IsActive() &&
            payload->GetPayloadClass() == PayloadClass::TELEPHONE_EVENT) {
            receive_codecs.push_back(BareCodec(*payload));
        }
    }
    if (const auto event = stream.find_active_sendable_payload(PayloadClass::TELEPHONE_EVENT, 0)) {
        transmit_payload_type = static_cast<std::uint8_t>(event->GetPayloadType());
        transmit_clock_rate = event->GetClockRate();
    }
}

// --- VideoData ---

void MediaSession::VideoData::reset() {
    transmit_codec = Codec();
    receive_codecs.clear();
    transmit_codecs.clear();
    rtcp_feedback = 0;
    fec_type = 0;
    fec_payload_type = 0xFF;
    rtp_header_extensions.clear();
}

std::shared_ptr<zor::medialib::CodecOption> MediaSession::VideoData::GetCodecOption(
    const endpoint::Payload* payload) {
    if (!payload) {
        return nullptr;
    }
    switch (payload->GetPayloadClass()) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC: {
            const auto* h264 = dynamic_cast<const endpoint::H264*>(payload);
            if (!h264) {
                return nullptr;
            }
            auto option = std::make_shared<zor::medialib::H264Option>();
            option->parameters = h264->GetParameters();
            return option;
        }
        case PayloadClass::H264UC: {
            const auto* uc = dynamic_cast<const endpoint::X_H264UC*>(payload);
            if (!uc) {
                return nullptr;
            }
            auto option = std::make_shared<zor::medialib::H264UCOption>();
            option->parameters = uc->GetParameters();
            return option;
        }
        case PayloadClass::XDATA:
            return std::make_shared<zor::medialib::XRDP_VideoOption>();
        case PayloadClass::ULPFEC:
            return std::make_shared<PlainCodecOption>();
        default:
            return nullptr;
    }
}

void MediaSession::VideoData::set(const endpoint::VideoStream& stream) {
    reset();
    auto fill = [](const endpoint::PayloadList& payloads, std::vector<Codec>& out) {
        for (const auto& payload : payloads) {
            if (payload && payload->IsActive()) {
                Codec codec = CodecFrom(*payload);
                codec.options = GetCodecOption(payload.get());
                out.push_back(std::move(codec));
            }
        }
    };
    fill(stream.GetReceivablePayloads(), receive_codecs);
    fill(stream.GetSendablePayloads(), transmit_codecs);

    if (const auto p = stream.GetHighestPrioritySendableCodecPayload()) {
        transmit_codec = BareCodec(*p);
        transmit_codec.bitrate = p->GetBitrate();
        if (transmit_codec.bitrate == 0 && stream.GetKind() == kPresentation) {
            transmit_codec.bitrate = stream.GetBitrate();
        }
        transmit_codec.options = GetCodecOption(p.get());
        transmit_codec.flags = stream.GetRtcpFeedback();
    }

    const PayloadClass sent = transmit_codec.payload_class;
    if (sent == PayloadClass::H264 || sent == PayloadClass::H264_SVC ||
        sent == PayloadClass::H264UC) {
        for (const auto& payload : stream.GetSendablePayloads()) {
            if (payload && payload->IsActive() &&
                payload->GetPayloadClass() == PayloadClass::ULPFEC) {
                fec_type = 1;
                fec_payload_type = static_cast<std::uint8_t>(payload->GetPayloadType());
                break;
            }
        }
    }
    rtcp_feedback = stream.GetRtcpFeedback();
    rtp_header_extensions = stream.GetRtpHeaderExtensions();
}

// --- ApplicationData ---

void MediaSession::ApplicationData::reset() {
    h224_payload_type = 0;
}

void MediaSession::ApplicationData::set(const endpoint::ApplicationStream& stream) {
    h224_payload_type = 0;
    for (const auto& payload : stream.GetReceivablePayloads()) {
        if (!payload || !payload->IsActive()) {
            continue;
        }
        receive_codecs.push_back(BareCodec(*payload));
        if (payload->GetPayloadClass() == PayloadClass::H224) {
            h224_payload_type = static_cast<std::uint8_t>(payload->GetPayloadType());
        }
    }
}

// --- TextData ---

void MediaSession::TextData::reset() {
    transmit_codec = Codec();
    receive_codecs.clear();
}

void MediaSession::TextData::set(const endpoint::TextStream& stream) {
    reset();
    for (const auto& payload : stream.GetReceivablePayloads()) {
        if (payload && payload->IsActive()) {
            receive_codecs.push_back(BareCodec(*payload));
        }
    }
    if (const auto p = stream.GetHighestPrioritySendableCodecPayload()) {
        transmit_codec = BareCodec(*p);
        transmit_codec.bitrate = p->GetBitrate();
    }
}

// --- MediaSession ---

MediaSession::MediaSession(const zor::medialib::StreamSupportPolicy& supportPolicy)
    : policy(supportPolicy) {
    createTransportData();
    createVideoData();
}

MediaSession::MediaSession(const zor::medialib::StreamSupportPolicy& supportPolicy,
                           std::shared_ptr<zor::net::IOChannelDispatcher> ioDispatcher,
                           const endpoint::Session& session)
    : policy(supportPolicy), dispatcher(std::move(ioDispatcher)) {
    local_hold = session.IsInLocalHold();
    presentation_over_video = session.IsPresentationOverMainVideo();
    createTransportData();
    createVideoData();
    process_rtp_header_extensions(session);

    const unsigned int bitrate = session.GetBitrate();
    const int receiveKbps = session.GetReceiveBitrate();
    receive_bitrate_kbps =
        receiveKbps != -1 ? static_cast<std::uint32_t>(receiveKbps) : bitrate / 1000;
    transmit_bitrate_kbps = bitrate >= 1000 ? bitrate / 1000 : receive_bitrate_kbps;

    for (const auto& stream : session.GetStreams()) {
        if (!stream || stream->IsDisabled() ||
            dynamic_cast<const endpoint::DisabledStream*>(stream.get())) {
            continue;
        }
        const MediaStreamType kind = stream->GetKind();
        const int index = stream->GetIndex();
        if (stream->GetChannelNumber() == endpoint::Stream::CHANNEL_NONE || kind == kBfcp) {
            continue;
        }
        const auto record = transport.find(kind, index);
        if (!record || record->is_set) {
            continue;
        }
        record->set(*stream);

        if (kind == kAudio) {
            if (const auto* audioStream =
                    dynamic_cast<const endpoint::AudioStream*>(stream.get())) {
                audio.set(*audioStream);
                telephone_event.set(*audioStream);
            }
        } else if (IsVideoKind(kind)) {
            const auto videoRecord = video.find(kind, index);
            const auto* videoStream = dynamic_cast<const endpoint::VideoStream*>(stream.get());
            if (!videoRecord || !videoStream) {
                continue;
            }
            videoRecord->set(*videoStream);
            if (record->ice && record->ice_rtp_pair.hasMSBandwidthManagementPolicy()) {
                const std::uint64_t cap = 1000ull * record->ice_rtp_pair.getBandwidthPolicy().send;
                if (videoRecord->transmit_codec.bitrate > cap) {
                    videoRecord->transmit_codec.bitrate = static_cast<std::uint32_t>(cap);
                }
            }
        } else if (kind == kApplication) {
            if (const auto* app = dynamic_cast<const endpoint::ApplicationStream*>(stream.get())) {
                application.set(*app);
            }
        } else if (kind == kText) {
            if (const auto* textStream = dynamic_cast<const endpoint::TextStream*>(stream.get())) {
                text.set(*textStream);
            }
        }
    }
}

MediaSession::~MediaSession() = default;

void MediaSession::createTransportData() {
    auto make = [this](MediaStreamType kind, int index) {
        transport.set(kind, index, std::make_shared<TransportData>());
    };
    if (policy.audio) {
        make(kAudio, 0);
    }
    if (policy.video) {
        make(kMainVideo, 0);
    }
    if (policy.presentation) {
        make(kPresentation, 0);
    }
    if (policy.fecc) {
        make(kApplication, 0);
    }
    if (policy.text) {
        make(kText, 0);
    }
    for (std::uint32_t i = 0; i < policy.multistream_incoming_video; ++i) {
        make(kMultiVideoA, static_cast<int>(i));
    }
    for (std::uint32_t i = 0; i < policy.multistream_outgoing_video; ++i) {
        make(kMultiVideoB, static_cast<int>(i));
    }
}

void MediaSession::createVideoData() {
    auto make = [this](MediaStreamType kind, int index) {
        video.set(kind, index, std::make_shared<VideoData>());
    };
    if (policy.video) {
        make(kMainVideo, 0);
    }
    if (policy.presentation) {
        make(kPresentation, 0);
    }
    for (std::uint32_t i = 0; i < policy.multistream_incoming_video; ++i) {
        make(kMultiVideoA, static_cast<int>(i));
    }
    for (std::uint32_t i = 0; i < policy.multistream_outgoing_video; ++i) {
        make(kMultiVideoB, static_cast<int>(i));
    }
}

void MediaSession::process_rtp_header_extensions(const endpoint::Session& session) {
    rtp_header_extensions = session.get_rtp_header_extensions();
}

std::uint8_t MediaSession::get_rtp_header_extension(zor::medialib::rtp_ext_type type,
                                                    MediaStreamType kind) const {
    auto lookup = [type](const HeaderExtensions& map) -> std::uint8_t {
        const auto found = map.find(type);
        return found != map.end() ? found->second : 0;
    };
    if (rtp_header_extensions.count(type) != 0) {
        return lookup(rtp_header_extensions);
    }
    if (kind == kMainVideo || kind == kPresentation) {
        return lookup(video.at(kind, 0).rtp_header_extensions);
    }
    if (kind == kAudio) {
        return lookup(audio.rtp_header_extensions);
    }
    return 0;
}

bool MediaSession::HasReceiveEncryptionChanged(const TransportData& a, const TransportData& b) {
    return ProtectionChanged(a.receive_srtp, a.receive_srtcp, b.receive_srtp, b.receive_srtcp);
}

bool MediaSession::HasTransmitEncryptionChanged(const TransportData& a, const TransportData& b) {
    return ProtectionChanged(a.transmit_srtp, a.transmit_srtcp, b.transmit_srtp, b.transmit_srtcp);
}

bool MediaSession::HasTransmitCodecChanged(const Codec& a, const Codec& b) {
    if (a.payload_class != b.payload_class || a.payload_type != b.payload_type ||
        a.clock_rate != b.clock_rate) {
        return true;
    }
    return OptionContentChanged(a, b);
}
