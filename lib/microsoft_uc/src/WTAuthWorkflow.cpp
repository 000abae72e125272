#include "zor/msproto/WTAuthWorkflow.h"

#include <chrono>
#include <optional>
#include <utility>

#include "zor/base/Ascii.h"
#include "zor/base/SecureWipe.h"
#include "zor/base/Timer.h"
#include "zor/log/Category.h"
#include "zor/medialib/uuid.h"
#include "zor/msproto/WTAuthNamespaces.h"
#include "zor/msproto/WTAuthReplies.h"
#include "zor/msproto/WTAuthSecurityAlgotithm.h"
#include "zor/net/Certificate.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/webapi/XmlWriter.h"
#include "zor/webapi/http_client_manager.h"

namespace {

using namespace zor::msproto::wta;
using Transition = WTAuthWorkflow::Transition;

constexpr const char* kAnonymous = "http://www.w3.org/2005/08/addressing/anonymous";
constexpr const char* kAcceptSoap = "text/xml, application/soap+xml, application/octet-stream";
// Delay before each retry: 1, 2 and 4 s.
constexpr std::chrono::seconds kFirstRetryDelay{1};
constexpr int kMaxRetries = 3;

// Character data (also for attribute values in double quotes).
std::string Esc(const std::string& text) {
    zor::webapi::XmlStringWriter writer;
    writer.m_utf8 = true;
    writer.writeEscapedString(text.c_str(), true);
    return writer.m_string;
}

// The WS-Transfer Get of a metadata document at `to`.
std::string MexRequest(const std::string& to) {
    return std::string("<soap12:Envelope xmlns:soap12=\"") + kSoap12Ns + "\" xmlns:wsa=\"" +
           kAddressingNs +
           "\">  <soap12:Header>    <wsa:Action soap12:mustUnderstand=\"1\">"
           "http://schemas.xmlsoap.org/ws/2004/09/transfer/Get</wsa:Action>"
           "    <wsa:ReplyTo>      <wsa:Address>" +
           kAnonymous + "</wsa:Address>    </wsa:ReplyTo>    <wsa:To soap12:mustUnderstand=\"1\">" +
           Esc(to) + "</wsa:To>  </soap12:Header>  <soap12:Body/></soap12:Envelope>";
}

const zor::webapi::http_client::header_list& MexHeaders() {
    static const zor::webapi::http_client::header_list headers = {
        {"Accept", kAcceptSoap}, {"Content-Type", "application/soap+xml; charset=utf-8"}};
    return headers;
}

std::string StsHost(const WTAuthWorkflow::ActionInfo& info) {
    return UrlHost(info.MSSecurityTokenServiceURI);
}

// Step 0: the certificate service's metadata.
class RequestMEXDocAction final : public WTAuthWorkflow::Action {
public:
    using Action::Action;

    std::int32_t InitHttpClient() override {
        m_log.Debug("[WTA] %s", "InitHttpClient");
        const auto& info = m_workflow.GetActionInfo();
        if (info.MSSecurityTokenServiceURI.empty()) {
            m_log.Error("[WTA] %s : MSSecurityTokenServiceURI is undefined", "InitHttpClient");
            return WTAuthWorkflow::kNoSecurityTokenService;
        }
        if (!IsTrustedTarget(info.MSSecurityTokenServiceURI, StsHost(info), info.Host)) {
            m_log.Error("[WTA] %s : MSSecurityTokenServiceURI is not an https URL",
                        "InitHttpClient");
            return WTAuthWorkflow::kCertServiceMetadata;
        }
        const std::string url = info.MSSecurityTokenServiceURI + "/mex";
        const std::string body = MexRequest(url);
        PrepareClient();
        SetRequest(url, MexHeaders(), body);
        m_log.Debug("[WTA] %s sent data: \r\n%s", "InitHttpClient", body.c_str());
        return 0;
    }

