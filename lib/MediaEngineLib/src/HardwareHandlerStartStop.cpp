// Starting and stopping one direction of one channel, the RTCP layer, the
// negotiated transport handed to a channel's RTP graph, and the base
// behaviour of the per-channel hooks.

#include <cstdio>
#include <stdexcept>

#include "FilterGraphs/AudioCodecGraph.h"
#include "FilterGraphs/FECCCodecGraph.h"
#include "FilterGraphs/RTPGraph.h"
#include "FilterGraphs/TextCodecGraph.h"
#include "FilterGraphs/TextRTPGraph.h"
#include "FilterGraphs/UdpRtpGraph.h"
#include "FilterGraphs/VideoCodecGraph.h"
#include "HardwareHandlerInternal.h"
#include "MediaEngineLib/EndpointObject.h"
#include "MediaEngineLib/HardwareHandler.h"
#include "MediaEngineLib/TxChannelsHandler.h"
#include "endpoint/IEndpointBase.h"
#include "endpoint/IEndpointCall.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/log/Context.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/CombinedStatistics.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/H264Option.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SdpH264Parameters.h"

using hwhandler::KindOf;
using zor::medialib::MediaStreamType;
using zor::medialib::PayloadClass;
using SessionPtr = HardwareHandler::SessionPtr;

namespace {

std::string ChannelName(FilterGraphs::MediaChannel& channel) {
    const auto* graph = channel.GetRTPGraph();
    return graph != nullptr ? graph->GetName() : std::string();
}

std::string ContextText(const char* format, const std::string& channel, const std::string& owner) {
    char buffer[320];
    std::snprintf(buffer, sizeof buffer, format, channel.c_str(), owner.c_str());
    return buffer;
}

const HardwareHandler::MediaSession::VideoData& VideoDataOf(const SessionPtr& session,
                                                            MediaStreamType kind) {
    return session->video.at(kind, 0);
}

// A pair whose remote candidate is filled in.
bool IsPairSet(const zor::fwt::IceCandidatePair& pair) {
    return pair.remote.address.is_address_specified();
}

void SetRtcpFeedback(FilterGraphs::MediaChannel& channel, std::uint32_t feedback) {
    channel.rtcp_feedback_type(static_cast<FilterGraphs::MediaChannel::SdpFeedbackType>(feedback));
}

}  // namespace

// --- stop operations ---

template <class C>
int HardwareHandler::DoStopReceiving(const std::shared_ptr<C>& channel, const SessionPtr& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string name = ChannelName(*channel);
    FlfTrace trace(m_category, "StopReceiving", "%s", name.c_str());
    zor::log::Context context(ContextText("Stop Rx %s/%s", name, GetName()));
    on_stop_channel(true, channel, session);
    channel->StopReceiving();
    on_channel_stopped(true, channel, session);
    return 0;
}

template <class C>
int HardwareHandler::DoStopSending(const std::shared_ptr<C>& channel, const SessionPtr& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string name = ChannelName(*channel);
    FlfTrace trace(m_category, "StopSending", "%s", name.c_str());
    zor::log::Context context(ContextText("Stop Tx %s/%s", name, GetName()));
    // A channel still held by the gate must not start once the gate opens.
    m_txChannelsHandler->Withdraw(KindOf<C>());
    on_stop_channel(false, channel, session);
    channel->StopTransmitting();
    on_channel_stopped(false, channel, session);
    return 0;
}

#define HH_CHANNEL_FORMS(X)              \
    X(FilterGraphs::AudioChannel)        \
    X(FilterGraphs::VideoChannel)        \
    X(FilterGraphs::PresentationChannel) \
    X(FilterGraphs::FECCChannel)         \
    X(FilterGraphs::TextChannel)

#define HH_STOP_FORMS(C)                                                   \
    int HardwareHandler::StopReceiving(const std::shared_ptr<C>& channel,  \
                                       const SessionPtr& session) {        \
        return DoStopReceiving(channel, session);                          \
    }                                                                      \
    int HardwareHandler::StopSending(const std::shared_ptr<C>& channel,    \
                                     const SessionPtr& session) {          \
        return DoStopSending(channel, session);                            \
    }                                                                      \
    int HardwareHandler::StartReceiving(const std::shared_ptr<C>& channel, \
                                        const SessionPtr& session) {       \
        return DoStartReceiving(channel, session);                         \
    }
