/*
 * Stands in for the endpoint behind the SIP services: a test sets plain fields, the policy reads
 * them through the virtual getters, and counters and lists keep what came back. The decisions on
 * new calls, Lync bodies and local contacts still run in the real IncomingPolicy and LocalContact,
 * fed with these fields. Accepted calls end in a fake collection that records their kind and holds
 * their acceptors. The fixture ties the host to a standalone server on the loop, and Send routes
 * one request and returns the codes it caused. Acceptors must be dropped before the server.
 */
#pragma once

// The endpoint as the SIP services and the incoming policy see it, with
// every answer set by the test, over the SIP server test fixture: requests
// are fed as SIP text and the responses read back.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ScriptedSessions.h"
#include "ServersTestSupport.h"
#include "endpoint/EndpointSipServices.h"
#include "endpoint/IncomingPolicy.h"
#include "endpoint/LocalContact.h"
#include "zor/base/KDTError.h"
#include "zor/sip/SdpSession.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipServer.h"

namespace endpoint::test {

// Ready after its first initialisation unless told to fail.
class TestHardware : public zor::mediaengine::test::ScriptedSessionHandler {
public:
    TestHardware() : ScriptedSessionHandler("test-hardware") {}
    // Read when the hardware is initialised, so it has to be set before the first INVITE that
    // needs the hardware.
    bool fail = false;
    KDTError OnHardwareInit(bool /*reinit*/) override {
        return fail ? KDTError(KDTError::ResourceAllocationFailure) : KDTError(KDTError::OK);
    }
};

class TestIncomingCalls : public IncomingCalls {
public:
    // Set by the test and not raised by CreateCall, so accepted calls do not move the count
    // towards the limit.
    std::size_t ringing = 0;
    bool fail = false;
    std::vector<int> kinds;
    // Each acceptor was given a raw pointer to its service. Clear the list on the loop while the
    // server still exists.
    std::vector<std::shared_ptr<zor::sip::test::RecordingAcceptor>> acceptors;

    std::size_t CountRingingCalls() const override { return ringing; }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCall(
        const zor::sip::SipInviteService& service, zor::sip::SIPSubType kind) override {
        if (fail) {
            // Thrown before anything is recorded, so a failed creation leaves kinds and acceptors
            // as they were; the caller is expected to answer 406.
            throw std::runtime_error("no call object");
        }
        kinds.push_back(kind);
        // The dialog gets a context of its own, built from the service's, so its local contact can
        // differ from the one the server keeps.
        zor::sip::CallElement dialog(
            std::make_shared<zor::sip::SipCallContext>(*service.GetContext(), false));
        acceptors.push_back(
            std::make_shared<zor::sip::test::RecordingAcceptor>(dialog, &service, nullptr));
        return acceptors.back();
    }
};

// The defaults mean no proxy, no encryption policy, no CSTA and no hardware handler. An otherwise
// acceptable INVITE gets 503 until a test supplies hardware. Assigning a new host resets every
// field, including the borrowed collection pointer, while the object the services refer to stays
// the same.
class TestServicesHost : public EndpointSipServicesHost, public LocalContactSource {
public:
    // ---- set by the test
    KDSIPCompatibilityMode mode = KDCM_Standard;
    std::uint32_t encryption = 0;
    int proxyMode = 0;
    bool domainCallsOnly = false;
    std::vector<zor::net::inet_address> proxies;
    std::optional<zor::sip::Hop> registrationFlow;
    bool networkingDown = false;
    bool cstaEnabled = false;
    std::unique_ptr<TestHardware> hardware;
    // May be reset to null to play an endpoint without a call collection.
    std::unique_ptr<TestIncomingCalls> calls = std::make_unique<TestIncomingCalls>();
    // Takes the place of `calls` when set.
    IncomingCalls* collection = nullptr;
    std::string instanceId = "urn:uuid:6F1D4D2E-0F3A-4C55-9B7E-2A1C3B4D5E6F";
    std::string epid = "0A1B2C3D4E5F";
    std::string contactUser = "bob";
    std::string displayName = "Bob";
    bool useSips = false;
    std::string contactUrl = "sip:198.18.0.1:5060";
    std::string secureContactUrl = "sip:198.18.0.1:5061;transport=tls";
    std::optional<std::string> aor;

    // ---- recorded
    int cstaSessions = 0;
    int confInvites = 0;
    std::vector<std::string> messages;
    int mwiNotifies = 0;

