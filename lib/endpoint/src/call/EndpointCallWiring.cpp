// The call's translator, peer identification, statistics keeper and media
// keep-alive.

#include <optional>

#include "MediaEngineLib/HardwareHandler.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointCallEvents.h"
#include "endpoint/EndpointCallStatHelper.h"
#include "endpoint/NetworkingImpl.h"
#include "endpoint/RemotePeerIdentification.h"
#include "endpoint/RtpRtcpKeepaliveManager.h"
#include "endpoint/SessionTranslator.h"
#include "zor/log/Category.h"
#include "zor/sip/SipRemoteEndpoint.h"

namespace {

// Collected anew at each call, so the answers follow the remote endpoint as it is now. Without a
// remote endpoint the result is empty, and the callers pass that on as a null pointer.
std::optional<endpoint::RemotePeerFacts> PeerFacts(const EndpointCall& call) {
    const zor::sip::SipRemoteEndpoint* remote = call.get_remote_endpoint();
    if (remote == nullptr) {
        return std::nullopt;
    }
    return endpoint::RemotePeerFacts::From(*remote);
}

}  // namespace

std::unique_ptr<endpoint::SessionTranslator> EndpointBase::CreateSessionTranslator(
    const std::string& name) {
    return std::make_unique<endpoint::SessionTranslator>(name);
}

// Has to run before statistics are delivered or queried, because those methods use m_statHelper
// without a null test. The keep-alive manager isn't created here but by startKeepalive(false).
void EndpointCall::constructWiring() {
    m_statHelper = std::make_unique<StatHelper>(m_category);
    const auto& networking = m_endpoint.GetEndpointNetworkingPart();
    m_translator = m_endpoint.CreateSessionTranslator(
        networking != nullptr ? networking->GetContactUser() : std::string());
}

// ---- peer identification

endpoint::RemotePeerType EndpointCall::GetRemotePeerType() const {
    // The pointer passed on the next line refers into this local optional, so it must stay alive
    // until that call has returned.
    const auto facts = PeerFacts(*this);
    return endpoint::GetRemotePeerType(facts ? &*facts : nullptr);
}

bool EndpointCall::remote_peer_is_focus() const {
    return endpoint::IsConferenceFocus(GetRemotePeerType());
}

// The URL stands in as the author's name when the peer has no display name.
std::string EndpointCall::GetRemoteTextAuthor() const {
    const EndpointObject::CallInfo& info = GetCallInfo();
    return info.remoteDisplayName.empty() ? info.remoteUrl : info.remoteDisplayName;
}

// Products are appended and the vector isn't cleared, so entries the caller already has are kept.
// Without a remote endpoint it stays as it was.
void EndpointCall::GetUserAgent(std::vector<std::shared_ptr<SipProduct>>& products) const {
    if (const zor::sip::SipRemoteEndpoint* remote = get_remote_endpoint()) {
        products.insert(products.end(), remote->userAgentProducts.begin(),
                        remote->userAgentProducts.end());
    }
}

bool EndpointCall::DoesPeerUseBigEndianG7221() const {
    const auto facts = PeerFacts(*this);
    // Stays empty when there is no networking instance, so the decision below can tell an unknown
    // own user agent from an empty one.
    std::optional<std::string> own;
    if (const auto core = endpoint::NetworkingImpl::getInstancePtr()) {
        own = core->GetSIPUserAgent();
    }
    return endpoint::DoesPeerUseBigEndianG7221(facts ? &*facts : nullptr, own, m_category);
}

// ---- statistics

void EndpointCall::OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics,
                                       std::shared_ptr<EndpointObject::MediaInfo> info) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_statHelper->UpdateStatistics(*m_callInfo->rtpInfo, statistics);
    if (info != nullptr) {
        // Copied into the record's own, which others may hold.
        *m_callInfo->mediaInfo = *info;
    }
    // The move must come after the copy above, which still reads through info. A null info leaves
    // the record's media info alone but clears m_mediaInfo.
    m_mediaInfo = std::move(info);
    // Raised last, so that handlers reading m_callInfo find the new figures.
    RaiseEvent(endpointcall::events::CallInfoUpdatedEvent(), FindSelf(), m_callInfo);
}

// Variant without media info: both the record's media info and m_mediaInfo keep their values.
void EndpointCall::OnUpdatedStatistics(const zor::medialib::CombinedStatistics& statistics) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_statHelper->UpdateStatistics(*m_callInfo->rtpInfo, statistics);
    RaiseEvent(endpointcall::events::CallInfoUpdatedEvent(), FindSelf(), m_callInfo);
}

void EndpointCall::OnUpdatedFECCState() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const HardwareHandler* handler = GetCallHardwareHandler();
    // The event goes out only while there is a media session and the hardware handler is in its
    // MediaActive state; other changes pass silently.
    if (m_mediaSession == nullptr || handler == nullptr ||
        handler->GetState() != HardwareHandler::State::MediaActive) {
        return;
    }
    RaiseEvent(endpointcall::events::FECCStateUpdatedEvent(), FindSelf());
}

std::shared_ptr<EndpointObject::RTPStreamInfo> EndpointCall::GetChannelTotalInfo(
    zor::medialib::MediaStreamType type) const {
    return m_statHelper->GetChannelTotalInfo(*m_callInfo->rtpInfo, type);
}

void EndpointCall::UpdateStreamRecords(const endpoint::Session& session) {
    m_statHelper->OnSessionUpdated(*m_callInfo->rtpInfo, session);
}

// ---- media keep-alive

void EndpointCall::startKeepalive(bool activate) {
    // Works in two phases: false creates a new manager in place of any former one, true activates
    // it with the current media session. A call with true does nothing if no manager was created
    // before.
    if (!activate) {
        m_keepaliveManager =
            std::make_shared<endpoint::RtpRtcpKeepaliveManager>(*this, endpoint::KEEPALIVE_MEDIA);
        return;
    }
    if (m_keepaliveManager != nullptr) {
        m_keepaliveManager->Activate(m_mediaSession);
    }
}

void EndpointCall::deactivateKeepalive() {
    if (m_keepaliveManager != nullptr) {
        m_keepaliveManager->Deactivate();
    }
}

void EndpointCall::releaseKeepalive() {
    // The manager is shared, so dropping this reference alone need not end it; it is deactivated
    // explicitly first.
    deactivateKeepalive();
    m_keepaliveManager.reset();
}