    void FillActionInfo(WTAuthWorkflow::ActionInfo& info) override {
        m_log.Debug("[WTA] %s : WebTicketSrvMexAddr='%s' AppliesToAddress='%s'", "FillActionInfo",
                    m_metadata.webTicketMexAddress.c_str(), m_metadata.appliesToAddress.c_str());
        info.WebTicketSrvMexAddr = m_metadata.webTicketMexAddress;
        info.AppliesToAddress = m_metadata.appliesToAddress;
    }

protected:
    std::int32_t ReadReply(const std::string& body) override {
        m_log.Debug("[WTA] %s", "GetCertSrvMEXData");
        CertServiceMetadata metadata;
        if (!ReadCertServiceMetadata(body, metadata)) {
            m_log.Error("[WTA] %s : failed to get MEX data", "GetCertSrvMEXData");
            return WTAuthWorkflow::kCertServiceMetadata;
        }
        const auto& info = m_workflow.GetActionInfo();
        for (const std::string* target :
             {&metadata.webTicketMexAddress, &metadata.appliesToAddress}) {
            if (!IsTrustedTarget(*target, StsHost(info), info.Host)) {
                m_log.Error("[WTA] %s : '%s' is not https on the service's host or domain",
                            "GetCertSrvMEXData", target->c_str());
                return WTAuthWorkflow::kCertServiceMetadata;
            }
        }
        m_metadata = std::move(metadata);
        return 0;
    }
    const char* Name() const override { return "metadata request"; }
    bool LogsBodies() const override { return true; }

private:
    CertServiceMetadata m_metadata;
};

// Step 1: the web ticket service's metadata and the scheme it offers.
class RequestWTSvcMEXDocAction final : public WTAuthWorkflow::Action {
public:
    using Action::Action;

    std::int32_t InitHttpClient() override {
        m_log.Debug("[WTA] %s", "InitHttpClient");
        const auto& info = m_workflow.GetActionInfo();
        if (!IsTrustedTarget(info.WebTicketSrvMexAddr, StsHost(info), info.Host)) {
            m_log.Error("[WTA] %s : the web ticket metadata address is not trusted",
                        "InitHttpClient");
            return WTAuthWorkflow::kCertServiceMetadata;
        }
        const std::string body = MexRequest(info.WebTicketSrvMexAddr);
        PrepareClient();
        SetRequest(info.WebTicketSrvMexAddr, MexHeaders(), body);
        m_log.Debug("[WTA] %s sent data: \r\n%s", "InitHttpClient", body.c_str());
        return 0;
    }

    void FillActionInfo(WTAuthWorkflow::ActionInfo& info) override {
        info.WebTicketSrvPortName = m_portName;
        info.WebTicketSrvLocation = m_portLocation;
        m_log.Debug("[WTA] %s", "FillActionInfo");
    }

protected:
    std::int32_t ReadReply(const std::string& body) override {
        m_log.Debug("[WTA] %s", "GetWTSvcMEXData");
        std::map<std::string, std::string> ports;
        if (!ReadWebTicketServicePorts(body, ports)) {
            m_log.Error(
                "[WTA] %s : failed to get MEX data (<wsdl:service "
                "name=\"WebTicketService\"> is not found).",
                "GetWTSvcMEXData");
            return WTAuthWorkflow::kWebTicketMetadata;
        }
        if (!ChooseWebTicketPort(ports, m_portName, m_portLocation)) {
            m_log.Error(
                "[WTA] %s : there are no supported Web Ticket Service authentication "
                "schemes.",
                "ChooseWTSvcAuthenticationScheme");
            return WTAuthWorkflow::kNoSupportedPort;
        }
        const auto& info = m_workflow.GetActionInfo();
        if (!IsTrustedTarget(m_portLocation, StsHost(info), info.Host)) {
            m_log.Error("[WTA] %s : location '%s' is not https on the service's host or domain",
                        "ChooseWTSvcAuthenticationScheme", m_portLocation.c_str());
            return WTAuthWorkflow::kWebTicketMetadata;
        }
        m_log.Debug("[WTA] %s chose '%s' service port, location: %s",
                    "ChooseWTSvcAuthenticationScheme", m_portName.c_str(), m_portLocation.c_str());
        if (m_portName == kPortWsFedBearer) {
            m_onSuccess = WTAuthWorkflow::GetLiveIdToken;
        }
        return 0;
    }
    const char* Name() const override { return "web ticket metadata request"; }
    bool LogsBodies() const override { return true; }

private:
    std::string m_portName;
    std::string m_portLocation;
};

// Step 2: the online identity service's token.
class GetLiveIdTokenAction final : public WTAuthWorkflow::Action {
public:
    using Action::Action;
    ~GetLiveIdTokenAction() override { zor::base::SecureWipe(m_token.token); }

