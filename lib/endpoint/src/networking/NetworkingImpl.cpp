#include "endpoint/NetworkingImpl.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointBaseParts.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointNetworking.h"
#include "zor/log/Category.h"

namespace endpoint {

namespace {

constexpr unsigned kPowerUpDelayMs = 2000;
// Before sleep the hang-ups get up to this long to finish, checked every step.
constexpr unsigned kPowerDownWaitMs = 2000;
constexpr unsigned kPowerDownStepMs = 50;

// The calls of an endpoint networking that have not finished.
std::vector<std::shared_ptr<EndpointCall>> UnfinishedCalls(IEndpointNetworking* networking) {
    std::vector<std::shared_ptr<EndpointCall>> unfinished;
    const auto* sip = dynamic_cast<EndpointNetworking*>(networking);
    EndpointBase* endpoint = sip != nullptr ? sip->getEndpoint() : nullptr;
    const auto calls = endpoint != nullptr ? endpoint->GetCalls() : nullptr;
    if (calls == nullptr) {
        return unfinished;
    }
    for (std::size_t i = 0; i < calls->GetCount(); ++i) {
        if (auto call = calls->GetCall(i); call && call->GetState() != zor::sip::FINISHED) {
            unfinished.push_back(std::move(call));
        }
    }
    return unfinished;
}

}  // namespace

struct NetworkingImpl::PowerDownGate {
    // Ends one wait when run, or when its last holder goes unrun (a
    // dropped task, a destroyed object).
    class Release {
    public:
        Release(std::shared_ptr<PowerDownGate> gate, std::shared_ptr<bool> done)
            : m_gate(std::move(gate)), m_done(std::move(done)) {}
        ~Release() { (*this)(); }
        Release(const Release&) = delete;
        Release& operator=(const Release&) = delete;
        void operator()() const {
            const std::lock_guard<std::mutex> lock(m_gate->mutex);
            *m_done = true;
            m_gate->changed.notify_all();
        }

    private:
        const std::shared_ptr<PowerDownGate> m_gate;
        const std::shared_ptr<bool> m_done;  // guarded by the gate's mutex
    };

    // Until `done`, the stop or `limit`; false when the limit ended it.
    bool Wait(const bool& done, std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, limit, [&] { return done || stopped; });
    }
    // Ends the waits, this one and every later one.
    void Stop() {
        const std::lock_guard<std::mutex> lock(mutex);
        stopped = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool stopped = false;
};

NetworkingImpl::NetworkingImpl(zor::base::SettingsIO& store,
                               std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                               std::shared_ptr<zor::net::CertificateProvider> certificateProvider)
    : NetworkingCore(store, std::move(certificateAcceptor), std::move(certificateProvider)),
      m_pDispatcher(zor::net::IOChannelDispatcher::GetCurrentDispatcher()),
      m_powerDownGate(std::make_shared<PowerDownGate>()) {
    m_pNetworkMonitor = zor::net::NetworkMonitor::CreateNetworkMonitor(this);
    m_pPowerMonitor = zor::net::PowerMonitor::CreatePowerMonitor(this);
    if (m_pDispatcher != nullptr) {
        m_powerUpTimer =
            std::make_unique<zor::base::function_timer<std::function<void()>, zor::base::Timer>>(
                *m_pDispatcher, [this] {
                    if (getInstancePtr().get() == this) {
                        initialize(false);
                    }
                });
        m_powerDownTimer =
            std::make_unique<zor::base::function_timer<std::function<void()>, zor::base::Timer>>(
                *m_pDispatcher, [this] { OnPowerDownStep(); });
        // The monitors start once this object is the published one.
        const NetworkingImpl* self = this;
        m_pDispatcher->Post([self] {
            const auto installed = getInstancePtr();
            if (installed.get() != self) {
                return;
            }
            if (installed->m_pNetworkMonitor) {
                installed->m_pNetworkMonitor->Start();
            }
            if (installed->m_pPowerMonitor) {
                installed->m_pPowerMonitor->Start();
            }
        });
    }
    for (std::size_t kind = 0; kind < m_unRegistrationListeners.size(); ++kind) {
        m_unRegistrationListeners[kind] =
            std::make_unique<UnRegistrationEventListener>(*this, static_cast<DeferredChange>(kind));
    }
    SetH323EnabledDefault();
}

NetworkingImpl::~NetworkingImpl() {
    StopMonitors();
    m_powerUpTimer.reset();
    m_powerDownTimer.reset();
}

std::shared_ptr<NetworkingImpl> NetworkingImpl::Create(
    zor::base::SettingsIO& store,
    std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
    std::shared_ptr<zor::net::CertificateProvider> certificateProvider) {
    if (auto installed = getInstancePtr()) {
        return installed;
    }
    auto created = std::make_shared<NetworkingImpl>(store, std::move(certificateAcceptor),
                                                    std::move(certificateProvider));
    endpoint::Networking::SetInstance(created);
    zor::sip::INetworking::SetInstance(created);
    endpoint::IAllowedHostAddresses::SetInstance(created);
    return created;
}

void NetworkingImpl::init(zor::base::SettingsIO& store,
                          std::shared_ptr<zor::net::CertificateAcceptor> certificateAcceptor,
                          std::shared_ptr<zor::net::CertificateProvider> certificateProvider,
                          bool delay) {
    if (const auto installed = getInstancePtr()) {
        installed->m_bResetPending = false;
        return;
    }
    auto created = std::make_shared<NetworkingImpl>(store, std::move(certificateAcceptor),
                                                    std::move(certificateProvider));
    created->initialize(delay);
    endpoint::Networking::SetInstance(created);
    zor::sip::INetworking::SetInstance(created);
    endpoint::IAllowedHostAddresses::SetInstance(created);
}

std::shared_ptr<NetworkingImpl> NetworkingImpl::getInstancePtr() {
    return std::dynamic_pointer_cast<NetworkingImpl>(endpoint::Networking::getInstancePtr());
}

void NetworkingImpl::Release() {
    if (const auto installed = getInstancePtr()) {
        installed->shutdown();
    }
}

void NetworkingImpl::shutdown() {
    m_log.Debug("shutdown");
    const auto installed = getInstancePtr();
    if (installed.get() != this) {
        return;
    }
    StopMonitors();
    SaveDnsState();
    ClearAll(true);
    // Told to no one: the endpoint networkings are forgotten.
    UpdateState(KDNS_ShutDown, KDNRC_NotInitialized, false);
    if (zor::sip::INetworking::getInstancePtr() == installed) {
        zor::sip::INetworking::SetInstance(nullptr);
    }
    if (endpoint::IAllowedHostAddresses::getInstancePtr() == installed) {
        endpoint::IAllowedHostAddresses::SetInstance(nullptr);
    }
    endpoint::Networking::SetInstance(nullptr);
}

void NetworkingImpl::StopMonitors() {
    m_log.Debug("StopMonitors");
    // A power monitor's thread waiting for the dispatcher, which may be
    // this thread, returns before it is joined.
    m_powerDownGate->Stop();
    if (m_pNetworkMonitor) {
        m_pNetworkMonitor->Stop();
        m_pNetworkMonitor.reset();
    }
    if (m_pPowerMonitor) {
        m_pPowerMonitor->Stop();
        m_pPowerMonitor.reset();
    }
}

// ---- network changes

void NetworkingImpl::onNetworkAddressChange() {
    m_log.Trace("onNetworkAddressChange");
    if (m_pDispatcher == nullptr) {
        return;
    }
    m_pDispatcher->Post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            self->handleNetworkChange();
        }
    });
}