HH_CHANNEL_FORMS(HH_STOP_FORMS)
#undef HH_STOP_FORMS

int HardwareHandler::stopSendingPresentationOverVideo(
    const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string name = ChannelName(*channel);
    FlfTrace trace(m_category, "stopSendingPresentationOverVideo", "%s", name.c_str());
    zor::log::Context context(ContextText("Stop Presentation Tx over %s/%s", name, GetName()));
    m_txChannelsHandler->Withdraw(zor::medialib::MEDIA_STREAM_VIDEO);
    channel->StopTransmitting();
    on_presentation_stopped_over_video(channel, session);
    return 0;
}

// --- start of receiving ---

template <class C>
int HardwareHandler::DoStartReceiving(const std::shared_ptr<C>& channel,
                                      const SessionPtr& session) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::string name = ChannelName(*channel);
    FlfTrace trace(m_category, "StartReceiving", "%s", name.c_str());
    zor::log::Context context(ContextText("Start Rx %s/%s", name, GetName()));
    int r = on_start_channel(true, channel, session);
    if (r != 0) {
        return r;
    }
    r = static_cast<int>(channel->StartReceiving());
    if (r != 0) {
        return r;
    }
    on_channel_started(true, channel, session);
    return 0;
}

// --- RTCP layer ---

void HardwareHandler::StopRtcpLayer(const SessionPtr&, const SessionPtr&,
                                    FilterGraphs::MediaChannel& channel) {
    channel.GetRTPGraph()->DisableRtcp();
}

void HardwareHandler::StopRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                                    FilterGraphs::VideoChannel& channel) {
    channel.GetRTPGraph()->nack_ptypes({});
    StopRtcpLayer(old, next, static_cast<FilterGraphs::MediaChannel&>(channel));
}

void HardwareHandler::StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                                     FilterGraphs::MediaChannel& channel) {
    auto* graph = channel.GetRTPGraph();
    const MediaStreamType kind = graph->stream_type();
    const auto& p = old->transport.at(kind, 0);
    const auto& t = next->transport.at(kind, 0);
    if (auto* endpoint = GetEndpoint()) {
        std::string url = endpoint->GetRegistrationAor();
        if (url.empty()) {
            url = endpoint->GetContactUrl();
        }
        graph->SetEndpointURL(url);
    }
    graph->EnableRtcp();
    const bool nowMedia = t.receive_rtp || t.transmit_rtp;
    const bool hadMedia = p.receive_rtp || p.transmit_rtp;
    if (!nowMedia || !hadMedia) {
        graph->allow_bandwidth_adaptation(nowMedia);
    }
}

void HardwareHandler::StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                                     FilterGraphs::AudioChannel& channel) {
    SetRtcpFeedback(channel, next->audio.rtcp_feedback);
    channel.GetRTPGraph()->nack_ptypes(next->audio.receive_codecs);
    StartRtcpLayer(old, next, static_cast<FilterGraphs::MediaChannel&>(channel));
}

void HardwareHandler::StartRtcpLayer(const SessionPtr& old, const SessionPtr& next,
                                     FilterGraphs::VideoChannel& channel) {
    const auto& d = VideoDataOf(next, channel.GetRTPGraph()->stream_type());
    SetRtcpFeedback(channel, d.rtcp_feedback);
    channel.GetRTPGraph()->nack_ptypes(d.receive_codecs);
    StartRtcpLayer(old, next, static_cast<FilterGraphs::MediaChannel&>(channel));
}

// --- transport ---

