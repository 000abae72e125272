/*
 * Places the outgoing INVITE of a conference session and carries CCCP payloads in INFO messages.
 * Invite moves the session from Idle to Connecting; responses need the dialog that grows out of
 * it. Everything here must run on the session's sequence.
 */
#include "zor/msproto/C3PConfSession.h"

#include "zor/log/Category.h"
#include "zor/sip/SipInfoService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {

C3PConfSession::C3PConfSession(const std::string& id, APPService* owner,
                               const zor::sip::IEndpointInfo* endpoint)
    : ConfSession(id, owner, "ms.cccp.mes", endpoint) {}

C3PConfSession::~C3PConfSession() = default;

bool C3PConfSession::Invite(const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: %s", "Invite", callId.c_str());
    if (GetState() != Idle) {
        onError(ERROR_WRONG_STATE);
        return false;
    }
    setState(Connecting);
    const bool routing = autodiscoverProxy;
    auto client = std::make_shared<InviteClient>(this);
    client->m_bAutodiscoverProxy = routing;
    // The client and the body are both stored before Start, so whatever Start sets off at once
    // finds them in place.
    currentClient = client;
    m_inviteBody = body;
    client->Start();
    return true;
}

void C3PConfSession::SendC3PRequest(std::string body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    send_info_message(std::make_shared<SipCccpPayload>(std::move(body)), false);
}

void C3PConfSession::SendC3PResponse(const std::shared_ptr<SipRequest>& request,
                                     const std::string& body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // With no dialog or no INFO service the response is dropped silently. An empty body still gets
    // a 200, just without a payload.
    if (!activeDialog) {
        return;
    }
    zor::sip::SipInfoService* service = activeDialog->GetInfoService();
    if (service == nullptr) {
        return;
    }
    PayloadPtr payload;
    if (!body.empty()) {
        payload = std::make_shared<SipCccpPayload>(body);
    }
    service->ReplyResponse(SipStatusCode(200), payload, request);
}

}  // namespace zor::msproto
