// The presentation side of the endpoint call: its presentation switches and
// rate, the peer's token support, the choice of presentation media control
// and the presentation state events.

#include <memory>
#include <utility>

#include "endpoint/CallNetworkIO.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointCallProxy.h"
#include "endpoint/PresentationManager.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "presentation/RdpPresentationMediaControl.h"
#include "presentation/SipDualPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/PresentationVideoStream.h"
#include "zor/endpoint/Session.h"
#include "zor/endpoint/Stream.h"
#include "zor/log/FlfTrace.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipRemoteEndpoint.h"

using presentation::PresentationMediaControl;
using presentation::PresentationMediaControlType;

namespace {

// A control made on the call's proxy keeps the proxy (and the BFCP stream it
// refers to) for as long as it lives; the control goes first.
struct HeldControl {
    std::shared_ptr<EndpointCallProxy> proxy;
    std::shared_ptr<endpoint::Stream> stream;
    std::shared_ptr<PresentationMediaControl> control;
};

// `control` must have no other owner.
std::shared_ptr<PresentationMediaControl> Held(std::shared_ptr<PresentationMediaControl> control,
                                               std::shared_ptr<EndpointCallProxy> proxy,
                                               std::shared_ptr<endpoint::Stream> stream) {
    auto held = std::make_shared<HeldControl>(
        HeldControl{std::move(proxy), std::move(stream), std::move(control)});
    PresentationMediaControl* raw = held->control.get();
    return std::shared_ptr<PresentationMediaControl>(std::move(held), raw);
}

const char* PresentationSummary(bool enabled, bool offered) {
    return !enabled ? "disabled" : offered ? "offered and accepted" : "accepted only";
}

}  // namespace

EndpointCall::PresentationLink::PresentationLink(EndpointCall* call)
    : m_proxy(std::make_shared<EndpointCallProxy>(call)) {}

EndpointCall::PresentationLink::~PresentationLink() {
    m_proxy->Detach();
}

EndpointCallProxy& EndpointCall::GetCallProxy() const {
    return *m_presentationLink.Proxy();
}

const char* EndpointCall::presentationKindPrefix() const {
    switch (subType) {
        case zor::sip::SIP_RDP:
            return "RDP";
        case zor::sip::SIP_WEBRTC_PRESENATION:
            return "WebRTC";
        default:
            return "";
    }
}

// ---- switches, mode and rate

void EndpointCall::SetOfferPresentation(bool offer) {
    if (offer == m_offerPresentation) {
        return;
    }
    m_offerPresentation = offer;
    m_category.Debug("%sPresentation stream will be %s", presentationKindPrefix(),
                     PresentationSummary(m_acceptPresentation, offer));
}

void EndpointCall::SetAcceptPresentation(bool accept) {
    if (accept == m_acceptPresentation) {
        return;
    }
    m_acceptPresentation = accept;
    m_category.Debug("%sPresentation stream will be %s", presentationKindPrefix(),
                     PresentationSummary(accept, m_offerPresentation));
}

void EndpointCall::SetAllowedPresentationMode(KDMediaMode mode) {
    m_category.Trace("%s: allowed = %d", "SetAllowedPresentationMode", static_cast<int>(mode));
    if (mode == m_allowedPresentationMode) {
        return;
    }
    m_category.Debug("allowed presentation mode: %s", MediaModeText(mode).c_str());
    m_allowedPresentationMode = mode;
}

bool EndpointCall::SetPresentationRate(unsigned kbps) {
    FlfTrace trace(m_category, "SetPresentationRate", "presentation rate %u", kbps);
    if (kbps > m_bandwidthInfo.m_CurrentTransmit) {
        m_category.Warn("%s: new presentationRate > m_Bandwidth.m_CurrentTransmit",
                        "SetPresentationRate");
        return false;
    }
    m_bandwidthInfo.m_PresentationRate = kbps;
    // Stored: the next presentation stream takes it up.
    if (m_mediaSession == nullptr) {
        return true;
    }
    if (const auto stream = m_mediaSession->GetPresentationStream()) {
        m_category.Notice("max tx presentation bitrate %ukbps", kbps);
        stream->SetPreferredBitrate(kbps * 1000);
        return true;
    }
    m_category.Warn("%s: Presentation stream was not found. It will be created after Reinvite Ack",
                    "SetPresentationRate");
    return true;
}

unsigned EndpointCall::GetPresentationRate() const {
    const auto stream = m_mediaSession ? m_mediaSession->GetPresentationStream() : nullptr;
    return stream != nullptr ? stream->GetBitrate() / 1000 : 0;
}

KDMediaMode EndpointCall::GetPresentationMode() const {
    if (m_mediaSession == nullptr) {
        return KDMM_NONE;
    }
    for (const auto& stream : m_mediaSession->GetStreams()) {
        if (stream != nullptr && !stream->IsDisabled() && stream->GetChannelNumber() >= 0 &&
            stream->GetKind() == zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
            return stream->GetActualMode();
        }
    }
    return KDMM_NONE;
}

// ---- the peer

bool EndpointCall::isTollanPresentationPeer() const {
    const zor::sip::SipRemoteEndpoint* remote = get_remote_endpoint();
    if (remote == nullptr) {
        return false;
    }
    for (const auto& type : remote->acceptedTypes) {
        if (type != nullptr && type->m_nType == SipMediaType::TYPE_APPLICATION &&
            type->m_nSubType == SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML) {
            return true;
        }
    }
    return false;
}

bool EndpointCall::IsMultiMLinesEnabled() const {
    return m_endpointPtr != nullptr && m_endpointPtr->IsMultiMLinesEnabled();
}

// ---- the media control

