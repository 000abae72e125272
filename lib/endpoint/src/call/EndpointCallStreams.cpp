// The streams of an endpoint call: creation with their sockets, finding,
// enabling and taking them out, the media switches and the queries of the
// negotiated media.

#include <utility>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/IceManager.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/dtls/DtlsStream.h"
#include "zor/endpoint/AudioStream.h"
#include "zor/endpoint/DisabledStream.h"
#include "zor/endpoint/FECCApplicationStream.h"
#include "zor/endpoint/IceStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TextStream.h"
#include "zor/endpoint/VideoStream.h"
#include "zor/endpoint/WebRTCAudioStream.h"
#include "zor/endpoint/WebRTCVideoStream.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipSessions.h"

using zor::medialib::MediaStreamType;

namespace {

constexpr int kIceQueried = 2;

endpoint::port_range Range(const EndpointCall::PortRange& range) {
    endpoint::port_range result;
    result.first = range.first;
    result.last = range.last;
    return result;
}

bool IsPlacedEnabled(const endpoint::Stream& stream) {
    return !stream.IsDisabled() && stream.GetChannelNumber() >= 0;
}

const char* AudioVideoState(bool offer, bool accept) {
    if (!accept) {
        return "disabled";
    }
    return offer ? "offered and accepted" : "accepted only";
}

}  // namespace

std::string EndpointCall::MediaModeText(KDMediaMode mode) {
    static const std::pair<KDMediaMode, const char*> bits[] = {{KDMM_RECVONLY, "RECVONLY"},
                                                               {KDMM_SENDONLY, "SENDONLY"},
                                                               {KDMM_SENDRECV, "SENDRECV"},
                                                               {KDMM_INACTIVE, "INACTIVE"}};
    std::string text = "NONE|";
    for (const auto& [bit, name] : bits) {
        if ((mode & bit) != 0) {
            text += name;
            text += '|';
        }
    }
    text.pop_back();
    return text;
}

const char* EndpointCall::MediaStreamTypeName(MediaStreamType kind) {
    return endpoint::Stream::KindText(kind);
}

endpoint::CallNetworkIO& EndpointCall::GetCallNetworkIO() {
    if (m_callNetworkIO == nullptr) {
        const SocketTos& tos = GetSocketTos();
        endpoint::rtp_socket_settings settings;
        settings.video_tos = tos.video;
        settings.audio_tos = tos.audio;
        settings.rtcp_tos = tos.rtcp;
        m_callNetworkIO = std::make_shared<endpoint::CallNetworkIO>(settings);
    }
    return *m_callNetworkIO;
}

std::shared_ptr<zor::net::IOChannelDispatcher> EndpointCall::GetNetworkDispatcher() const {
    return m_callNetworkIO != nullptr ? m_callNetworkIO->GetDispatcher() : nullptr;
}

int EndpointCall::get_media_address_family() const {
    int family = 0;
    if (m_endpointPtr != nullptr && m_endpointPtr->GetIceFirewallTraversal() != nullptr) {
        const auto& traversal = *m_endpointPtr->GetIceFirewallTraversal();
        const zor::fwt::MediaRelayInfoListPtr relays = m_compatibilityMode == KDCM_LyncServer
                                                           ? traversal.GetMSEdgeMediaRelays()
                                                           : traversal.GetMediaRelays();
        if (relays != nullptr) {
            for (const auto& relay : *relays) {
                for (const auto& address : relay.addresses) {
                    family |= address.is_v4() ? 1 : (address.is_v6() ? 2 : 0);
                }
                if (family == 3) {
                    break;
                }
            }
        }
    }
    if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        const zor::net::inet_address local = core->GetIPAddress();
        if (local.is_address_specified()) {
            family |= local.is_v4() ? 1 : (local.is_v6() ? 2 : 0);
        }
    }
    return family;
}

