/*
 * Gives one endpoint its SIP signalling on top of the shared NetworkingImpl instance. Construction
 * attaches the object to that instance, InitializeSIP builds the contact URLs and the SIP server,
 * and terminateSIP takes the server away again. State changes and registration requests are passed
 * on to the endpoint, which is held as a raw pointer that may be null. The shared instance is
 * fetched anew in each method that needs it, and its absence is met with a default or an early
 * return. The endpoint root reaches all this through an adapter that owns the networking object.
 */
#include "endpoint/EndpointNetworking.h"

#include <utility>

#include "endpoint/CertificateManagment.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/NetworkingImpl.h"
#include "zor/log/Category.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SipServer.h"

namespace endpoint {

namespace {

constexpr std::uint32_t kRegistrationStartSeconds = 2;

// The shared_ptr copy held by the caller keeps the instance alive for the length of the calling
// method, even if the global reference is dropped meanwhile.
std::shared_ptr<NetworkingImpl> Instance() {
    return NetworkingImpl::getInstancePtr();
}

// The endpoint root's view of one endpoint networking, which it owns.
class EndpointNetworkingPart : public EndpointBaseNetworking {
public:
    // Takes sole ownership, so the networking lives exactly as long as this part.
    explicit EndpointNetworkingPart(std::unique_ptr<EndpointNetworking> networking)
        : m_networking(std::move(networking)) {}

    void setContactUser(const std::string& user) override { m_networking->setContactUser(user); }
    std::string getSipDisplayName() const override { return m_networking->getSipDisplayName(); }
    void initializeSIP(const std::string& name) override { m_networking->initializeSIP(name); }
    int get_sip_ip_address_family() const override {
        return m_networking->get_sip_ip_address_family();
    }
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override {
        return m_networking->getSipCompatibilityMode();
    }
    void SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) override {
        m_networking->setSipCompatibilityMode(mode);
    }
    bool IsTollanDualVideoEnabled() const override {
        return m_networking->getEnableTollanDualVideo();
    }
    bool IsBfcpEnabled() const override { return m_networking->getEnableBfcp(); }
    bool getFavorPrimaryVideo() const override { return m_networking->getFavorPrimaryVideo(); }
    // Unlike its neighbours this asks the shared instance, because the address belongs to the
    // whole networking and not to one endpoint. Without an instance the result is an empty string.
    std::string GetIPAddress() const override {
        const auto networking = Instance();
        return networking ? networking->GetIPAddress().to_address_string() : std::string();
    }
    std::string GetContactUrl() const override { return m_networking->getContactUrl(); }
    std::string GetContactUser() const override { return m_networking->getContactUser(); }
    std::string GetSecureContactUrl() const override { return m_networking->getSecureContactUrl(); }
    void SetupCallNetworking(zor::sip::Call* /*call*/) override {}

private:
    std::unique_ptr<EndpointNetworking> m_networking;
};

}  // namespace

// Used when the caller has no compatibility mode of its own; Attach then takes the mode from the
// shared networking.
EndpointNetworking::EndpointNetworking(EndpointBase* endpoint, zor::base::SettingsIO& store,
                                       bool relaxedDialogMatching,
                                       const std::shared_ptr<CertificateManagment>& certificates)
    : m_log(zor::log::Category::GetInstance("EndpointNetworking")),
      m_pEndpoint(endpoint),
      relaxed_dialog_matching(relaxedDialogMatching) {
    Attach(store, certificates, false);
}

// The given mode is stored before Attach runs, and the true flag keeps Attach from replacing it
// with the shared one.
EndpointNetworking::EndpointNetworking(EndpointBase* endpoint, KDSIPCompatibilityMode mode,
                                       zor::base::SettingsIO& store, bool relaxedDialogMatching,
                                       const std::shared_ptr<CertificateManagment>& certificates)
    : m_log(zor::log::Category::GetInstance("EndpointNetworking")),
      m_sipCompatibilityMode(mode),
      m_pEndpoint(endpoint),
      relaxed_dialog_matching(relaxedDialogMatching) {
    Attach(store, certificates, true);
}

