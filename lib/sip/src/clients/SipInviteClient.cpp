#include "zor/sip/SipInviteClient.h"

#include <algorithm>

#include "clients/ClientSupport.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipInviteResponseAcceptor.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

SipInviteClient::SipInviteClient(const IEndpointInfo* endpointInfo, const std::string& callId,
                                 const SipAddress& localAddress, const SipContact& localContact,
                                 const SipAddress& remoteAddress, const SipAddress& remoteContact,
                                 bool referAllowed, const SipAddress& preferredIdentity,
                                 const SipURL* outboundProxy,
                                 const std::shared_ptr<SipAuthentication>& authentication,
                                 const std::string& conversationId, bool emergencyCall,
                                 const std::string& locationInfo)
    : SipFullClient(std::make_shared<SipCallContext>(
          endpointInfo, callId, localAddress, localContact, remoteAddress, remoteContact,
          outboundProxy, authentication, conversationId)),
      m_adaptor(std::make_shared<Adaptor>(this, context)),
      m_referAllowed(referAllowed),
      m_emergencyCall(emergencyCall),
      m_locationInfo(locationInfo),
      m_preferredIdentity(preferredIdentity) {}

SipInviteClient::~SipInviteClient() {
    // The forks are not touched: they may already be gone (their dialogs
    // can be members of the derived client), and each finds this client
    // expired through its weak reference.
    m_safety.SetNotAlive();
}

void SipInviteClient::Start() {
    if (m_nState == IDLE) {
        ObtainFirstHop(nullptr);
    }
}

void SipInviteClient::UpdateLocalContact(const SipContact& contact) {
    context->local.SetContact(contact);
    context->local.UpdateContact(m_request);
}

SipInviteResponseAcceptor* SipInviteClient::FindInviteResponseAcceptor(
    const std::shared_ptr<SipResponse>& response) {
    for (auto* acceptor : m_acceptors) {
        if (acceptor->GetContext()->MatchByDialogId(response)) {
            return acceptor;
        }
    }
    auto* acceptor = CreateInviteResponseAcceptor();
    if (acceptor != nullptr) {
        m_acceptors.push_back(acceptor);
    }
    return acceptor;
}

void SipInviteClient::RemoveInviteResponseAcceptors(SipInviteResponseAcceptor* acceptor) {
    if (m_log.IsEnabledFor(zor::log::Priority::Debug)) {
        m_log.Debug("%s: remove response acceptor with addr %p", "RemoveInviteResponseAcceptors",
                    static_cast<void*>(acceptor));
    }
    auto it = std::find(m_acceptors.begin(), m_acceptors.end(), acceptor);
    if (it != m_acceptors.end()) {
        m_acceptors.erase(it);
    }
}

bool SipInviteClient::IsTryingProvisionalCancelled() const {
    return m_lastProvisionalCode == 100 && m_stateAtTimeout == CANCELLING;
}

bool SipInviteClient::doesBestEffortTLSUseDefaultTCPPort() const {
    return context->remote.outboundProxies.empty();
}

void SipInviteClient::onFirstHopAvailable() {
    m_log.Trace("onFirstHopAvailable");
    if (m_nState != OBTAINING_FIRST_HOP) {
        return;
    }
    m_nState = REQUEST_SENT;
    OnSipLocalAddressSelected(context->remote.hop);

    std::vector<std::shared_ptr<SipHeader>> extra;
    const bool lync = context->IsLyncMode();
    if (lync) {
        if (!context->conversationId.empty()) {
            auto header = std::make_shared<SipHdrMsConversationID>();
            header->m_Id.SetIdAtHost(context->conversationId, std::string());
            extra.push_back(header);
        }
        if (m_emergencyCall) {
            extra.push_back(std::make_shared<SipHdrPriority>(SipHdrPriority::EMERGENCY));
        }
        const std::string identity = FirstIdentityUri();
        if (!m_locationInfo.empty()) {
            // RFC 6442: the location travels by value in a body part that
            // the Geolocation header names by its Content-ID.
            auto supported = std::make_shared<SipHdrSupported>();
            supported->AddExtension(new SipExtension(SipExtension::EXTENSION_GEOLOCATION));
            extra.push_back(supported);
            extra.push_back(std::make_shared<SipHdrGeolocation>(identity));
        }
        auto ppi = std::make_shared<SipHdrPPreferredIdentity>();
        auto first = std::make_shared<SipAddress>();
        if (!context->local.identities.empty() && context->local.identities.front().GetURL()) {
            first->SetURL(*context->local.identities.front().GetURL());
        }
        ppi->m_Addresses.push_back(first);
        if (m_preferredIdentity.GetURL() != nullptr) {
            ppi->m_Addresses.push_back(std::make_shared<SipAddress>(m_preferredIdentity));
        }
        extra.push_back(ppi);
    }

    m_request = CreateRequest(SipMethod(SipMethod::INVITE), extra);
    OnSipTransportSelected(context->remote.hop, m_request);
    auto payload = OnInvitePayloadRequested();
    if (!m_referAllowed) {
        m_request->RemoveAllowedMethod(SipMethod::REFER);
    }
    m_request->m_Headers.push_back(context->GetAcceptHeaders());
    clients::SetBody(*m_request, payload);
    if (!m_locationInfo.empty() && lync) {
        m_request->AddPart();
        auto& part = m_request->GetParts().back();
        part->m_Headers.push_back(std::make_shared<SipHdrContentID>(FirstIdentityUri()));
        part->m_pPayload = std::make_shared<SipPidfPayload>(m_locationInfo);
    }
    clients::AddCstaDisposition(*m_request, payload);

    auto* transaction = new SipClientInviteTransaction(m_request, context->remote.hop,
                                                       context->authentication, m_adaptor);
    transaction->Start();
    AddPendingTransaction();
}