    std::int32_t InitHttpClient() override {
        m_log.Debug("[WTA] %s", "InitHttpClient");
        const auto& info = m_workflow.GetActionInfo();
        const std::string url =
            m_workflow.GetSettings().ReadString(WTAuthWorkflow::kLiveIdRequestUrlKey, "");
        const std::string to =
            m_workflow.GetSettings().ReadString(WTAuthWorkflow::kLiveIdToUrlKey, "");
        if (!zor::base::ascii::StartsWithIgnoreCase(url, "https://") || UrlHost(url).empty() ||
            !zor::base::ascii::StartsWithIgnoreCase(to, "https://") || UrlHost(to).empty()) {
            m_log.Error("[WTA] %s : the online identity service is not configured",
                        "InitHttpClient");
            return WTAuthWorkflow::kNoToken;
        }
        std::string body =
            std::string("<soap:Envelope xmlns:ps=\"") + kPassportNs + "\" xmlns:soap=\"" +
            kSoap12Ns + "\" xmlns:wst=\"" + kTrust2005Ns + "\" xmlns:auth=\"" + kAuthorizationNs +
            "\" xmlns:wsa=\"" + kAddressingNs + "\" xmlns:wsp=\"" + kPolicyNs + "\" xmlns:wsse=\"" +
            kSecextNs + "\" xmlns:wsu=\"" + kUtilityNs + "\"><soap:Header><wsa:To>" + Esc(to) +
            "</wsa:To><wsa:ReplyTo><wsa:Address>" + kAnonymous +
            "</wsa:Address></wsa:ReplyTo><wsa:Action>"
            "http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue</wsa:Action>"
            "<wsse:Security><wsse:UsernameToken><wsse:Username>" +
            Esc(info.User) + "</wsse:Username><wsse:Password>" + Esc(info.Password) +
            "</wsse:Password></wsse:UsernameToken></wsse:Security></soap:Header><soap:Body>"
            "<ps:RequestMultipleSecurityTokens><wst:RequestSecurityToken><wst:RequestType>"
            "http://schemas.xmlsoap.org/ws/2005/02/trust/Issue</wst:RequestType>"
            "<wsp:AppliesTo><wsa:EndpointReference><wsa:Address>" +
            Esc(info.WebTicketSrvLocation) +
            "</wsa:Address></wsa:EndpointReference></wsp:AppliesTo></wst:RequestSecurityToken>"
            "</ps:RequestMultipleSecurityTokens></soap:Body></soap:Envelope>";
        PrepareClient();
        SetRequest(url,
                   {{"Content-Type", " text/xml"},
                    {"SOAPAction", "\"http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue\""}},
                   body);
        zor::base::SecureWipe(body);
        m_log.Debug("[WTA] %s sent data: \r\n%s", "InitHttpClient", Name());
        return 0;
    }

    void FillActionInfo(WTAuthWorkflow::ActionInfo& info) override {
        info.TokenCreated = m_token.created;
        info.LiveIdToken = m_token.token;
        m_log.Debug("[WTA] %s", "FillActionInfo");
    }

protected:
    std::int32_t ReadReply(const std::string& body) override {
        if (!ReadLiveIdToken(body, m_token)) {
            m_log.Error("[WTA] %s : the reply holds no token", "on_success");
            return WTAuthWorkflow::kNoToken;
        }
        return 0;
    }
    const char* Name() const override { return "online identity request"; }

private:
    LiveIdToken m_token;
};

// Step 3: the security token. Not supported: nothing is sent.
class RequestSecurityTokenAction final : public WTAuthWorkflow::Action {
public:
    using Action::Action;
    ~RequestSecurityTokenAction() override {
        zor::base::SecureWipe(m_clientEntropy);
        zor::base::SecureWipe(m_reply.serverEntropy);
    }

