// The presentation streams of an endpoint call: the presentation video and
// BFCP streams, the BFCP floor roles, the RDP channel switch and whether a
// re-INVITE should bring presentation in.

#include <algorithm>
#include <limits>
#include <utility>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/CallNetworkIO.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/NetworkingImpl.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/RdpPresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/endpoint/TollanPresentationVideoStream.h"
#include "zor/endpoint/WebRTCPresentationVideoStream.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipSessions.h"

using zor::medialib::MediaStreamType;

namespace {

// The three BFCP transports count alike: plain TCP, TLS over TCP, and UDP. An application line
// with another transport, such as an RTP profile, is not a floor control channel.
bool IsBfcpTransport(zor::sip::SdpTransportType transport) {
    return transport == zor::sip::SDP_TRANSPORT_TCP_BFCP ||
           transport == zor::sip::SDP_TRANSPORT_TCP_TLS_BFCP ||
           transport == zor::sip::SDP_TRANSPORT_UDP_BFCP;
}

// The numeric a=mid of the first enabled application-sharing line that has
// one; 0 when there is none.
std::uint32_t RdpMediaIdentifier(const zor::sip::SdpSession* sdp) {
    if (sdp == nullptr) {
        return 0;
    }
    for (const auto& description : sdp->m_MediaChannels) {
        // Port 0 marks a media line as disabled in SDP, so such a line is passed over and the
        // search goes on with the next one.
        if (description == nullptr ||
            description->m_nMediaType != zor::sip::SdpMediaChannel::MEDIA_APPLICATIONSHARING ||
            description->m_nPort == 0) {
            continue;
        }
        const auto* mid = static_cast<const zor::sip::SdpMediaIdentifier*>(
            description->FindAttribute(zor::sip::SdpAttribute::MEDIA_IDENTIFIER));
        // A token mid is skipped, not converted. With two enabled sharing lines whose mids are
        // "app" and 7, the result is 7.
        if (mid != nullptr && !mid->IsToken()) {
            return mid->GetNumber();
        }
    }
    return 0;
}

// The Accept list names the presentation token type with m=video.
bool HasTollanDualVideoToken(const zor::sip::SipRemoteEndpoint* remote) {
    if (remote == nullptr) {
        return false;
    }
    for (const auto& type : remote->acceptedTypes) {
        if (type == nullptr || type->GetType() != SipMediaType::TYPE_APPLICATION ||
            type->GetSubType() != SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML) {
            continue;
        }
        for (const auto& param : type->m_Params) {
            if (param.GetName() == "m" && param.GetValue() == "video") {
                return true;
            }
        }
    }
    return false;
}

endpoint::port_range Range(const EndpointCall::PortRange& range) {
    endpoint::port_range result;
    result.first = range.first;
    result.last = range.last;
    return result;
}

}  // namespace

// One enabled application line with a BFCP transport is enough. A null SDP, or one whose BFCP
// lines have port 0, gives false.
bool EndpointCall::is_BFCP_channel_present(const zor::sip::SdpSession* sdp) {
    if (sdp == nullptr) {
        return false;
    }
    return std::any_of(
        sdp->m_MediaChannels.begin(), sdp->m_MediaChannels.end(), [](const auto& description) {
            return description != nullptr && description->m_nPort != 0 &&
                   description->m_nMediaType == zor::sip::SdpMediaChannel::MEDIA_APPLICATION &&
                   IsBfcpTransport(description->m_nTransportType);
        });
}