void NetworkingImpl::handleNetworkChange() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_log.Debug("handle network change");
    const zor::net::inet_address selected = GetIPAddress();
    if (GetState() == KDNS_Down) {
        m_log.Debug("Reset; Network is down");
        Reset();
        return;
    }
    if (!is_address_available(selected)) {
        m_log.Debug("Reset; current IP address not available");
        Reset();
        return;
    }
    const zor::net::inet_address discovered = discover_ip_address();
    if (discovered.ip_address() == selected.ip_address()) {
        m_log.Debug("The change is not affecting us");
        UpdateState(static_cast<KDNetworkingState>(GetState()),
                    static_cast<KDNetworkingReasonCode>(GetReasonCode()), true);
        return;
    }
    m_log.Debug("Reset; IP address not found, IP address = %s, discover_ip_address = %s",
                selected.to_address_string().c_str(), discovered.to_address_string().c_str());
    if (HasNetworkActivities()) {
        m_bResetPending = true;
        m_log.Debug("Has network activities. Reset will be done after completing of all calls.");
        return;
    }
    const std::string preferred = GetPreferredInterfaceName();
    if (preferred.empty()) {
        m_log.Debug("used FindBestIP");
    } else if (GetPreferredInterface(preferred)) {
        m_log.Debug("used the preferred interface, namely %s", preferred.c_str());
    } else if (!GetUseOtherInterfacesIfPreferredNotAvailable()) {
        m_log.Debug("use of other interfaces not allowed, used InetAddress()");
    }
    Reset();
}

bool NetworkingImpl::is_address_available(const zor::net::inet_address& address) {
    m_log.Trace("is_address_available");
    RefreshInterfaces();
    for (const auto& info : GetNetworkInterfaces()) {
        for (const auto& a : info->addresses) {
            if (a.ip_address() == address.ip_address()) {
                return true;
            }
        }
    }
    return false;
}

bool NetworkingImpl::HasNetworkActivities() const {
    for (const auto* networking : EndpointNetworkings()) {
        if (networking->hasNetworkActivities()) {
            return true;
        }
    }
    return false;
}

void NetworkingImpl::DoPendingReset() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_bResetPending || HasNetworkActivities()) {
        return;
    }
    m_bResetPending = false;
    Reset();
}