// Common tail of both constructors. It needs relaxed_dialog_matching to be set already, since it
// copies that into the shared networking. The certificate source may be null, in which case null
// acceptor and provider are handed to init.
void EndpointNetworking::Attach(zor::base::SettingsIO& store,
                                const std::shared_ptr<CertificateManagment>& certificates,
                                bool withMode) {
    NetworkingImpl::init(store, certificates ? certificates->GetAcceptor() : nullptr,
                         certificates ? certificates->GetProvider() : nullptr, true);
    const auto networking = Instance();
    if (!networking) {
        return;
    }
    // The shared networking keeps this raw pointer, so the destructor has to remove it again.
    networking->AddEndpointNetworking(this);
    // The shared networking holds a single value for this, so the endpoint attached last decides
    // it.
    networking->relaxed_dialog_matching = relaxed_dialog_matching;
    if (!withMode) {
        setSipCompatibilityMode(
            static_cast<KDSIPCompatibilityMode>(networking->GetSIPCompatibilityMode()));
    }
    // Only the starting value comes from the shared networking; setMediaEncryptionPolicy later
    // changes this endpoint's copy alone.
    m_mediaEncryptionPolicy = networking->GetMediaEncryptionPolicy();
}

// SIP ends first, while this object is still registered and whole. Removal from the shared
// networking follows, so that no state report can reach a destroyed object.
EndpointNetworking::~EndpointNetworking() {
    m_log.Trace("%s: Before TerminateRTP&SIP", "~EndpointNetworking");
    terminateSIP();
    const auto networking = Instance();
    m_log.Trace("%s: Before RemoveEnpointNetworking=%p", "~EndpointNetworking",
                static_cast<const void*>(networking.get()));
    if (networking) {
        networking->RemoveEndpointNetworking(this);
    }
}

// The fallback 1 is the code for IPv4 in NetworkingCore::GetIpAddressFamily, where 2 is IPv6 and 0
// means that no address is selected.
int EndpointNetworking::get_sip_ip_address_family() const {
    const auto networking = Instance();
    return networking ? networking->GetIpAddressFamily() : 1;
}

bool EndpointNetworking::getEnableTollanDualVideo() const {
    const auto networking = Instance();
    return networking ? networking->GetEnableTollanDualVideo() : true;
}

bool EndpointNetworking::getFavorPrimaryVideo() const {
    const auto networking = Instance();
    return networking ? networking->GetFavorPrimaryVideo() : true;
}

bool EndpointNetworking::getEnableBfcp() const {
    const auto networking = Instance();
    return networking ? networking->GetEnableBfcp() : true;
}

// Stores the name only. Contact URLs already built keep the old user until InitializeSIP builds
// them again.
void EndpointNetworking::setContactUser(const std::string& user) {
    if (user != m_contactUser) {
        m_contactUser = user;
    }
}

bool EndpointNetworking::setSipDisplayName(const std::string& name) {
    m_sipDisplayName = name;
    return true;
}

void EndpointNetworking::setMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) {
    m_mediaEncryptionPolicy = policy;
}

// Published only while the networking is not down: a URL built by InitializeSIP during start-up
// stays hidden here until the state changes.
std::string EndpointNetworking::getContactUrl() const {
    const auto networking = Instance();
    if (!networking || networking->GetState() == KDNS_Down || m_contactURL.IsEmpty()) {
        return {};
    }
    return m_contactURL.ToString();
}

// The host is tested rather than the whole URL, because MakeSecureSipURL marks the URL as secure
// or as TLS even when it leaves the host unset.
std::string EndpointNetworking::getSecureContactUrl() const {
    const auto networking = Instance();
    // Without a TLS listener there is no secure contact.
    if (!networking || networking->GetState() == KDNS_Down ||
        m_secureContactURL.m_Host.m_sHost.empty()) {
        return {};
    }
    return m_secureContactURL.ToString();
}

