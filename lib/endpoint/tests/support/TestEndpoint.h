#pragma once

// The least concrete endpoint: its calls are TestCalls, and what the pure
// hooks receive is recorded. TestEndpointParts supplies in-memory parts
// (networking, call collection, CSTA sessions) whose state a test sets and
// reads, and raises the compatibility-mode signal on request.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "TestCall.h"
#include "endpoint/EndpointBase.h"
#include "zor/sip/SipLocalEndpoint.h"

namespace endpoint::test {

class TestNetworking : public endpoint::EndpointBaseNetworking {
public:
    std::vector<std::string> initialized;
    int family = 1;
    KDSIPCompatibilityMode mode = KDCM_Standard;
    bool tollan = false;
    bool bfcp = false;
    bool favorPrimaryVideo = false;
    std::string ipAddress = "198.18.0.1";
    std::string contactUrl = "sip:198.18.0.1:5060";
    std::string secureContactUrl;
    std::string contactUser;
    std::string displayName;
    std::vector<zor::sip::Call*> setUp;
    // The registration's address of record, as a registered endpoint lends
    // it: a session set up without a local address (one the engine makes
    // itself) speaks as it, address and contact. None when empty.
    std::string identity;

    void setContactUser(const std::string& user) override { contactUser = user; }
    std::string getSipDisplayName() const override { return displayName; }
    void initializeSIP(const std::string& name) override { initialized.push_back(name); }
    int get_sip_ip_address_family() const override { return family; }
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override { return mode; }
    void SetSIPCompatibilityMode(KDSIPCompatibilityMode m) override { mode = m; }
    bool IsTollanDualVideoEnabled() const override { return tollan; }
    bool IsBfcpEnabled() const override { return bfcp; }
    bool getFavorPrimaryVideo() const override { return favorPrimaryVideo; }
    std::string GetIPAddress() const override { return ipAddress; }
    std::string GetContactUrl() const override { return contactUrl; }
    std::string GetSecureContactUrl() const override { return secureContactUrl; }
    std::string GetContactUser() const override { return contactUser; }
    void SetupCallNetworking(zor::sip::Call* call) override;
};

// Keeps calls in creation order; made through the endpoint's CreateCallObject.
class TestCalls : public endpoint::EndpointBaseCalls {
public:
    explicit TestCalls(EndpointBase& endpoint) : m_endpoint(endpoint) {}

    std::vector<std::shared_ptr<EndpointCall>> calls;
    std::vector<KDTError> terminations;
    int cleanups = 0;

    std::shared_ptr<EndpointCall> CreateCall(const std::string& url,
                                             zor::sip::SIPSubType subType) override;
    std::shared_ptr<EndpointCall> GetCallById(const std::string& callId) const override;
    std::shared_ptr<EndpointCall> GetCall(std::size_t index) const override {
        return index < calls.size() ? calls[index] : nullptr;
    }
    std::size_t GetCount() const override { return calls.size(); }
    bool RemoveCall(const std::string& callId) override;
    void CleanupCalls() override { ++cleanups; }
    bool IsCallToSelf(EndpointCall*) const override { return false; }
    bool HasActiveCall(const EndpointCall* except) const override;
    bool HasActiveRDPCall(const EndpointCall* except) const override;
    void TerminateAllCalls(const KDTError& error) override { terminations.push_back(error); }

private:
    EndpointBase& m_endpoint;
};

class TestCSTASessions : public endpoint::EndpointBaseCSTASessions {
public:
    bool enabled = false;
    std::vector<KDTError> terminations;

    bool IsEnabled() const override { return enabled; }
    bool SetCSTASettings(bool enable) override {
        enabled = enable;
        return true;
    }
    void TerminateAllSessions(const KDTError& error) override { terminations.push_back(error); }
    std::shared_ptr<recording::CstaSessionView> CreateSessionForCall(
        const std::shared_ptr<EndpointCall>&) override {
        return nullptr;
    }
};

class TestEndpointParts : public endpoint::EndpointBaseParts {
public:
    // The last parts made.
    std::shared_ptr<TestNetworking> networking;
    std::shared_ptr<TestCalls> calls;
    std::shared_ptr<TestCSTASessions> sessions;
    // The mode given to the networking, when one was.
    std::optional<KDSIPCompatibilityMode> networkingMode;
    int callsMade = 0;
    boost::signals2::signal<void(KDSIPCompatibilityMode)> compatibilityModeChanged;

    std::shared_ptr<endpoint::EndpointBaseNetworking> MakeNetworking(
        EndpointBase& endpoint, const KDSIPCompatibilityMode* mode,
        const zor::base::SettingsIO& store, bool relaxedDialogMatching,
        const std::shared_ptr<CertificateManagment>& certificates) override;
    std::shared_ptr<endpoint::EndpointBaseCalls> MakeCalls(EndpointBase& endpoint) override;
    std::shared_ptr<endpoint::EndpointBaseCSTASessions> MakeCSTASessions(
        EndpointBase& endpoint, const zor::base::SettingsIO& store) override;
    std::shared_ptr<const zor::sip::SecureSettingsIO::Cipher> MakeSecretCipher() override {
        return nullptr;
    }
    boost::signals2::connection ConnectSIPCompatibilityModeChanged(
        std::function<void(KDSIPCompatibilityMode)> slot) override {
        return compatibilityModeChanged.connect(std::move(slot));
    }
};

class TestEndpoint : public EndpointBase {
public:
    // Every stream allowed, relaxed dialog matching, no certificates.
    TestEndpoint(const std::string& name, const zor::base::SettingsIO& settings,
                 std::shared_ptr<endpoint::EndpointBaseParts> parts = nullptr);
    ~TestEndpoint() override;

    static zor::medialib::StreamSupportPolicy AllStreams();

    // Every call made by CreateCallObject, not kept alive here.
    std::vector<std::weak_ptr<EndpointCall>> callObjects;
    std::vector<EndpointCall*> extended;
    std::vector<std::tuple<int, int, int>> networkingStates;

    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& url,
                                                   zor::sip::SIPSubType subType) override;
    std::shared_ptr<EndpointCall> CreateCallObject(const zor::sip::SipInviteService& service,
                                                   zor::sip::SIPSubType subType) override;
    void SetupCallExtensions(EndpointCall* call) override { extended.push_back(call); }
    // The identity and contact every new call speaks with, as the endpoint's
    // SIP server gives them once started; without it the endpoint's answer.
    std::optional<zor::sip::SipLocalEndpoint> sipIdentity;
    const zor::sip::SipLocalEndpoint* get_local_contact() const override {
        return sipIdentity ? &*sipIdentity : EndpointBase::get_local_contact();
    }
    void OnNetworkingStateChanged(KDNetworkingState oldState, KDNetworkingState newState,
                                  KDNetworkingReasonCode reason) override {
        networkingStates.emplace_back(static_cast<int>(oldState), static_cast<int>(newState),
                                      static_cast<int>(reason));
    }
};

}  // namespace endpoint::test