std::shared_ptr<endpoint::StreamTransportChannels> EndpointCall::streamChannels(
    MediaStreamType kind, int index, bool rtcpMux, const char* operation, const char* medium) {
    endpoint::CallNetworkIO& io = GetCallNetworkIO();
    std::shared_ptr<endpoint::StreamTransportChannels> channels = io.getRTPTransport(
        zor::net::ITT_UDP, static_cast<zor::net::ip_address_family>(get_media_address_family()),
        Range(GetUdpPortRange()), kind, index, rtcpMux);
    if (channels == nullptr) {
        io.deleteRTTransport(kind, index);
        m_category.Error("%s failed due to failure to get %s RTP Channels.", operation, medium);
    }
    return channels;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createAudioStream(KDMediaMode mode, bool rtcpMux) {
    auto channels =
        streamChannels(zor::medialib::MEDIA_STREAM_AUDIO, 0, rtcpMux, "createAudioStream", "audio");
    if (channels == nullptr) {
        return nullptr;
    }
    std::shared_ptr<endpoint::AudioStream> stream;
    if (subType == zor::sip::SIP_WEBRTC) {
        stream = std::make_shared<endpoint::WebRTCAudioStream>(m_endpoint.GetCodecSettings(),
                                                               std::move(channels), mode);
    } else {
        stream = std::make_shared<endpoint::AudioStream>(m_endpoint.GetCodecSettings(),
                                                         std::move(channels), mode);
    }
    on_stream_created(*stream);
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createMainVideoStream(KDMediaMode mode,
                                                                      bool rtcpMux) {
    auto channels = streamChannels(zor::medialib::MEDIA_STREAM_VIDEO, 0, rtcpMux,
                                   "createMainVideoStream", "video");
    if (channels == nullptr) {
        return nullptr;
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    const auto performance = handler != nullptr ? handler->getPerformanceInfo() : nullptr;
    std::shared_ptr<endpoint::VideoStream> stream;
    if (subType == zor::sip::SIP_WEBRTC) {
        stream = std::make_shared<endpoint::WebRTCVideoStream>(
            zor::medialib::MEDIA_STREAM_VIDEO, m_endpoint.GetCodecSettings(), std::move(channels),
            mode, performance);
    } else {
        stream = std::make_shared<endpoint::VideoStream>(zor::medialib::MEDIA_STREAM_VIDEO, 0,
                                                         m_endpoint.GetCodecSettings(),
                                                         std::move(channels), mode, performance);
    }
    on_stream_created(*stream);
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createMultistreamOutgoingVideoStream(int index) {
    if (index < 0) {
        return nullptr;
    }
    auto channels = streamChannels(zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, index,
                                   false, "createMultistreamOutgoingVideoStream", "video");
    if (channels == nullptr) {
        return nullptr;
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    auto stream = std::make_shared<endpoint::VideoStream>(
        zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, index,
        m_endpoint.GetCodecSettings(), std::move(channels), KDMM_SENDONLY | KDMM_INACTIVE,
        handler != nullptr ? handler->getPerformanceInfo() : nullptr);
    on_stream_created(*stream);
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createMultistreamIncomingVideoStream(int index) {
    if (index < 0) {
        return nullptr;
    }
    auto channels = streamChannels(zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, index, false,
                                   "createMultistreamIncomingVideoStream", "video");
    if (channels == nullptr) {
        return nullptr;
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    auto stream = std::make_shared<endpoint::VideoStream>(
        zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO, index, m_endpoint.GetCodecSettings(),
        std::move(channels), KDMM_RECVONLY | KDMM_INACTIVE,
        handler != nullptr ? handler->getPerformanceInfo() : nullptr);
    on_stream_created(*stream);
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createApplicationStream(KDMediaMode mode) {
    auto channels = streamChannels(zor::medialib::MEDIA_STREAM_FECC, 0, true,
                                   "createApplicationStream", "application");
    if (channels == nullptr) {
        return nullptr;
    }
    auto stream = std::make_shared<endpoint::FECCApplicationStream>(
        m_endpoint.GetCodecSettings(), std::move(channels), mode, "RTP/AVP");
    on_stream_created(static_cast<endpoint::Stream&>(*stream));
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::create_text_stream(KDMediaMode mode, bool rtcpMux) {
    auto channels =
        streamChannels(zor::medialib::MEDIA_STREAM_TEXT, 0, rtcpMux, "create_text_stream", "text");
    if (channels == nullptr) {
        return nullptr;
    }
    auto stream = std::make_shared<endpoint::TextStream>(m_endpoint.GetCodecSettings(),
                                                         std::move(channels), mode);
    on_stream_created(*stream);
    return stream;
}

std::shared_ptr<endpoint::Stream> EndpointCall::createDisabledStream(
    const endpoint::Stream& stream) {
    auto disabled = std::make_shared<endpoint::DisabledStream>(&stream);
    disabled->SetMediaName(stream.GetMediaName().empty()
                               ? std::string(MediaStreamTypeName(stream.GetKind()))
                               : stream.GetMediaName());
    disabled->SetChannelNumber(stream.GetChannelNumber());
    disabled->SetTransport(stream.GetTransport());
    return disabled;
}

void EndpointCall::on_stream_created(endpoint::AudioStream& stream) {
    stream.SetRtcpMuxWanted(IsRtcpMultiplexingEnabled());
    on_stream_created(static_cast<endpoint::Stream&>(stream));
}

void EndpointCall::on_stream_created(endpoint::VideoStream& stream) {
    stream.enable_dba(IsUseDynamicBandwidth());
    stream.enable_art(IsArtEnabled());
    stream.SetRtcpMuxWanted(IsRtcpMultiplexingEnabled());
    on_stream_created(static_cast<endpoint::Stream&>(stream));
}

void EndpointCall::on_stream_created(endpoint::PresentationVideoStream& stream) {
    stream.SetRtcpMuxWanted(IsRtcpMultiplexingEnabled() ||
                            stream.sdp_media_type() ==
                                zor::sip::SdpMediaChannel::MEDIA_APPLICATIONSHARING);
    on_stream_created(static_cast<endpoint::Stream&>(stream));
}

void EndpointCall::on_stream_created(endpoint::TextStream& stream) {
    stream.SetRtcpMuxWanted(IsRtcpMultiplexingEnabled());
    on_stream_created(static_cast<endpoint::Stream&>(stream));
}

void EndpointCall::on_stream_created(endpoint::Stream& stream) {
    stream.GetOfferedCodecs() = m_offerCodecsOnly[stream.GetKind()];
    if (m_compatibilityMode == KDCM_LyncServer) {
        stream.SetSsrcChangingPolicy(2);
    } else if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        if (const auto policy = static_cast<std::uint32_t>(core->GetRTPSSRCChangingPolicy())) {
            stream.SetSsrcChangingPolicy(policy);
        }
    }
    stream.ConnectRtcpChannelReleased(
        m_safety.Guard([this](endpoint::Stream& released) { on_rtcp_channel_released(released); }));
    m_rtcpReleaseConnected.insert(stream.GetKind());
    stream.sip_compatibility_mode(static_cast<KDSIPCompatibilityMode>(m_compatibilityMode));
    stream.make_payload_list();
}

void EndpointCall::on_rtcp_channel_released(endpoint::Stream& stream) {
    if (m_callNetworkIO != nullptr) {
        m_callNetworkIO->deleteRtcpChannel(stream.GetKind(), stream.GetIndex());
    }
}

EndpointCall::StreamSlot EndpointCall::find_and_enable_stream(MediaStreamType kind, int index,
                                                              KDMediaMode mode) {
    if (m_mediaSession == nullptr) {
        return {};
    }
    std::shared_ptr<endpoint::Stream> disabled;
    std::shared_ptr<endpoint::Stream> candidate;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr || stream->GetKind() != kind || stream->GetIndex() != index) {
            continue;
        }
        if (stream->IsDisabled()) {
            if (stream->GetChannelNumber() != endpoint::Stream::CHANNEL_NONE) {
                disabled = stream;
            }
            continue;
        }
        candidate = stream;
        if (stream->GetChannelNumber() != endpoint::Stream::CHANNEL_NONE) {
            break;
        }
    }
    if (candidate != nullptr) {
        if (mode != KDMM_NONE && mode != candidate->GetAllowedModes()) {
            candidate->SetAllowedModes(mode);
        }
        return {true, candidate->GetChannelNumber()};
    }
    if (disabled != nullptr) {
        const int position = disabled->GetChannelNumber();
        m_mediaSession->DeleteStream(disabled);
        return {false, position};
    }
    return {false, endpoint::Stream::CHANNEL_NOT_PLACED};
}

void EndpointCall::add_stream(const std::shared_ptr<endpoint::Stream>& stream, int channelNumber) {
    if (stream == nullptr || m_mediaSession == nullptr) {
        return;
    }
    stream->SetChannelNumber(channelNumber);
    if (m_iceManager == nullptr && stream->GetIceStream() != nullptr) {
        stream->GetIceStream()->state = endpoint::IceStream::NOT_USED;
    }
    if (m_dtlsManager == nullptr && stream->GetDtlsStream() != nullptr) {
        stream->GetDtlsStream()->state = zor::dtls::FAILED;
    }
    m_category.Debug("adding and enabling the %s stream", MediaStreamTypeName(stream->GetKind()));
    m_mediaSession->AddStream(stream);
}

void EndpointCall::endIceOfStream(endpoint::Stream& stream, bool alsoQueried) {
    const auto& ice = stream.GetIceStream();
    if (m_iceManager == nullptr || ice == nullptr) {
        return;
    }
    if (ice->state == endpoint::IceStream::COMPLETED ||
        (alsoQueried && ice->state == kIceQueried)) {
        // The manager takes the stream by its shared pointer.
        for (const auto& held : m_mediaSession != nullptr ? m_mediaSession->GetStreams()
                                                          : endpoint::Session::StreamList{}) {
            if (held.get() == &stream) {
                m_iceManager->TerminateIce(held);
                break;
            }
        }
        stream.SetIceStream(std::make_shared<endpoint::IceStream>());
    }
}

void EndpointCall::disable_stream(MediaStreamType kind) {
    if (m_mediaSession == nullptr) {
        return;
    }
    std::shared_ptr<endpoint::Stream> found;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream != nullptr && stream->GetKind() == kind && IsPlacedEnabled(*stream)) {
            found = stream;
            break;
        }
    }
    if (found == nullptr) {
        return;
    }
    endIceOfStream(*found, false);
    m_mediaSession->AddStream(createDisabledStream(*found));
    disableStream(found);
    m_mediaSession->DeleteStream(found);
}

void EndpointCall::disableStream(const std::shared_ptr<endpoint::Stream>& stream) {
    if (stream == nullptr) {
        return;
    }
    endIceOfStream(*stream, true);
    stream->release_io_channels();
    if (m_callNetworkIO != nullptr) {
        m_callNetworkIO->deleteRTTransport(stream->GetKind(), stream->GetIndex());
    }
    stream->Reset();
    stream->SetChannelNumber(endpoint::Stream::CHANNEL_NONE);
}

void EndpointCall::deleteStream(const std::shared_ptr<endpoint::Stream>& stream) {
    disableStream(stream);
    if (stream != nullptr && m_mediaSession != nullptr) {
        m_mediaSession->DeleteStream(stream);
    }
}

// ---- switches

void EndpointCall::SetOfferAudio(bool offer) {
    if ((subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION) && offer) {
        m_category.Warn("Audio isn't allowed for RDP call");
        m_offerAudio = false;
        return;
    }
    if (m_offerAudio != offer) {
        m_offerAudio = offer;
        m_category.Debug("Audio stream will be %s", AudioVideoState(m_offerAudio, m_acceptAudio));
    }
}

void EndpointCall::SetOfferVideo(bool offer) {
    if ((subType == zor::sip::SIP_RDP || subType == zor::sip::SIP_WEBRTC_PRESENATION) && offer) {
        m_category.Warn("Main Video isn't allowed for RDP call");
        m_offerVideo = false;
        return;
    }
    if (m_offerVideo != offer) {
        m_offerVideo = offer;
        m_category.Debug("Video stream will be %s", AudioVideoState(m_offerVideo, m_acceptVideo));
    }
}

void EndpointCall::SetAcceptAudio(bool accept) {
    if (m_acceptAudio != accept) {
        m_acceptAudio = accept;
        m_category.Debug("Audio stream will be %s", AudioVideoState(m_offerAudio, m_acceptAudio));
    }
}

void EndpointCall::SetAcceptVideo(bool accept) {
    if (m_acceptVideo != accept) {
        m_acceptVideo = accept;
        m_category.Debug("Video stream will be %s", AudioVideoState(m_offerVideo, m_acceptVideo));
    }
}

void EndpointCall::SetAllowedAudioMode(KDMediaMode mode) {
    if (m_allowedAudioMode != mode) {
        m_category.Debug("Allowed audio mode: %s", MediaModeText(mode).c_str());
        m_allowedAudioMode = mode;
    }
}

void EndpointCall::SetAllowedVideoMode(KDMediaMode mode) {
    if (m_allowedVideoMode != mode) {
        m_category.Debug("Allowed video mode: %s", MediaModeText(mode).c_str());
        m_allowedVideoMode = mode;
    }
}

void EndpointCall::SetAllowedTextMode(KDMediaMode mode) {
    if (m_allowedTextMode != mode) {
        m_category.Debug("Allowed text mode: %s", MediaModeText(mode).c_str());
        m_allowedTextMode = mode;
    }
}

// ---- queries

KDMediaMode EndpointCall::GetAudioMode() const {
    if (m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream != nullptr && stream->GetKind() == zor::medialib::MEDIA_STREAM_AUDIO &&
                IsPlacedEnabled(*stream)) {
                return stream->GetActualMode();
            }
        }
    }
    return KDMM_NONE;
}

KDMediaMode EndpointCall::GetVideoMode() const {
    if (m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream == nullptr || !IsPlacedEnabled(*stream)) {
                continue;
            }
            const MediaStreamType kind = stream->GetKind();
            if (kind == zor::medialib::MEDIA_STREAM_VIDEO ||
                kind == zor::medialib::MEDIA_STREAM_MULTISTREAM_VIDEO ||
                kind == zor::medialib::MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO) {
                return stream->GetActualMode();
            }
        }
    }
    return KDMM_NONE;
}