// Leaves the URL reset when there is no instance or no plain SIP transport. InitializeSIP relies
// on that to notice that it must use the secure contact.
void EndpointNetworking::MakeSipURL(SipURL& url) const {
    const auto networking = Instance();
    if (!networking || networking->GetSIPTransport() == KDSIPT_None) {
        url.reset();
        return;
    }
    url.reset();
    url.m_sUser = m_contactUser;
    url.m_Host = SipHost(networking->GetIPAddress());
    url.m_Port = SipPort(static_cast<int>(networking->GetSIPPort()));
    // Only a TCP-only listener names its transport in the URL; for other transports the field
    // stays as reset() left it.
    if (networking->GetSIPTransport() == KDSIPT_TcpOnly) {
        url.m_Transport = SipTransportType(SipTransportType::TCP);
    }
}

// Builds the contact from the same user and address as the plain one, but with the port of the
// secure listener.
void EndpointNetworking::MakeSecureSipURL(SipURL& url) const {
    const auto networking = Instance();
    url.reset();
    if (!networking) {
        return;
    }
    // Without a TLS listener only the secure marking is set.
    if (networking->GetSecureSIPTransport() != KDSIPST_None) {
        url.m_sUser = m_contactUser;
        url.m_Host = SipHost(networking->GetIPAddress());
        url.m_Port = SipPort(static_cast<int>(networking->GetSecureSIPPort()));
    }
    // Two ways to say secure: a sips URL, or a sip URL with the TLS transport. Lync mode takes the
    // second whatever the setting says: with KDCM_LyncServer and GetUseSipsSecureUrl() true, the
    // first operand is already false, so m_bSecure becomes false and the transport TLS.
    if (m_sipCompatibilityMode != KDCM_LyncServer && networking->GetUseSipsSecureUrl()) {
        url.m_bSecure = true;
    } else {
        url.m_bSecure = false;
        url.m_Transport = SipTransportType(SipTransportType::TLS);
    }
}

// Reduces the reason code to success or failure for callers that hold only the interface.
bool EndpointNetworking::initializeSIP(const std::string& contactUser) {
    return InitializeSIP(contactUser) == KDNRC_Success;
}

// Needs a selected local address. Without one it returns before touching the user or the URLs, so
// earlier values survive a failed call.
KDNetworkingReasonCode EndpointNetworking::InitializeSIP(const std::string& contactUser) {
    const auto networking = Instance();
    if (!networking || !networking->GetIPAddress().is_address_specified()) {
        return KDNRC_NotInitialized;
    }
    // Must come before the two Make calls, which read m_contactUser.
    m_contactUser = contactUser;
    MakeSipURL(m_contactURL);
    MakeSecureSipURL(m_secureContactURL);
    m_log.Info("Local URL is %s", m_contactURL.ToString().c_str());
    m_log.Info("Local Secure URL is %s", m_secureContactURL.ToString().c_str());
    // Without an endpoint the URLs alone are the result, and no server is created.
    if (m_pEndpoint == nullptr) {
        return KDNRC_Success;
    }
    // The plain contact, or without a plain listener the secure one as a
    // sip URL that keeps the TLS transport (the URLs are not published yet:
    // the networking is still down).
    SipURL contactUrl = m_contactURL;
    // A port of 5060 keeps the plain contact; a port of 0 or less switches to the secure one.
    if (contactUrl.GetPort().GetPort() <= 0) {
        contactUrl = m_secureContactURL;
        if (contactUrl.m_bSecure) {
            contactUrl.m_bSecure = false;
            contactUrl.m_Transport = SipTransportType(SipTransportType::TLS);
        }
    }
    const SipContact contact = m_pEndpoint->CreateLocalContact(contactUrl, false);
    auto server = std::make_unique<zor::sip::SipStandaloneServer>(m_pEndpoint, contact,
                                                                  relaxed_dialog_matching);
    // The endpoint is pointed at the new server before the assignment below destroys a previous
    // one, so it is not left holding a dangling pointer when SIP is initialised twice.
    m_pEndpoint->SetSipServer(server.get());
    m_pSipServer = std::move(server);
    // Comes last, so the endpoint finds its server in place when it reacts.
    m_pEndpoint->OnSignalingInitialized(KDNRC_Success);
    return KDNRC_Success;
}

