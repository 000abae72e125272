// A stream's transport attributes: rtcp-mux (RFC 5761), a=rtcp (RFC 3605),
// TCP setup roles (RFC 4145) and RTP header extensions (RFC 8285).

#include <memory>

#include "zor/endpoint/Payload.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/RTPacketIO.h"
#include "zor/sip/SdpMediaAttributes.h"
#include "zor/sip/SdpMediaChannel.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SdpTransportAttributes.h"

namespace endpoint {

// --- rtcp-mux ---

void Stream::on_create_rtcp_multiplexing_attr(zor::sip::SdpMediaChannel* description,
                                              Session& /*session*/, bool /*isOffer*/) {
    if (m_rtcpMuxWanted) {
        description->m_Attributes.push_back(std::make_shared<zor::sip::SdpRtcpMultiplexing>());
    }
}

int Stream::on_process_rtcp_multiplexing_attr(const zor::sip::SdpSession& /*remote*/,
                                              const zor::sip::SdpMediaChannel& description,
                                              Session& /*session*/, bool /*remoteIsOffer*/) {
    // A peer that leaves it out once is not offered it again.
    const bool mux =
        m_rtcpMuxWanted && description.FindAttribute(zor::sip::SdpAttribute::RTCP_MUX) != nullptr;
    // Both flags take the same result, so one description without the attribute ends the use of
    // rtcp-mux and also stops on_create_rtcp_multiplexing_attr from writing it.
    m_rtcpMuxWanted = mux;
    m_rtcpMuxInUse = mux;
    // Once RTCP travels on the RTP channel, its own channel has no further use. The event is
    // raised only if there was such a channel, and after its release.
    if (mux && m_channels && m_channels->rtcp_io()) {
        m_channels->release_rtcp();
        RaiseRtcpChannelReleased();
    }
    return RESULT_OK;
}

// --- a=rtcp ---

void Stream::on_create_rtcp_attr(zor::sip::SdpMediaChannel* description, Session& /*session*/,
                                 bool isOffer) {
    // With ICE the port comes from the default candidate (ICE hook).
    if (!m_rtcpMuxWanted || IsIceInUse() || !isOffer || m_rtcpMuxInUse) {
        return;
    }
    // RTCP takes the port after RTP, 5005 for an m= port of 5004. The unspecified address means
    // that only the port is given.
    zor::net::inet_address port =
        zor::net::inet_address::v4_any(static_cast<std::uint16_t>(description->m_nPort + 1));
    description->m_Attributes.push_back(std::make_shared<zor::sip::SdpRtcpPort>(port));
}

int Stream::on_process_rtcp_attr(const zor::sip::SdpSession& /*remote*/,
                                 const zor::sip::SdpMediaChannel& description, Session& /*session*/,
                                 bool /*remoteIsOffer*/) {
    const auto* rtcp = static_cast<const zor::sip::SdpRtcpPort*>(
        description.FindAttribute(zor::sip::SdpAttribute::RTCP_PORT));
    if (rtcp == nullptr) {
        // Without the attribute, RTCP is expected one port above RTP: 40001 for RTP on 40000, or
        // 40000 itself under rtcp-mux. The remote RTP address and the mux flag must therefore be
        // up to date before this method runs.
        m_remoteRtcpAddress = m_remoteRtpAddress;
        if (!m_rtcpMuxInUse) {
            m_remoteRtcpAddress.port(static_cast<std::uint16_t>(m_remoteRtpAddress.port() + 1));
        }
        return RESULT_OK;
    }
    // Port 0 fails the negotiation and leaves the stored RTCP address as it was.
    if (rtcp->GetPort() == 0) {
        return RESULT_UNABLE_TO_MATCH_CHANNELS;
    }
    // Multiplexing in use outranks whatever address or port the attribute names.
    if (m_rtcpMuxWanted && m_rtcpMuxInUse) {
        m_remoteRtcpAddress = m_remoteRtpAddress;
    } else if (rtcp->GetAddress().is_address_specified()) {
        // An attribute with an address of its own is taken whole, port included. One with only a
        // port, as in the branch below, is combined with the host of the RTP address.
        m_remoteRtcpAddress = rtcp->GetAddress();
    } else {
        m_remoteRtcpAddress = m_remoteRtpAddress;
        if (!m_rtcpMuxInUse) {
            m_remoteRtcpAddress.port(rtcp->GetPort());
        }
    }
    return RESULT_OK;
}

// --- TCP setup ---

void Stream::on_create_setup_connection_attr(zor::sip::SdpMediaChannel* description,
                                             Session& /*session*/, bool /*isOffer*/) {
    // A value of -1 stands for "not set" and writes no line; role and connection are decided
    // independently.
    if (m_setupRole != -1) {
        description->m_Attributes.push_back(std::make_shared<zor::sip::SdpSetup>(m_setupRole));
    }
    if (m_connectionKind != -1) {
        description->m_Attributes.push_back(
            std::make_shared<zor::sip::SdpConnection>(m_connectionKind));
    }
}

int Stream::on_process_setup_connection_attr(const zor::sip::SdpSession& /*remote*/,
                                             const zor::sip::SdpMediaChannel& description,
                                             Session& /*session*/, bool remoteIsOffer) {
    using zor::sip::SdpSetup;
    if (const auto* setup = static_cast<const SdpSetup*>(
            description.FindAttribute(zor::sip::SdpAttribute::SETUP))) {
        // One end connects while the other listens, so we take the opposite of the peer's role.
        // Without a setup attribute the switch is not reached and the previous role stays.
        switch (setup->GetRole()) {
            case SdpSetup::ACTIVE:
                m_setupRole = SdpSetup::PASSIVE;
                break;
            case SdpSetup::PASSIVE:
                m_setupRole = SdpSetup::ACTIVE;
                break;
            case SdpSetup::ACTPASS:
                // An offer of actpass leaves the choice to us, and we become the connecting side.
                // An answer has to name a definite role, so actpass there clears ours.
                m_setupRole = remoteIsOffer ? SdpSetup::ACTIVE : -1;
                break;
            default:
                m_setupRole = -1;
                break;
        }
    }
    if (const auto* connection = static_cast<const zor::sip::SdpConnection*>(
            description.FindAttribute(zor::sip::SdpAttribute::CONNECTION))) {
        const int kind = connection->GetConnection();
        // A value other than new or existing is stored as -1, so the next description carries no
        // connection line.
        m_connectionKind =
            (kind == zor::sip::SdpConnection::NEW || kind == zor::sip::SdpConnection::EXISTING)
                ? kind
                : -1;
    }
    return RESULT_OK;
}

// --- RTP header extensions ---

namespace {
// Both bounds are inclusive and shared by the two methods below, so they cover the same kinds. The
// numbers are cast directly to the SDP enumeration, so the two numberings have to stay in step.
constexpr zor::medialib::rtp_ext_type kFirstExtension = 1;
constexpr zor::medialib::rtp_ext_type kLastExtension = 4;
}  // namespace

void Stream::on_create_rtp_extensions_list(zor::sip::SdpMediaChannel* description,
                                           Session& /*session*/, bool /*isOffer*/) {
    using zor::sip::SdpRtpHeaderExtMap;
    for (auto kind = kFirstExtension; kind <= kLastExtension; ++kind) {
        // Uses find because operator[] would add an entry with identifier 0 for each kind that is
        // looked up.
        const auto it = m_rtpHeaderExtensions.find(kind);
        if (it != m_rtpHeaderExtensions.end() && it->second != 0) {
            description->m_Attributes.push_back(std::make_shared<SdpRtpHeaderExtMap>(
                static_cast<SdpRtpHeaderExtMap::RtpHeaderExtensionType>(kind), it->second));
        }
    }
}

int Stream::on_process_rtp_extensions_list(const zor::sip::SdpSession& /*remote*/,
                                           const zor::sip::SdpMediaChannel& description,
                                           Session& /*session*/, bool /*remoteIsOffer*/) {
    using zor::sip::SdpRtpHeaderExtMap;
    for (auto kind = kFirstExtension; kind <= kLastExtension; ++kind) {
        const SdpRtpHeaderExtMap* extmap = description.FindRtpHeaderExtMap(
            static_cast<SdpRtpHeaderExtMap::RtpHeaderExtensionType>(kind));
        // The peer's identifiers replace ours: if it maps a kind to 5, our next description says 5
        // too. Identifier 0 is reserved for padding in RFC 8285 and counts as absent. Erasing the
        // kind keeps it out of later descriptions.
        if (extmap != nullptr && extmap->GetIdentifier() != 0) {
            m_rtpHeaderExtensions[kind] = static_cast<std::uint8_t>(extmap->GetIdentifier());
        } else {
            m_rtpHeaderExtensions.erase(kind);
        }
    }
    return RESULT_OK;
}

}  // namespace endpoint