    // ---- IncomingPolicyHost
    KDSIPCompatibilityMode GetSIPCompatibilityMode() const override { return mode; }
    std::uint32_t GetMediaEncryptionPolicy() const override { return encryption; }
    int GetSIPProxyMode() const override { return proxyMode; }
    bool GetSIPProxyDomainCallsOnly() const override { return domainCallsOnly; }
    std::vector<zor::net::inet_address> GetProxyAddresses() const override { return proxies; }
    bool IsRegistrationFlow(const zor::sip::Hop& hop) const override {
        // With no flow set, no hop matches; otherwise the whole hop is compared, not just the
        // remote address.
        return registrationFlow && *registrationFlow == hop;
    }
    bool IsNetworkingDown() const override { return networkingDown; }
    bool IsCSTASessionEnabled() const override { return cstaEnabled; }
    HardwareHandler* GetHardwareHandler() const override { return hardware.get(); }
    IncomingCalls* GetIncomingCalls() override {
        // Null is a possible answer, when neither source is set, and the policy then refuses with
        // 480.
        return collection != nullptr ? collection : calls.get();
    }
    SipStatusCode AcceptNewCall() override { return IncomingPolicy::AcceptNewCall(*this); }
    SipStatusCode ProcessLyncInvite(const std::shared_ptr<SipRequest>& request) override {
        return IncomingPolicy::ProcessLyncInvite(request);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateCSTASessionForInvite(
        zor::sip::SipInviteService& /*service*/,
        const std::shared_ptr<SipRequest>& /*request*/) override {
        // The counter shows that the request passed the policy. The null result makes the SIP
        // layer answer 406, so the code alone would not show it.
        ++cstaSessions;
        return nullptr;
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> OnConfInvite(
        const zor::sip::Hop& /*hop*/, zor::sip::SipInviteService& /*service*/,
        const std::shared_ptr<SipRequest>& /*request*/) override {
        ++confInvites;
        return nullptr;
    }
    SipContact CreateLocalContact(const SipURL& url, bool secure) override {
        // The real builder reads this object back through the LocalContactSource getters below, so
        // a changed field shows in the next contact.
        return LocalContact(*this).CreateLocalContact(url, secure);
    }

    // ---- EndpointSipServicesHost
    void OnIncomingMessage(const std::string& text, const std::string& from,
                           const std::string& to) override {
        // Text, sender and recipient are joined with bars, so one string comparison covers all
        // three.
        messages.push_back(text + "|" + from + "|" + to);
    }
    void OnMWIMailboxNotify(const std::shared_ptr<SipRequest>& /*request*/) override {
        ++mwiNotifies;
    }

    // ---- LocalContactSource
    std::string GetInstanceId() const override { return instanceId; }
    std::string GetEPID() const override { return epid; }
    std::string GetContactUser() const override { return contactUser; }
    std::string GetSipDisplayName() const override { return displayName; }
    bool GetUseSipsSecureUrl() const override { return useSips; }
    SipURL GetContactUrl() const override { return zor::sip::test::MakeUrl(contactUrl); }
    SipURL GetSecureContactUrl() const override {
        return zor::sip::test::MakeUrl(secureContactUrl);
    }
    std::optional<SipURL> GetRegisteredAor() const override {
        if (!aor) {
            return std::nullopt;
        }
        return zor::sip::test::MakeUrl(*aor);
    }
};

// The endpoint's standalone server with its four services over the host.
class EndpointServicesFixture : public zor::sip::test::ServersFixture {
protected:
    // The SDP factory comes first so that every parsed request can use it. The base SetUp must
    // precede OnLoop, which needs the running loop.
    void SetUp() override {
        zor::sip::InstallSdpSessionFactory();
        ServersFixture::SetUp();
        OnLoop([&] {
            server = std::make_unique<zor::sip::SipStandaloneServer>(
                &endpoint, zor::sip::test::MakeContact("sip:bob@192.0.2.2"), true);
            InstallEndpointSipServices(*server, host);
        });
    }
    // Acceptors point at services of the server, so they go first, then the server, then the
    // hardware. host.calls must not be null here: a test that resets it has to install a fresh
    // host before it ends.
    void TearDown() override {
        OnLoop([&] {
            host.calls->acceptors.clear();
            server.reset();
            host.hardware.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
        zor::sip::SetSdpPayloadFactory(nullptr);
    }

    zor::sip::Hop Hop(SipTransportType::Type transport = SipTransportType::UDP,
                      const std::string& remote = "192.0.2.1:5070",
                      const std::string& local = "192.0.2.2:5060") const {
        return zor::sip::test::MakeHop(transport, remote, local);
    }
    // The codes sent for one request, with the Warning of the last response.
    std::vector<int> Send(const zor::sip::test::PeerRequest& request, const zor::sip::Hop& hop,
                          std::string* warning = nullptr) {
        // Clears earlier responses so that the returned codes belong to this request alone.
        env->sent.clear();
        Route(request.Build(), hop);
        // Without a response the warning becomes empty, so a caller can reuse one string without
        // seeing an old value.
        if (warning != nullptr) {
            auto last = LastResponse();
            *warning = last ? zor::sip::test::HeaderValue(*last, SipHeader::HDR_WARNING) : "";
        }
        return SentCodes();
    }

    TestServicesHost host;
    std::unique_ptr<zor::sip::SipStandaloneServer> server;
};

}  // namespace endpoint::test