    std::int32_t InitHttpClient() override {
        m_log.Debug("[WTA] %s", "InitHttpClient");
        m_clientEntropy.assign(WTAuthSecurityAlgotithm::kEntropyLength, 0);
        WTAuthSecurityAlgotithm::CreateEntropy(m_clientEntropy.data(),
                                               static_cast<int>(m_clientEntropy.size()));
        m_log.Warn("[WTA] %s : the security token step is not supported", "InitHttpClient");
        return WTAuthWorkflow::kNoToken;
    }

    void FillActionInfo(WTAuthWorkflow::ActionInfo& info) override {
        m_log.Debug("[WTA] %s", "FillActionInfo");
        info.ClientEntropy = m_clientEntropy;
        // Only a reply read replaces what earlier steps learned.
        if (!m_read) {
            return;
        }
        info.ServerEntropy = m_reply.serverEntropy;
        info.SecurityToken = m_reply.assertion;
        info.AssertionID = m_reply.assertionId;
        info.TokenCreated = m_reply.created;
    }

protected:
    std::int32_t ReadReply(const std::string& body) override {
        m_log.Debug("[WTA] %s", "FillSecurityTokenData");
        if (!ReadSecurityToken(body, m_reply)) {
            m_log.Error("[WTA] %s : failed to get security token data", "FillSecurityTokenData");
            return WTAuthWorkflow::kSecurityToken;
        }
        m_read = true;
        return 0;
    }
    const char* Name() const override { return "security token request"; }

private:
    std::vector<unsigned char> m_clientEntropy;
    SecurityTokenReply m_reply;
    bool m_read = false;
};

// Step 4: GetAndPublishCert with a new key's signing request.
class GetAndPublishCertRequestAction final : public WTAuthWorkflow::Action {
public:
    using Action::Action;
    ~GetAndPublishCertRequestAction() override { zor::base::SecureWipe(m_privateKey); }

