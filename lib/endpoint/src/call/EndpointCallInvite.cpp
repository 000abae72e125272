// The call's side of its INVITE transactions: the local address and
// contact of the first hop, the retry without SRTP, the outcome of our
// INVITE, refusals of incoming calls and the endpoint's say on re-INVITEs;
// the dialog context and the answering party's name copied into the call's
// record.

#include <memory>
#include <string>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointObject.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IceManager.h"
#include "endpoint/LocalContact.h"
#include "endpoint/PresentationManager.h"
#include "endpoint/RemotePeerIdentification.h"
#include "endpoint/SessionTranslator.h"
#include "presentation/PresentationMediaControl.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/endpoint/Session.h"
#include "zor/log/Category.h"
#include "zor/sip/Hop.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipInviteClient.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipRemoteEndpoint.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"
#include "zor/sip/SipVia.h"

void EndpointCall::onSipLocalAddressSelected(zor::sip::SipInviteClient* client,
                                             const zor::sip::Hop& hop) {
    const SipAddress address =
        m_endpoint.GetSipServices().GetLocalContact().CreateLocalAddress(hop.getLocalUrl());
    if (client != nullptr) {
        client->UpdateLocalAddress(address);
    }
    setLocalAddress(address);
}

void EndpointCall::onSipTransportSelected(zor::sip::SipInviteClient* client,
                                          const zor::sip::Hop& hop) {
    SipURL url = hop.getLocalUrl();
    const auto& registration = m_endpoint.GetRegistration();
    const auto gruu = registration ? registration->GetGRUU() : nullptr;
    if (client != nullptr) {
        if (gruu) {
            client->UpdateLocalContact(*gruu);
        } else {
            const bool secure = hop.getTransport().GetType() == SipTransportType::TLS;
            if (secure) {
                url.m_bSecure = true;
            }
            client->UpdateLocalContact(m_endpoint.CreateLocalContact(url, secure));
        }
    }
    const auto& local = hop.getLocalAddress();
    if (m_translator && (local.is_v4() || local.is_v6())) {
        m_translator->SetLocalAddress(local);
    }
    initLocalEncryption();
}

bool EndpointCall::retryOnIncompatibleTransportProtocol() {
    // Nothing is negotiated before the answer, so the offer's encryption
    // decides, not the session's negotiated state.
    if (!m_mediaSession || GetMediaEncryptionMode() == kEncryptionNone || !mayRetryWithoutSRTP()) {
        return false;
    }
    m_category.Debug("%s: retry without encryption", "retryOnIncompatibleTransportProtocol");
    SetSRTPDisabled(true);
    return true;
}

void EndpointCall::onCliInviteSucceeded(Dialog* dialog, bool offerInResponse) {
    const bool wanted = activeDialog && getState() != zor::sip::FINISHED;
    if (wanted) {
        processInviteSuccessRespForBestEffortSRTP(dialog);
        if (getState() == zor::sip::FINISHED) {
            // SRTP was required and none answered: acknowledged, then ended.
            return;
        }
    }
    // A 2xx after the call ended or gave the dialog up gets its ACK there,
    // and the dialog it made is ended with BYE.
    zor::sip::PointCall::onCliInviteSucceeded(dialog, offerInResponse);
    if (wanted && m_presentationReinvite && getState() != zor::sip::FINISHED) {
        m_category.Debug("re-INVITE will be sent to enable presentation stream");
        m_presentationReinviteDeferred = false;
        m_presentationReinvite = false;
        zor::sip::PointCall::Reinvite();
    }
}

void EndpointCall::process_cli_invite_successed(Dialog* dialog) {
    if (dialog == nullptr || dialog != activeDialog.get()) {
        return;
    }
    m_presentationReinvite = is_reinvite_presentation_required();
    if (m_presentationManager) {
        m_presentationManager->onCliInviteSucceeded();
    }
}

// Noted before the base hangs the call up, so that the hang-up reports it
// and the negative-response error does not replace it.
void EndpointCall::noteCallToSelfRefusal(const std::shared_ptr<SipResponse>& response,
                                         const char* where) {
    if (response && endpoint::IsCallToSelfRefusal(*response)) {
        m_category.Notice("%s: Call to self refused", where);
        m_callToSelfRefused = true;
        setLastError(KDTError(kCallToSelfRefused));
    }
}