// The sources are asked in order and the first one that can tell decides: the H.323 subtype, the
// peer's Accept list, the BFCP stream of the media session, and last the SDP bodies of the dialog.
bool EndpointCall::isSIPDualVideoPresentationEnabledForRemoteEndpoint() const {
    if (subType == zor::sip::SIP_H323) {
        return true;
    }
    if (activeDialog != nullptr && HasTollanDualVideoToken(get_remote_endpoint())) {
        return true;
    }
    // Once a media session exists its streams settle the question, even when the result is false,
    // and the SDP below is not consulted. The channel number must be above 0, so an unmatched BFCP
    // stream with a negative number does not count.
    if (m_mediaSession != nullptr) {
        const auto& streams = m_mediaSession->GetStreams();
        return std::any_of(streams.begin(), streams.end(), [](const auto& stream) {
            return stream != nullptr && stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP &&
                   !stream->IsDisabled() && stream->GetChannelNumber() > 0;
        });
    }
    if (activeDialog == nullptr) {
        return false;
    }
    // While an offer is being answered, the remote body of the new sessions takes precedence. The
    // current sessions are the fallback when there are no new ones or their remote body is null.
    zor::sip::SipSessions::Session body;
    if (state == zor::sip::MODE_REPLYING && activeDialog->GetNewSessions() != nullptr) {
        body = activeDialog->GetNewSessions()->GetRemoteSession();
    }
    if (body == nullptr && activeDialog->GetCurrentSessions() != nullptr) {
        body = activeDialog->GetCurrentSessions()->GetRemoteSession();
    }
    // The temporary returned by getSDPSession lives until the end of this statement, so the raw
    // pointer stays valid during the check.
    return is_BFCP_channel_present(getSDPSession(body).get());
}

// The subtype comes first, since RDP and WebRTC presentation calls have one kind each. When
// answering, the peer's offer decides through remoteControl; when offering, what is known about
// the peer decides.
EndpointCall::KDPresentationStreamType EndpointCall::GetPresentationStreamType(
    bool answering, bool remoteControl) const {
    if (subType == zor::sip::SIP_RDP) {
        return KDPST_RDP;
    }
    if (subType == zor::sip::SIP_WEBRTC_PRESENATION) {
        return KDPST_WEBRTC;
    }
    if (answering) {
        return remoteControl ? KDPST_TOLLAN : KDPST_DUAL_VIDEO;
    }
    return isSIPDualVideoPresentationEnabledForRemoteEndpoint() ? KDPST_DUAL_VIDEO : KDPST_TOLLAN;
}