    std::int32_t InitHttpClient() override {
        m_log.Debug("[WTA] %s", "InitHttpClient");
        const auto& info = m_workflow.GetActionInfo();
        const std::optional<std::string> timestamp =
            WTAuthSecurityAlgotithm::CreateTimestamp(info.TokenCreated);
        const std::optional<std::string> signature =
            timestamp ? WTAuthSecurityAlgotithm::CreateSTRSignature(
                            *timestamp, info.ClientEntropy, info.ServerEntropy, info.AssertionID)
                      : std::nullopt;
        if (!signature) {
            m_log.Error("[WTA] %s : the security token's data cannot sign the request",
                        "InitHttpClient");
            return WTAuthWorkflow::kSecurityToken;
        }
        if (info.EPID.empty()) {
            m_log.Error("[WTA] %s : EPID is undefined", "InitHttpClient");
            return WTAuthWorkflow::kNoEpid;
        }
        const std::string deviceId = WTAuthSecurityAlgotithm::CreateDeviceID(info.EPID);
        if (info.Host.empty()) {
            m_log.Error("[WTA] %s : host is undefined", "InitHttpClient");
            return WTAuthWorkflow::kNoHost;
        }
        if (!IsTrustedTarget(info.AppliesToAddress, StsHost(info), info.Host)) {
            m_log.Error("[WTA] %s : the certificate service address is not trusted",
                        "InitHttpClient");
            return WTAuthWorkflow::kCertServiceMetadata;
        }
        std::string request;
        zor::base::SecureWipe(m_privateKey);
        if (!zor::net::Certificate::GenerateCertificateSigningRequest(
                request, m_privateKey, zor::net::Certificate::RequestDigest::SHA1)) {
            m_log.Error("[WTA] %s : no signing request could be made", "InitHttpClient");
            return WTAuthWorkflow::kCertificate;
        }
        zor::medialib::uuid::uuid_t requestId;
        zor::medialib::uuid::uuid_create_v4(&requestId);
        const std::string body =
            std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><soap:Envelope xmlns:soap=\"") +
            kSoapNs + "\"><soap:Header><wsa:To xmlns:wsa=\"" + kAddressingNs + "\" xmlns:wsu=\"" +
            kUtilityNs + "\" wsu:Id=\"to\">" + Esc(info.AppliesToAddress) +
            "</wsa:To><wsa:ReplyTo xmlns:wsa=\"" + kAddressingNs + "\"><wsa:Address>" + kAnonymous +
            "</wsa:Address></wsa:ReplyTo><wsa:Action xmlns:wsa=\"" + kAddressingNs +
            "\" soap:mustUnderstand=\"1\">"
            "http://schemas.microsoft.com/OCS/AuthWebServices/GetAndPublishCert</wsa:Action>"
            "<wsse:Security xmlns:wsse=\"" +
            kSecextNs + "\" soap:mustUnderstand=\"1\">" + *timestamp + info.SecurityToken +
            *signature + "</wsse:Security></soap:Header><soap:Body><GetAndPublishCert xmlns=\"" +
            kAuthWebServicesNs + "\" xmlns:wsse=\"" + kSecextNs + "\" xmlns:wst=\"" +
            kTrustSlashNs + "\" xmlns:wstep=\"" + kEnrollmentNs + "\" DeviceId=\"{" + deviceId +
            "}\" Entity=\"" + Esc(info.SipAOR) +
            "\"><wst:RequestSecurityToken PreferredLanguage=\"en-US\"><wst:TokenType>"
            "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3"
            "</wst:TokenType><wst:RequestType>http://docs.oasis-open.org/ws-sx/ws-trust/200512/"
            "Issue</wst:RequestType><wsse:BinarySecurityToken ValueType=\""
            "http://schemas.microsoft.com/OCS/AuthWebServices.xsd#PKCS10\" EncodingType=\"" +
            kSecextNs + "#Base64Binary\">" + Esc(request) +
            "</wsse:BinarySecurityToken><wstep:RequestID>" +
            zor::medialib::uuid::uuid2str(requestId) +
            "</wstep:RequestID></wst:RequestSecurityToken></GetAndPublishCert></soap:Body>"
            "</soap:Envelope>";
        PrepareClient();
        // The Host field comes from the URL, never from the registrar's name.
        SetRequest(info.AppliesToAddress,
                   {{"Accept", kAcceptSoap},
                    {"SOAPAction",
                     "\"http://schemas.microsoft.com/OCS/AuthWebServices/GetAndPublishCert\""},
                    {"Cache-Control", "no-cache, no-store"},
                    {"Content-Type", "text/xml; charset=utf-8"},
                    {"Pragma", "no-cache"}},
                   body);
        m_log.Debug("[WTA] %s sent data: \r\n%s", "InitHttpClient", Name());
        return 0;
    }

    void FillActionInfo(WTAuthWorkflow::ActionInfo& info) override {
        info.PrivateKey = m_privateKey;
        info.Certificate = m_certificate;
    }

protected:
    std::int32_t ReadReply(const std::string& body) override {
        m_log.Debug("[WTA] %s", "GetPublishedCertificate");
        std::string pem;
        if (!ReadPublishedCertificate(body, pem)) {
            m_log.Error("[WTA] %s : failed to read certificate data", "GetPublishedCertificate");
            return WTAuthWorkflow::kCertificate;
        }
        const zor::net::Certificate certificate(pem, m_privateKey);
        if (!certificate.IsInitialized() || !certificate.HasMatchingKey()) {
            m_log.Error("[WTA] %s : the certificate is unreadable or not for our key",
                        "GetPublishedCertificate");
            return WTAuthWorkflow::kCertificate;
        }
        m_certificate = std::move(pem);
        return 0;
    }
    const char* Name() const override { return "certificate request"; }

private:
    std::string m_privateKey;
    std::string m_certificate;
};

}  // namespace

// Runs once per arming on the loop: the step's request again.
class WTAuthWorkflow::Action::RetryTimer final : public zor::base::Timer {
public:
    RetryTimer(boost::asio::io_context& loop, Action& action) : Timer(loop), m_action(action) {}
    ~RetryTimer() override { Shutdown(); }

protected:
    void OnExpired() override { m_action.Send(); }

private:
    Action& m_action;
};

