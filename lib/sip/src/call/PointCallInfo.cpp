// INFO and OPTIONS inside the call: the bodies it understands (media control
// of RFC 5168, presentation tokens, CSTA), the key-frame request it sends,
// and what the outcomes of its own INFO and OPTIONS requests reach.

#include <algorithm>

#include "PointCallParts.h"
#include "zor/base/Ascii.h"
#include "zor/log/Category.h"
#include "zor/sip/PointCall.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::sip {

namespace {

using MediaControlPayload =
    SipSimplePayload<SipMediaType::TYPE_APPLICATION, SipMediaType::SUBTYPE_MEDIA_CONTROL_XML>;

// RFC 5168 section 3: a full intra-frame request.
constexpr const char* kPictureFastUpdate =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
    "<media_control>\n"
    "<vc_primitive>\n"
    "<to_encoder>\n"
    "<picture_fast_update>\n"
    "</picture_fast_update>\n"
    "</to_encoder>\n"
    "</vc_primitive>\n"
    "</media_control>\n";

// Accepts null, so callers can pass activeDialog.get() without checking it first.
bool IsEstablished(const Call::Dialog* dialog) {
    return dialog != nullptr && pointcall::IsConfirmed(dialog->GetDialogState());
}

// Used by the result handlers to tell CSTA requests from others; a request without a body, or no
// request at all, counts as not CSTA.
bool HasCstaBody(const std::shared_ptr<SipRequest>& request) {
    if (!request || !request->m_pPayload) {
        return false;
    }
    const SipMediaType& type = request->m_pPayload->GetMediaType();
    return type.m_nType == SipMediaType::TYPE_APPLICATION &&
           type.m_nSubType == SipMediaType::SUBTYPE_CSTA_XML;
}

}  // namespace

void PointCall::RequestFullIntraframeRefresh() {
    if (!IsEstablished(activeDialog.get())) {
        m_log->Debug("PointCall::RequestFullIntraframeRefresh(): ignoring the request");
        return;
    }
    // Set before the slot is checked, so a request made while a client is busy is remembered;
    // several such requests merge into one INFO.
    pendingIntraframeRequest = true;
    if (currentClient) {
        m_log->Debug("PointCall::RequestFullIntraframeRefresh(): set the flag to transmit later");
        return;
    }
    DoRequestFullIntraframeRefresh();
}

// Clears the flag first and checks the dialog again, because a deferred request may come up after
// the dialog has changed.
void PointCall::DoRequestFullIntraframeRefresh() {
    pendingIntraframeRequest = false;
    if (!IsEstablished(activeDialog.get())) {
        m_log->Debug("PointCall::DoRequestFullIntraframeRefresh(): ignoring the request");
        return;
    }
    auto client = std::make_shared<InfoClient>(this, activeDialog.get());
    // The INFO takes the same single slot as a re-INVITE, so a hold or re-INVITE requested before
    // its answer has to wait.
    currentClient = client;
    client->Info(std::make_shared<MediaControlPayload>(kPictureFastUpdate), true);
}