// Works out the data share of the bandwidth, obtains the RTP channels, then builds the stream
// class for the type. Returns null if the bandwidth or the channels are not available. Adding the
// stream to the session is left to the caller.
std::shared_ptr<endpoint::Stream> EndpointCall::createPresentationVideoStream(
    zor::net::InetTransportType transport, KDPresentationStreamType type, bool answering,
    const zor::sip::SdpSession* remote, bool rtcpMux) {
    const char* const operation = "createPresentationVideoStream";
    // Before there is a media session, this temporary one supplies the rule for splitting the
    // bandwidth, taken from the endpoint's preference. An existing session applies its own setting
    // instead.
    endpoint::Session rule;
    rule.SetDataShareTwoThirds(!m_endpoint.getFavorPrimaryVideo());
    const endpoint::Session& session = m_mediaSession != nullptr ? *m_mediaSession : rule;
    // RDP, WebRTC and unpaused dual video may be created without a bitrate: they skip both the
    // estimate and the refusal below.
    const bool needsBandwidth =
        type != KDPST_RDP && type != KDPST_WEBRTC && type != KDPST_DUAL_VIDEO_UNPAUSED;
    std::uint32_t receiveKbps = GetBandwidthInfo().m_CurrentReceive;
    if (receiveKbps == 0 && needsBandwidth && answering && remote != nullptr) {
        // A first offer: no receive rate is in force yet, so take the one
        // this negotiation settles (the offer's, or the default, within our
        // limits) rather than refusing the presentation line.
        const unsigned announced = zor::sip::GetSessionBandwidth(*remote);
        // The largest unsigned value means that the SDP announces no bandwidth, and the default is
        // used. For example, an announced 4000 kbit/s with a configured maximum of 1500 gives
        // 1500, unless kMaximumSupportedKbps is lower still.
        std::uint32_t wanted =
            announced == std::numeric_limits<unsigned>::max() ? kDefaultRemoteKbps : announced;
        const EndpointObject::BandwidthInfo& info = GetBandwidthInfo();
        if (info.IsMaxReceiveConfigured() && info.GetMaxReceive() < wanted) {
            wanted = info.GetMaxReceive();
        }
        receiveKbps = std::min(wanted, kMaximumSupportedKbps);
    }
    // The call records its rates in kbit/s while get_data_bandwidth works in bit/s, hence the
    // factor of 1000 here and the division when the result is stored.
    const unsigned dataBandwidth =
        session.get_data_bandwidth(receiveKbps * 1000, GetHasAudio(), GetHasVideo());
    GetBandwidthInfo().m_PresentationRate = dataBandwidth / 1000;
    // Up to 999 bit/s is 0 in whole kbit/s, so it counts as no bandwidth at all. The test comes
    // before the channels are requested, so there is no transport to give back.
    if (needsBandwidth && dataBandwidth <= 999) {
        m_category.Error("%s failed due to allocate bitrate for presentation channel", operation);
        return nullptr;
    }

    endpoint::CallNetworkIO& io = GetCallNetworkIO();
    const MediaStreamType kind = zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO;
    // RDP gets RTCP multiplexing whatever the caller asked for. UDP draws from the UDP port range,
    // and any other transport from the TCP range.
    std::shared_ptr<endpoint::StreamTransportChannels> channels = io.getRTPTransport(
        transport, static_cast<zor::net::ip_address_family>(get_media_address_family()),
        Range(transport == zor::net::ITT_UDP ? GetUdpPortRange() : GetTcpPortRange()), kind, 0,
        rtcpMux || type == KDPST_RDP);
    if (channels == nullptr) {
        io.deleteRTTransport(kind, 0);
        m_category.Error("%s failed due to failure to get presentation RTP Channels.", operation);
        return nullptr;
    }

    HardwareHandler* handler = GetCallHardwareHandler();
    // Without a hardware handler the stream is still created, with null performance information.
    const auto performance = handler != nullptr ? handler->getPerformanceInfo() : nullptr;
    const auto& codecs = m_endpoint.GetCodecSettings();
    std::shared_ptr<endpoint::PresentationVideoStream> stream;
    // The case that runs moves the channels into the stream, so the variable must not be used
    // after the switch. Later cleanup goes through io by kind and index.
    switch (type) {
        case KDPST_TOLLAN:
            stream = std::make_shared<endpoint::TollanPresentationVideoStream>(
                codecs, std::move(channels), performance);
            break;
        case KDPST_DUAL_VIDEO:
            stream = std::make_shared<endpoint::DualVideoPresentationStream>(
                codecs, std::move(channels), performance);
            break;
        // The same class as for KDPST_DUAL_VIDEO, but both directions are taken out of pause
        // before the stream is handed out.
        case KDPST_DUAL_VIDEO_UNPAUSED: {
            auto dual = std::make_shared<endpoint::DualVideoPresentationStream>(
                codecs, std::move(channels), performance);
            dual->SetReceivingPaused(false);
            dual->SetSendingPaused(false);
            stream = std::move(dual);
            break;
        }
        case KDPST_WEBRTC:
            stream = std::make_shared<endpoint::WebRTCPresentationVideoStream>(
                codecs, std::move(channels), performance);
            break;
        case KDPST_RDP: {
            // An answer takes over the peer's mid, or 0 if it has none, while an offer uses the
            // next number of the counter. Storing the result keeps the two in step: after
            // answering mid 4, the next stream we offer gets 5. HasSwitchedRDPChannel later
            // compares this number with the peer's.
            const std::uint32_t identifier =
                answering ? RdpMediaIdentifier(remote)
                          : static_cast<std::uint32_t>(m_presentationStreamCounter + 1);
            m_presentationStreamCounter = static_cast<int>(identifier);
            stream = std::make_shared<endpoint::RdpPresentationVideoStream>(
                codecs, std::move(channels), identifier);
            stream->SetSetupRole(zor::sip::SdpSetup::ACTIVE);
            stream->SetConnectionKind(zor::sip::SdpConnection::NEW);
            break;
        }
    }
    // A type without a case above leaves the pointer null, and the transport requested for it has
    // to be given back.
    if (stream == nullptr) {
        io.deleteRTTransport(kind, 0);
        return nullptr;
    }
    // The stored rate is in whole kbit/s, so a data share of 512900 bit/s becomes a preferred
    // bitrate of 512000.
    stream->SetPreferredBitrate(GetBandwidthInfo().m_PresentationRate * 1000);
    // KDMM_NONE leaves the modes the stream was built with; it does not forbid both directions.
    if (GetAllowedPresentationMode() != KDMM_NONE) {
        stream->SetAllowedModes(GetAllowedPresentationMode());
    }
    // OnUpdateBfcpMediaSession gives the BFCP stream the same label, which ties the floor to this
    // video stream.
    stream->SetLabel(kPresentationStreamLabel);
    on_stream_created(*stream);
    return stream;
}