KDMediaMode EndpointCall::GetTextMode() const {
    if (m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream != nullptr && !stream->IsDisabled() &&
                stream->GetKind() == zor::medialib::MEDIA_STREAM_TEXT && stream->GetIndex() == 0) {
                return stream->GetActualMode();
            }
        }
    }
    return KDMM_NONE;
}

bool EndpointCall::GetHasMediaType(MediaStreamType kind,
                                   zor::sip::SdpMediaChannel::MediaType sdpMediaType) const {
    const char* name = MediaStreamTypeName(kind);
    if (m_mediaSession != nullptr) {
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream != nullptr && stream->GetKind() == kind && IsPlacedEnabled(*stream)) {
                m_category.Trace("%s: yes; found the %s stream, actual mode %s", "GetHasMediaType",
                                 name, MediaModeText(stream->GetActualMode()).c_str());
                return true;
            }
        }
        m_category.Trace("%s: no; no %s stream", "GetHasMediaType", name);
        return false;
    }
    zor::sip::SipSessions* sessions =
        activeDialog != nullptr ? activeDialog->GetCurrentSessions().get() : nullptr;
    if (sessions == nullptr) {
        return false;
    }
    const auto holds = [&](const zor::sip::SipSessions::Session& body) {
        const auto sdp = std::dynamic_pointer_cast<zor::sip::SdpSession>(body);
        if (sdp == nullptr) {
            return false;
        }
        for (const auto& description : sdp->m_MediaChannels) {
            if (description != nullptr && description->m_nMediaType == sdpMediaType &&
                description->m_nPort != 0) {
                return true;
            }
        }
        return false;
    };
    if (holds(sessions->GetRemoteSession())) {
        m_category.Trace("%s: yes; found a %s channel in the remote SDP", "GetHasMediaType", name);
        return true;
    }
    if (holds(sessions->GetLocalSession())) {
        m_category.Trace("%s: yes; found a %s channel in the local SDP", "GetHasMediaType", name);
        return true;
    }
    return false;
}

