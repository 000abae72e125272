// The presentation streams of an endpoint call: the presentation video and
// BFCP streams, the BFCP floor roles, the RDP channel switch and whether a
// re-INVITE should bring presentation in.

#include "endpoint/EndpointCall.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/Stream.h"

bool EndpointCall::isSIPDualVideoPresentationEnabledForRemoteEndpoint() const {
    return false;
}

EndpointCall::KDPresentationStreamType EndpointCall::GetPresentationStreamType(
    bool /*answering*/, bool /*remoteControl*/) const {
    return KDPST_TOLLAN;
}

bool EndpointCall::is_BFCP_channel_present(const zor::sip::SdpSession* /*sdp*/) {
    return false;
}

bool EndpointCall::HasSwitchedRDPChannel(const zor::sip::SdpSession* /*remote*/) const {
    return false;
}

void EndpointCall::SwitchRDPPresentation() {}

std::shared_ptr<endpoint::Stream> EndpointCall::createPresentationVideoStream(
    zor::net::InetTransportType /*transport*/, KDPresentationStreamType /*type*/,
    bool /*answering*/, const zor::sip::SdpSession* /*remote*/, bool /*rtcpMux*/) {
    return nullptr;
}

std::shared_ptr<endpoint::BfcpApplicationStream> EndpointCall::createBfcpStream(
    zor::net::InetTransportType /*transport*/) {
    return nullptr;
}

bool EndpointCall::OnUpdateBfcpMediaSession(const std::shared_ptr<endpoint::Session>& /*session*/,
                                            bool /*isRemoteOffer*/) {
    return false;
}

bool EndpointCall::is_reinvite_presentation_required() {
    return false;
}

bfcp::BfcpNumbering EndpointCall::GetBfcpNumbering() const {
    return bfcp::BfcpNumbering::Default;
}

std::shared_ptr<presentation::BfcpPresentationMediaControl>
EndpointCall::createBfcpPresentationMediaControl(
    presentation::PresentationCallControl& control, endpoint::BfcpApplicationStream& stream,
    std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher) {
    return std::make_shared<presentation::BfcpPresentationMediaControl>(
        control, stream, std::move(dispatcher), GetBfcpNumbering());
}
