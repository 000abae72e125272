#include "zor/sip/SipNotifyService.h"

#include "ServerSupport.h"
#include "zor/log/Category.h"
#include "zor/sip/SipRequest.h"

namespace zor::sip {

namespace {
bool HasEvent(const SipRequest& request) {
    return SipHeader::Find(SipHeader::HDR_EVENT, request.m_Headers) != nullptr;
}
}  // namespace

SipNotifyService::SipNotifyService(SipServer& server) : SipService(server) {}

SipNotifyService::~SipNotifyService() {
    if (!m_bAnswered && !m_pServer->IsCoreShuttingDown() && servers::CanSend()) {
        ReplyWithStatus(m_Hop, m_pNotify, SipStatusCode(500));
    }
}

void SipNotifyService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!HasEvent(*request)) {
        // RFC 6665 §8.2.1.
        if (GetLog().IsEnabledFor(zor::log::Priority::Debug)) {
            GetLog().Debug("NOTIFY request lacks the Event header, rejecting");
        }
        ReplyWithStatus(hop, request, SipStatusCode(489));
        return;
    }
    if (!m_bAnswered && m_pNotify) {
        ReplyWithStatus(m_Hop, m_pNotify, SipStatusCode(500));
    }
    m_pNotify = request;
    m_Hop = hop;
    m_bAnswered = false;
    OnNotify();
}

void SipNotifyService::ReplyResponse(const SipStatusCode& status) {
    if (!m_pNotify) {
        return;
    }
    if (GetLog().IsEnabledFor(zor::log::Priority::Trace)) {
        GetLog().Trace("%s Reply the Notify response", GetDescription().c_str());
    }
    if (status.IsFinal()) {
        m_bAnswered = true;
    }
    ReplyWithStatus(m_Hop, m_pNotify, status);
}

std::shared_ptr<SipPayload> SipNotifyService::GetPayload() const {
    return m_pNotify ? m_pNotify->m_pPayload : nullptr;
}

SipBeNotifyService::SipBeNotifyService(SipServer& server) : SipService(server) {}

SipBeNotifyService::~SipBeNotifyService() = default;

void SipBeNotifyService::OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) {
    if (!HasEvent(*request)) {
        if (GetLog().IsEnabledFor(zor::log::Priority::Debug)) {
            GetLog().Debug("BENOTIFY request lacks the Event header, rejecting");
        }
        ReplyWithStatus(hop, request, SipStatusCode(489));
        return;
    }
    // Best effort: never answered.
    m_pBeNotify = request;
    OnBeNotify();
}

std::shared_ptr<SipPayload> SipBeNotifyService::GetPayload() const {
    return m_pBeNotify ? m_pBeNotify->m_pPayload : nullptr;
}

}  // namespace zor::sip