// On the active dialog, the body type decides both the reply and who is told: infoReceived hears
// of accepted requests only, and CSTA goes to its own handler instead.
void PointCall::onInfo(Dialog* dialog) {
    m_log->Debug("[%s] INFO received", callId.c_str());
    if (dialog == nullptr) {
        return;
    }
    // INFO on any other dialog is passed on without a reply from here.
    if (dialog != activeDialog.get()) {
        infoReceived(dialog);
        return;
    }
    SipInfoService* service = dialog->GetInfoService();
    if (service == nullptr) {
        return;
    }
    const std::shared_ptr<SipPayload> payload = service->GetPayload();
    // An INFO without a body is valid and gets a 200; this check also protects the media type
    // lookup below.
    if (!payload) {
        service->ReplyResponse(SipStatusCode(200));
        infoReceived(dialog);
        return;
    }
    const SipMediaType& type = payload->GetMediaType();
    if (type.m_nType != SipMediaType::TYPE_APPLICATION) {
        service->ReplyResponse(SipStatusCode(415));
        return;
    }
    switch (type.m_nSubType) {
        case SipMediaType::SUBTYPE_CSTA_XML:
            if (IsCSTAEnabled()) {
                // The endpoint gives the final answer.
                service->ReplyProvisionalResponse(SipStatusCode(100));
                OnCSTARequest(service->GetRequest());
            } else {
                service->ReplyResponse(SipStatusCode(415));
            }
            return;
        case SipMediaType::SUBTYPE_PRESENTATION_TOKEN_CONTROL_XML:
            // The order decides the code: 415 when the feature is off, whatever the dialog state,
            // and 400 when it is on but the dialog is not confirmed yet.
            if (!IsTollanDualVideo()) {
                service->ReplyResponse(SipStatusCode(415));
            } else if (!IsEstablished(activeDialog.get())) {
                m_log->Debug(
                    "%s: rejecting the token control request because the dialog is not "
                    "established yet",
                    "onInfo");
                service->ReplyResponse(SipStatusCode(400));
            } else {
                service->ReplyResponse(SipStatusCode(200));
                infoReceived(dialog);
            }
            return;
        case SipMediaType::SUBTYPE_MEDIA_CONTROL_XML:
            // A text search in any letter case, not XML parsing. Other media control bodies also
            // get a 200, but trigger no key frame.
            if (zor::base::ascii::ContainsIgnoreCase(payload->GetData(), "picture_fast_update")) {
                SendVideoIFrame();
            }
            service->ReplyResponse(SipStatusCode(200));
            infoReceived(dialog);
            return;
        default:
            service->ReplyResponse(SipStatusCode(415));
            return;
    }
}

// Answers on whichever dialog the request came in, active or not, and leaves the call state alone.
void PointCall::onOptions(Dialog* dialog) {
    m_log->Debug("[%s] OPTIONS received", callId.c_str());
    if (dialog == nullptr) {
        return;
    }
    if (SipOptionsService* service = dialog->GetOptionsService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
}

void PointCall::onInfoResponse(InfoClient* client, const std::shared_ptr<SipResponse>& response) {
    // Called while the client still exists, since it is given the client itself.
    infoResponseReceived(client, response);
    // The request is copied out before deleteClient, as the client pointer must not be used after
    // that. The CSTA callback comes last, when the client has been let go, and gets the response
    // whatever its status.
    const std::shared_ptr<SipRequest> request = client->m_request;
    deleteClient(client);
    m_log->Trace("[%s] Info Response received", callId.c_str());
    if (HasCstaBody(request) && IsCSTAEnabled()) {
        OnCSTAResponse(request, response);
    }
}

// Same order as onInfoResponse: notify with the live client, keep the request, delete the client,
// then report the CSTA failure.
void PointCall::onInfoFailed(InfoClient* client) {
    m_log->Debug("[%s] Info failed", callId.c_str());
    infoFailed(client);
    const std::shared_ptr<SipRequest> request = client->m_request;
    deleteClient(client);
    if (HasCstaBody(request) && IsCSTAEnabled()) {
        OnCSTAResponseFailed(request);
    }
}

void PointCall::onOptionsResponse(OptionsClient* client,
                                  const std::shared_ptr<SipResponse>& response) {
    // OPTIONS results skip the INFO hooks; only a request that carried a CSTA body is reported
    // further. The request is again saved before its client goes.
    const std::shared_ptr<SipRequest> request = client->m_request;
    deleteClient(client);
    m_log->Trace("[%s] Options Response received", callId.c_str());
    if (HasCstaBody(request) && IsCSTAEnabled()) {
        OnCSTAResponse(request, response);
    }
}

void PointCall::onOptionsFailed(OptionsClient* client) {
    m_log->Debug("[%s] Options failed", callId.c_str());
    const std::shared_ptr<SipRequest> request = client->m_request;
    // Lets go of the client before the callback, so a CSTA handler that reacts by sending
    // something new does not find this one in the way.
    deleteClient(client);
    if (HasCstaBody(request) && IsCSTAEnabled()) {
        OnCSTAResponseFailed(request);
    }
}

}  // namespace zor::sip
