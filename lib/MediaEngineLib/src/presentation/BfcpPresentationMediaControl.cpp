/*
 * Runs a presentation on a secondary video stream whose floor is negotiated over BFCP, the Binary
 * Floor Control Protocol. create_token_control picks a UDP or TCP transport from the application
 * stream's channels and wraps it in a token control that carries the floor, conference and user
 * ids. The handlers below share one path: look up the call's presentation stream, pause or resume
 * its directions, tell the call about the updated session, then move the states. Starting one
 * direction pauses the other and ends with its state inactive, so a finished handover leaves a
 * single active direction.
 */
#include "presentation/BfcpPresentationMediaControl.h"

#include <sys/socket.h>

#include "bfcp/BfcpTokenControl.h"
#include "bfcp/BfcpTransport.h"
#include "presentation/PresentationCallControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/DualVideoPresentationStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/net/RTPacketIO.h"

namespace presentation {

namespace {

// Sets the paused directions where the stream has them.
void SetPaused(const std::shared_ptr<endpoint::Stream>& stream, std::optional<bool> receiving,
               std::optional<bool> sending) {
    // The cast gives null for a null pointer as well as for another stream type, so both cases end
    // here silently and the caller gets no sign that nothing was paused.
    auto dual = std::dynamic_pointer_cast<endpoint::DualVideoPresentationStream>(stream);
    if (!dual) {
        return;
    }
    // The test is for presence, not for the value: an empty optional leaves the direction as it
    // was, while a held false resumes it.
    if (receiving) {
        dual->SetReceivingPaused(*receiving);
    }
    if (sending) {
        dual->SetSendingPaused(*sending);
    }
}

}  // namespace

// The dispatcher is used only for TCP transports, and the numbering is handed on to each token
// control created.
BfcpPresentationMediaControl::BfcpPresentationMediaControl(
    PresentationCallControl& callControl, endpoint::BfcpApplicationStream& stream,
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher, bfcp::BfcpNumbering numbering)
    : TokenPresentationMediaControl(callControl),
      m_log(zor::log::Category::GetInstance("presentation.BFCPPresentationMediaControl")),
      m_stream(stream),
      m_dispatcher(std::move(dispatcher)),
      m_numbering(numbering) {}

BfcpPresentationMediaControl::~BfcpPresentationMediaControl() {
    // Gives up this object's reference before the remaining members and the base class are
    // destroyed; the dispatcher lives on while another shared_ptr holds it.
    m_dispatcher.reset();
}

// Looks the stream up afresh on each call instead of caching it, so a replaced session is picked
// up. The result is null without a session and without a stream, and callers must test it; only
// the trace tells the two apart.
std::shared_ptr<endpoint::Stream> BfcpPresentationMediaControl::get_presentation_stream() const {
    auto session = GetCallControl().getMediaSession();
    if (!session) {
        m_log.Trace("No session");
        return nullptr;
    }
    auto stream = session->GetPresentationStream();
    if (!stream) {
        m_log.Trace("No presentation stream");
    }
    return stream;
}

bool BfcpPresentationMediaControl::is_enough_resources() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "is_enough_resources");
    auto stream = get_presentation_stream();
    // The null test has to come first because the other two dereference the stream. A stream whose
    // remote address has no port yet counts as not ready. Bandwidth plays no part here, unlike in
    // the RDP and SIP variants.
    return stream && !stream->IsDisabled() && stream->GetRemoteRtpAddress().is_port_specified();
}