void EndpointCall::init_presentation_media_control() {
    if (m_presentationMediaControl != nullptr) {
        return;
    }
    m_presentationMediaControl = create_presentation_media_control(GetCallProxy());
    if (m_presentationMediaControl != nullptr) {
        m_presentationMediaControl->init();
    }
}

void EndpointCall::deinit_presentation_media_control() {
    if (m_presentationMediaControl == nullptr) {
        return;
    }
    // The presentation manager keeps its own reference.
    const std::shared_ptr<PresentationMediaControl> control = std::move(m_presentationMediaControl);
    control->deinit();
}

std::shared_ptr<PresentationMediaControl> EndpointCall::create_presentation_media_control(
    presentation::PresentationCallControl& callControl) {
    const auto stream = std::dynamic_pointer_cast<endpoint::PresentationVideoStream>(
        m_mediaSession != nullptr ? m_mediaSession->GetPresentationStream() : nullptr);
    const bool streamEnabled = stream != nullptr && !stream->IsDisabled();
    std::shared_ptr<PresentationMediaControl> control;
    if (subType == zor::sip::SIP_RDP) {
        if (streamEnabled) {
            control =
                make_presentation_media_control(PresentationMediaControlType::RDP, callControl);
            m_category.Trace("created RDP presentation media control");
        } else {
            m_category.Warn("No presentation stream");
        }
    } else if (IsTollanDualVideo() && get_remote_endpoint() != nullptr &&
               isTollanPresentationPeer()) {
        // A token peer presents over SIP dual video or over the main video,
        // never over BFCP.
        if (streamEnabled) {
            control = make_presentation_media_control(PresentationMediaControlType::SIP_DUAL,
                                                      callControl);
            m_category.Trace("created SIP DUAL presentation media control");
        } else {
            m_category.Trace("No presentation stream");
        }
    } else if (IsBfcpEnabled()) {
        control = make_presentation_media_control(PresentationMediaControlType::BFCP, callControl);
        if (control != nullptr) {
            m_category.Trace("created BFCP presentation media control");
        } else {
            m_category.Warn(
                "%s: BFCP presentation media control was not created (BFCP stream is not defined "
                "or disabled).",
                "create_presentation_media_control");
        }
    }
    if (control != nullptr) {
        on_presentation_media_control_created(control);
    }
    return control;
}

std::shared_ptr<PresentationMediaControl> EndpointCall::make_presentation_media_control(
    PresentationMediaControlType type, presentation::PresentationCallControl& callControl) {
    // A control on another call control is that one's to keep alive.
    std::shared_ptr<EndpointCallProxy> proxy =
        &callControl == m_presentationLink.Proxy().get() ? m_presentationLink.Proxy() : nullptr;
    switch (type) {
        case PresentationMediaControlType::RDP:
            return Held(std::make_shared<presentation::RdpPresentationMediaControl>(callControl),
                        std::move(proxy), nullptr);
        case PresentationMediaControlType::BFCP: {
            const auto bfcp = std::dynamic_pointer_cast<endpoint::BfcpApplicationStream>(
                m_mediaSession != nullptr ? m_mediaSession->GetBFCPStream() : nullptr);
            if (bfcp == nullptr || bfcp->IsDisabled()) {
                return nullptr;
            }
            std::shared_ptr<zor::net::IOChannelDispatcher> dispatcher =
                HasCallNetworkIO() ? GetCallNetworkIO().GetDispatcher() : nullptr;
            return Held(
                createBfcpPresentationMediaControl(callControl, *bfcp, std::move(dispatcher)),
                std::move(proxy), bfcp);
        }
        case PresentationMediaControlType::SIP_DUAL:
            return Held(
                std::make_shared<presentation::SipDualPresentationMediaControl>(callControl, this),
                std::move(proxy), nullptr);
        default:
            return nullptr;
    }
}

void EndpointCall::on_presentation_media_control_created(
    const std::shared_ptr<PresentationMediaControl>& control) {
    m_presentationMediaControl = control;
    if (m_presentationManager != nullptr) {
        m_presentationManager->SetPresentationMediaControl(control);
    }
}

// ---- the presentation manager and the handlers

void EndpointCall::StopOutgoingPresentation() {
    if (m_presentationManager != nullptr) {
        m_presentationManager->StopPresentation();
    }
}

void EndpointCall::OnIncomingPresentationState(KDPresentationState state,
                                               KDPresentationReasonCode reason) {
    RaiseEvent(endpointcall::events::IncomingPresentationStateChangedEvent(), FindSelf(), state,
               reason);
}

void EndpointCall::OnOutgoingPresentationState(KDPresentationState state,
                                               KDPresentationReasonCode reason) {
    RaiseEvent(endpointcall::events::OutgoingPresentationStateChangedEvent(), FindSelf(), state,
               reason);
}

void EndpointCall::OnPresentationStoppedBeforeLocalHold() {
    // The placed presentation stream, without taking a placeholder's
    // position away from the hold offer.
    if (m_mediaSession != nullptr) {
        std::shared_ptr<endpoint::Stream> found;
        for (const auto& stream : m_mediaSession->GetStreams()) {
            if (stream == nullptr || stream->IsDisabled() || stream->GetIndex() != 0 ||
                stream->GetKind() != zor::medialib::MEDIA_STREAM_SECONDARY_VIDEO) {
                continue;
            }
            found = stream;
            if (stream->GetChannelNumber() != endpoint::Stream::CHANNEL_NONE) {
                break;
            }
        }
        if (found != nullptr) {
            const KDMediaMode allowed = GetAllowedPresentationMode();
            if (allowed != KDMM_NONE && allowed != found->GetAllowedModes()) {
                found->SetAllowedModes(allowed);
            }
            found->ResetActualMediaMode(false);
        }
    }
    SetReadyForNewClient();
}