// The endpoint lets go of the server before it is destroyed and is told afterwards. Repeated calls
// are expected, since both the core's TerminateSIP and the destructor come here; each one notifies
// the endpoint, even if no server existed.
void EndpointNetworking::terminateSIP() {
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->SetSipServer(nullptr);
    }
    m_pSipServer.reset();
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->OnSignalingTerminated();
    }
}

bool EndpointNetworking::hasNetworkActivities() const {
    if (m_pEndpoint == nullptr) {
        return false;
    }
    return m_pEndpoint->HasActiveCall(nullptr) || m_pEndpoint->HasActiveRDPCall(nullptr);
}

void EndpointNetworking::OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                                           KDNetworkingReasonCode reason) {
    if (m_pEndpoint != nullptr) {
        m_pEndpoint->OnNetworkingState(oldState, newState, reason);
    }
}

// Starts the timer only for a registration that is enabled and not yet registered, so a working
// registration is left undisturbed.
void EndpointNetworking::LaunchStartTimer() {
    if (m_pEndpoint == nullptr) {
        return;
    }
    const std::shared_ptr<zor::sip::SIPRegistration> registration = m_pEndpoint->GetRegistration();
    if (registration && registration->IsEnabled() && !registration->IsRegistered()) {
        registration->LaunchStartTimer(kRegistrationStartSeconds);
    }
}

// False means that there was no endpoint or no registration and the subscriber was handed to
// nobody, so the caller must not wait for an event. True means only that the request was passed
// on.
bool EndpointNetworking::LaunchUnRegistration(
    zor::sip::IUnRegistrationEventSubscriber* subscriber) {
    if (m_pEndpoint == nullptr) {
        return false;
    }
    const std::shared_ptr<zor::sip::SIPRegistration> registration = m_pEndpoint->GetRegistration();
    if (!registration) {
        return false;
    }
    registration->LaunchUnRegistration(subscriber, false);
    return true;
}

void EndpointNetworking::ResetProxyCache() {
    if (m_pEndpoint == nullptr) {
        return;
    }
    const std::shared_ptr<zor::sip::SIPRegistration> registration = m_pEndpoint->GetRegistration();
    if (registration) {
        registration->ResetProxyCache();
    }
}

std::shared_ptr<EndpointBaseNetworking> EndpointNetworking::MakePart(
    EndpointBase& endpoint, const KDSIPCompatibilityMode* mode,
    const zor::base::SettingsIO& /*store*/, bool relaxedDialogMatching,
    const std::shared_ptr<CertificateManagment>& certificates) {
    // The core keeps its settings in the "Networking" subkey of the
    // endpoint's own store.
    zor::base::SettingsIO root = endpoint.GetSettingsStore();
    // A null mode selects the constructor that reads the mode from the shared networking. The
    // store is a named local because both constructors take it by non-const reference.
    auto networking = mode != nullptr
                          ? std::make_unique<EndpointNetworking>(
                                &endpoint, *mode, root, relaxedDialogMatching, certificates)
                          : std::make_unique<EndpointNetworking>(
                                &endpoint, root, relaxedDialogMatching, certificates);
    // Releasing the last reference to the part runs ~EndpointNetworking, which ends SIP and
    // unregisters, so the endpoint must still be usable at that moment.
    return std::make_shared<EndpointNetworkingPart>(std::move(networking));
}

std::shared_ptr<EndpointBaseNetworking> EndpointBaseParts::MakeNetworking(
    EndpointBase& endpoint, const KDSIPCompatibilityMode* mode, const zor::base::SettingsIO& store,
    bool relaxedDialogMatching, const std::shared_ptr<CertificateManagment>& certificates) {
    return EndpointNetworking::MakePart(endpoint, mode, store, relaxedDialogMatching, certificates);
}

}  // namespace endpoint
