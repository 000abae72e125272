#pragma once

// The parts of an endpoint that live in their own classes: the endpoint's
// networking, its call collection and its CSTA session collection, and the
// cipher of its secret settings. The endpoint asks them through these
// interfaces and has them made by an EndpointBaseParts given at
// construction; without one it runs with none of them.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "zor/base/KDTError.h"
#include "zor/base/SettingsIO.h"
#include "zor/endpoint/MediaModes.h"
#include "zor/net/inet_address.h"
#include "zor/sip/Call.h"
#include "zor/sip/IEndpointNetworking.h"
#include "zor/sip/SecureSettingsIO.h"

class EndpointBase;
class EndpointCall;
class CertificateManagment;

namespace recording {
class CstaSessionView;
}

namespace endpoint {

// The endpoint's SIP networking as the endpoint root uses it.
class EndpointBaseNetworking : public zor::sip::IEndpointNetworking {
public:
    // Starts the SIP side for the endpoint of that name.
    virtual void initializeSIP(const std::string& name) = 0;
    // 1 IPv4, 2 IPv6.
    virtual int get_sip_ip_address_family() const = 0;
    virtual KDSIPCompatibilityMode GetSIPCompatibilityMode() const = 0;
    virtual void SetSIPCompatibilityMode(KDSIPCompatibilityMode mode) = 0;
    virtual bool IsTollanDualVideoEnabled() const = 0;
    virtual bool IsBfcpEnabled() const = 0;
    virtual bool getFavorPrimaryVideo() const = 0;
    virtual std::string GetIPAddress() const = 0;
    virtual std::string GetContactUrl() const = 0;
    // The user part new contacts take; the contact URLs show it only after
    // the next SIP start.
    virtual std::string GetContactUser() const { return {}; }
    // Empty without a TLS listener or while the networking is down.
    virtual std::string GetSecureContactUrl() const { return {}; }
    // Applies the endpoint's SIP networking to a SIP call object.
    virtual void SetupCallNetworking(zor::sip::Call* call) = 0;
};

// The call collection as the endpoint root uses it.
class EndpointBaseCalls {
public:
    virtual ~EndpointBaseCalls() = default;
    virtual std::shared_ptr<EndpointCall> CreateCall(const std::string& url,
                                                     zor::sip::SIPSubType subType) = 0;
    virtual std::shared_ptr<EndpointCall> GetCallById(const std::string& callId) const = 0;
    // Null when the index is not below the count.
    virtual std::shared_ptr<EndpointCall> GetCall(std::size_t index) const = 0;
    virtual std::size_t GetCount() const = 0;
    // Takes the call of that Call-ID out of the collection; false when absent.
    virtual bool RemoveCall(const std::string& callId) = 0;
    virtual void CleanupCalls() = 0;
    virtual bool IsCallToSelf(EndpointCall* call) const = 0;
    // Whether a call other than `except` is active.
    virtual bool HasActiveCall(const EndpointCall* except) const = 0;
    virtual bool HasActiveRDPCall(const EndpointCall* except) const = 0;
    virtual void TerminateAllCalls(const KDTError& error) = 0;
};

// The CSTA session collection as the endpoint root uses it.
class EndpointBaseCSTASessions {
public:
    virtual ~EndpointBaseCSTASessions() = default;
    // The setting "EnableCSTA".
    virtual bool IsEnabled() const = 0;
    virtual bool SetCSTASettings(bool enable) = 0;
    virtual void TerminateAllSessions(const KDTError& error) = 0;
    // A new session on the call's dialog, added to the collection.
    virtual std::shared_ptr<recording::CstaSessionView> CreateSessionForCall(
        const std::shared_ptr<EndpointCall>& call) = 0;
};

// Makes the parts for one endpoint; every part may be null.
class EndpointBaseParts {
public:
    virtual ~EndpointBaseParts() = default;

    // At construction, over the endpoint's "Networking" store. By default
    // the endpoint's SIP networking (endpoint/EndpointNetworking.h).
    virtual std::shared_ptr<EndpointBaseNetworking> MakeNetworking(
        EndpointBase& endpoint, const KDSIPCompatibilityMode* mode,
        const zor::base::SettingsIO& store, bool relaxedDialogMatching,
        const std::shared_ptr<CertificateManagment>& certificates);
    // At Create, when missing.
    // By default endpoint::Calls (endpoint/Calls.h).
    virtual std::shared_ptr<EndpointBaseCalls> MakeCalls(EndpointBase& endpoint);
    // By default EndpointCSTASessions (endpoint/EndpointCSTASessions.h).
    virtual std::shared_ptr<EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store);
    // The cipher of the registration's secret settings; null for the
    // engine's string protection.
    virtual std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() = 0;
    // Connects to the networking core's compatibility-mode signal.
    virtual boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)> slot) = 0;
};

}  // namespace endpoint
