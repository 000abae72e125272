/*
 * Exchanges presentation token messages with the far end as XML bodies in SIP INFO requests. The
 * five send hooks end in send_message, which wraps a fixed body in a payload and hands it to the
 * call. Three call signals, connected in OnStart and dropped in OnStop, carry the way back: an
 * INFO from the peer, a response to one of ours, or its failure. A peer's body is read into a
 * TokenMessage and raised to the listener, while the outcome of our own INFO is matched by reading
 * the sent body again.
 */
#include "presentation/SipDualTokenControl.h"

#include <string>

#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/sip/Call.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace presentation {

namespace {

// Type and subtype must both match, so the outcome of another kind of INFO sent on the same call
// is not taken for a token message.
bool IsTokenPayload(const SipPayload& payload) {
    const SipMediaType& type = payload.GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML;
}

}  // namespace

// A null call is accepted: OnStart and send_message then only log a warning, and OnStop returns at
// once.
SipDualTokenControl::SipDualTokenControl(zor::sip::PointCall* call)
    : m_call(call), m_log(zor::log::Category::GetInstance("presentation.SipDualTokenControl")) {}

SipDualTokenControl::~SipDualTokenControl() = default;

void SipDualTokenControl::OnStart() {
    FlfTrace trace(m_log, "OnStart");
    if (!m_call) {
        m_log.Warn("%s: Call is not defined!", "OnStart");
        return;
    }
    // lock() gives null for an object that no shared_ptr owns, where shared_from_this() would
    // throw.
    auto self = weak_from_this().lock();
    if (!self) {
        m_log.Error("%s: not held by a shared pointer, INFO signals not connected", "OnStart");
        return;
    }
    // The three slots capture a strong reference, so a signal cannot reach a destroyed object. In
    // return the object stays alive until OnStop disconnects them, even if its owner lets go of it
    // earlier.
    m_infoReceived = m_call->infoReceived.connect(
        [self](zor::sip::Call::Dialog* dialog) { self->on_sip_info_received(dialog); });
    m_infoResponse = m_call->infoResponseReceived.connect(
        [self](zor::sip::Call::InfoClient* client, const std::shared_ptr<SipResponse>& response) {
            self->on_sip_info_response_received(client, response);
        });
    m_infoFailed = m_call->infoFailed.connect(
        [self](zor::sip::Call::InfoClient* client) { self->on_sip_info_response_failed(client); });
}

void SipDualTokenControl::OnStop() {
    FlfTrace trace(m_log, "OnStop");
    if (!m_call) {
        return;
    }
    // The last slot may hold the last reference to this object.
    auto keep = weak_from_this().lock();
    // An id of 0 marks a slot as not connected.
    if (m_infoReceived) {
        m_call->infoReceived.disconnect(m_infoReceived);
    }
    if (m_infoResponse) {
        m_call->infoResponseReceived.disconnect(m_infoResponse);
    }
    if (m_infoFailed) {
        m_call->infoFailed.disconnect(m_infoFailed);
    }
    // With the ids cleared, a second OnStop disconnects nothing.
    m_infoReceived = m_infoResponse = m_infoFailed = 0;
}

void SipDualTokenControl::OnSendRequestTokenControl() {
    FlfTrace trace(m_log, "OnSendRequestTokenControl");
    send_message(TokenMessage::Request);
}

void SipDualTokenControl::OnSendReleaseTokenControl() {
    FlfTrace trace(m_log, "OnSendReleaseTokenControl");
    send_message(TokenMessage::Release);
}

void SipDualTokenControl::OnSendGrantTokenControl() {
    FlfTrace trace(m_log, "OnSendGrantTokenControl");
    send_message(TokenMessage::Grant);
}

void SipDualTokenControl::OnSendRejectTokenControl() {
    FlfTrace trace(m_log, "OnSendRejectTokenControl");
    send_message(TokenMessage::Reject);
}

void SipDualTokenControl::OnSendOwnerTokenControl() {
    FlfTrace trace(m_log, "OnSendOwnerTokenControl");
    send_message(TokenMessage::Owner);
}

void SipDualTokenControl::send_message(TokenMessage message) {
    FlfTrace trace(m_log, "send_message");
    m_lastSent = message;
    if (!m_call) {
        m_log.Warn("%s: Call is not defined!", "send_message");
        return;
    }
    m_call->send_info_message(
        std::make_shared<SipPresentationTokenControlPayload>(std::string(token_body(message))),
        false);
}

