#include "endpoint/EndpointBase.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointEventHandler.h"
#include "endpoint/EndpointEvents.h"
#include "endpoint/EndpointProvisioning.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/EndpointStateDispatch.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/NamedSettings.h"
#include "endpoint/NetworkingCore.h"
#include "endpoint/SecureSettingsIO.h"
#include "recording/RecordEventCodec.h"
#include "zor/endpoint/CodecAvailability.h"
#include "zor/endpoint/CodecSettings.h"
#include "zor/endpoint/Networking.h"
#include "zor/fwt/IceFirewallTraversal.h"
#include "zor/log/Category.h"
#include "zor/medialib/AudioCodecAvailability.h"
#include "zor/medialib/VideoCodecAvailability.h"
#include "zor/medialib/uuid.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/sip/Hop.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/INetworkingCore.h"
#include "zor/sip/RegistrationSession.h"
#include "zor/sip/SIPRegistrationSettings.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"
#include "zor/sip/SipURL.h"

namespace {

const char* const kInstanceIdKey = "InstanceID";
const char* const kEpidKey = "EPID";
const char* const kMultiMLinesKey = "TollanInitMultiMLinesEnabled";
const char* const kUrnPrefix = "urn:uuid:";
constexpr std::size_t kUrnPrefixLength = 9;
constexpr unsigned kDefaultMaximumReceiveKbps = 15360;
constexpr unsigned kDefaultPreferredReceiveKbps = 4680;

// A random (version 4) UUID in upper-case 8-4-4-4-12 form.
std::string MakeRandomUuid() {
    zor::medialib::uuid::uuid_t uuid{};
    zor::medialib::uuid::uuid_create_v4(&uuid);
    return zor::medialib::uuid::uuid2str(uuid);
}

std::string CategoryName(const std::string& name) {
    return name.empty() ? std::string("endpoint.base") : "endpoint.base.#" + name;
}

// The call's own recording view, owned with the call.
std::shared_ptr<recording::CallView> ViewOf(const std::shared_ptr<EndpointCall>& call) {
    if (call == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<recording::CallView>(call, &call->GetRecordingView());
}

// One report of the recording view's endpoint events.
struct ViewEvent {
    using handler_type = recording::EndpointViewEventHandler;
    void operator()(recording::EndpointViewEventHandler* handler,
                    const std::shared_ptr<recording::CallView>& callView) const {
        (handler->*report)(callView);
    }
    void (recording::EndpointViewEventHandler::*report)(
        const std::shared_ptr<recording::CallView>&);
};

// Used while no codec is installed: no document, no instance.
class NoRecordEventCodec : public recording::RecordEventCodec {
public:
    std::string make_document(const std::string&, int) const override { return {}; }
    std::shared_ptr<recording::RecordEventData> new_instance(const std::string&) const override {
        return nullptr;
    }
};

// The networking core behind the process networking, held while used.
struct CoreRef {
    CoreRef()
        : networking(zor::sip::INetworking::getInstancePtr()),
          core(networking != nullptr
                   ? dynamic_cast<::NetworkingCore*>(networking->GetNetworkingCore())
                   : nullptr) {}
    std::shared_ptr<zor::sip::INetworking> networking;
    ::NetworkingCore* core;
};

SipURL ParseUrl(const std::string& text) {
    SipURL url;
    if (!text.empty()) {
        url.FromString(text);
    }
    return url;
}

// What the SIP services read, over the endpoint's networking part and the
// networking core.
class EndpointServicesNetworking : public endpoint::SipServicesNetworking {
public:
    explicit EndpointServicesNetworking(EndpointBase& endpoint) : m_endpoint(endpoint) {}

    std::uint32_t GetMediaEncryptionPolicy() const override {
        CoreRef ref;
        return ref.core != nullptr
                   ? static_cast<std::uint32_t>(ref.core->GetMediaEncryptionPolicy())
                   : 0U;
    }
    endpoint::CallProxySettings GetCallProxySettings() const override {
        endpoint::CallProxySettings settings;
        CoreRef ref;
        if (ref.core != nullptr) {
            settings.mode = ref.core->GetSIPProxyMode();
            settings.currentProxy = ref.core->GetCurrentSIPProxy();
            settings.user = ref.core->GetSIPProxyUser();
            settings.password = ref.core->GetSIPProxyPassword();
        }
        settings.aor = m_endpoint.GetRegistrationAor();
        return settings;
    }
    bool GetSIPProxyDomainCallsOnly() const override {
        CoreRef ref;
        return ref.core != nullptr && ref.core->GetSIPProxyDomainCallsOnly();
    }
    // The numeric hosts of the current proxy, the registrar and the
    // registration's outbound proxy, and the remote ends of the register
    // channels (what a proxy or registrar name resolved to). No lookups.
    std::vector<zor::net::inet_address> GetProxyAddresses() const override {
        std::vector<zor::net::inet_address> addresses;
        const auto add = [&addresses](const zor::net::inet_address& address) {
            if (!address.is_address_specified()) {
                return;
            }
            const bool known = std::any_of(addresses.begin(), addresses.end(), [&](const auto& a) {
                return a.family() == address.family() &&
                       a.to_address_string() == address.to_address_string();
            });
            if (!known) {
                addresses.push_back(address);
            }
        };
        const auto addHost = [&add](const SipURL* url) {
            if (url == nullptr || (url->GetHost().GetType() != SipHost::IPV4 &&
                                   url->GetHost().GetType() != SipHost::IPV6)) {
                return;
            }
            std::string host = url->GetHost().GetHost();
            if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
                host = host.substr(1, host.size() - 2);
            }
            bool error = false;
            if (const auto address = zor::net::inet_address::from_string(host, error)) {
                add(*address);
            }
        };
        {
            CoreRef ref;
            if (ref.core != nullptr) {
                const SipURL proxy = ParseUrl(ref.core->GetCurrentSIPProxy());
                addHost(&proxy);
            }
        }
        const std::shared_ptr<zor::sip::SIPRegistration> registration =
            m_endpoint.GetRegistration();
        if (registration == nullptr) {
            return addresses;
        }
        if (const auto& session = registration->GetSession()) {
            addHost(session->GetRegistrarAddress().GetSipURL());
            addHost(&session->GetCurrentOutboundProxy());
        }
        ForEachRegisterHop(*registration, [&add](const zor::sip::Hop& hop) {
            add(hop.getRemoteAddress());
            return false;
        });
        return addresses;
    }
    // The hop is a register channel's: same transport and remote end, and
    // over a reliable transport the same local end (the same connection).
    bool IsRegistrationFlow(const zor::sip::Hop& hop) const override {
        const std::shared_ptr<zor::sip::SIPRegistration> registration =
            m_endpoint.GetRegistration();
        if (registration == nullptr || !hop.getRemoteAddress().is_specified()) {
            return false;
        }
        return ForEachRegisterHop(*registration, [&hop](const zor::sip::Hop& flow) {
            if (flow.getTransport().GetType() != hop.getTransport().GetType() ||
                flow.getRemoteAddress() != hop.getRemoteAddress()) {
                return false;
            }
            return !flow.isReliable() || flow.getLocalAddress() == hop.getLocalAddress();
        });
    }
    bool IsNetworkingDown() const override {
        CoreRef ref;
        return ref.core == nullptr || ref.core->GetState() != KDNS_Up;
    }
    bool GetUseSipsSecureUrl() const override {
        CoreRef ref;
        return ref.core != nullptr && ref.core->GetUseSipsSecureUrl();
    }
    // The networking part's contact user, which the registration sets.
    std::string GetContactUser() const override {
        const auto& part = m_endpoint.GetEndpointNetworkingPart();
        return part != nullptr ? part->GetContactUser() : std::string();
    }
    std::string GetSipDisplayName() const override { return m_endpoint.GetLocalDisplayName(); }
    SipURL GetContactUrl() const override { return ParseUrl(m_endpoint.GetContactUrl()); }
    // This endpoint's own secure URL, not the first registered one's.
    SipURL GetSecureContactUrl() const override {
        const auto& part = m_endpoint.GetEndpointNetworkingPart();
        return ParseUrl(part != nullptr ? part->GetSecureContactUrl() : std::string());
    }

private:
    // Calls `visit` with the register channel hop of the current session and
    // of each terminating one until it answers true.
    template <class Visit>
    static bool ForEachRegisterHop(const zor::sip::SIPRegistration& registration, Visit&& visit) {
        const auto visitSession = [&visit](const auto& session) {
            zor::sip::Hop hop;
            return session != nullptr && session->GetHopForRegisterChannel(hop) && visit(hop);
        };
        if (visitSession(registration.GetSession())) {
            return true;
        }
        return std::any_of(registration.GetTerminatingSessions().begin(),
                           registration.GetTerminatingSessions().end(), visitSession);
    }

    EndpointBase& m_endpoint;
};

// What provisioning needs, over the endpoint, its registration and the
// networking core.
class EndpointProvisioningHost : public endpoint::ProvisioningHost {
public:
    explicit EndpointProvisioningHost(EndpointBase& endpoint) : m_endpoint(endpoint) {}

    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override {
        return m_endpoint.GetSIPCompatibilityMode();
    }
    int GetEngineRemoteMode() const override { return m_endpoint.GetEngineRemoteMode(); }
    bool IsRegistered() const override {
        const auto& registration = m_endpoint.GetRegistration();
        return registration != nullptr && registration->IsRegistered();
    }
    std::string GetRegistrationLocalAddress() const override {
        const auto& registration = m_endpoint.GetRegistration();
        return registration != nullptr ? registration->GetLocalAddress() : std::string();
    }
    std::string GetRegistrationAor() const override { return m_endpoint.GetRegistrationAor(); }
    std::string GetRegistrarUser() const override {
        const zor::sip::SIPRegistrationSettings* settings = Settings();
        return settings != nullptr ? settings->GetRegistrarUser() : std::string();
    }
    std::string GetRegistrarPassword() const override {
        const zor::sip::SIPRegistrationSettings* settings = Settings();
        return settings != nullptr ? settings->GetRegistrarPassword() : std::string();
    }
    void SetMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) override {
        CoreRef ref;
        if (ref.core != nullptr) {
            ref.core->SetMediaEncryptionPolicy(policy);
        }
    }
    bool portRangeCheck(std::uint32_t first, std::uint32_t last) override {
        CoreRef ref;
        return ref.core != nullptr && ref.core->portRangeCheck(first, last);
    }
    bool SetRTPPortRange(std::uint32_t first, std::uint32_t last) override {
        CoreRef ref;
        return ref.core != nullptr && ref.core->SetRTPPortRange(first, last);
    }
    zor::net::NetworkInterfaceList GetCurrentNetworkInterfaces() const override {
        CoreRef ref;
        return ref.core != nullptr ? ref.core->GetNetworkInterfaces()
                                   : zor::net::NetworkInterfaceList();
    }

private:
    const zor::sip::SIPRegistrationSettings* Settings() const {
        const auto& registration = m_endpoint.GetRegistration();
        return registration != nullptr ? registration->GetContext().m_pSettings.get() : nullptr;
    }