bool EndpointCall::GetHasAudio() const {
    m_category.Trace("GetHasAudio");
    return GetHasMediaType(zor::medialib::MEDIA_STREAM_AUDIO,
                           zor::sip::SdpMediaChannel::MEDIA_AUDIO);
}

bool EndpointCall::GetHasVideo() const {
    m_category.Trace("GetHasVideo");
    return GetHasMediaType(zor::medialib::MEDIA_STREAM_VIDEO,
                           zor::sip::SdpMediaChannel::MEDIA_VIDEO);
}

bool EndpointCall::GetIsChatEnabled() const {
    const zor::sip::SipRemoteEndpoint* remote = get_remote_endpoint();
    if (remote == nullptr || !remote->acceptsChat) {
        return false;
    }
    if (m_mediaSession == nullptr) {
        return true;
    }
    const auto text =
        m_mediaSession->get_stream_by_media_stream_type(zor::medialib::MEDIA_STREAM_TEXT, 0);
    return text != nullptr && !text->IsDisabled();
}

// ---- DTMF

void EndpointCall::SetDTMFTransmitMode(zor::medialib::DTMFTransmissionMode mode) {
    HardwareHandler* handler = GetCallHardwareHandler();
    if (m_mediaSession == nullptr) {
        m_pendingDtmfMode = mode;
        return;
    }
    if (handler != nullptr) {
        handler->SetDTMFTransmitMode(mode);
    }
}

zor::medialib::DTMFTransmissionMode EndpointCall::GetDTMFTransmitMode() const {
    if (m_mediaSession == nullptr && m_pendingDtmfMode) {
        return *m_pendingDtmfMode;
    }
    HardwareHandler* handler = GetCallHardwareHandler();
    if (m_mediaSession != nullptr && handler != nullptr) {
        return handler->GetDTMFTransmitMode();
    }
    return static_cast<zor::medialib::DTMFTransmissionMode>(0);
}

bool EndpointCall::SendDTMFTone(zor::medialib::DTMFTone tone) {
    HardwareHandler* handler = GetCallHardwareHandler();
    if (m_mediaSession == nullptr || handler == nullptr ||
        handler->GetState() != HardwareHandler::State::MediaActive) {
        return false;
    }
    handler->SendDTMFTone(tone, true);
    return true;
}