void EndpointCall::onCliInviteFailed(Dialog* dialog, const std::shared_ptr<SipResponse>& response) {
    updateInviteResponseInfo(response);
    noteCallToSelfRefusal(response, "onCliInviteFailed");
    zor::sip::PointCall::onCliInviteFailed(dialog, response);
}

void EndpointCall::onGenericFailure(zor::sip::SipInviteClient* client,
                                    const std::shared_ptr<SipResponse>& response) {
    updateInviteResponseInfo(response);
    noteCallToSelfRefusal(response, "onGenericFailure");
    zor::sip::PointCall::onGenericFailure(client, response);
}

namespace {

// The name the party that took our call gives in its 2xx: the asserted
// identity's (RFC 3325), else the To's, else the first Contact's; empty
// when none has one.
std::string AnsweringPartyName(const SipResponse& response) {
    for (const auto& header : response.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_P_ASSERTED_IDENTITY) {
            for (const auto& address :
                 static_cast<const SipHdrPAssertedIdentity&>(*header).m_Addresses) {
                if (address && !address->GetDisplayName().empty()) {
                    return address->GetDisplayName();
                }
            }
        }
    }
    for (const auto& header : response.m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_TO) {
            const std::string& name =
                static_cast<const SipHdrTo&>(*header).m_Address.GetDisplayName();
            if (!name.empty()) {
                return name;
            }
            break;
        }
    }
    const SipContact* contact = response.GetBestContact();
    return contact != nullptr ? contact->GetDisplayName() : std::string();
}

}  // namespace

void EndpointCall::updateInviteResponseInfo(const std::shared_ptr<SipResponse>& response) {
    if (!response) {
        return;
    }
    if (m_callInfo->outbound && response->GetStatus().GetClass() == 2) {
        std::string name = AnsweringPartyName(*response);
        if (!name.empty()) {
            m_answeringPartyName = std::move(name);
            m_callInfo->remoteDisplayName = m_answeringPartyName;
        }
    }
    auto& signaling = *m_callInfo->signalingInfo;
    signaling.inviteResponseCode = response->GetStatus().GetCode();
    signaling.inviteResponseMessage = response->GetStatus().GetReason();
    for (const auto& header : response->m_Headers) {
        if (header && header->GetType() == SipHeader::HDR_WARNING) {
            const auto& warning = static_cast<const SipHdrWarning&>(*header);
            signaling.warningCode = warning.m_WarnCode.GetCode();
            signaling.warningMessage = warning.m_WarnCode.GetText();
            signaling.warningHost = warning.m_Agent.GetHost();
            break;
        }
    }
}

void EndpointCall::updateInviteResponseInfo() {
    if (!activeDialog) {
        return;
    }
    auto* acceptor = activeDialog->GetInviteResponseAcceptor();
    if (acceptor != nullptr && acceptor->GetFinalResponse()) {
        updateInviteResponseInfo(acceptor->GetFinalResponse());
    }
}

namespace {

std::string UrlText(const SipAddress& address) {
    return address.GetURL() != nullptr ? address.GetURL()->ToString() : std::string();
}

// Each item's text, joined with "\r\n".
template <class Items>
std::string Lines(const Items& items) {
    std::string text;
    for (const auto& item : items) {
        if (item) {
            text += (text.empty() ? "" : "\r\n") + item->ToString();
        }
    }
    return text;
}

// "<local port> to <remote host>:<remote port>", default ports for unset
// ones; empty unless both are SIP URLs.
std::string ConnectionText(const SipAddress& local, const SipAddress& remote) {
    const SipURL* from = local.GetSipURL();
    const SipURL* to = remote.GetSipURL();
    if (from == nullptr || to == nullptr) {
        return {};
    }
    const auto port = [](const SipURL& url) {
        const int set = url.GetPort().GetPort();
        return static_cast<unsigned>(set >= 1 ? set : SipPort::GetDefaultPort(url.GetTransport()));
    };
    return std::to_string(port(*from)) + " to " + to->GetHost().GetHost() + ":" +
           std::to_string(port(*to));
}

}  // namespace