    EndpointBase& m_endpoint;
};

void InstallCodecAvailability() {
    if (endpoint::CodecAvailability::GetInstance() == nullptr) {
        endpoint::CodecAvailability::SetInstance(
            std::make_shared<zor::medialib::VideoCodecAvailability>(
                std::make_shared<zor::medialib::AudioCodecAvailability>()));
    }
}

}  // namespace

EndpointBase::EndpointBase(const std::string& name, const zor::base::SettingsIO& settings,
                           bool relaxed_dialog_matching,
                           const zor::medialib::StreamSupportPolicy& policy,
                           const std::shared_ptr<CertificateManagment>& certificates,
                           std::shared_ptr<endpoint::EndpointBaseParts> parts)
    : EndpointEvents(m_events),
      zor::base::NamedObject(name),
      m_streamPolicy(policy),
      m_instanceId(settings.ReadString(kInstanceIdKey, "")),
      m_epid(settings.ReadString(kEpidKey, "")),
      m_settings(settings),
      m_log(zor::log::Category::GetInstance(CategoryName(name))),
      m_parts(std::move(parts)),
      m_relaxedDialogMatching(relaxed_dialog_matching) {
    Construct(nullptr, certificates);
}

EndpointBase::EndpointBase(KDSIPCompatibilityMode mode, const std::string& name,
                           const zor::base::SettingsIO& settings, bool relaxed_dialog_matching,
                           const zor::medialib::StreamSupportPolicy& policy,
                           const std::shared_ptr<CertificateManagment>& certificates,
                           std::shared_ptr<endpoint::EndpointBaseParts> parts)
    : EndpointEvents(m_events),
      zor::base::NamedObject(name),
      m_streamPolicy(policy),
      m_instanceId(settings.ReadString(kInstanceIdKey, "")),
      m_epid(settings.ReadString(kEpidKey, "")),
      m_settings(settings),
      m_log(zor::log::Category::GetInstance(CategoryName(name))),
      m_parts(std::move(parts)),
      m_relaxedDialogMatching(relaxed_dialog_matching) {
    Construct(&mode, certificates);
}