void NetworkingImpl::SetCurrentSIPProxy(const std::string& proxy) {
    const std::string previous = GetCurrentSIPProxy();
    NetworkingCore::SetCurrentSIPProxy(proxy);
    if (proxy != previous) {
        m_log.Debug("%s, new proxy=%s, current proxy=%s", "SetCurrentSIPProxy", proxy.c_str(),
                    previous.c_str());
        handleNetworkChange();
    }
}

KDNetworkingReasonCode NetworkingImpl::GetIP() {
    m_log.Trace("GetIP");
    return NetworkingCore::GetIP();
}

zor::net::inet_address NetworkingImpl::discover_ip_address() {
    m_log.Trace("discover_ip_address");
    return NetworkingCore::discover_ip_address();
}

int NetworkingImpl::get_current_network_interfaces(zor::net::NetworkInterfaceList& list,
                                                   zor::net::ip_address_family family) {
    m_log.Trace("get_current_network_interfaces");
    return NetworkingCore::get_current_network_interfaces(list, family);
}

void NetworkingImpl::doResetNetwork() {
    if (getInstancePtr().get() == this) {
        NetworkingCore::doResetNetwork();
    }
}

// ---- power

void NetworkingImpl::onPowerStateChange(bool poweredOn) {
    m_log.Trace("%s(%s)", "onPowerStateChange", poweredOn ? "true" : "false");
    if (poweredOn) {
        onPowerUp();
    } else {
        onPowerDown();
    }
}

void NetworkingImpl::onPowerDown() {
    m_log.Debug("onPowerDown");
    if (!getInstancePtr() || m_pDispatcher == nullptr) {
        return;
    }
    // The sleep waits (bounded) for the hang-ups while the monitor's
    // delay lock is held, until the power-down has run, its task was
    // dropped unrun or the monitors stop.
    const auto done = std::make_shared<bool>(false);
    // Not kept here, so that a task dropped unrun ends the wait.
    auto release = std::make_shared<PowerDownGate::Release>(m_powerDownGate, done);
    m_pDispatcher->Post([weak = weak_from_this(), release = std::move(release)] {
        if (const auto self = weak.lock()) {
            self->m_powerDownDone.push_back([release] { (*release)(); });
            self->PowerDown();
        }
    });
    if (zor::net::IOChannelDispatcher::GetCurrentDispatcher() != m_pDispatcher &&
        !m_powerDownGate->Wait(*done, std::chrono::milliseconds(kPowerDownWaitMs + 1000))) {
        m_log.Warn("%s: the power-down did not finish in time", "onPowerDown");
    }
}

void NetworkingImpl::PowerDown() {
    if (m_powerDownTimer->is_started()) {
        return;
    }
    // Hung up as the user does (BYE, CANCEL or a rejection), while the
    // transports are still up.
    bool hungUp = false;
    for (std::size_t i = 0; i < EndpointNetworkings().size(); ++i) {
        for (const auto& call : UnfinishedCalls(EndpointNetworkings()[i])) {
            call->Hangup();
            hungUp = true;
        }
    }
    if (!hungUp) {
        FinishPowerDown();
        return;
    }
    m_powerDownSteps = kPowerDownWaitMs / kPowerDownStepMs;
    m_powerDownTimer->Start(kPowerDownStepMs);
}

void NetworkingImpl::OnPowerDownStep() {
    bool unfinished = false;
    for (std::size_t i = 0; i < EndpointNetworkings().size(); ++i) {
        unfinished = unfinished || !UnfinishedCalls(EndpointNetworkings()[i]).empty();
    }
    if (unfinished && --m_powerDownSteps > 0) {
        m_powerDownTimer->Start(kPowerDownStepMs);
        return;
    }
    FinishPowerDown();
}

void NetworkingImpl::FinishPowerDown() {
    m_powerDownTimer->Stop();
    terminate(true);
    for (const auto& done : std::exchange(m_powerDownDone, {})) {
        done();
    }
}

void NetworkingImpl::onPowerUp() {
    m_log.Debug("onPowerUp");
    if (!getInstancePtr() || m_pDispatcher == nullptr) {
        return;
    }
    // Armed on the dispatcher; a later wake-up re-arms it.
    m_pDispatcher->Post([weak = weak_from_this()] {
        if (const auto self = weak.lock()) {
            // A power-down still waiting for its hang-ups goes first.
            if (self->m_powerDownTimer->is_started()) {
                self->FinishPowerDown();
            }
            self->m_powerUpTimer->Start(kPowerUpDelayMs);
        }
    });
}

}  // namespace endpoint

void NetworkingGetTcpPortRange(std::uint32_t& first, std::uint32_t& last) {
    if (const auto networking = endpoint::NetworkingImpl::getInstancePtr()) {
        networking->GetTcpPortRange(first, last);
        return;
    }
    first = 49152;
    last = 65535;
}