void EndpointCall::onUpdatedContext() {
    if (!m_callInfo) {
        return;
    }
    EndpointObject::CallInfo& info = *m_callInfo;
    info.callId = callId;
    info.localAddress = localAddress.ToString();
    info.localUrl = UrlText(localAddress);
    info.localDisplayName = localAddress.GetDisplayName();
    info.remoteAddress = remoteAddress.ToString();
    info.remoteUrl = UrlText(remoteAddress);
    // Our INVITE's To names the callee only as dialled; the answer's name,
    // once there is one, is the far party's.
    info.remoteDisplayName =
        m_answeringPartyName.empty() ? remoteAddress.GetDisplayName() : m_answeringPartyName;
    info.remoteContact = remoteContact.ToString();
    info.previousCallId = previousCall != nullptr ? previousCall->callId : std::string();
    info.receiveBitrate = m_bandwidthInfo.m_LastReceive;
    info.sendBitrate = m_bandwidthInfo.m_CurrentTransmit;
    info.sipConnection = ConnectionText(localAddress, remoteAddress);
    auto& signaling = *info.signalingInfo;
    if (m_iceManager) {
        signaling.iceIsControlling = m_iceManager->IsControlling();
        signaling.iceIsActive = true;
    } else {
        signaling.iceIsActive = false;
    }
    const zor::sip::SipRemoteEndpoint* remote = get_remote_endpoint();
    if (remote == nullptr) {
        return;
    }
    signaling.sipRoute = Lines(remote->routeSet);
    signaling.sipVias = Lines(remote->vias);
    signaling.remoteSipServer = Lines(remote->serverProducts);
    signaling.remoteSipUserAgent = Lines(remote->userAgentProducts);
    info.remoteSupportsTransfer = remote->IsSupportTransfer();
}

void EndpointCall::onInvite(const PayloadPtr& offer) {
    if (offer && !isHeldSession(offer, true)) {
        // A body that is not SDP updates the bandwidth with no session.
        const auto sdp = getSDPSession(offer);
        updateTransmitBandwidth(sdp.get());
    }
    if (m_endpoint.IsCallToSelf(this)) {
        Refuse(SipStatusCode(486), endpoint::kCallToSelfErrorCode, "CallToSelfRefused");
        return;
    }
    const HardwareHandler* handler = GetCallHardwareHandler();
    const endpoint::IEndpointCall* current = handler ? handler->GetCurrentCall() : nullptr;
    if (current != nullptr && current->GetSipCompatibilityMode() == KDCM_PresentationOnly) {
        Refuse(SipStatusCode(486), kPresentationOnlyErrorCode, "ClientInPresentationOnlyMode");
        return;
    }
    m_endpoint.DispatchOnIncomingCall(this);
}

void EndpointCall::onReinvite() {
    DispatchOnReinvite();
}

void EndpointCall::DispatchOnReinvite() {
    m_endpoint.DispatchOnReinvite(this);
}

void EndpointCall::onReinviteCancel() {
    DispatchOnReinviteCancel();
}

void EndpointCall::DispatchOnReinviteCancel() {
    m_endpoint.DispatchOnReinviteCancel(this);
}

void EndpointCall::DispatchReinviteAccept() {
    if (CanAcceptReinvite()) {
        m_endpoint.DispatchReinviteAccept(this);
    }
}

void EndpointCall::onAck() {
    HardwareHandler* handler = GetCallHardwareHandler();
    if (handler != nullptr && handler->GetCurrentCall() == this) {
        handler->OnMediaAcknowledged();
    }
}

void EndpointCall::onReinviteSucceeded(zor::sip::SipReinviteClient* client, bool offerInResponse) {
    zor::sip::PointCall::onReinviteSucceeded(client, offerInResponse);
    if (m_mediaSession && !m_mediaSession->IsInLocalHold() && !m_mediaSession->IsInRemoteHold() &&
        m_presentationMediaControl) {
        m_presentationMediaControl->OnReinviteSucceeded();
    }
}

void EndpointCall::onReinviteFailed(zor::sip::SipReinviteClient* client,
                                    const SipStatusCode& status) {
    zor::sip::PointCall::onReinviteFailed(client, status);
    if (m_presentationMediaControl) {
        m_presentationMediaControl->onReinviteFailed();
    }
}

void EndpointCall::onReinviteTimeout(zor::sip::SipReinviteClient* client) {
    zor::sip::PointCall::onReinviteTimeout(client);
    if (m_presentationMediaControl) {
        m_presentationMediaControl->onReinviteTimeout();
    }
}