void HardwareHandler::apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                                          FilterGraphs::MediaChannel& channel) {
    auto* graph = channel.GetRTPGraph();
    const MediaStreamType kind = graph->stream_type();
    const auto t = next ? next->transport.find(kind, 0) : nullptr;
    const auto p = old ? old->transport.find(kind, 0) : nullptr;
    if (t == nullptr || p == nullptr) {
        return;
    }
    if (t->transmit_rtp || t->receive_rtp || t->rtcp || t->ice_active) {
        if (t->transport_channels) {
            // Other channels replace the old ones, and RTCP stops with those;
            // a layer that stays up goes on over the new ones.
            const bool rtcp = graph->IsRtcpStarted();
            const auto r =
                graph->ConnectChannels(t->transport_channels->rtp_io(),
                                       t->transport_channels->rtcp_io(), next->dispatcher);
            if (rtcp && r == zor::medialib::Error::Success && !graph->IsRtcpStarted()) {
                graph->EnableRtcp();
            }
        }
    } else {
        graph->DisconnectChannels();
    }
    if (t->ice && t->ice_rtp_pair.hasMSBandwidthManagementPolicy()) {
        graph->SetMaximumReceiveBitratePerPolicy(t->ice_rtp_pair.getBandwidthPolicy().receive);
    }
    if ((p->transmit_rtp || p->receive_rtp || p->rtcp) &&
        !(t->transmit_rtp || t->receive_rtp || t->rtcp || t->ice_active)) {
        graph->ResetRemoteAddress();
    }
    graph->EnableIceLegacyMode(t->ice_legacy_mode);
    graph->SetRTPSSRCChangingPolicy(t->ssrc_changing_policy);
    if (t->transmit_rtp || t->receive_rtp) {
        graph->ssrc_range(t->remote_ssrc_range, false);
        graph->ssrc_range(t->local_ssrc_range, true);
    }
    if (MediaSession::HasReceiveEncryptionChanged(*p, *t)) {
        graph->SetReceiveSRTPProfile({t->receive_srtp, t->receive_srtcp});
    }
    if (MediaSession::HasTransmitEncryptionChanged(*p, *t)) {
        graph->SetTransmitSRTPProfile({t->transmit_srtp, t->transmit_srtcp});
    }
    zor::net::inet_address local = zor::net::inet_address::default_any();
    if (auto* endpoint = GetEndpoint()) {
        local =
            t->remote_rtp_address.is_v4() ? endpoint->GetIPv4Address() : endpoint->GetIPv6Address();
    }
    if (t->ice || local.is_address_specified()) {
        ApplyRemoteAddress(*t, channel, local);
    }
}

void HardwareHandler::apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                                          FilterGraphs::VideoChannel& channel) {
    apply_rtp_transport(old, next, static_cast<FilterGraphs::MediaChannel&>(channel));
}

void HardwareHandler::apply_rtp_transport(const SessionPtr& old, const SessionPtr& next,
                                          FilterGraphs::PresentationChannel& channel) {
    apply_rtp_transport(old, next, static_cast<FilterGraphs::MediaChannel&>(channel));
}

bool HardwareHandler::ApplyRemoteAddress(const MediaSession::TransportData& t,
                                         FilterGraphs::MediaChannel& channel,
                                         const zor::net::inet_address& local) {
    auto* graph = channel.GetRTPGraph();
    if (t.ice) {
        if (IsPairSet(t.ice_rtp_pair)) {
            graph->SetTransportAddresses(t.ice_rtp_pair);
        }
        if (IsPairSet(t.ice_rtcp_pair)) {
            graph->SetTransportAddresses(t.ice_rtcp_pair);
        }
        return true;
    }
    if (!t.remote_rtp_address.is_specified() || !t.remote_rtcp_address.is_specified()) {
        return false;
    }
    zor::log::Context context(ChannelName(channel));
    const bool v4 = t.remote_rtp_address.is_v4();
    zor::net::inet_address localRtp = local;
    zor::net::inet_address localRtcp = local;
    localRtp.port(v4 ? graph->local_ipv4_rtp_port() : graph->local_ipv6_rtp_port());
    localRtcp.port(v4 ? graph->local_ipv4_rtcp_port() : graph->local_ipv6_rtcp_port());
    graph->SetTransportAddresses(localRtp, localRtcp, t.remote_rtp_address, t.remote_rtcp_address);
    return true;
}

void HardwareHandler::set_rtp_header_extensions(
    const SessionPtr& session, const std::shared_ptr<FilterGraphs::MediaChannel>& channel) const {
    auto map = std::make_unique<FilterGraphs::MediaChannel::HeaderExtensionMap>();
    const MediaStreamType kind = channel->GetRTPGraph()->stream_type();
    for (zor::medialib::rtp_ext_type type = 1; type <= 4; ++type) {
        if (const std::uint8_t id = session->get_rtp_header_extension(type, kind); id != 0) {
            (*map)[type] = id;
        }
    }
    channel->rtp_header_extensions(std::move(map));
}

// --- base start hooks ---