std::shared_ptr<TokenControl> BfcpPresentationMediaControl::create_token_control() {
    FlfTrace trace(m_log, "create_token_control");
    const zor::net::inet_address remote = m_stream.GetRemoteRtpAddress();
    const auto& channels = m_stream.GetTransportChannels();
    const std::shared_ptr<zor::net::RTPacketIO> io =
        channels ? channels->rtp_io() : std::shared_ptr<zor::net::RTPacketIO>();
    std::shared_ptr<BfcpTransport> transport;
    if (channels && io) {
        // The local address is built from a family and a port alone, with the family following the
        // remote side so that both ends match. A remote that does not report IPv4 takes the IPv6
        // branch and its port.
        const zor::net::inet_address local =
            remote.is_v4() ? zor::net::inet_address(AF_INET, io->getLocalIPv4Address().port())
                           : zor::net::inet_address(AF_INET6, io->getLocalIPv6Address().port());
        // Passive and active TCP share one transport class and differ in the type passed in. Any
        // other type leaves the transport null and is caught below.
        switch (channels->transport_type()) {
            case zor::net::ITT_UDP:
                transport = std::make_shared<UdpBfcpTransport>(io, local, remote);
                break;
            case zor::net::ITT_TCP_PASSIVE:
            case zor::net::ITT_TCP_ACTIVE:
                transport = std::make_shared<TcpBfcpTransport>(channels->transport_type(), io,
                                                               local, remote, m_dispatcher);
                break;
            default:
                break;
        }
    }
    // One test covers missing channels, missing RTP I/O and an unsupported transport type. Callers
    // must expect the null result.
    if (!transport) {
        m_log.Warn("Failed to create transport for BFCP token control");
        return nullptr;
    }
    // The first argument is true just for the S_ONLY role; every other role gives false.
    auto control = std::make_shared<BfcpTokenControl>(
        m_stream.GetFloorControlRole() == endpoint::BfcpApplicationStream::S_ONLY, transport,
        m_numbering);
    // BFCP floor and user ids are 16 bits wide. The mask keeps the low half, so 0x10002 would be
    // set as 0x0002; for the user id the cast alone does the narrowing.
    control->SetFloorId(static_cast<std::uint16_t>(m_stream.GetFloorId() & 0xFFFF));
    control->SetConferenceId(m_stream.GetConferenceId());
    control->SetUserId(static_cast<std::uint16_t>(m_stream.GetUserId()));
    m_log.Trace("%s: created BFCP presentation media control.", "create_token_control");
    return control;
}

bool BfcpPresentationMediaControl::OnActivateOutgouingPresentation() {
    FlfTrace trace(m_log, "OnActivateOutgouingPresentation");
    auto stream = get_presentation_stream();
    if (!stream) {
        return false;
    }
    // The directions are switched first, so the bandwidth and session calls below run when the
    // stream has already been told to send.
    SetPaused(stream, true, false);
    auto& call = GetCallControl();
    call.reallocate_transmit_bandwidth();
    call.OnUpdatedMediaSession();
    // Incoming goes inactive before outgoing becomes active, so during the handover listeners are
    // not shown an active incoming side next to the new outgoing one.
    ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
    ChangeOutgoingPresentationState(KDPS_ACTIVE, KDPR_Success);
    return true;
}

bool BfcpPresentationMediaControl::OnStopOutgoingPresentation(KDPresentationReasonCode rc) {
    FlfTrace trace(m_log, "OnStopOutgoingPresentation", "rc = %d", static_cast<int>(rc));
    // Checked before the base class is called, so that a missing stream fails the stop with no
    // state changed.
    auto stream = get_presentation_stream();
    if (!stream) {
        return false;
    }
    // The base class may refuse the stop; sending then goes on unpaused. The reason code is passed
    // on here only, as the final INACTIVE below reports KDPR_Success whatever rc was.
    if (!TokenPresentationMediaControl::OnStopOutgoingPresentation(rc)) {
        return false;
    }
    // The empty first argument leaves receiving alone, so ending our own presentation does not
    // disturb what the other side sends.
    SetPaused(stream, std::nullopt, true);
    auto& call = GetCallControl();
    call.reallocate_transmit_bandwidth();
    call.OnUpdatedMediaSession();
    ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    return true;
}

bool BfcpPresentationMediaControl::OnStartIncomingPresentation() {
    FlfTrace trace(m_log, "OnStartIncomingPresentation");
    auto stream = get_presentation_stream();
    if (!stream) {
        return false;
    }
    if (!TokenPresentationMediaControl::OnStartIncomingPresentation()) {
        return false;
    }
    // Mirror image of OnActivateOutgouingPresentation: receiving resumes and sending is paused,
    // since the other side now presents.
    SetPaused(stream, false, true);
    GetCallControl().OnUpdatedMediaSession();
    ChangeIncomingPresentationState(KDPS_ACTIVE, KDPR_Success);
    ChangeOutgoingPresentationState(KDPS_INACTIVE, KDPR_Success);
    return true;
}

bool BfcpPresentationMediaControl::OnStopIncomingPresentation() {
    FlfTrace trace(m_log, "OnStopIncomingPresentation");
    auto stream = get_presentation_stream();
    if (!stream) {
        return false;
    }
    // Only receiving is paused. The state then goes straight to INACTIVE without passing through
    // STOPPING, because the base class hook is not called here.
    SetPaused(stream, true, std::nullopt);
    GetCallControl().OnUpdatedMediaSession();
    ChangeIncomingPresentationState(KDPS_INACTIVE, KDPR_Success);
    return true;
}

}  // namespace presentation
