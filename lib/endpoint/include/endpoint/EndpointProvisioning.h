#pragma once

// In-band provisioning of a Lync-mode endpoint: the provisioned call
// bandwidth, media encryption and RTP port range, and the enhanced
// emergency services (the location request and emergency number handling).
// Used on the endpoint's dispatcher thread; no locks.

#include <cstdint>
#include <memory>
#include <string>

#include "endpoint/NetworkingSettings.h"
#include "zor/base/SequenceGuard.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/msproto/E911Location.h"
#include "zor/msproto/ProvisioningData.h"
#include "zor/net/NetworkInterfaceInfo.h"

namespace zor::log {
class Category;
}

namespace endpoint {

// What provisioning needs of the endpoint, its registration and its
// networking core.
class ProvisioningHost {
public:
    virtual ~ProvisioningHost() = default;

    virtual KDSIPCompatibilityMode GetSIPCompatibilityMode() const = 0;
    // While 1, no location is requested or attached.
    virtual int GetEngineRemoteMode() const = 0;
    // A registration exists and is registered.
    virtual bool IsRegistered() const = 0;
    virtual std::string GetRegistrationLocalAddress() const = 0;
    virtual std::string GetRegistrationAor() const = 0;
    virtual std::string GetRegistrarUser() const = 0;
    virtual std::string GetRegistrarPassword() const = 0;
    virtual void SetMediaEncryptionPolicy(KDMediaEncryptionPolicy policy) = 0;
    virtual bool portRangeCheck(std::uint32_t first, std::uint32_t last) = 0;
    virtual bool SetRTPPortRange(std::uint32_t first, std::uint32_t last) = 0;
    virtual zor::net::NetworkInterfaceList GetCurrentNetworkInterfaces() const = 0;
    virtual std::shared_ptr<zor::msproto::E911Location> MakeE911Location(
        const std::string& lisUrl, const std::string& locationPolicyTagId) {
        return std::make_shared<zor::msproto::E911Location>(lisUrl, locationPolicyTagId);
    }
};

// What an outgoing call becomes under the emergency rules.
struct EmergencyCallDecision {
    bool emergency = false;
    // The remote address is to be replaced by remoteUri with displayName.
    bool rewrite = false;
    std::string remoteUri;
    std::string displayName;
    // The location to attach; empty for none.
    std::string location;
};

class EndpointProvisioning {
public:
    explicit EndpointProvisioning(ProvisioningHost& host);

    // Applies a provisioning record. Only a record that came over the
    // registration's own TLS connection with the server's certificate
    // verified is taken; any other is logged and ignored (false).
    bool SetProvisioningData(const zor::msproto::ProvisioningData& data, bool overVerifiedTls);
    bool RequestE911LocationInfo(const std::string& lisUrl, const std::string& locationPolicyTagId);
    // Fills nothing unless registered.
    void GetE911Params(zor::msproto::E911GetLocationParams& params) const;
    // The emergency handling of an outgoing call to `requestUrl`.
    EmergencyCallDecision DetectLyncEmergencyCall(const std::string& requestUrl) const;
    // Releases the location client.
    void Destroy();

    const zor::msproto::ProvisioningData& GetProvisioningData() const { return m_data; }
    // kbit/s; 0 for none.
    std::uint32_t GetProvisionedBandwidth() const { return m_provisionedBandwidth; }
    const std::shared_ptr<zor::msproto::E911Location>& GetE911Location() const {
        return m_e911Location;
    }
    const zor::msproto::E911GetLocationParams& GetE911RequestParams() const { return m_params; }

private:
    ProvisioningHost& m_host;
    zor::log::Category& m_log;
    zor::msproto::ProvisioningData m_data;
    std::uint32_t m_provisionedBandwidth = 0;
    std::shared_ptr<zor::msproto::E911Location> m_e911Location;
    zor::msproto::E911GetLocationParams m_params;
    // Bound by the first call.
    zor::base::SequenceGuard m_sequence;
};

}  // namespace endpoint