void EndpointBase::Construct(const KDSIPCompatibilityMode* mode,
                             const std::shared_ptr<CertificateManagment>& certificates) {
    m_log.Trace("Stored InstanceID = \"%s\"\nStored EPID = \"%s\"", m_instanceId.c_str(),
                m_epid.c_str());
    SettleInstanceId();
    SettleEpid();
    InstallCodecAvailability();
    m_provisioningHost = std::make_unique<EndpointProvisioningHost>(*this);
    m_provisioningPart = std::make_unique<endpoint::EndpointProvisioning>(*m_provisioningHost);
    m_sipServicesNetworking = std::make_unique<EndpointServicesNetworking>(*this);
    m_sipServices =
        std::make_unique<endpoint::EndpointSipServices>(*this, *m_sipServicesNetworking);
    m_sipServices->SetCSTASessionFactory(
        [this](zor::sip::SipInviteService& service, const std::shared_ptr<SipRequest>& request)
            -> std::shared_ptr<zor::sip::SipInviteRequestAcceptor> {
            std::shared_ptr<EndpointCSTASessions> sessions = EndpointCSTASessions::Of(*this);
            if (sessions == nullptr) {
                return nullptr;
            }
            std::shared_ptr<EndpointCSTASession> session =
                sessions->CreateCSTASessionForInvite(service, request);
            zor::sip::Call* call = session != nullptr ? session->GetCall() : nullptr;
            return call != nullptr ? call->getInviteRequestAcceptorPtr() : nullptr;
        });
    if (m_parts != nullptr) {
        m_networking =
            m_parts->MakeNetworking(*this, mode, m_settings.CreateSubkeySettingsIO("Networking"),
                                    m_relaxedDialogMatching, certificates);
        if (m_networking != nullptr) {
            m_networking->initializeSIP(GetName());
        }
    }
    m_log.Debug("Current SIP compatibility mode is %s",
                GetSIPCompatibilityModeName(GetSIPCompatibilityMode()));
}

void EndpointBase::SettleInstanceId() {
    long error = 0;
    if (!m_instanceId.empty() && m_instanceId.find(kUrnPrefix) != std::string::npos) {
        const bool lower =
            std::any_of(m_instanceId.begin() + kUrnPrefixLength, m_instanceId.end(),
                        [](char c) { return std::islower(static_cast<unsigned char>(c)); });
        if (!lower) {
            return;
        }
        std::transform(m_instanceId.begin() + kUrnPrefixLength, m_instanceId.end(),
                       m_instanceId.begin() + kUrnPrefixLength, [](char c) {
                           return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                       });
        if (m_settings.WriteString(kInstanceIdKey, m_instanceId, error)) {
            m_log.Debug("InstanceID \"%s\" is in use", m_instanceId.c_str());
        } else {
            m_log.Fatal("%s: Failed! LastError : %ld", "EndpointBase", error);
        }
        return;
    }
    m_instanceId = kUrnPrefix + MakeRandomUuid();
    if (m_settings.WriteString(kInstanceIdKey, m_instanceId, error)) {
        m_log.Info("InstanceID \"%s\" just created", m_instanceId.c_str());
    } else {
        m_log.Fatal("%s: Failed! LastError : %ld", "EndpointBase", error);
    }
}

void EndpointBase::SettleEpid() {
    if (!m_epid.empty()) {
        return;
    }
    const std::vector<std::string> macs = zor::net::GetAllMACAddresses();
    if (macs.empty()) {
        m_epid = SipCore::GenerateRandom();
    } else {
        m_epid = macs.front();
        m_epid.erase(std::remove(m_epid.begin(), m_epid.end(), '-'), m_epid.end());
    }
    long error = 0;
    if (m_settings.WriteString(kEpidKey, m_epid, error)) {
        m_log.Info("EPID set to \"%s\"", m_epid.c_str());
    } else {
        m_log.Fatal("%s: Failed! LastError : %ld", "EndpointBase", error);
    }
}

EndpointBase::~EndpointBase() {
    ReleaseForDestroy();
    m_cstaSessions.reset();
    m_iceFirewallTraversal.reset();
    m_codecSettings.reset();
    m_networking.reset();
}

void EndpointBase::CheckSequence() const {
    ZOR_DCHECK_SEQUENCE(m_sequence);
}