// --- RTCP feedback ---

namespace endpoint {

int Stream::on_process_rtcp_feedback_attr(const zor::sip::SdpSession& /*remote*/,
                                          const zor::sip::SdpMediaChannel& description,
                                          Session& /*session*/, bool /*remoteIsOffer*/) {
    // The peer's flags replace the stored ones as a whole, and create_rtcp_feedback then chooses
    // its lines by them.
    m_rtcpFeedback = description.m_nFeedbackTypes;
    return RESULT_OK;
}

void Stream::on_create_rtcp_feedback_attr(zor::sip::SdpMediaChannel* description,
                                          Session& /*session*/, bool /*isOffer*/) {
    create_rtcp_feedback(description, false);
}

void Stream::create_rtcp_feedback(zor::sip::SdpMediaChannel* description, bool /*flag*/) {
    using Fb = zor::sip::SdpRtcpFeedbackCapability;
    using Media = zor::sip::SdpMediaChannel;
    auto& attributes = description->m_Attributes;
    // Lines added through this helper apply to all formats; only NACK below may be tied to single
    // payload types.
    auto add = [&attributes](Fb::FBValueType type) {
        attributes.push_back(std::make_shared<Fb>(type, Fb::FORMAT_ALL));
    };
    const std::uint32_t flags = m_rtcpFeedback;
    const std::uint32_t art = Media::SDP_FB_X_MESSAGE_SRC | Media::SDP_FB_X_MESSAGE_PLI;
    // Both bits must be set, because one attribute line announces the two messages together;
    // either bit alone writes nothing here.
    if ((flags & art) == art) {
        add(Fb::X_MESSAGE_SRC_XPLI);
        attributes.push_back(std::make_shared<zor::sip::SdpRtcpRSize>());
    }
    if (flags & Media::SDP_FB_NACK_PLI) {
        add(Fb::NACK_PLI);
    }
    if (flags & Media::SDP_FB_CCM_FIR) {
        add(Fb::CCM_FIR);
    }
    if (flags & Media::SDP_FB_CCM_TMMBR) {
        add(Fb::CCM_TMMBR);
    }
    if (flags & Media::SDP_FB_GOOG_REMB) {
        add(Fb::GOOG_REMB);
    }
    if (flags & Media::SDP_FB_X_ART) {
        add(Fb::X_ART);
    }
    if (flags & Media::SDP_FB_NACK) {
        // Retransmission is per payload: "*" only when every active one can.
        const auto hasNack = [](const std::shared_ptr<Payload>& p) {
            return (p->GetRtcpFeedback() & Media::SDP_FB_NACK) != 0;
        };
        // Stays true when no receivable payload is active, which leads to the "*" form. If 96 can
        // retransmit and an active 0 cannot, only a line for 96 is written.
        bool all = true;
        for (const auto& payload : m_receivablePayloads) {
            if (payload->IsActive() && !hasNack(payload)) {
                all = false;
            }
        }
        if (all) {
            add(Fb::NACK);
        } else {
            for (const auto& payload : m_receivablePayloads) {
                if (payload->IsActive() && hasNack(payload)) {
                    auto line = std::make_shared<Fb>(Fb::NACK, Fb::FORMAT_PAYLOAD_TYPE);
                    // Writes the number the payload has at this moment, so payload numbers must be
                    // settled before the description is built.
                    line->SetPayloadType(static_cast<std::int32_t>(payload->GetPayloadType()));
                    attributes.push_back(std::move(line));
                }
            }
        }
    }
    if (flags & Media::SDP_FB_X_MESSAGE_DSH) {
        add(Fb::X_MESSAGE_DSH);
        attributes.push_back(std::make_shared<zor::sip::SdpRtcpRSize>());
    }
}

}  // namespace endpoint

