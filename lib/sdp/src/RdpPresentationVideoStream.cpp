#include "zor/endpoint/RdpPresentationVideoStream.h"

#include <utility>
#include <vector>

#include "zor/base/Random.h"
#include "zor/endpoint/Networking.h"
#include "zor/endpoint/PerformanceInfo.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/VideoPayload.h"
#include "zor/fwt/IceCandidateQueryHandler.h"
#include "zor/log/Category.h"
#include "zor/sip/SdpFloorControlAttributes.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"
#include "zor/sip/SdpTransportType.h"

namespace endpoint {

namespace {

// Payload media type of an m=applicationsharing description.
constexpr int MEDIA_TYPE_APPLICATION_SHARING = 6;
// The x-data payload type both ways.
constexpr unsigned int RDP_PAYLOAD_TYPE = 127;
// Active TCP candidates take a random port from 1024 to 65534.
constexpr std::uint32_t RANDOM_PORT_BASE = 1024;
constexpr std::uint32_t RANDOM_PORT_SPAN = 64511;

zor::fwt::IceCandidate HostCandidate(zor::fwt::IceComponentType component,
                                     zor::net::InetTransportType transport,
                                     const zor::fwt::IceInetAddress& address) {
    zor::fwt::IceCandidate candidate;
    candidate.component = component;
    candidate.transportType = transport;
    candidate.address = address;
    candidate.type = zor::fwt::ICE_HOST_CANDIDATE;
    candidate.baseAddress = address;
    candidate.relatedAddress = zor::net::inet_address::any_from(address.family(), 0);
    candidate.priority = 0;
    candidate.carrierTransport = transport;
    return candidate;
}

}  // namespace

RdpPresentationVideoStream::RdpPresentationVideoStream(
    const std::shared_ptr<CodecSettings>& codecSettings,
    std::shared_ptr<StreamTransportChannels> channels, std::uint32_t mediaIdentifier)
    : PresentationVideoStream(codecSettings, std::move(channels),
                              std::make_shared<MaxPerformanceInfo>()),
      m_mediaIdentifier(mediaIdentifier) {
    SetTransport(zor::sip::ToString(zor::sip::SDP_TRANSPORT_TCP_RTP_AVP));
    SetMediaName("applicationsharing");
    SetRtcpMuxInUse(true);
    SetRtcpFeedback(0);
}

int RdpPresentationVideoStream::GetMediaType() const {
    return MEDIA_TYPE_APPLICATION_SHARING;
}

void RdpPresentationVideoStream::make_payload_list() {
    if (!GetCodecSettings()) {
        return;
    }
    std::vector<Codec> codecs;
    GetCodecSettings()->GetVideoCodecs(codecs);
    const auto rdp = find_codec(codecs, CodecSettings::VIDEO_RDP);
    if (rdp == codecs.end() || !OffersCodec(*rdp)) {
        return;
    }
    AddSendablePayload(new X_RDP(RDP_PAYLOAD_TYPE, GetRtcpFeedback()));
    AddReceivablePayload(new X_RDP(RDP_PAYLOAD_TYPE, GetRtcpFeedback()));
}

void RdpPresentationVideoStream::sip_compatibility_mode(KDSIPCompatibilityMode mode) {
    PresentationVideoStream::sip_compatibility_mode(mode);
    SetRtcpFeedback(0);
}

void RdpPresentationVideoStream::QueryIceHostCandidates(
    zor::fwt::IceCandidateQueryHandler& handler) {
    using zor::fwt::IceCandidate;
    using zor::fwt::IceInetAddress;
    using zor::net::ITT_TCP_ACTIVE;
    using zor::net::ITT_TCP_PASSIVE;

    const std::uint16_t rtpPort = localRTPv4Port();
    const std::shared_ptr<Networking> networking = Networking::getInstancePtr();
    if (!networking) {
        return;
    }
    const bool mux = IsRtcpMuxInUse();
    for (const auto& networkInterface : networking->GetNetworkInterfaces()) {
        if (!networkInterface) {
            continue;
        }
        for (const zor::net::inet_address& address : networkInterface->addresses) {
            if (!address.is_v4() && !address.is_v6()) {
                continue;
            }
            const auto randomPort = static_cast<std::uint16_t>(
                zor::base::Random::strong_32() % RANDOM_PORT_SPAN + RANDOM_PORT_BASE);

            zor::net::inet_address active = address;
            active.port(randomPort);
            handler.AddCandidate(
                HostCandidate(zor::fwt::ICE_RTP, ITT_TCP_ACTIVE, IceInetAddress(active, true)));
            if (!mux) {
                handler.AddCandidate(HostCandidate(zor::fwt::ICE_RTCP, ITT_TCP_ACTIVE,
                                                   IceInetAddress(active, true)));
            }

            zor::net::inet_address passive = address;
            passive.port(rtpPort);
            handler.AddCandidate(
                HostCandidate(zor::fwt::ICE_RTP, ITT_TCP_PASSIVE, IceInetAddress(passive, false)));
            if (!mux) {
                handler.AddCandidate(HostCandidate(zor::fwt::ICE_RTCP, ITT_TCP_PASSIVE,
                                                   IceInetAddress(passive, false)));
            }
        }
    }
}

void RdpPresentationVideoStream::on_create_rtcp_attr(zor::sip::SdpMediaChannel* description,
                                                     Session& /*session*/, bool isOffer) {
    if (!isOffer || description->FindAttribute(zor::sip::SdpAttribute::RTCP_PORT) != nullptr) {
        return;
    }
    // RTCP travels on the RTP connection: its own port, no address.
    description->m_Attributes.push_back(std::make_shared<zor::sip::SdpRtcpPort>(
        zor::net::inet_address::v4_any(static_cast<std::uint16_t>(description->m_nPort))));
}

int RdpPresentationVideoStream::on_process_setup_connection_attr(
    const zor::sip::SdpSession& /*remote*/, const zor::sip::SdpMediaChannel& description,
    Session& /*session*/, bool /*remoteIsOffer*/) {
    using zor::sip::SdpConnection;
    using zor::sip::SdpSetup;
    const auto* setup =
        static_cast<const SdpSetup*>(description.FindAttribute(zor::sip::SdpAttribute::SETUP));
    const auto* connection = static_cast<const SdpConnection*>(
        description.FindAttribute(zor::sip::SdpAttribute::CONNECTION));
    if (setup == nullptr || connection == nullptr) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    const bool roleUsable =
        setup->GetRole() == SdpSetup::ACTIVE || setup->GetRole() == SdpSetup::PASSIVE;
    const bool kindUsable = connection->GetConnection() == SdpConnection::NEW ||
                            connection->GetConnection() == SdpConnection::EXISTING;
    if (!roleUsable || !kindUsable) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    SetSetupRole(SdpSetup::ACTIVE);
    SetConnectionKind(SdpConnection::EXISTING);
    return RESULT_OK;
}

void RdpPresentationVideoStream::on_create_direction_attr(zor::sip::SdpMediaChannel* description,
                                                          Session& /*session*/, bool /*isOffer*/) {
    using zor::sip::SdpAppSharingRole;
    description->m_Attributes.push_back(
        std::make_shared<zor::sip::SdpMediaIdentifier>(m_mediaIdentifier));
    const bool sharer = epdir2sdpdir(GetActualMode()) == zor::sip::SdpDirection::SENDONLY;
    description->m_Attributes.push_back(std::make_shared<SdpAppSharingRole>(
        sharer ? SdpAppSharingRole::SHARER : SdpAppSharingRole::VIEWER));
}

int RdpPresentationVideoStream::on_process_direction_attr(
    const zor::sip::SdpSession& /*remote*/, const zor::sip::SdpMediaChannel& description,
    Session& session, bool /*remoteIsOffer*/) {
    using zor::sip::SdpAppSharingRole;
    using zor::sip::SdpDirection;
    const auto* role = static_cast<const SdpAppSharingRole*>(
        description.FindAttribute(zor::sip::SdpAttribute::APPSHARING_ROLE));
    if (role == nullptr) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    // The sharer sends, the viewer receives.
    const SdpDirection peerDirection(role->GetRole() == SdpAppSharingRole::SHARER
                                         ? SdpDirection::SENDONLY
                                         : SdpDirection::RECVONLY);
    const KDMediaMode peer = sdpdir2epdir(&peerDirection);
    const bool held = session.IsInLocalHold();
    if (!IsRemoteMediaModeAcceptable(peer, held)) {
        GetCategory().Notice("Remote media mode is not accepted, rejecting");
        return RESULT_STREAM_FAILURE;
    }
    UpdateActualMediaMode(peer, held);
    return RESULT_OK;
}

void RdpPresentationVideoStream::on_create_content_attr(zor::sip::SdpMediaChannel* description,
                                                        Session& /*session*/, bool /*isOffer*/) {
    using zor::sip::SdpAppSharingMediaType;
    description->m_Attributes.push_back(
        std::make_shared<SdpAppSharingMediaType>(SdpAppSharingMediaType::RDP));
}

int RdpPresentationVideoStream::on_process_content_attr(
    const zor::sip::SdpSession& /*remote*/, const zor::sip::SdpMediaChannel& description,
    Session& /*session*/, bool /*remoteIsOffer*/) {
    using zor::sip::SdpAppSharingMediaType;
    const auto* mediaType = static_cast<const SdpAppSharingMediaType*>(
        description.FindAttribute(zor::sip::SdpAttribute::APPSHARING_MEDIA_TYPE));
    if (mediaType != nullptr && mediaType->GetMediaType() == SdpAppSharingMediaType::RDP) {
        return RESULT_OK;
    }
    return RESULT_UNABLE_TO_MATCH_CHANNELS;
}

}  // namespace endpoint