void EndpointBase::Create() {
    CheckSequence();
    m_destroyed = false;
    zor::base::SettingsIO registrationStore = m_settings.CreateSubkeySettingsIO("SIPRegistration");
    zor::base::SettingsIO codecStore = m_settings.CreateSubkeySettingsIO("CodecSettings");
    zor::base::SettingsIO iceStore = m_settings.CreateSubkeySettingsIO("ICE");
    if (m_registration == nullptr) {
        std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> cipher;
        if (m_parts != nullptr) {
            cipher = m_parts->MakeSecretCipher();
        }
        if (cipher == nullptr) {
            cipher = endpoint::ZvStringCipher::Get();
        }
        m_registration = std::make_shared<zor::sip::SIPRegistration>(
            this, zor::sip::SecureSettingsIO(registrationStore, cipher));
        m_registrationEdge = std::make_unique<zor::fwt::SIPRegistrationEdge>(*m_registration);
    }
    if (m_cstaSessions == nullptr && m_parts != nullptr) {
        m_cstaSessions = m_parts->MakeCSTASessions(*this, m_settings);
    }
    if (m_calls == nullptr && m_parts != nullptr) {
        m_calls = m_parts->MakeCalls(*this);
    }
    if (m_iceFirewallTraversal == nullptr) {
        m_iceFirewallTraversal = std::make_shared<zor::fwt::IceFirewallTraversal>(*this, iceStore);
    }
    if (m_codecSettings == nullptr) {
        m_codecSettings = std::make_shared<endpoint::CodecSettings>(codecStore);
    }
    m_multiMLines = m_settings.ReadBoolean(kMultiMLinesKey, m_multiMLines);
    m_compatibilityModeConnection.disconnect();
    if (m_parts != nullptr) {
        // Disconnected by Destroy and the destructor.
        m_compatibilityModeConnection = m_parts->ConnectSIPCompatibilityModeChanged(
            [this](KDSIPCompatibilityMode mode) { on_sip_compatibility_mode_changed(mode); });
    }
}

void EndpointBase::ReleaseForDestroy() {
    m_compatibilityModeConnection.disconnect();
    m_destroyed = true;
    m_e911Location.reset();
    m_registrationEdge.reset();
    m_registration.reset();
    if (m_hardwareHandler != nullptr) {
        m_hardwareHandler->SetEndpoint(nullptr);
    }
    if (m_rdpHardwareHandler != nullptr) {
        m_rdpHardwareHandler->SetEndpoint(nullptr);
    }
    if (m_calls != nullptr) {
        // Calls someone else still holds no longer reach this endpoint.
        for (std::size_t i = 0; i < m_calls->GetCount(); ++i) {
            if (const std::shared_ptr<EndpointCall> call = m_calls->GetCall(i)) {
                call->DetachEndpoint();
            }
        }
    }
    m_calls.reset();
}

void EndpointBase::Destroy() {
    CheckSequence();
    m_provisioningPart->Destroy();
    ReleaseForDestroy();
}

bool EndpointBase::DoShutdown(std::function<void()> unregistered) {
    CheckSequence();
    const KDTError shutdown(80009);
    for (HardwareHandler* handler : {m_hardwareHandler, m_rdpHardwareHandler}) {
        if (handler == nullptr) {
            continue;
        }
        if (auto* call = dynamic_cast<EndpointCall*>(handler->GetCurrentCall())) {
            call->reset(shutdown);
        }
    }
    if (std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls) {
        calls->TerminateAllCalls(shutdown);
    }
    if (std::shared_ptr<endpoint::EndpointBaseCSTASessions> sessions = m_cstaSessions) {
        sessions->TerminateAllSessions(shutdown);
    }
    CleanupCalls();
    if (std::shared_ptr<zor::sip::SIPRegistration> registration = m_registration) {
        registration->ShutdownByEndpoint(std::move(unregistered));
    } else if (unregistered) {
        unregistered();
    }
    return true;
}

bool EndpointBase::SetHardwareHandler(HardwareHandler* handler) {
    CheckSequence();
    if (handler != nullptr) {
        m_hardwareHandler = handler;
        Create();
        handler->SetEndpoint(this);
        handler->HardwareInit(false);
    } else {
        Destroy();
        m_hardwareHandler = nullptr;
    }
    return true;
}

void EndpointBase::SetRDPHardwareHandler(HardwareHandler* handler) {
    CheckSequence();
    if (handler != nullptr) {
        handler->SetEndpoint(this);
        handler->HardwareInit(false);
    }
    m_rdpHardwareHandler = handler;
}

void EndpointBase::OnHardwareEndpointReady() {
    CheckSequence();
    if (m_hardwareHandler != nullptr) {
        m_hardwareHandler->HardwareInit(false);
    }
    if (m_rdpHardwareHandler != nullptr) {
        m_rdpHardwareHandler->HardwareInit(false);
    }
}

KDSIPCompatibilityMode EndpointBase::GetSIPCompatibilityMode() const {
    if (m_networking != nullptr) {
        return m_networking->GetSIPCompatibilityMode();
    }
    if (std::shared_ptr<zor::sip::INetworking> networking =
            zor::sip::INetworking::getInstancePtr()) {
        if (zor::sip::INetworkingCore* core = networking->GetNetworkingCore()) {
            return static_cast<KDSIPCompatibilityMode>(core->GetSIPCompatibilityMode());
        }
    }
    return KDCM_Standard;
}

const char* EndpointBase::GetSIPCompatibilityModeName(int mode) {
    switch (mode) {
        case KDCM_Standard:
            return "Standard";
        case KDCM_LyncServer:
            return "LyncServer";
        case KDCM_PresentationOnly:
            return "KDCM_PresentationOnly";
        case KDCM_ViewOnly:
            return "KDCM_ViewOnly";
        default:
            return "Unknown SIP compatibility mode";
    }
}

std::shared_ptr<endpoint::Networking> EndpointBase::GetNetworking() const {
    return endpoint::Networking::getInstancePtr();
}

zor::base::SettingsIO EndpointBase::GetSettingsIO(const std::string& name) const {
    return m_settings.CreateSubkeySettingsIO(name);
}