// --- Addresses, ports and ICE pairs ---

namespace endpoint {

void Stream::SetIceRtpPair(const zor::fwt::IceCandidatePair& pair) {
    m_iceRtpPair = pair;
    // One flag covers both pairs: setting either of them raises it.
    m_icePairsSet = true;
}

void Stream::SetIceRtcpPair(const zor::fwt::IceCandidatePair& pair) {
    m_iceRtcpPair = pair;
    m_icePairsSet = true;
}

void Stream::reset_remote_addresses() {
    m_icePairsSet = false;
    m_iceRtpPair = zor::fwt::IceCandidatePair{};
    m_iceRtcpPair = zor::fwt::IceCandidatePair{};
    // The address is cleared to "any" with port 0 but keeps its family, so a stream that was on
    // IPv6 stays on IPv6.
    m_remoteRtpAddress = m_remoteRtpAddress.is_v6() ? zor::net::inet_address::v6_any(0)
                                                    : zor::net::inet_address::v4_any(0);
}

// Without channels the local port getters below return 0. The pair values themselves stay until
// they are set again or reset_remote_addresses clears them.
void Stream::release_io_channels() {
    m_channels.reset();
    m_icePairsSet = false;
}

namespace {

// Returns 0 for a missing channel, so callers can read 0 as "no port".
std::uint16_t LocalPort(const std::shared_ptr<zor::net::RTPacketIO>& io, bool v6) {
    if (!io) {
        return 0;
    }
    return v6 ? io->getLocalIPv6Address().port() : io->getLocalIPv4Address().port();
}

}  // namespace

std::uint16_t Stream::localRTPv4Port() const {
    return m_channels ? LocalPort(m_channels->rtp_io(), false) : 0;
}

std::uint16_t Stream::localRTPv6Port() const {
    return m_channels ? LocalPort(m_channels->rtp_io(), true) : 0;
}

std::uint16_t Stream::localRTCPv4Port() const {
    if (!m_channels) {
        return 0;
    }
    // Under rtcp-mux RTCP shares the RTP channel, so the RTP port is reported. Looking at the RTCP
    // channel instead would miss it, since on_process_rtcp_multiplexing_attr releases that one.
    return LocalPort(m_rtcpMuxInUse ? m_channels->rtp_io() : m_channels->rtcp_io(), false);
}

std::uint16_t Stream::localRTCPv6Port() const {
    if (!m_channels) {
        return 0;
    }
    return LocalPort(m_rtcpMuxInUse ? m_channels->rtp_io() : m_channels->rtcp_io(), true);
}

}  // namespace endpoint