void WTAuthWorkflow::ActionInfo::Wipe() {
    for (std::string* secret : {&SecurityToken, &Password, &LiveIdToken, &PrivateKey}) {
        zor::base::SecureWipe(*secret);
        secret->clear();
    }
    zor::base::SecureWipe(ClientEntropy);
    zor::base::SecureWipe(ServerEntropy);
    ClientEntropy.clear();
    ServerEntropy.clear();
}

WTAuthWorkflow::WTAuthWorkflow(WTAuthHandler* handler, zor::base::SettingsIO& settings)
    : m_log(zor::log::Category::GetInstance("WTAuthWorkflow")),
      m_settings(settings),
      m_handler(handler) {
    m_actions[RequestMEXDoc] =
        std::make_shared<RequestMEXDocAction>(*this, RequestMEXDoc, RequestWTSvcMEXDoc, Failed);
    m_actions[RequestWTSvcMEXDoc] = std::make_shared<RequestWTSvcMEXDocAction>(
        *this, RequestWTSvcMEXDoc, RequestSecurityToken, Failed);
    m_actions[GetLiveIdToken] =
        std::make_shared<GetLiveIdTokenAction>(*this, GetLiveIdToken, RequestSecurityToken, Failed);
    m_actions[RequestSecurityToken] = std::make_shared<RequestSecurityTokenAction>(
        *this, RequestSecurityToken, GetAndPublishCertRequest, Failed);
    m_actions[GetAndPublishCertRequest] = std::make_shared<GetAndPublishCertRequestAction>(
        *this, GetAndPublishCertRequest, Succeeded, Failed);
}

WTAuthWorkflow::~WTAuthWorkflow() {
    // The steps go first: their web-client threads stop and join.
    m_actions.clear();
    m_info.Wipe();
}

void WTAuthWorkflow::Execute() {
    ExecuteFrom(RequestMEXDoc);
}

void WTAuthWorkflow::ExecuteFrom(Transition first) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("[WTA] %s", "Execute");
    const auto step = m_actions.find(first);
    if (m_started || step == m_actions.end()) {
        return;
    }
    m_started = true;
    {
        std::lock_guard lock(m_loopMutex);
        if (m_stopped) {
            return;
        }
        m_loop = zor::net::IOChannelDispatcher::CreateSameThread();
    }
    // The loop belongs to this thread: it goes here, after what refers to it,
    // also when a step throws.
    struct EndOfRun {
        WTAuthWorkflow& workflow;
        ~EndOfRun() {
            for (auto& [transition, action] : workflow.m_actions) {
                action->OnRunEnded();
            }
            std::lock_guard lock(workflow.m_loopMutex);
            workflow.m_loop.reset();
        }
    } endOfRun{*this};
    step->second->Execute();
    m_loop->run();
    m_log.Debug("[WTA] %s - Workflow execution completed", "Execute");
}

void WTAuthWorkflow::Stop() {
    std::lock_guard lock(m_loopMutex);
    m_stopped = true;
    if (m_loop) {
        m_loop->stop();
    }
}

void WTAuthWorkflow::Advance(Action& action, bool succeeded) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    action.FillActionInfo(m_info);
    const Transition next =
        succeeded ? action.GetSuccessTransition() : action.GetFailureTransition();
    const auto step = m_actions.find(next);
    if (step != m_actions.end()) {
        step->second->Execute();
        return;
    }
    if (next == Succeeded) {
        m_handler->OnSucceeded(m_info.PrivateKey, m_info.Certificate);
    } else {
        m_handler->OnFailed(WorkflowActionError{action.GetErrorCode()});
    }
    if (m_loop) {
        m_loop->stop();
    }
}

WTAuthWorkflow::Action::Action(WTAuthWorkflow& workflow, Transition own, Transition onSuccess,
                               Transition onFailure)
    : m_workflow(workflow),
      m_log(zor::log::Category::GetInstance("WTAuthWorkflow::Action")),
      m_own(own),
      m_onSuccess(onSuccess),
      m_onFailure(onFailure) {}

WTAuthWorkflow::Action::~Action() {
    m_safety.SetNotAlive();
    m_retryTimer.reset();
    // Stops and joins the web-client thread before the client goes.
    m_manager.reset();
}