// Only UDP and the two TCP transports have a profile here. Any other transport returns null before
// ports are requested.
std::shared_ptr<endpoint::BfcpApplicationStream> EndpointCall::createBfcpStream(
    zor::net::InetTransportType transport) {
    const char* profile = nullptr;
    if (transport == zor::net::ITT_UDP) {
        profile = "UDP/BFCP";
    } else if (transport == zor::net::ITT_TCP_PASSIVE || transport == zor::net::ITT_TCP_ACTIVE) {
        profile = "TCP/BFCP";
    } else {
        return nullptr;
    }
    endpoint::CallNetworkIO& io = GetCallNetworkIO();
    const MediaStreamType kind = zor::medialib::MEDIA_STREAM_BFCP;
    // The last argument asks for RTCP multiplexing. It is fixed to true because BFCP has no RTCP
    // that would need a channel of its own.
    std::shared_ptr<endpoint::StreamTransportChannels> channels = io.getRTPTransport(
        transport, static_cast<zor::net::ip_address_family>(get_media_address_family()),
        Range(transport == zor::net::ITT_UDP ? GetUdpPortRange() : GetTcpPortRange()), kind, 0,
        true);
    if (channels == nullptr) {
        io.deleteRTTransport(kind, 0);
        m_category.Error("%s failed due to failure to get application RTP Channels.",
                         "createBfcpStream");
        return nullptr;
    }
    return std::make_shared<endpoint::BfcpApplicationStream>(std::move(channels), profile);
}

