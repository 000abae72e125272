#pragma once

// One endpoint's SIP networking: attached to the process networking from
// construction to destruction, it builds the endpoint's plain and secure
// contact URLs, installs the endpoint's SIP server while SIP runs, passes
// networking states on and drives the endpoint's registration.

#include <cstdint>
#include <memory>
#include <string>

#include "endpoint/EndpointBaseParts.h"
#include "endpoint/NetworkingCore.h"
#include "zor/sip/SipURL.h"

class CertificateManagment;
class EndpointBase;
namespace zor::log {
class Category;
}
namespace zor::sip {
class SipStandaloneServer;
}

namespace endpoint {

// An RTP port range.
struct port_range {
    std::uint16_t first = 1024;
    std::uint16_t last = 65535;
    void reset() {
        first = 1024;
        last = 65535;
    }
};

class EndpointNetworking : public IEndpointNetworking {
public:
    EndpointNetworking(EndpointBase* endpoint, zor::base::SettingsIO& store,
                       bool relaxed_dialog_matching,
                       const std::shared_ptr<CertificateManagment>& certificates);
    EndpointNetworking(EndpointBase* endpoint, KDSIPCompatibilityMode mode,
                       zor::base::SettingsIO& store, bool relaxed_dialog_matching,
                       const std::shared_ptr<CertificateManagment>& certificates);
    ~EndpointNetworking() override;
    EndpointNetworking(const EndpointNetworking&) = delete;
    EndpointNetworking& operator=(const EndpointNetworking&) = delete;

    // 0 none, 1 IPv4, 2 IPv6; 1 without a process networking.
    int get_sip_ip_address_family() const;
    KDSIPCompatibilityMode getSipCompatibilityMode() const { return m_sipCompatibilityMode; }
    void setSipCompatibilityMode(KDSIPCompatibilityMode mode) { m_sipCompatibilityMode = mode; }
    std::string getSipDisplayName() const override { return m_sipDisplayName; }
    std::string getContactUser() const override { return m_contactUser; }
    // Empty while the networking is down.
    std::string getContactUrl() const override;
    std::string getSecureContactUrl() const override;
    void setContactUser(const std::string& user) override;
    bool setSipDisplayName(const std::string& name) override;
    void setMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) override;
    KDMediaEncryptionPolicy getMediaEncryptionPolicy() const override {
        return m_mediaEncryptionPolicy;
    }
    // Builds the URLs and installs the SIP server; false without a local
    // address (nothing changes then).
    bool initializeSIP(const std::string& contactUser) override;
    KDNetworkingReasonCode InitializeSIP(const std::string& contactUser);
    void terminateSIP() override;
    bool hasNetworkActivities() const override;
    void OnNetworkingState(KDNetworkingState oldState, KDNetworkingState newState,
                           KDNetworkingReasonCode reason) override;
    void LaunchStartTimer() override;
    bool LaunchUnRegistration(zor::sip::IUnRegistrationEventSubscriber* subscriber) override;
    void ResetProxyCache() override;
    EndpointBase* getEndpoint() const { return m_pEndpoint; }

    // True without a process networking.
    bool getEnableTollanDualVideo() const;
    bool getFavorPrimaryVideo() const;
    bool getEnableBfcp() const;

    void MakeSipURL(SipURL& url) const;
    void MakeSecureSipURL(SipURL& url) const;

    // The endpoint root's view of this networking.
    static std::shared_ptr<EndpointBaseNetworking> MakePart(
        EndpointBase& endpoint, const KDSIPCompatibilityMode* mode,
        const zor::base::SettingsIO& store, bool relaxedDialogMatching,
        const std::shared_ptr<CertificateManagment>& certificates);

private:
    void Attach(zor::base::SettingsIO& store,
                const std::shared_ptr<CertificateManagment>& certificates, bool withMode);

    zor::log::Category& m_log;
    KDSIPCompatibilityMode m_sipCompatibilityMode = KDCM_Standard;
    SipURL m_contactURL;
    SipURL m_secureContactURL;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_pSipServer;
    EndpointBase* const m_pEndpoint;
    std::string m_contactUser;
    std::string m_sipDisplayName;
    KDMediaEncryptionPolicy m_mediaEncryptionPolicy = KDMEP_Default;
    bool relaxed_dialog_matching;
};

}  // namespace endpoint
