#include "zor/msproto/SipMsSubscribeClient.h"

#include <exception>

#include "endpoint/NetworkingImpl.h"
#include "zor/log/Category.h"
#include "zor/msproto/ProvisioningDocument.h"
#include "zor/net/inet_address.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipMediaType.h"
#include "zor/sip/SipMessagePart.h"
#include "zor/sip/SipNotifyService.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipValueHeaders.h"

namespace zor::msproto {
namespace {

constexpr char kProvisioningEvent[] = "vnd-microsoft-provisioning-v2";

std::shared_ptr<SipHeader> OptionTag(SipHdr_ExtensionList* header, const char* tag) {
    header->AddExtension(new SipExtension(tag));
    return std::shared_ptr<SipHeader>(header);
}

// The local subnet towards an outbound proxy given by IPv4 literal: the
// routing table's local address towards it AND the selected interface's
// netmask. Empty for a host name, IPv6 or no proxy.
std::string SubnetTowards(const SipURL* proxy) {
    if (proxy == nullptr) {
        return {};
    }
    bool error = false;
    const auto remote = zor::net::inet_address::from_string(proxy->GetHost().GetHost(), error);
    if (!remote || !remote->is_v4()) {
        return {};
    }
    try {
        zor::net::inet_address local = zor::net::inet_address::v4_any(0);
        zor::net::find_best_ip(local, *remote);
        const auto networking = endpoint::NetworkingImpl::getInstancePtr();
        const zor::net::inet_address mask =
            networking ? networking->GetIPv4Netmask() : zor::net::inet_address::v4_any(0);
        return SubnetText(local, mask);
    } catch (const std::exception&) {
        return {};
    }
}

}  // namespace

SipMsSubscribeClient::SubscribeDialog::SubscribeDialog(SipMsSubscribeClient& owner)
    : zor::sip::SipSubscribeDialog(owner), m_pOwner(&owner) {}

void SipMsSubscribeClient::SubscribeDialog::OnNotify(const std::shared_ptr<SipPayload>& payload) {
    // Answered before the owner sees it: the owner may drop the dialog, and
    // a NOTIFY left unanswered ends the subscription at the notifier.
    if (zor::sip::SipNotifyService* service = GetNotifyService()) {
        service->ReplyResponse(SipStatusCode(200));
    }
    if (m_pOwner != nullptr) {
        m_pOwner->OnNotify(payload);
    }
}

void SipMsSubscribeClient::SubscribeDialog::OnBeNotify(
    const std::shared_ptr<SipPayload>& payload) {
    if (m_pOwner != nullptr) {
        m_pOwner->OnBeNotify(payload);
    }
}

SipMsSubscribeClient::SipMsSubscribeClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& account, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication)
    : zor::sip::SipSubscribeClient(endpoint, account, contact, outboundProxy, authentication),
      m_pLogCategory(&zor::log::Category::GetInstance("msproto.siprege")),
      m_sSubnet(SubnetTowards(outboundProxy)) {}

SipMsSubscribeClient::SipMsSubscribeClient(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& account, const SipContact& contact,
    const SipAddress& target, const SipURL* outboundProxy,
    const std::shared_ptr<SipAuthentication>& authentication)
    : zor::sip::SipSubscribeClient(endpoint, account, contact, target, outboundProxy,
                                   authentication),
      m_pSubscribeDialog(std::make_unique<SubscribeDialog>(*this)),
      m_pLogCategory(&zor::log::Category::GetInstance("msproto.siprege")) {}

SipMsSubscribeClient::~SipMsSubscribeClient() {
    // No adaptor forwards to a half-destroyed client.
    m_safety.SetNotAlive();
    if (m_pSubscribeDialog) {
        m_pSubscribeDialog->m_pOwner = nullptr;
        m_pSubscribeDialog.reset();
    }
}

void SipMsSubscribeClient::PrepareSubscribe(int expires, const zor::sip::EventPackage& package,
                                            const std::shared_ptr<SipMediaType>& accept) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    SipHeader::HeaderVector headers;
    auto event = std::make_shared<SipHdrEvent>();
    event->m_Event = package;
    headers.push_back(event);
    headers.push_back(OptionTag(new SipHdrSupported, SipExtension::EXTENSION_MS_COM_AUTOEXTEND));
    headers.push_back(OptionTag(new SipHdrSupported, SipExtension::EXTENSION_MS_BE_NOTIFY));
    headers.push_back(
        OptionTag(new SipHdrSupported, SipExtension::EXTENSION_MS_PIGGYBACK_FIRST_NOTIFY));
    headers.push_back(OptionTag(new SipHdrProxyRequire, SipExtension::EXTENSION_MS_BE_NOTIFY));
    if (accept) {
        auto header = std::make_shared<SipHdrAccept>();
        header->m_MediaTypes.push_back(std::make_shared<SipMediaType>(*accept));
        headers.push_back(header);
    }
    if (expires != -1) {
        auto header = std::make_shared<SipHdrExpires>();
        header->m_Expires = SipExpires(static_cast<std::uint32_t>(expires));
        headers.push_back(header);
    }
    m_request = CreateRequest(SipMethod(SipMethod::SUBSCRIBE), headers);
}

