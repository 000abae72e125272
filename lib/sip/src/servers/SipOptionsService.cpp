#include "zor/sip/SipOptionsService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

SipOptionsService::SipOptionsService(SipServer& server) : SipService(server) {}

SipOptionsService::~SipOptionsService() {
    if (!m_bAnswered && !m_pServer->IsCoreShuttingDown() && servers::CanSend()) {
        ReplyWithStatus(m_Hop, m_pOptions, SipStatusCode(500));
    }
}

void SipOptionsService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!m_bAnswered && m_pOptions) {
        ReplyWithStatus(m_Hop, m_pOptions, SipStatusCode(500));
    }
    // The dialog's hop stays: an OPTIONS is answered where it came from and
    // moves nothing else.
    m_pOptions = request;
    m_Hop = hop;
    m_bAnswered = false;
    OnOptions();
}

void SipOptionsService::ReplyResponse(const SipStatusCode& status) {
    if (!m_pOptions) {
        return;
    }
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s Reply the OPTIONS response", GetDescription().c_str());
    }
    if (status.IsFinal()) {
        m_bAnswered = true;
    }
    ReplyWithStatus(m_Hop, m_pOptions, status);
}

}  // namespace zor::sip