void SipInviteClient::Adaptor::OnPositive(const std::shared_ptr<SipResponse>& response) {
    if (GetClient() != nullptr) {
        SipInviteTransactionCallback<SipInviteClient>::OnPositive(response);
    } else {
        EndOrphan(response);
    }
}

void SipInviteClient::Adaptor::EndOrphan(const std::shared_ptr<SipResponse>& response) {
    const auto* to =
        static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, response->m_Headers));
    const std::string tag = to != nullptr ? to->m_Address.GetTag() : std::string();
    const bool first = std::find(m_endedTags.begin(), m_endedTags.end(), tag) == m_endedTags.end();
    if (first) {
        m_endedTags.push_back(tag);
    }
    const SipTransaction* transaction = GetTransaction(clients::CSeqNumber(*response));
    clients::AckAndEndOrphanDialog(
        m_context, response, transaction != nullptr ? transaction->GetHop() : m_context->remote.hop,
        first);
}

bool SipInviteClient::IsCurrent(const std::shared_ptr<SipResponse>& response) const {
    return m_request && clients::CSeqNumber(*response) == clients::CSeqNumber(*m_request);
}

void SipInviteClient::OnProvisional(const std::shared_ptr<SipResponse>& response) {
    m_log.Trace("OnProvisional");
    if (!IsCurrent(response)) {
        return;
    }
    if (m_nState == CANCEL_PENDING) {
        // The CANCEL waited for this: RFC 3261 §9.1 forbids it before a
        // provisional response.
        SwitchToClientState(CANCELLING);
        return;
    }
    if (m_nState == CANCELLING) {
        return;
    }
    m_nState = PROCEEDING;
    const SipStatusCode& status = response->GetStatus();
    m_lastProvisionalCode = status.GetCode();
    if (m_lastProvisionalCode == 100) {
        return;
    }
    auto* acceptor = FindInviteResponseAcceptor(response);
    if (acceptor != nullptr) {
        acceptor->OnProvisional(*this, response);
    }
}

void SipInviteClient::OnPositive(const std::shared_ptr<SipResponse>& response) {
    m_log.Trace("dispatch OnPositive to response acceptor");
    if (!IsCurrent(response) || m_nState == NEGATIVE_FINISHED || m_nState == IDLE ||
        m_nState == OBTAINING_FIRST_HOP) {
        // This attempt was given up (time-out, or a new attempt since): its
        // forks are finished and nobody will answer this 2xx.
        m_adaptor->EndOrphan(response);
        return;
    }
    m_nState = ACCEPTED;
    auto* acceptor = FindInviteResponseAcceptor(response);
    if (acceptor != nullptr) {
        acceptor->OnPositive(*this, response);
    } else {
        m_adaptor->EndOrphan(response);  // the owner takes no further fork
    }
}

void SipInviteClient::OnNegative(const std::shared_ptr<SipResponse>& response) {
    m_log.Debug("SipInviteClient::OnNegative");
    if (!IsCurrent(response)) {
        return;
    }
    const ClientState previous = m_nState;
    m_nState = NEGATIVE_FINISHED;
    RemovePendingTransaction();
    ForEachFork([&](SipInviteResponseAcceptor& fork) { fork.OnNegative(*this, response); });
    m_acceptors.clear();
    if (previous == CANCEL_PENDING || previous == CANCELLING) {
        OnGenericFailure(response);
    } else {
        SipFullClient::OnNegative(response);
    }
}

void SipInviteClient::OnTransactionTimeout() {
    m_log.Debug("SipInviteClient::OnTransactionTimeout");
    if (m_nState == PROCEEDING) {
        Cancel();
    }
    m_stateAtTimeout = m_nState;
    m_nState = NEGATIVE_FINISHED;
    RemovePendingTransaction();
    ForEachFork([&](SipInviteResponseAcceptor& fork) { fork.OnTimeout(*this); });
    m_acceptors.clear();
    ObtainAnotherFirstHop();
}

void SipInviteClient::OnTransactionFinished() {
    m_log.Trace("OnTransactionFinished");
    if (m_nState != ACCEPTED) {
        return;  // the transaction of an attempt given up
    }
    m_nState = POSITIVE_FINISHED;
    RemovePendingTransaction();
    ForEachFork([&](SipInviteResponseAcceptor& fork) { fork.OnFinished(*this); });
    OnFinished();
}

// A fork's hook may end its dialog and with it other forks, which then
// leave the list; each fork is reached only while it is still listed.
template <class F>
void SipInviteClient::ForEachFork(F&& f) {
    const auto forks = m_acceptors;
    for (auto* fork : forks) {
        if (std::find(m_acceptors.begin(), m_acceptors.end(), fork) != m_acceptors.end()) {
            f(*fork);
        }
    }
}

std::string SipInviteClient::FirstIdentityUri() const {
    if (context->local.identities.empty() ||
        context->local.identities.front().GetURL() == nullptr) {
        return {};
    }
    return context->local.identities.front().GetURL()->ToString();
}

}  // namespace zor::sip