void WTAuthWorkflow::Action::OnRunEnded() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_safety.SetNotAlive();
    m_retryTimer.reset();
    // The web-client thread posts its completions to the run's loop, which
    // goes next: it stops and joins here, dropping a request in flight.
    m_manager.reset();
}

void WTAuthWorkflow::Action::Execute() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("[WTA] %s", "Execute");
    const std::int32_t code = InitHttpClient();
    if (code != 0) {
        NotifyFailed(WorkflowActionError{code});
        return;
    }
    m_workflow.GetLoop()->Post(m_safety.Guard([this] { Send(); }));
}

void WTAuthWorkflow::Action::Send() {
    if (!m_client->execute(true)) {
        zor::log::Category::GetInstance("WTAuthWorkflow::Cmd")
            .Error("Failed to execute http request");
        NotifyFailed(WorkflowActionError{WTAuthWorkflow::kHttpFailure});
    }
}

zor::webapi::http_client& WTAuthWorkflow::Action::PrepareClient() {
    if (!m_manager) {
        m_manager = std::make_unique<zor::webapi::http_client_manager>();
    }
    if (!m_client) {
        m_client = m_manager->CreateHttpClient(this);
    }
    m_client->clear_headers();
    return *m_client;
}

void WTAuthWorkflow::Action::SetRequest(const std::string& url,
                                        const zor::webapi::http_client::header_list& headers,
                                        const std::string& body) {
    m_client->set_url(url);
    m_client->set_method(zor::webapi::http_client::POST);
    for (const auto& [name, value] : headers) {
        m_client->set_header(name, value);
    }
    m_client->set_data_to_send(body);
    m_client->set_verify_cert(true);
    m_client->set_verify_host(true);
}

void WTAuthWorkflow::Action::on_success(zor::webapi::http_client* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const int status = client->get_response_code();
    m_log.Debug("[WTA] %s : responseCode=%d", "on_success", status);
    m_log.Debug("[WTA] %s : received data: \r\n%s", "on_success",
                LogsBodies() ? client->get_received_string().c_str() : Name());
    if (status == 200) {
        const std::int32_t code = ReadReply(client->get_received_string());
        if (code == 0) {
            NotifySucceeded();
        } else {
            NotifyFailed(WorkflowActionError{code});
        }
        return;
    }
    if (status == 401 || status == 407 || !Retry()) {
        on_failure(client);
    }
}

bool WTAuthWorkflow::Action::Retry() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_retryCount >= kMaxRetries) {
        m_log.Debug("[WTA] %s : the retries are spent", "Retry");
        return false;
    }
    if (!m_retryTimer) {
        m_retryTimer = std::make_unique<RetryTimer>(*m_workflow.GetLoop(), *this);
    }
    const std::chrono::seconds delay = kFirstRetryDelay * (1 << m_retryCount);
    m_retryTimer->expires_from_now(std::chrono::nanoseconds(delay));
    ++m_retryCount;
    // Logged once armed, so a reader of the log knows the timer runs.
    m_log.Debug("[WTA] %s %d in %d s", "Retry", m_retryCount, static_cast<int>(delay.count()));
    return true;
}

void WTAuthWorkflow::Action::on_failure(zor::webapi::http_client* client) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const int status = client->get_response_code();
    std::string error;
    client->get_error_string(error);
    m_log.Error("[WTA] %s : Failure response received, response code: %d", "on_failure", status);
    m_log.Error("[WTA] Error string: %s", error.c_str());
    m_log.Error("[WTA] %s", LogsBodies() ? client->get_received_string().c_str() : Name());
    NotifyFailed(WorkflowActionError{status == 401 || status == 407
                                         ? WTAuthWorkflow::kAuthenticationRefused
                                         : WTAuthWorkflow::kHttpFailure});
}

void WTAuthWorkflow::Action::NotifySucceeded() {
    m_workflow.OnActionSucceeded(*this);
}

void WTAuthWorkflow::Action::NotifyFailed(const WorkflowActionError& error) {
    m_errorCode = error.code;
    m_workflow.OnActionFailed(*this);
}
