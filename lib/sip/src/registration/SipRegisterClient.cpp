#include "zor/sip/SipRegisterClient.h"

#include "zor/log/Category.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipAuthentication.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMessage.h"
#include "zor/sip/SipPrivateHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::sip {

namespace {
constexpr std::uint32_t kRegisterTransactionTimeoutMs = 32000;
}

void SipRegisterClient::TransactionCallback::OnRetransmitted() {
    if (SipRegisterClient* client = GetClient()) {
        client->OnRegisterRetransmitted();
    }
}

SipRegisterClient::SipRegisterClient(std::shared_ptr<SipCallContext> context)
    : SipFullClient(std::move(context)), m_pCallback(std::make_shared<TransactionCallback>(this)) {}

SipRegisterClient::~SipRegisterClient() {
    DetachCallback();
}

void SipRegisterClient::DetachCallback() {
    m_safety.SetNotAlive();
}

void SipRegisterClient::Register(std::uint32_t expires) {
    m_log.Debug("Register");
    m_nExpires = expires;
    m_bMarkedForTermination = false;
    ObtainFirstHop(nullptr);
}

void SipRegisterClient::onFirstHopAvailable() {
    m_log.Debug("onFirstHopAvailable");
    m_nState = REQUEST_SENT;

    SipCallContext& ctx = *context;
    std::shared_ptr<SipRequest> request = CreateRequest(SipMethod(SipMethod::REGISTER));
    m_request = request;
    request->m_pPayload.reset();

    // The context may have put its own To and credentials in; the REGISTER
    // names the address of record and takes the credentials last.
    request->RemoveAllHeaders(SipHeader::HDR_TO);
    request->RemoveAllHeaders(SipHeader::HDR_AUTHORIZATION);
    request->RemoveAllHeaders(SipHeader::HDR_PROXY_AUTHORIZATION);
    request->RemoveAllHeaders(SipHeader::HDR_EXPIRES);

    auto to = std::make_shared<SipHdrTo>();
    to->m_Address = SipTaggedAddress(ctx.local.identities.at(0));
    to->m_Address.SetTag(ctx.remote.tag);
    request->m_Headers.push_back(to);

    // Every REGISTER says how long it asks for, the first one included.
    auto expires = std::make_shared<SipHdrExpires>();
    expires->m_Expires = SipExpires(m_nExpires);
    request->m_Headers.push_back(expires);

    if (ctx.authentication) {
        ctx.authentication->AddRequestAuthentication(request);
    }

    OnSipTransportSelected(ctx.remote.hop, request);

    if (ctx.endpointInfo != nullptr &&
        ctx.endpointInfo->get_sip_compatibility_mode() == KDCM_LyncServer) {
        auto supported = std::make_shared<SipHdrSupported>();
        supported->AddExtension(new SipExtension(GRUU_DRAFT_10_EXTENSION));
        request->m_Headers.push_back(supported);
        auto keepAlive = std::make_shared<SipHdrMsKeepAlive>();
        keepAlive->m_bUAS = false;
        keepAlive->SetCapatibilitySupported(SipHdrMsKeepAlive::CAPABILITY_HOP_HOP, true);
        request->m_Headers.push_back(keepAlive);
    }

    // An un-REGISTER runs the same transaction as any REGISTER, so that its
    // challenge is answered and its outcome reaches the session. The
    // transaction deletes itself when it ends.
    auto* transaction =
        new SipClientGenericTransaction(request, ctx.remote.hop, ctx.authentication, m_pCallback);
    transaction->GetTimeout().TransactionTimeout = kRegisterTransactionTimeoutMs;
    transaction->Start();
}

void SipRegisterClient::OnGenericFailure(const std::shared_ptr<SipResponse>& /*response*/) {}

void SipRegisterClient::OnFinalResponse(const std::shared_ptr<SipResponse>& response) {
    OnRegisterResponse(response);
}

void SipRegisterClient::OnFailed() {
    m_nState = NEGATIVE_FINISHED;
    if (m_bMarkedForTermination) {
        onConnectionError(ERR_NO_CONNECTION);
        return;
    }
    ObtainAnotherFirstHop();
}

std::vector<std::string> SipRegisterClient::GetConfiguredServerHosts() const {
    std::vector<std::string> hosts = SipFullClient::GetConfiguredServerHosts();
    if (const SipURL* registrar = context->remote.identity.GetSipURL()) {
        hosts.push_back(registrar->GetHost().GetHost());
    }
    return hosts;
}

}  // namespace zor::sip