int HardwareHandler::on_start_channel(bool receive,
                                      const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
                                      const SessionPtr& session) {
    auto& codecs = channel->GetCodecGraph();
    const auto& audio = session->audio;
    if (receive) {
        codecs.set_decoder_codecs(audio.receive_codecs);
        codecs.set_dtmf_codecs(session->telephone_event.receive_codecs);
    } else {
        channel->GetRTPGraph()->set_encoder_codec(audio.transmit_codec);
        codecs.set_cn_encoder_codec(audio.cn_codec);
        codecs.set_encoder_codec(audio.transmit_codec);
        codecs.SetDecoderG722_1_EndianMode(audio.g7221_endian);
        codecs.set_dtmf_event_ptype(session->telephone_event.transmit_payload_type,
                                    session->telephone_event.transmit_clock_rate);
        codecs.set_audio_ptime(static_cast<int>(audio.packet_time));
    }
    set_rtp_header_extensions(session, channel);
    return 0;
}

int HardwareHandler::on_start_channel(bool receive,
                                      const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                      const SessionPtr& session) {
    const auto& d = VideoDataOf(session, zor::medialib::MEDIA_STREAM_VIDEO);
    auto* graph = channel->GetRTPGraph();
    if (receive) {
        graph->SetReceiveBitrate(session->receive_bitrate_kbps);
        graph->set_iframe_request_handler(this);
        channel->GetCodecGraph().SetDecoderCodecs(d.receive_codecs);
    } else {
        graph->set_encoder_codec(d.transmit_codec);
        graph->SetTransmitBitrate(session->transmit_bitrate_kbps);
        const auto cls = d.transmit_codec.payload_class;
        if (cls == PayloadClass::H264 || cls == PayloadClass::H264_SVC) {
            const auto* option =
                dynamic_cast<const zor::medialib::H264Option*>(d.transmit_codec.options.get());
            if (option != nullptr) {
                const auto& params = option->parameters;
                m_category.Info("The H.264 level indicated by the other side is %d",
                                static_cast<int>(params.level()));
                const auto qcif = zor::sip::SdpH264Parameters::limits_by_level(
                                      zor::sip::SdpH264Parameters::LEVEL_1_3)
                                      .max_fs;
                if (params.level() < zor::sip::SdpH264Parameters::LEVEL_2 &&
                    params.max_fs() <= qcif) {
                    m_category.Info("Changing video encoder chain's aspect ratio to 4:3");
                    m_peerLegacy = true;
                }
            }
        }
        channel->GetCodecGraph().SetPeerLegacy(m_peerLegacy);
        constexpr std::uint32_t kNack = 8;
        if ((d.transmit_codec.flags & kNack) != 0 && cls != PayloadClass::H264UC) {
            // The peer can ask for retransmission: no FEC on top.
            channel->fec_type(zor::medialib::FecType::none);
            channel->fec_ptype(0xFF);
        } else {
            channel->fec_type(static_cast<zor::medialib::FecType>(d.fec_type));
            channel->fec_ptype(d.fec_payload_type);
        }
        channel->SetEncoderCodec(d.transmit_codec);
        channel->rtp_payload_max_size(m_rtpPayloadMaxSize);
    }
    set_rtp_header_extensions(session, channel);
    return 0;
}