// Called once an SDP has been applied, to settle the floor roles. It returns false and changes
// nothing if there is no enabled BFCP stream of index 0 with a remote port. isRemoteOffer goes
// into the trace only: the roles depend on what the peer announced, not on who made the offer.
bool EndpointCall::OnUpdateBfcpMediaSession(const std::shared_ptr<endpoint::Session>& session,
                                            bool isRemoteOffer) {
    m_category.Trace("%s: session = %p, is_remote_offer = %s", "OnUpdateBfcpMediaSession",
                     static_cast<const void*>(session.get()), isRemoteOffer ? "true" : "false");
    std::shared_ptr<endpoint::BfcpApplicationStream> bfcp;
    if (session != nullptr) {
        for (const auto& stream : session->GetStreams()) {
            if (stream != nullptr && stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP &&
                stream->GetIndex() == 0 && !stream->IsDisabled()) {
                bfcp = std::dynamic_pointer_cast<endpoint::BfcpApplicationStream>(stream);
                break;
            }
        }
    }
    // The cast above gives null for a stream of the BFCP kind but of another class, so that case
    // ends here too.
    if (bfcp == nullptr || bfcp->GetRemoteRtpAddress().port() == 0) {
        m_category.Debug("BFCP application stream is not defined or disabled.");
        return false;
    }
    // A usable BFCP stream opens presentation in both directions and overrides what was set on the
    // call before.
    SetAcceptPresentation(true);
    SetOfferPresentation(true);
    SetAllowedPresentationMode(KDMM_ALL);
    // The local role complements the peer's. A peer that can act as client, C_ONLY or C_S, makes
    // this side the server, which also assigns floor 1. A peer that is only a server makes this
    // side the client, and no floor is assigned here.
    switch (bfcp->GetRemoteFloorControlRole()) {
        case endpoint::BfcpApplicationStream::C_ONLY:
        case endpoint::BfcpApplicationStream::C_S:
            bfcp->SetFloorControlRole(endpoint::BfcpApplicationStream::S_ONLY);
            bfcp->SetFloorId(1);
            break;
        case endpoint::BfcpApplicationStream::S_ONLY:
            bfcp->SetFloorControlRole(endpoint::BfcpApplicationStream::C_ONLY);
            break;
        // Any other remote role leaves the local one as it is, but a side that is already the
        // server still needs its floor id.
        default:
            if (bfcp->GetFloorControlRole() == endpoint::BfcpApplicationStream::S_ONLY) {
                bfcp->SetFloorId(1);
            }
            break;
    }
    bfcp->SetFloorMediaStreamLabel(kPresentationStreamLabel);
    return true;
}

// Only the first enabled RDP stream is compared. Local mid 3 against the peer's 4 is a switch, 3
// against 3 is not, and a local mid of 0 is not treated as one. A remote SDP without a numeric mid
// reads as 0, which differs from 3 as well.
bool EndpointCall::HasSwitchedRDPChannel(const zor::sip::SdpSession* remote) const {
    if (remote == nullptr || m_mediaSession == nullptr) {
        return false;
    }
    const std::uint32_t peer = RdpMediaIdentifier(remote);
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream == nullptr || stream->IsDisabled()) {
            continue;
        }
        if (const auto* rdp =
                dynamic_cast<const endpoint::RdpPresentationVideoStream*>(stream.get())) {
            return rdp->GetMediaIdentifier() != 0 && rdp->GetMediaIdentifier() != peer;
        }
    }
    return false;
}

// Takes the current RDP stream out of the session, leaves a disabled one in its place and adds a
// fresh one. updatePresentationStreams calls this before it looks for an enabled stream, so it
// then finds the fresh one and does not add another.
void EndpointCall::SwitchRDPPresentation() {
    m_category.Trace("SwitchRDPPresentation");
    if (m_mediaSession == nullptr) {
        return;
    }
    std::shared_ptr<endpoint::Stream> old;
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream != nullptr && stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO &&
            stream->GetIndex() == 0 && !stream->IsDisabled()) {
            old = stream;
            break;
        }
    }
    if (old == nullptr) {
        return;
    }
    // The stream is reset and its bitrate cleared before the hardware handler is notified, so the
    // handler updates from a session in which it has already stopped.
    old->Reset();
    old->SetBitrate(endpoint::BitrateUser::UNDEFINED, 0);
    if (HardwareHandler* handler = GetCallHardwareHandler()) {
        handler->OnUpdatedMediaSession();
    }
    // A negotiated media line can be disabled but not removed from an SDP session, so a disabled
    // stream takes over. It is made from the old stream, and therefore before that one loses its
    // channels and its number.
    m_mediaSession->AddStream(createDisabledStream(*old));
    old->release_io_channels();
    old->SetChannelNumber(endpoint::Stream::CHANNEL_NONE);
    // The local shared pointer keeps the object alive after its removal, because the RTCP
    // multiplexing state is still read from it below.
    m_mediaSession->DeleteStream(old);

    // With answering false the identifier comes from the counter and not from the peer: a counter
    // at 3 gives the fresh stream mid 4.
    const auto fresh =
        createPresentationVideoStream(zor::net::ITT_TCP_PASSIVE, KDPST_RDP, false, nullptr, true);
    if (fresh == nullptr) {
        return;
    }
    fresh->SetRtcpMuxInUse(old->IsRtcpMuxInUse());
    fresh->SetRtcpMuxWanted(old->IsRtcpMuxInUse());
    // The stream has no media line yet. This value also exempts it from delete_unmatched_streams.
    add_stream(fresh, endpoint::Stream::CHANNEL_NOT_PLACED);
}