void SipMsSubscribeClient::SendSubscribe(int expires, const zor::sip::EventPackage& package,
                                         const std::shared_ptr<SipMediaType>& accept) {
    SendSubscribe(expires, package, accept, nullptr);
}

void SipMsSubscribeClient::SendSubscribe(int expires, const zor::sip::EventPackage& package,
                                         const std::shared_ptr<SipMediaType>& accept,
                                         SipPayload* body) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<SipPayload> owned(body);
    PrepareSubscribe(expires, package, accept);
    if (owned) {
        m_request->GetMainPart()->m_pPayload = std::move(owned);
    }
    ObtainFirstHop(nullptr);
}

void SipMsSubscribeClient::requestProvisioning() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const zor::sip::IEndpointInfo* info = context->endpointInfo;
    if (info == nullptr || info->get_sip_compatibility_mode() != zor::sip::KDCM_LyncServer) {
        return;
    }
    auto* body = new SipRoamingProvisioningPayload(MakeProvisioningRequest(m_sSubnet));
    SendSubscribe(0, zor::sip::EventPackage(kProvisioningEvent),
                  std::make_shared<SipMediaType>(
                      SipMediaType::TYPE_APPLICATION,
                      SipMediaType::SUBTYPE_VND_MICROSOFT_ROAMING_PROVISIONING_V2_XML),
                  body);
}

void SipMsSubscribeClient::onFirstHopAvailable() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_requestHop = context->remote.hop;
    zor::sip::SipSubscribeClient::onFirstHopAvailable();
}

void SipMsSubscribeClient::OnSubscribeResponse(const std::shared_ptr<SipResponse>& response) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const std::shared_ptr<SipPayload> payload = AnswerBody(response);
    if (!payload) {
        return;
    }
    zor::log::Category& log = GetLog();
    static constexpr const char* kName = "OnSubscribeResponse";
    ProvisioningData data;
    const ProvisioningReadResult read = ReadProvisioningDocument(payload->GetData(), data);
    switch (read.kind) {
        case ProvisioningReadResult::Ok:
            log.Notice("%s: provisioning data obtained successfully", kName);
            onGotProvisioning(data);
            return;
        case ProvisioningReadResult::NotWellFormed:
            log.Notice("%s: failed to parse XML, line %d: %s", kName, read.line,
                       read.message.c_str());
            break;
        case ProvisioningReadResult::PlainText:
            log.Notice("%s: plain text in response", kName);
            break;
        case ProvisioningReadResult::WrongRoot:
            log.Notice("%s: root element of XML is not <provisionGroupList>", kName);
            break;
        case ProvisioningReadResult::MissingPropertyEntryList:
            log.Notice("%s: missing <propertyEntryList> for locationPolicy", kName);
            break;
        case ProvisioningReadResult::MissingInstance:
            log.Notice("%s: missing <instance> for meetingPolicy", kName);
            break;
    }
    onFailed();
}

std::shared_ptr<SipPayload> SipMsSubscribeClient::AnswerBody(
    const std::shared_ptr<SipResponse>& response) {
    zor::log::Category& log = GetLog();
    static constexpr const char* kName = "OnSubscribeResponse";
    log.Debug("%s: entered", kName);
    const int code = response->GetStatus().GetCode();
    if (code != 200) {
        log.Notice("%s: response status is not 200, it is %d", kName, code);
        onFailed();
        return nullptr;
    }
    std::shared_ptr<SipPayload> payload = response->GetMainPart()->m_pPayload;
    if (!payload) {
        log.Notice("%s: bad payload type", kName);
        onFailed();
    }
    return payload;
}

void SipMsSubscribeClient::OnSubscribeFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: entered", "OnSubscribeFailed");
    onFailed();
}

void SipMsSubscribeClient::onConnectionError(ConnectionError error) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: err=%d", "onConnectionError", static_cast<int>(error));
    onFailed();
}

// Failure responses reach OnSubscribeResponse.
void SipMsSubscribeClient::OnGenericFailure(const std::shared_ptr<SipResponse>& /*response*/) {}

void SipMsSubscribeClient::OnBeNotify(const std::shared_ptr<SipPayload>& /*payload*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: entered", "OnBeNotify");
}

void SipMsSubscribeClient::OnNotify(const std::shared_ptr<SipPayload>& /*payload*/) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    GetLog().Debug("%s: entered", "OnNotify");
}

}  // namespace zor::msproto
