#pragma once

// The process's one provisioning manager: keeps the latest in-band
// provisioning record, location profile and telephony settings, hands every
// provisioning result to its registered watchers and restarts the refresher
// every eight hours. The clients that wait for its results derive from
// ProvisioningClientWatcher; ProvisioningMainHolder is the one client that
// sends the provisioning SUBSCRIBE and reports to it.
//
// Everything runs on the dispatcher that runs the SIP stack. The manager
// lives while a refresher or a registered watcher holds it, so watchers stay
// registered when one refresher replaces another.

#include <functional>
#include <list>
#include <memory>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/base/Timer.h"
#include "zor/msproto/LocationProfileDocument.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/msproto/SipMsSubscribeClient.h"
#include "zor/sip/Hop.h"

namespace zor::msproto {

class ProvisioningMngr;
class ProvisioningRefresher;

// A client that only waits for the manager's results.
class ProvisioningClientWatcher : public SipMsSubscribeClient {
public:
    ProvisioningClientWatcher(const zor::sip::IEndpointInfo* endpoint, const SipAddress& account,
                              const SipContact& contact, const SipURL* outboundProxy,
                              const std::shared_ptr<SipAuthentication>& authentication);
    ~ProvisioningClientWatcher() override;

    // Registers with the process's manager (made on this dispatcher when
    // there is none) and, when it holds a record, hands it over at once.
    // Sends nothing.
    void requestProvisioning() override;

    // Called by the manager.
    void DeliverProvisioning(const ProvisioningData& data) { onGotProvisioning(data); }
    void DeliverFailure() { onFailed(); }

protected:
    // Whether the manager's record came over the registration's own TLS flow
    // with the server's certificate verified.
    bool IsOverVerifiedTls() const;

private:
    // Held while registered.
    std::shared_ptr<ProvisioningMngr> m_manager;
};

// The owner's answer to whether a request that went out on a hop travelled
// the registration's own TLS flow with the server's certificate verified.
using VerifiedFlowCheck = std::function<bool(const zor::sip::Hop& hop)>;

// Sends the provisioning SUBSCRIBE and reports its outcome to the manager.
// Never registered as a watcher.
class ProvisioningMainHolder : public ProvisioningClientWatcher {
public:
    // Without `verifiedFlow` no record counts as verified.
    ProvisioningMainHolder(const zor::sip::IEndpointInfo* endpoint, const SipAddress& account,
                           const SipContact& contact, const SipURL* outboundProxy,
                           const std::shared_ptr<SipAuthentication>& authentication,
                           VerifiedFlowCheck verifiedFlow = {});

    void requestProvisioning() override;

protected:
    void onGotProvisioning(const ProvisioningData& data) override;
    void onFailed() override;

private:
    VerifiedFlowCheck m_verifiedFlow;
};

class ProvisioningMngr : public zor::base::Timer,
                         public std::enable_shared_from_this<ProvisioningMngr> {
public:
    static constexpr unsigned kRefreshPeriodMs = 28800000;  // eight hours

    // Bound to `loop`; made through Obtain.
    explicit ProvisioningMngr(boost::asio::io_context& loop);
    ~ProvisioningMngr() override;

    // The process's manager, or null when there is none.
    static std::shared_ptr<ProvisioningMngr> Current();
    // The process's manager, made on the current dispatcher when there is
    // none; null off any dispatcher.
    static std::shared_ptr<ProvisioningMngr> Obtain();

    // Appends the watcher unless it is registered already.
    void AddWatcher(ProvisioningClientWatcher* watcher);
    // Removes it; an unknown watcher is ignored.
    void RemoveWatcher(ProvisioningClientWatcher* watcher);
    void ClearAllWatchers();
    bool HasWatcher(const ProvisioningClientWatcher* watcher) const;

    // Stores the record and hands it to every watcher in registration order;
    // a watcher may register, unregister or destroy itself inside.
    void NotifyRefresh(const ProvisioningData& data, bool overVerifiedTls);
    // The same walk with the failure; the stored record stays.
    void NotifyFailed();

    const ProvisioningData& GetProvisioningData() const { return m_ProvisioningData; }
    bool HasProvisioningData() const { return m_bHasProvisioningData; }
    bool IsOverVerifiedTls() const { return m_bOverVerifiedTls; }

    // Stores the refresher that the expiry restarts, then Start().
    void SetRefresher(ProvisioningRefresher* refresher);
    // Forgets `refresher` when it is the one stored, and stops the timer.
    void ReleaseRefresher(ProvisioningRefresher* refresher);
    ProvisioningRefresher* GetRefresher() const { return m_pRefresher; }

    void SetLocationProfileDescription(const LocationProfileDescription& description);
    // Telephony stays marked disabled; the stored profile stays.
    void SetTelephonyNotSupported();
    void SetUserProperties(const std::string& telephonyMode, const std::string& lineUri);

    const std::string& GetTelephonyMode() const { return m_sTelephonyMode; }
    const std::string& GetLineUri() const { return m_sLineUri; }
    bool IsTelephonyEnabled() const { return m_bTelephonyEnabled; }
    const LocationProfileDescription& GetLocationProfile() const { return m_LocationProfile; }

    using zor::base::Timer::Start;
    // Arms the eight-hour timer unless it runs.
    virtual void Start();

protected:
    // Restarts the refresher's cycle.
    void OnExpired() override;

private:
    template <class F>
    void ForEachWatcher(F call);

    std::list<ProvisioningClientWatcher*> m_Watchers;
    ProvisioningRefresher* m_pRefresher = nullptr;
    ProvisioningData m_ProvisioningData;
    bool m_bOverVerifiedTls = false;
    std::string m_sTelephonyMode = "?";
    std::string m_sLineUri;
    bool m_bHasProvisioningData = false;
    bool m_bTelephonyEnabled = false;
    LocationProfileDescription m_LocationProfile;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::msproto
