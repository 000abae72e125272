#include "conference/lync/LyncConfInviteService.h"

#include <string>
#include <utility>

#include "../SipUriCheck.h"
#include "conference/lync/LyncConferenceService.h"
#include "conference/lync/LyncInviteSession.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference {

namespace {

// The host of the focus factory URI: invitations naming a focus elsewhere
// are refused.
std::string FocusFactoryHost(const LyncConferenceService* service) {
    SipURL url;
    if (service == nullptr || !ParseSipURL(service->GetURI(), url)) {
        return {};
    }
    return url.GetHost().GetHost();
}

}  // namespace

LyncConfInviteService::LyncConfInviteService(LyncConferenceService* service)
    : ConfInviteService([service] { return FocusFactoryHost(service); }), m_service(service) {}

LyncConfInviteService::~LyncConfInviteService() = default;

void LyncConfInviteService::OnSessionCreated(
    std::shared_ptr<zor::msproto::ConfInviteSession> session) {
    if (m_service == nullptr || !session) {
        return;
    }
    // The session's own test lets subdomains in; a focus is the factory's
    // only on its very host.
    SipURL factory;
    SipURL focus;
    if (!ParseSipURL(m_service->GetURI(), factory) || !ParseSipURL(session->FocusUri(), focus) ||
        !factory.GetHost().IsSet() || focus.GetHost() != factory.GetHost()) {
        session->Refuse(SipStatusCode(403));
        return;
    }
    m_service->OnInviteSessionCreated(std::make_shared<LyncInviteSession>(std::move(session)));
}

}  // namespace conference