int HardwareHandler::on_start_presentation_over_video(
    const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr& session) {
    channel->SetErrorListener(this);
    channel->rtp_payload_max_size(m_rtpPayloadMaxSize);
    const MediaSession::VideoData* d = nullptr;
    auto* call = GetCurrentCall();
    if (call != nullptr && call->isTollanPresentationPeer()) {
        const auto& p = VideoDataOf(session, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
        d = p.transmit_codec.clock_rate != 0
                ? &p
                : &VideoDataOf(session, zor::medialib::MEDIA_STREAM_VIDEO);
    } else {
        d = &VideoDataOf(session, zor::medialib::MEDIA_STREAM_VIDEO);
    }
    channel->fec_type(static_cast<zor::medialib::FecType>(d->fec_type));
    channel->fec_ptype(d->fec_payload_type);
    channel->SetEncoderCodec(d->transmit_codec);
    channel->SetNegotiatedBitRate(d->transmit_codec.bitrate);
    set_rtp_header_extensions(session, channel);
    return 0;
}

int HardwareHandler::on_start_channel(
    bool receive, const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
    const SessionPtr& session) {
    const auto& d = VideoDataOf(session, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO);
    auto* graph = channel->GetRTPGraph();
    if (receive) {
        graph->SetReceiveBitrate(session->receive_bitrate_kbps);
        graph->set_iframe_request_handler(this);
        channel->GetCodecGraph().SetDecoderCodecs(d.receive_codecs);
    } else {
        if (d.transmit_codec.payload_class == PayloadClass::NONE) {
            m_category.Error("Presentation codec is UNKNOWN");
            return 36;
        }
        graph->set_encoder_codec(d.transmit_codec);
        graph->SetTransmitBitrate(session->transmit_bitrate_kbps);
        channel->fec_type(static_cast<zor::medialib::FecType>(d.fec_type));
        channel->fec_ptype(d.fec_payload_type);
        channel->SetEncoderCodec(d.transmit_codec);
        channel->SetNegotiatedBitRate(d.transmit_codec.bitrate);
        channel->rtp_payload_max_size(m_rtpPayloadMaxSize);
    }
    set_rtp_header_extensions(session, channel);
    return 0;
}

int HardwareHandler::on_start_channel(bool receive,
                                      const std::shared_ptr<FilterGraphs::FECCChannel>& channel,
                                      const SessionPtr& session) {
    if (receive) {
        m_feccStateSubscriber.reset();
        m_feccStateSubscriber = std::make_unique<FECCStateSubscriber>(this);
        channel->GetCodecGraph().SetDecoderCodecs(session->application.receive_codecs);
    } else {
        channel->GetCodecGraph().SetFECCPType(session->application.h224_payload_type);
    }
    return 0;
}

int HardwareHandler::on_start_channel(bool receive,
                                      const std::shared_ptr<FilterGraphs::TextChannel>& channel,
                                      const SessionPtr& session) {
    auto* graph = channel->GetRTPGraph();
    if (receive) {
        graph->SetReceiveBitrate(session->receive_bitrate_kbps);
        channel->codec_graph.apply_decoders(session->text.receive_codecs);
    } else {
        graph->SetTransmitBitrate(session->transmit_bitrate_kbps);
        channel->SetNegotiatedBitRate(session->text.transmit_codec.bitrate);
        channel->rtp_payload_max_size(m_rtpPayloadMaxSize);
        channel->codec_graph.apply_encoder(session->text.transmit_codec);
    }
    return 0;
}

// --- base started hooks ---

int HardwareHandler::on_channel_started(bool receive,
                                        const std::shared_ptr<FilterGraphs::AudioChannel>&,
                                        const SessionPtr&) {
    audio_started(receive);
    return 0;
}

int HardwareHandler::on_channel_started(bool receive,
                                        const std::shared_ptr<FilterGraphs::VideoChannel>&,
                                        const SessionPtr&) {
    video_started(receive);
    return 0;
}

int HardwareHandler::on_presentation_over_video_started(
    const std::shared_ptr<FilterGraphs::VideoChannel>&, const SessionPtr&) {
    video_started(false);
    return 0;
}

int HardwareHandler::on_channel_started(bool receive,
                                        const std::shared_ptr<FilterGraphs::PresentationChannel>&,
                                        const SessionPtr&) {
    presentation_started(receive);
    return 0;
}

int HardwareHandler::on_channel_started(bool receive,
                                        const std::shared_ptr<FilterGraphs::FECCChannel>&,
                                        const SessionPtr&) {
    application_started(receive);
    return 0;
}

int HardwareHandler::on_channel_started(bool receive,
                                        const std::shared_ptr<FilterGraphs::TextChannel>&,
                                        const SessionPtr&) {
    text_started(receive);
    return 0;
}

// --- base stop hooks ---

void HardwareHandler::on_stop_channel(bool, const std::shared_ptr<FilterGraphs::AudioChannel>&,
                                      const SessionPtr&) {}
void HardwareHandler::on_stop_channel(bool, const std::shared_ptr<FilterGraphs::VideoChannel>&,
                                      const SessionPtr&) {}
void HardwareHandler::on_stop_channel(bool,
                                      const std::shared_ptr<FilterGraphs::PresentationChannel>&,
                                      const SessionPtr&) {}
void HardwareHandler::on_stop_channel(bool, const std::shared_ptr<FilterGraphs::FECCChannel>&,
                                      const SessionPtr&) {}
void HardwareHandler::on_stop_channel(bool, const std::shared_ptr<FilterGraphs::TextChannel>&,
                                      const SessionPtr&) {}

void HardwareHandler::on_channel_stopped(bool receive,
                                         const std::shared_ptr<FilterGraphs::AudioChannel>&,
                                         const SessionPtr&) {
    audio_stopped(receive);
}

void HardwareHandler::on_channel_stopped(bool receive,
                                         const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
                                         const SessionPtr&) {
    if (receive) {
        channel->GetRTPGraph()->set_iframe_request_handler(nullptr);
    }
    video_stopped(receive);
}

void HardwareHandler::on_channel_stopped(bool receive,
                                         const std::shared_ptr<FilterGraphs::PresentationChannel>&,
                                         const SessionPtr&) {
    presentation_stopped(receive);
}

void HardwareHandler::on_channel_stopped(bool receive,
                                         const std::shared_ptr<FilterGraphs::FECCChannel>&,
                                         const SessionPtr&) {
    if (receive) {
        m_feccStateSubscriber.reset();
    }
    application_stopped(receive);
}

void HardwareHandler::on_channel_stopped(bool receive,
                                         const std::shared_ptr<FilterGraphs::TextChannel>&,
                                         const SessionPtr&) {
    text_stopped(receive);
}

void HardwareHandler::on_presentation_stopped_over_video(
    const std::shared_ptr<FilterGraphs::VideoChannel>& channel, const SessionPtr&) {
    channel->SetErrorListener(nullptr);
    video_stopped(false);
}

// --- statistics ---

namespace {

// Whether the session in force has the medium's media running for the call.
bool CollectsStatistics(const SessionPtr& session, MediaStreamType kind,
                        endpoint::IEndpointCall* call) {
    if (!session || session->local_hold || call == nullptr ||
        call->GetMode() == zor::sip::KDCallMode_RemoteHold) {
        return false;
    }
    const auto t = session->transport.find(kind, 0);
    return t != nullptr && t->is_set && (t->receive_rtp || t->transmit_rtp);
}

void PictureSizes(const zor::medialib::CombinedStatistics& statistics, MediaStreamType kind,
                  std::int32_t& txWidth, std::int32_t& txHeight, std::int32_t& rxWidth,
                  std::int32_t& rxHeight) {
    if (const auto* tx = statistics.getChannelStat(false, kind, 0)) {
        txWidth = static_cast<std::int32_t>(tx->resolution.width);
        txHeight = static_cast<std::int32_t>(tx->resolution.height);
    }
    if (const auto* rx = statistics.getChannelStat(true, kind, 0)) {
        rxWidth = static_cast<std::int32_t>(rx->resolution.width);
        rxHeight = static_cast<std::int32_t>(rx->resolution.height);
    }
}

}  // namespace

void HardwareHandler::OnCollectStatistics(
    const std::shared_ptr<FilterGraphs::AudioChannel>& channel,
    zor::medialib::CombinedStatistics& statistics, EndpointObject::MediaInfo&) {
    if (channel &&
        CollectsStatistics(m_session, zor::medialib::MEDIA_STREAM_AUDIO, GetCurrentCall())) {
        channel->get_statistics(statistics);
    }
}

void HardwareHandler::OnCollectStatistics(
    const std::shared_ptr<FilterGraphs::VideoChannel>& channel,
    zor::medialib::CombinedStatistics& statistics, EndpointObject::MediaInfo& info) {
    if (!channel ||
        !CollectsStatistics(m_session, zor::medialib::MEDIA_STREAM_VIDEO, GetCurrentCall())) {
        return;
    }
    channel->get_statistics(statistics);
    PictureSizes(statistics, zor::medialib::MEDIA_STREAM_VIDEO, info.videoTransmitWidth,
                 info.videoTransmitHeight, info.videoPlaybackWidth, info.videoPlaybackHeight);
}

void HardwareHandler::OnCollectStatistics(
    const std::shared_ptr<FilterGraphs::PresentationChannel>& channel,
    zor::medialib::CombinedStatistics& statistics, EndpointObject::MediaInfo& info) {
    if (!channel || !CollectsStatistics(m_session, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
                                        GetCurrentCall())) {
        return;
    }
    channel->get_statistics(statistics);
    PictureSizes(statistics, zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO,
                 info.presentationVideoTransmitWidth, info.presentationVideoTransmitHeight,
                 info.presentationVideoPlaybackWidth, info.presentationVideoPlaybackHeight);
}

void HardwareHandler::FECCStateSubscriber::OnUpdatedState() {
    m_handler->OnUpdatedFECCState();
}
