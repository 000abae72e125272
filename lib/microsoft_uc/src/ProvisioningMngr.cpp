#include "zor/msproto/ProvisioningMngr.h"

#include <algorithm>
#include <vector>

#include "zor/log/Category.h"
#include "zor/msproto/ProvisioningRefresher.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::msproto {
namespace {

// Read and written on the SIP stack's dispatcher only.
std::weak_ptr<ProvisioningMngr>& SharedManager() {
    static std::weak_ptr<ProvisioningMngr> manager;
    return manager;
}

}  // namespace

// ---- ProvisioningClientWatcher

ProvisioningClientWatcher::ProvisioningClientWatcher(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& account, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication)
    : SipMsSubscribeClient(endpoint, account, contact, outboundProxy, authentication) {}

ProvisioningClientWatcher::~ProvisioningClientWatcher() {
    if (m_manager) {
        m_manager->RemoveWatcher(this);
    }
}

void ProvisioningClientWatcher::requestProvisioning() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    std::shared_ptr<ProvisioningMngr> manager = ProvisioningMngr::Obtain();
    if (!manager) {
        return;
    }
    m_manager = manager;
    manager->AddWatcher(this);
    if (manager->HasProvisioningData()) {
        onGotProvisioning(manager->GetProvisioningData());
    }
}

bool ProvisioningClientWatcher::IsOverVerifiedTls() const {
    return m_manager && m_manager->IsOverVerifiedTls();
}

// ---- ProvisioningMainHolder

ProvisioningMainHolder::ProvisioningMainHolder(
    const zor::sip::IEndpointInfo* endpoint, const SipAddress& account, const SipContact& contact,
    const SipURL* outboundProxy, const std::shared_ptr<SipAuthentication>& authentication,
    VerifiedFlowCheck verifiedFlow)
    : ProvisioningClientWatcher(endpoint, account, contact, outboundProxy, authentication),
      m_verifiedFlow(std::move(verifiedFlow)) {}

void ProvisioningMainHolder::requestProvisioning() {
    SipMsSubscribeClient::requestProvisioning();
}

void ProvisioningMainHolder::onGotProvisioning(const ProvisioningData& data) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    const bool verified = m_verifiedFlow && m_verifiedFlow(GetRequestHop());
    if (!verified) {
        GetLog().Notice("%s: provisioning not over the registration's verified TLS flow (%s)",
                        "onGotProvisioning", GetRequestHop().toString().c_str());
    }
    if (std::shared_ptr<ProvisioningMngr> manager = ProvisioningMngr::Current()) {
        manager->NotifyRefresh(data, verified);
    }
}

void ProvisioningMainHolder::onFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (std::shared_ptr<ProvisioningMngr> manager = ProvisioningMngr::Current()) {
        manager->NotifyFailed();
    }
}

// ---- ProvisioningMngr

ProvisioningMngr::ProvisioningMngr(boost::asio::io_context& loop)
    : zor::base::Timer(loop), m_sequence(loop) {}

ProvisioningMngr::~ProvisioningMngr() {
    // OnExpired uses the refresher pointer.
    Shutdown();
}

std::shared_ptr<ProvisioningMngr> ProvisioningMngr::Current() {
    return SharedManager().lock();
}

std::shared_ptr<ProvisioningMngr> ProvisioningMngr::Obtain() {
    std::shared_ptr<ProvisioningMngr> manager = SharedManager().lock();
    if (manager) {
        return manager;
    }
    zor::net::IOChannelDispatcher* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        return nullptr;
    }
    manager = std::make_shared<ProvisioningMngr>(*dispatcher);
    SharedManager() = manager;
    return manager;
}

void ProvisioningMngr::AddWatcher(ProvisioningClientWatcher* watcher) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (watcher != nullptr && !HasWatcher(watcher)) {
        m_Watchers.push_back(watcher);
    }
}

void ProvisioningMngr::RemoveWatcher(ProvisioningClientWatcher* watcher) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_Watchers.remove(watcher);
}

void ProvisioningMngr::ClearAllWatchers() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_Watchers.clear();
}

bool ProvisioningMngr::HasWatcher(const ProvisioningClientWatcher* watcher) const {
    return std::find(m_Watchers.begin(), m_Watchers.end(), watcher) != m_Watchers.end();
}

template <class F>
void ProvisioningMngr::ForEachWatcher(F call) {
    // A watcher's callback may drop the last hold on this manager.
    const std::shared_ptr<ProvisioningMngr> self = shared_from_this();
    const std::vector<ProvisioningClientWatcher*> watchers(m_Watchers.begin(), m_Watchers.end());
    for (ProvisioningClientWatcher* watcher : watchers) {
        if (HasWatcher(watcher)) {
            call(*watcher);
        }
    }
}

void ProvisioningMngr::NotifyRefresh(const ProvisioningData& data, bool overVerifiedTls) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // The watchers get the stored copy: `data` may belong to a client that a
    // watcher destroys.
    m_ProvisioningData = data;
    m_bOverVerifiedTls = overVerifiedTls;
    m_bHasProvisioningData = true;
    const ProvisioningData record = m_ProvisioningData;
    ForEachWatcher([&](ProvisioningClientWatcher& w) { w.DeliverProvisioning(record); });
}

void ProvisioningMngr::NotifyFailed() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    ForEachWatcher([](ProvisioningClientWatcher& w) { w.DeliverFailure(); });
}

void ProvisioningMngr::SetRefresher(ProvisioningRefresher* refresher) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_pRefresher = refresher;
    Start();
}

void ProvisioningMngr::ReleaseRefresher(ProvisioningRefresher* refresher) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pRefresher == refresher) {
        m_pRefresher = nullptr;
        stop();
    }
}

void ProvisioningMngr::SetLocationProfileDescription(const LocationProfileDescription& description) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_LocationProfile.name = description.name;
    m_LocationProfile.rules = description.rules;
    m_LocationProfile.externalAccessPrefix = description.externalAccessPrefix;
    m_bTelephonyEnabled = true;
}

void ProvisioningMngr::SetTelephonyNotSupported() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_bTelephonyEnabled = false;
}

void ProvisioningMngr::SetUserProperties(const std::string& telephonyMode,
                                         const std::string& lineUri) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    m_sTelephonyMode = telephonyMode;
    m_sLineUri = lineUri;
}

void ProvisioningMngr::Start() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!is_started()) {
        expires_from_now(static_cast<unsigned long long>(kRefreshPeriodMs));
    }
}

void ProvisioningMngr::OnExpired() {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_pRefresher == nullptr) {
        return;
    }
    stop();
    m_pRefresher->StartRefreshing();
}

}  // namespace zor::msproto