std::shared_ptr<endpoint::Settings> EndpointBase::GetSettings(const std::string& name) {
    CheckSequence();
    auto found = m_namedSettings.find(name);
    if (found != m_namedSettings.end()) {
        return found->second;
    }
    auto settings = std::make_shared<endpoint::Settings>(GetSettingsIO(name));
    m_namedSettings.emplace(name, settings);
    return settings;
}

bool EndpointBase::SetCSTASettings(bool enable) {
    return m_cstaSessions != nullptr && m_cstaSessions->SetCSTASettings(enable);
}

std::shared_ptr<EndpointCall> EndpointBase::CreateCall(const std::string& url,
                                                       zor::sip::SIPSubType subType) {
    CheckSequence();
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    std::shared_ptr<EndpointCall> call = calls != nullptr ? calls->CreateCall(url, subType) : nullptr;
    if (call != nullptr) {
        // The collection's checked calls announce themselves; these (a
        // conference's, a transfer's) are announced here.
        OnOutgoingCall(call);
    }
    return call;
}

std::shared_ptr<EndpointCall> EndpointBase::GetCallById(const std::string& callId) const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr ? calls->GetCallById(callId) : nullptr;
}

std::shared_ptr<EndpointCall> EndpointBase::GetCall(std::size_t index) const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr ? calls->GetCall(index) : nullptr;
}

bool EndpointBase::RemoveCall(const std::string& callId) {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr && calls->RemoveCall(callId);
}

void EndpointBase::CleanupCalls() {
    if (std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls) {
        calls->CleanupCalls();
    }
}

bool EndpointBase::IsCallToSelf(EndpointCall* call) const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr && calls->IsCallToSelf(call);
}

bool EndpointBase::HasActiveCall(const EndpointCall* except) const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr && calls->HasActiveCall(except);
}

bool EndpointBase::HasActiveRDPCall(const EndpointCall* except) const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr && calls->HasActiveRDPCall(except);
}

// ---- zor::sip::IEndpointInfo

int EndpointBase::get_sip_ip_address_family() const {
    return m_networking != nullptr ? m_networking->get_sip_ip_address_family() : 1;
}

zor::sip::KDSIPCompatibilityMode EndpointBase::get_sip_compatibility_mode() const {
    return GetSIPCompatibilityMode() == KDCM_LyncServer ? zor::sip::KDCM_LyncServer
                                                        : zor::sip::KDCM_Standard;
}

bool EndpointBase::IsCSTAEnabled() const {
    return m_cstaSessions != nullptr && m_cstaSessions->IsEnabled();
}

bool EndpointBase::IsTollanDualVideoEnabled() const {
    return m_networking != nullptr && m_networking->IsTollanDualVideoEnabled();
}

const zor::sip::SipLocalEndpoint* EndpointBase::get_local_contact() const {
    if (m_sipServer == nullptr || m_sipServer->GetContext() == nullptr) {
        return nullptr;
    }
    return &m_sipServer->GetContext()->local;
}

std::string EndpointBase::get_endpoint_name() const {
    return GetName();
}

// ---- zor::sip::IRegistrationEndpoint

void EndpointBase::OnSIPRegistrationState(
    zor::sip::KDSIPRegistrationState state, zor::sip::KDSIPRegistrationReasonCode reason,
    std::int64_t sipStatus, const std::shared_ptr<zor::net::CertificateWrapper>& serverCertificate,
    const std::string& stsUri) {
    CheckSequence();
    m_log.Debug("%s State : %s, ReasonCode : %d, STS-URI : %s", "OnSIPRegistrationState",
                zor::sip::SIPRegistration::GetStateString(state).c_str(), static_cast<int>(reason),
                stsUri.c_str());
    if (m_destroyed) {
        return;
    }
    std::shared_ptr<const SipContact> gruu;
    if (std::shared_ptr<zor::sip::SIPRegistration> registration = m_registration) {
        gruu = registration->GetGRUU();
        if (registration->GetContext().m_pSettings != nullptr) {
            registration->GetContext().m_pSettings->SetMSSecurityTokenServiceURI(stsUri);
        }
    }
    if (m_sipServer != nullptr) {
        m_sipServer->SetGRUU(gruu);
    }
    RequestProvisioningData(state);
    m_iceEvents.RaiseEvent([&](zor::fwt::EndpointEventHandler* handler) {
        handler->OnSIPRegistrationState(state, reason, sipStatus, serverCertificate, stsUri);
    });
    EndpointEvents::RaiseEvent(endpoint::events::SIPRegistrationStateEvent(), state, reason,
                               static_cast<long>(sipStatus), serverCertificate, stsUri);
    UpdateNewCallAllowedState();
}

void EndpointBase::AddInstanceToAOR(SipAddress& address) {
    m_sipServices->GetLocalContact().AddInstanceToAOR(address);
}

SipContact EndpointBase::CreateLocalContact(const SipURL& url, bool secure) {
    return m_sipServices->CreateLocalContact(url, secure);
}

void EndpointBase::SetSipServer(zor::sip::SipStandaloneServer* server) {
    CheckSequence();
    m_sipServer = server;
    m_sipServices->SetSipServer(server);
}

const std::shared_ptr<SipAuthentication>& EndpointBase::GetServerAuthentication() const {
    return m_sipServices->GetServerAuthentication();
}

void EndpointBase::SetServerIdentity(const SipAddress& address) {
    m_sipServices->SetServerIdentity(address);
}

void EndpointBase::SetServerAuthentication(const std::shared_ptr<SipAuthentication>& auth) {
    m_sipServices->SetServerAuthentication(auth);
}

int EndpointBase::SIP_compatibility_mode() const {
    return GetSIPCompatibilityMode();
}

zor::sip::IEndpointNetworking* EndpointBase::GetEndpointNetworking() {
    return m_networking.get();
}