// More than a query: it updates m_presentationReinviteDeferred and may switch presentation on, so
// calling it twice can give different results.
bool EndpointCall::is_reinvite_presentation_required() {
    const char* const operation = "is_reinvite_presentation_required";
    if (m_mediaSession == nullptr) {
        m_category.Error("%s: m_pSession is NULL. Cannot execute this function", operation);
        return false;
    }
    // With ICE in use, the first call only sets the flag and answers no. A later call finds the
    // flag set and goes on to the real decision.
    if (IsIceInUse() && m_iceManager != nullptr && !m_presentationReinviteDeferred) {
        m_presentationReinviteDeferred = true;
        return false;
    }
    const EndpointObject::BandwidthInfo& bandwidth = GetBandwidthInfo();
    // The weaker direction counts: 2000 kbit/s out and 1000 in are judged as 1000. The share is
    // computed as if audio and video were both present.
    const unsigned dataBandwidth = m_mediaSession->get_data_bandwidth(
        std::min(bandwidth.m_CurrentTransmit, bandwidth.m_CurrentReceive) * 1000, true, true);
    if (dataBandwidth <= 999) {
        m_category.Warn("%s: There is no enough bandwidth for introducing presentation channel",
                        operation);
        return false;
    }
    // A Tollan peer needs no BFCP stream, so this is decided ahead of the BFCP test.
    if (IsTollanDualVideo() && activeDialog != nullptr && isTollanPresentationPeer()) {
        SetOfferPresentation(true);
        SetAcceptPresentation(true);
        m_presentationReinviteDeferred = true;
        return true;
    }
    if (!IsBfcpEnabled()) {
        m_presentationReinviteDeferred = false;
        return false;
    }
    bool bfcpReady = false;
    bool hasPresentation = false;
    const auto& streams = m_mediaSession->GetStreams();
    for (const auto& stream : streams) {
        if (stream == nullptr) {
            continue;
        }
        if (stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
            hasPresentation = true;
        } else if (stream->GetKind() == zor::medialib::MEDIA_STREAM_BFCP) {
            // Ready means that both ends have a port: the peer's from its SDP, ours on IPv4 or
            // IPv6.
            bfcpReady = !stream->IsDisabled() && stream->GetRemoteRtpAddress().port() != 0 &&
                        (stream->localRTPv4Port() != 0 || stream->localRTPv6Port() != 0);
        }
    }
    // A presentation stream in the session, even a disabled one, rules out the re-INVITE.
    const bool required = !streams.empty() && bfcpReady && !hasPresentation;
    m_presentationReinviteDeferred = required;
    return required;
}

bfcp::BfcpNumbering EndpointCall::GetBfcpNumbering() const {
    // Without a networking instance the settings cannot be read, and the default numbering
    // applies.
    const auto core = endpoint::NetworkingImpl::getInstancePtr();
    return core != nullptr && core->GetSettings().GetBfcpRfc8855Numbering()
               ? bfcp::BfcpNumbering::Rfc8855
               : bfcp::BfcpNumbering::Default;
}

std::shared_ptr<presentation::BfcpPresentationMediaControl>
EndpointCall::createBfcpPresentationMediaControl(
    presentation::PresentationCallControl& control, endpoint::BfcpApplicationStream& stream,
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    // The numbering setting is read at this moment, when the control is made.
    return std::make_shared<presentation::BfcpPresentationMediaControl>(
        control, stream, std::move(dispatcher), GetBfcpNumbering());
}