// Goes from the dialog to its INFO service to the payload and gives up with a warning at the first
// one missing. The media type is not looked at here: a body that is no token message reads as None
// and raises nothing.
void SipDualTokenControl::on_sip_info_received(zor::sip::Call::Dialog* dialog) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_sip_info_received", "dialog = %p", static_cast<void*>(dialog));
    if (!dialog) {
        m_log.Warn("%s: dialog is not defined.", "on_sip_info_received");
        return;
    }
    zor::sip::SipInfoService* service = dialog->GetInfoService();
    if (!service) {
        m_log.Warn("%s: SIP INFO service is not defined.", "on_sip_info_received");
        return;
    }
    const std::shared_ptr<SipPayload> payload = service->GetPayload();
    if (!payload) {
        m_log.Warn("%s: SIP INFO service does not contain payload.", "on_sip_info_received");
        return;
    }
    on_receive_info_message(payload->GetData());
}

void SipDualTokenControl::on_receive_info_message(const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_receive_info_message");
    const TokenMessage message = read_token_body(body);
    m_log.Debug("%s: received %s (%zu bytes)", "on_receive_info_message", to_string(message),
                body.size());
    switch (message) {
        case TokenMessage::Request:
            RiseOnReceiveTokenControlRequest();
            break;
        // Here the peer gives up the token. The Released event, close in name, marks the end of
        // our own release and comes from the response handlers.
        case TokenMessage::Release:
            RiseOnReceiveTokenControlRelease();
            break;
        case TokenMessage::Grant:
            RiseOnReceiveTokenControlGranted();
            break;
        case TokenMessage::Reject:
            RiseOnReceiveTokenControlRejected();
            break;
        case TokenMessage::Owner:
            RiseOnReceiveTokenControlOwner();
            break;
        case TokenMessage::None:
            break;
    }
}

// Tells which token message a finished INFO carried by parsing its own request body. Going by the
// request and not by m_lastSent keeps overlapping messages apart: if Release follows Request
// before any answer, the answer to the first still yields Request. None stands for a missing
// client, request or payload and for a foreign payload type, and both callers stop on it.
TokenMessage SipDualTokenControl::SentMessage(const zor::sip::Call::InfoClient* client) {
    if (!client || !client->m_request || !client->m_request->m_pPayload ||
        !IsTokenPayload(*client->m_request->m_pPayload)) {
        return TokenMessage::None;
    }
    return read_token_body(client->m_request->m_pPayload->GetData());
}

void SipDualTokenControl::on_sip_info_response_received(
    zor::sip::Call::InfoClient* client, const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_sip_info_response_received", "client = %p",
                   static_cast<void*>(client));
    const TokenMessage sent = SentMessage(client);
    if (sent == TokenMessage::None) {
        return;
    }
    // A missing response counts as code 0 and so as a failure, just like a 481.
    const int code = response ? response->GetStatus().GetCode() : 0;
    if (code >= 200 && code <= 299) {
        on_receive_info_message_response(sent);
    } else {
        on_receive_info_message_failed(sent);
    }
}

void SipDualTokenControl::on_sip_info_response_failed(zor::sip::Call::InfoClient* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    FlfTrace trace(m_log, "on_sip_info_response_failed", "client = %p", static_cast<void*>(client));
    const TokenMessage sent = SentMessage(client);
    if (sent == TokenMessage::None) {
        return;
    }
    on_receive_info_message_failed(sent);
}

// A 2xx finishes only Owner and Release. For a Request it merely shows that the INFO arrived; the
// peer's decision comes in an INFO of its own, as Grant or Reject.
void SipDualTokenControl::on_receive_info_message_response(TokenMessage sent) {
    FlfTrace trace(m_log, "on_receive_info_message_response");
    // A later message may have replaced the one now answered, and its entry must stay.
    if (m_lastSent == sent) {
        m_lastSent = TokenMessage::None;
    }
    if (sent == TokenMessage::Owner) {
        RiseOnReceiveTokenControlOwnerResponse();
    } else if (sent == TokenMessage::Release) {
        RiseOnReceiveTokenControlReleased();
    }
}

// Turns a failed send into the event that ends the exchange, so that the listener is not left
// waiting. Owner and Reject have no such event and end here.
void SipDualTokenControl::on_receive_info_message_failed(TokenMessage sent) {
    FlfTrace trace(m_log, "on_receive_info_message_failed");
    if (m_lastSent == sent) {
        m_lastSent = TokenMessage::None;
    }
    switch (sent) {
        case TokenMessage::Grant:
            // The peer is taken to have given up what it was granted.
            RiseOnReceiveTokenControlRelease();
            break;
        case TokenMessage::Release:
            // The same event as on success: our release is over whether or not the peer took it.
            RiseOnReceiveTokenControlReleased();
            break;
        case TokenMessage::Request:
            // A request that could not be delivered counts as refused, which lets a presentation
            // still in STARTING be stopped.
            RiseOnReceiveTokenControlRejected();
            break;
        default:
            break;
    }
}

}  // namespace presentation