void EndpointBase::OnCertificateRetrievalState(KDCertificateRetrievalState state,
                                               KDCertificateRetrievalReasonCode reason,
                                               const std::string& privateKey,
                                               const std::string& certificate) {
    CheckSequence();
    m_log.Debug("OnCertificateRetrievalState");
    if (m_certificateRetrievalSink) {
        m_certificateRetrievalSink(state, reason, privateKey, certificate);
    }
    EndpointEvents::RaiseEvent(endpoint::events::CertificateRetrievalStateEvent(), state, reason,
                               privateKey, certificate);
}

// ---- endpoint::IEndpointBase

void EndpointBase::OnNewHardwareState(HardwareHandler::State state) {
    EndpointEvents::RaiseEvent(endpoint::events::NewHardwareStateEvent(), state);
}

bool EndpointBase::getFavorPrimaryVideo() const {
    return m_networking != nullptr && m_networking->getFavorPrimaryVideo();
}

std::string EndpointBase::GetIPAddress() const {
    return m_networking != nullptr ? m_networking->GetIPAddress() : std::string();
}

std::string EndpointBase::GetRegistrationAor() const {
    if (m_registration == nullptr) {
        return {};
    }
    return m_registration->GetContext().m_pSettings != nullptr
               ? m_registration->GetContext().m_pSettings->GetAORStr()
               : std::string();
}

std::string EndpointBase::GetLocalDisplayName() const {
    return m_networking != nullptr ? m_networking->getSipDisplayName() : std::string();
}

std::string EndpointBase::GetContactUrl() const {
    return m_networking != nullptr ? m_networking->GetContactUrl() : std::string();
}

zor::net::inet_address EndpointBase::GetIPv4Address() const {
    std::shared_ptr<endpoint::Networking> networking = GetNetworking();
    return networking != nullptr ? networking->get_IPv4_address() : zor::net::inet_address();
}

zor::net::inet_address EndpointBase::GetIPv6Address() const {
    std::shared_ptr<endpoint::Networking> networking = GetNetworking();
    return networking != nullptr ? networking->get_IPv6_address() : zor::net::inet_address();
}

// ---- recording::EndpointView

void EndpointBase::AddEndpointHandler(recording::EndpointViewEventHandler* handler) {
    m_events.AddHandler(handler);
}

void EndpointBase::RemoveEndpointHandler(recording::EndpointViewEventHandler* handler) {
    m_events.RemoveHandler(handler);
}

std::size_t EndpointBase::GetCallCount() const {
    std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls;
    return calls != nullptr ? calls->GetCount() : 0;
}

bool EndpointBase::GetCallItem(unsigned index, std::shared_ptr<recording::CallView>& out) const {
    std::shared_ptr<EndpointCall> call = GetCall(index);
    if (call == nullptr) {
        return false;
    }
    out = ViewOf(call);
    return true;
}

std::shared_ptr<recording::CallView> EndpointBase::GetCurrentCall() const {
    if (m_hardwareHandler == nullptr) {
        return nullptr;
    }
    auto* current = dynamic_cast<EndpointCall*>(m_hardwareHandler->GetCurrentCall());
    if (current == nullptr) {
        return nullptr;
    }
    return ViewOf(GetCallById(current->GetCallId()));
}

std::shared_ptr<recording::CstaSessionView> EndpointBase::CreateCSTASessionForCall(
    const std::shared_ptr<recording::CallView>& call) {
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> sessions = m_cstaSessions;
    if (sessions == nullptr) {
        return nullptr;
    }
    return sessions->CreateSessionForCall(GetCallOfView(call));
}

void EndpointBase::SetupCallNetworking(zor::sip::Call* call) {
    if (m_networking != nullptr) {
        m_networking->SetupCallNetworking(call);
    }
    m_sipServices->SetupCallNetworking(call);
}

const recording::RecordEventCodec& EndpointBase::GetRecordEventCodec() const {
    static const NoRecordEventCodec none;
    if (m_recordEventCodec != nullptr) {
        return *m_recordEventCodec;
    }
    return none;
}

std::shared_ptr<EndpointCall> EndpointBase::GetCallOfView(
    const std::shared_ptr<recording::CallView>& view) {
    auto* callView = dynamic_cast<EndpointCall::RecordingView*>(view.get());
    if (callView == nullptr) {
        return nullptr;
    }
    // Shares ownership with the view, which is part of the call.
    return std::shared_ptr<EndpointCall>(view, &callView->GetCall());
}

// ---- zor::fwt::IceEndpoint

zor::fwt::EdgeRegistration* EndpointBase::GetSIPRegistration() {
    return m_registrationEdge.get();
}

void EndpointBase::SetProvisioningData(const zor::fwt::ProvisioningData& data) {
    m_edgeProvisioning = data;
}

bool EndpointBase::SetProvisioningData(const zor::msproto::ProvisioningData& data,
                                       bool overVerifiedTls) {
    CheckSequence();
    const bool applied = m_provisioningPart->SetProvisioningData(data, overVerifiedTls);
    m_provisioning = m_provisioningPart->GetProvisioningData();
    m_provisionedBandwidth = m_provisioningPart->GetProvisionedBandwidth();
    m_e911Location = m_provisioningPart->GetE911Location();
    return applied;
}

void EndpointBase::DetectLyncEmergencyCall(const std::shared_ptr<EndpointCall>& call) {
    CheckSequence();
    const SipURL* url = call != nullptr ? call->remoteAddress.GetSipURL() : nullptr;
    if (url == nullptr) {
        return;
    }
    const endpoint::EmergencyCallDecision decision =
        m_provisioningPart->DetectLyncEmergencyCall(url->ToString());
    if (decision.emergency) {
        call->SetLyncEmergencyCall(true);
    }
    if (decision.rewrite) {
        call->setRemoteAddress(decision.remoteUri, decision.displayName);
    }
    if (!decision.location.empty()) {
        call->SetLyncLocationInfo(decision.location);
    }
}

