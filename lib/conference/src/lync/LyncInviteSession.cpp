#include "conference/lync/LyncInviteSession.h"

#include <utility>

#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace conference {

LyncInviteSession::LyncInviteSession(std::shared_ptr<zor::msproto::ConfInviteSession> session)
    : m_session(std::move(session)) {}

LyncInviteSession::~LyncInviteSession() = default;

bool LyncInviteSession::IsAudioAvailable() const {
    return m_session->AudioAvailable();
}

bool LyncInviteSession::IsVideoAvailable() const {
    return m_session->VideoAvailable();
}

bool LyncInviteSession::IsInstantMessagingAvailable() const {
    return m_session->InstantMessagingAvailable();
}

std::string LyncInviteSession::GetFocusURI() const {
    return m_session->FocusUri();
}

std::string LyncInviteSession::GetConversationID() const {
    return m_session->ConversationId();
}

std::string LyncInviteSession::GetFromURI() const {
    const SipURLBase* url = m_session->remoteAddress.GetURL();
    return url != nullptr ? url->ToString() : std::string();
}

std::string LyncInviteSession::GetFromDisplayName() const {
    return m_session->remoteAddress.GetDisplayName();
}

void LyncInviteSession::Accept() {
    m_session->Accept();
}

void LyncInviteSession::Reject() {
    if (m_session->GetState() == zor::msproto::ConfInviteSession::Receiving) {
        m_session->Refuse(SipStatusCode(603));
    }
}

void LyncInviteSession::Refuse(const SipStatusCode& status) {
    m_session->Refuse(status);
}

void LyncInviteSession::Bye() {
    m_session->Bye();
}

}  // namespace conference