std::unique_ptr<zor::fwt::ProvisioningSubscribeClient> EndpointBase::CreateProvisioningClient(
    const SipAddress& /*aor*/, const SipContact& /*localContact*/, const SipURL* /*outboundProxy*/,
    const std::shared_ptr<SipAuthentication>& /*authentication*/) {
    return nullptr;
}

// ---- hooks

bool EndpointBase::IsBfcpEnabled() const {
    return m_networking != nullptr && m_networking->IsBfcpEnabled();
}

void EndpointBase::OnCreateCall(EndpointCall* call) {
    if (call == nullptr) {
        return;
    }
    SetupCallNetworking(call);
    SetupCallExtensions(call);
    if (m_provisionedBandwidth == 0) {
        // Receive rates of an outgoing call, where none is configured.
        if (call->GetCallInfo().outbound) {
            if (!call->GetBandwidthInfo().IsMaxReceiveConfigured()) {
                call->SetMaximumReceiveBitrate(kDefaultMaximumReceiveKbps);
            }
            if (!call->GetBandwidthInfo().IsPrefReceiveConfigured()) {
                call->SetPreferredReceiveBitrate(kDefaultPreferredReceiveKbps);
            }
        }
    } else {
        m_log.Debug("%s: setting call bandwidth to %d kbps (provisioned)", "OnCreateCall",
                    m_provisionedBandwidth);
        call->configureReceiveAndTransmitBandwidth(m_provisionedBandwidth);
    }
}

void EndpointBase::OnSignalingInitialized(KDNetworkingReasonCode /*reason*/) {
    m_log.Trace("%s(): enter", "OnSignalingInitialized");
}

void EndpointBase::OnSignalingTerminated() {
    m_log.Trace("%s(): enter", "OnSignalingTerminated");
}

void EndpointBase::OnCallTransferAccepted(const std::shared_ptr<EndpointCall>& call) {
    RaiseViewEvent(call, &recording::EndpointViewEventHandler::OnCallTransferAccepted);
    EndpointEvents::RaiseEvent(endpoint::events::CallTransferAcceptedEvent(), call);
}

void EndpointBase::OnCallTransferRejected(const std::shared_ptr<EndpointCall>& call) {
    EndpointEvents::RaiseEvent(endpoint::events::CallTransferRejectedEvent(), call);
}

SipStatusCode EndpointBase::AcceptNewCall() {
    return endpoint::IncomingPolicy::AcceptNewCall(*m_sipServices);
}

void EndpointBase::OnIncomingCall(const std::shared_ptr<EndpointCall>& call) {
    m_log.Trace("OnIncomingCall");
    if (call != nullptr) {
        if (auto* hardware = dynamic_cast<HardwareHandler*>(call->GetHardwareHandler())) {
            hardware->OnIncomingCall();
        }
    }
    RaiseViewEvent(call, &recording::EndpointViewEventHandler::OnIncomingCall);
    EndpointEvents::RaiseEvent(endpoint::events::IncomingCallEvent(), call);
}

void EndpointBase::OnOutgoingCall(const std::shared_ptr<EndpointCall>& call) {
    RaiseViewEvent(call, &recording::EndpointViewEventHandler::OnOutgoingCall);
    EndpointEvents::RaiseEvent(endpoint::events::OutgoingCallEvent(), call);
}

void EndpointBase::OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>& session) {
    EndpointEvents::RaiseEvent(endpoint::events::IncomingCSTASessionEvent(), session);
}

void EndpointBase::OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& request) {
    EndpointEvents::RaiseEvent(endpoint::events::MWIMailboxNotifyEvent(), request);
}

// ---- reports of calls, sessions and states

void EndpointBase::DispatchOnIncomingCall(EndpointCall* call) {
    if (std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call)) {
        OnIncomingCall(shared);
    }
}

void EndpointBase::DispatchOnOutgoingCall(EndpointCall* call) {
    if (std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call)) {
        OnOutgoingCall(shared);
    }
}

void EndpointBase::DispatchOnReinvite(EndpointCall* call) {
    if (std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call)) {
        OnReinvite(shared);
    }
}

void EndpointBase::DispatchReinviteAccept(EndpointCall* call) {
    if (std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call)) {
        ReinviteAccept(shared);
    }
}

void EndpointBase::DispatchOnReinviteCancel(EndpointCall* call) {
    if (std::shared_ptr<EndpointCall> shared = endpoint::FindCallForDispatch(m_calls.get(), call)) {
        OnReinviteCancel(shared);
    }
}

void EndpointBase::TerminateCalls(const KDTError& error) {
    for (HardwareHandler* handler : {m_hardwareHandler, m_rdpHardwareHandler}) {
        if (handler == nullptr) {
            continue;
        }
        if (auto* call = dynamic_cast<EndpointCall*>(handler->GetCurrentCall())) {
            call->reset(error);
        }
    }
    if (std::shared_ptr<endpoint::EndpointBaseCalls> calls = m_calls) {
        calls->TerminateAllCalls(error);
    }
}

void EndpointBase::TerminateCSTASessions(const KDTError& error) {
    if (std::shared_ptr<endpoint::EndpointBaseCSTASessions> sessions = m_cstaSessions) {
        sessions->TerminateAllSessions(error);
    }
}

void EndpointBase::DispatchOnIncomingCSTASession(EndpointCSTASession* session) {
    std::shared_ptr<EndpointCSTASessions> sessions = EndpointCSTASessions::Of(*this);
    if (session == nullptr || sessions == nullptr) {
        return;
    }
    if (std::shared_ptr<EndpointCSTASession> found =
            sessions->GetCSTASessionByID(session->getCallID())) {
        OnIncomingCSTASession(found);
    }
}

bool EndpointBase::IsCSTASessionToSelf(EndpointCSTASession* session) const {
    std::shared_ptr<EndpointCSTASessions> sessions = EndpointCSTASessions::Of(*this);
    if (session == nullptr || sessions == nullptr) {
        return false;
    }
    std::shared_ptr<EndpointCSTASession> found = sessions->GetCSTASessionByID(session->getCallID());
    if (found == nullptr) {
        return false;
    }
    const zor::sip::SipLocalEndpoint* local = found->getLocalEndpoint();
    const zor::sip::SipRemoteEndpoint* remote = session->getRemoteEndpoint();
    if (local == nullptr || remote == nullptr) {
        return false;
    }
    const SipURL* localUrl = local->contact.GetSipURL();
    const SipURL* remoteUrl = remote->contact.GetSipURL();
    if (localUrl == nullptr || remoteUrl == nullptr) {
        return false;
    }
    return endpoint::IsCSTASessionToSelf(localUrl->ToString(), remoteUrl->ToString());
}

void EndpointBase::OnH323RegistrationState(KDH323RegistrationState state,
                                           KDH323RegistrationReasonCode reason) {
    EndpointEvents::RaiseEvent(endpoint::events::H323RegistrationStateEvent(), state, reason);
}

void EndpointBase::OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                                     KDNetworkingReasonCode reason) {
    CheckSequence();
    if (m_destroyed) {
        return;
    }
    OnNetworkingStateChanged(oldState, newState, reason);
    // This endpoint's own contact URLs; the proxy in use and the H.323 side
    // are the process networking's.
    const std::string contactUrl = GetContactUrl();
    const std::string secureContactUrl =
        m_networking != nullptr ? m_networking->GetSecureContactUrl() : std::string();
    std::string currentProxy;
    std::string h323ContactUrl;
    long rasPort = 0;
    {
        CoreRef ref;
        if (ref.core != nullptr) {
            currentProxy = ref.core->GetCurrentSIPProxy();
            h323ContactUrl = ref.core->GetH323ContactURL();
            rasPort = static_cast<long>(ref.core->GetH323RASPort());
        }
    }
    EndpointEvents::RaiseEvent(endpoint::events::NetworkingStateEvent(), newState, reason,
                               contactUrl, secureContactUrl, currentProxy, h323ContactUrl, rasPort);
    std::shared_ptr<zor::sip::SIPRegistration> registration = m_registration;
    if (newState == KDNS_Up) {
        if (registration != nullptr && registration->IsEnabled()) {
            registration->LaunchStartTimer(2);
        }
    } else if (newState == KDNS_Down) {
        if (registration != nullptr && registration->IsEnabled()) {
            registration->Stop(true, false);
            registration->SetState(zor::sip::KD_NotRegistered,
                                   static_cast<zor::sip::KDSIPRegistrationReasonCode>(
                                       endpoint::RegistrationReasonForNetworkingDown(reason)));
        }
        const KDTError lost(20000);
        TerminateCalls(lost);
        TerminateCSTASessions(lost);
    }
    UpdateNewCallAllowedState();
}

bool EndpointBase::UpdateNewCallAllowedState() {
    const bool before = m_newCallAllowed;
    endpoint::NewCallAllowedState state;
    {
        CoreRef ref;
        if (ref.core != nullptr) {
            const bool secure =
                SipCore::g_pCore != nullptr && SipCore::g_pCore->GetSecureTransportMode() != 0;
            state = endpoint::ComputeNewCallAllowed(ref.core->GetState() == KDNS_Up,
                                                    ref.core->GetSIPProxyMode(),
                                                    ref.core->GetCurrentSIPProxy(), secure);
        }
    }
    m_newCallAllowed = state.allowed;
    m_newCallAllowedReason = state.reason;
    EndpointEvents::RaiseEvent(endpoint::events::NewCallAllowedStateEvent(), m_newCallAllowed,
                               m_newCallAllowedReason);
    return m_newCallAllowed != before;
}

void EndpointBase::RaiseViewEvent(const std::shared_ptr<EndpointCall>& call,
                                  void (recording::EndpointViewEventHandler::*report)(
                                      const std::shared_ptr<recording::CallView>&)) {
    std::shared_ptr<recording::CallView> view = ViewOf(call);
    if (view == nullptr) {
        return;
    }
    m_events.RaiseEvent(ViewEvent{report}, view);
}

void EndpointBase::ReinviteAccept(const std::shared_ptr<EndpointCall>& call) {
    if (call != nullptr) {
        call->ReinviteAccept();
    }
}

void EndpointBase::OnReadyForIceProbing(EndpointCall* call) {
    if (call != nullptr) {
        call->ProbeIceCandidates();
    }
}

void EndpointBase::OnReadyForDtlsHandshaking(EndpointCall* call) {
    if (call != nullptr) {
        call->DoDtlsHandshaking();
    }
}

zor::medialib::StreamSupportPolicy EndpointBase::PolicyForMode(KDSIPCompatibilityMode mode) {
    zor::medialib::StreamSupportPolicy policy;
    switch (mode) {
        case KDCM_LyncServer:
            policy.audio = policy.video = policy.presentation = true;
            break;
        case KDCM_PresentationOnly:
            policy.audio = policy.presentation = true;
            break;
        case KDCM_ViewOnly:
            policy.video = policy.presentation = true;
            break;
        default:
            policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
            break;
    }
    return policy;
}

void EndpointBase::on_sip_compatibility_mode_changed(KDSIPCompatibilityMode mode) {
    if (m_networking != nullptr) {
        m_networking->SetSIPCompatibilityMode(mode);
    }
    m_streamPolicy = PolicyForMode(mode);
}

SipStatusCode EndpointBase::ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) {
    return endpoint::IncomingPolicy::ProcessLyncInvite(request);
}

std::uint32_t EndpointBase::GetMediaEncryptionPolicy() const {
    CoreRef ref;
    return ref.core != nullptr ? static_cast<std::uint32_t>(ref.core->GetMediaEncryptionPolicy())
                               : 0U;
}

bool EndpointBase::IsRegistered() const {
    return m_registration != nullptr && m_registration->IsRegistered();
}
