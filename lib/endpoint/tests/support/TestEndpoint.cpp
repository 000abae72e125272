/*
 * Backs an endpoint with in-memory parts, so a test can set what the endpoint reads and look at
 * what it did. TestEndpointParts makes the networking, call and CSTA session parts and keeps a
 * pointer to the latest of each. TestCalls::CreateCall goes back to the endpoint's
 * CreateCallObject for the object, stores it, then calls OnCreateCall. TestEndpoint tracks the
 * calls it builds through weak pointers, while TestCalls holds shared ones.
 */
#include "TestEndpoint.h"

#include "zor/sip/Call.h"
#include "zor/sip/SipAddress.h"
#include "zor/sip/SipURL.h"

namespace endpoint::test {

void TestNetworking::SetupCallNetworking(zor::sip::Call* call) {
    // Recorded before the checks, so a null call or one left unchanged still shows up in setUp.
    setUp.push_back(call);
    // A call that already has a local URL keeps it; the identity only fills a gap.
    if (call == nullptr || identity.empty() || call->localAddress.GetURL() != nullptr) {
        return;
    }
    SipURL url;
    if (url.FromString(identity)) {
        call->setLocalAddress(SipAddress(url, ""));
        call->localContact = SipContact(SipAddress(url, ""));
    }
}

std::shared_ptr<EndpointCall> TestCalls::CreateCall(const std::string& url,
                                                    zor::sip::SIPSubType subType) {
    std::shared_ptr<EndpointCall> call = m_endpoint.CreateCallObject(url, subType);
    if (call != nullptr) {
        // Stored before OnCreateCall runs, so the hook can already find the call by id or count
        // it.
        calls.push_back(call);
        m_endpoint.OnCreateCall(call.get());
    }
    return call;
}

std::shared_ptr<EndpointCall> TestCalls::GetCallById(const std::string& callId) const {
    for (const auto& call : calls) {
        if (call->GetCallId() == callId) {
            return call;
        }
    }
    return nullptr;
}

bool TestCalls::RemoveCall(const std::string& callId) {
    for (auto it = calls.begin(); it != calls.end(); ++it) {
        if ((*it)->GetCallId() == callId) {
            // Erasing invalidates the iterator, so the loop must end here; only the first match
            // goes.
            calls.erase(it);
            return true;
        }
    }
    return false;
}

bool TestCalls::HasActiveCall(const EndpointCall* except) const {
    for (const auto& call : calls) {
        // Active is the half-open range from ESTABLISHED up to but excluding FINISHED, so this
        // relies on the order of the state values.
        if (call.get() != except && call->GetState() >= zor::sip::ESTABLISHED &&
            call->GetState() < zor::sip::FINISHED) {
            return true;
        }
    }
    return false;
}

bool TestCalls::HasActiveRDPCall(const EndpointCall* except) const {
    for (const auto& call : calls) {
        if (call.get() != except && call->GetSipSubType() == zor::sip::SIP_RDP &&
            call->GetState() >= zor::sip::ESTABLISHED && call->GetState() < zor::sip::FINISHED) {
            return true;
        }
    }
    return false;
}

std::shared_ptr<endpoint::EndpointBaseNetworking> TestEndpointParts::MakeNetworking(
    EndpointBase&, const KDSIPCompatibilityMode* mode, const zor::base::SettingsIO&, bool,
    const std::shared_ptr<CertificateManagment>&) {
    networking = std::make_shared<TestNetworking>();
    // With a null mode the new networking keeps its KDCM_Standard default, and networkingMode
    // keeps whatever an earlier call stored.
    if (mode != nullptr) {
        networkingMode = *mode;
        networking->mode = *mode;
    }
    return networking;
}

std::shared_ptr<endpoint::EndpointBaseCalls> TestEndpointParts::MakeCalls(EndpointBase& endpoint) {
    ++callsMade;
    calls = std::make_shared<TestCalls>(endpoint);
    return calls;
}

std::shared_ptr<endpoint::EndpointBaseCSTASessions> TestEndpointParts::MakeCSTASessions(
    EndpointBase&, const zor::base::SettingsIO&) {
    sessions = std::make_shared<TestCSTASessions>();
    return sessions;
}

// The parts are moved into the base, so a test that wants to inspect them must hold its own shared
// pointer.
TestEndpoint::TestEndpoint(const std::string& name, const zor::base::SettingsIO& settings,
                           std::shared_ptr<endpoint::EndpointBaseParts> parts)
    : EndpointBase(name, settings, true, AllStreams(), nullptr, std::move(parts)) {}

TestEndpoint::~TestEndpoint() = default;

zor::medialib::StreamSupportPolicy TestEndpoint::AllStreams() {
    zor::medialib::StreamSupportPolicy policy;
    policy.audio = policy.video = policy.presentation = policy.fecc = policy.text = true;
    return policy;
}

std::shared_ptr<EndpointCall> TestEndpoint::CreateCallObject(const std::string& url,
                                                             zor::sip::SIPSubType subType) {
    auto call = std::make_shared<TestCall>(*this, std::string(), subType);
    call->setRemoteAddress(url, "");
    callObjects.push_back(call);
    return call;
}

std::shared_ptr<EndpointCall> TestEndpoint::CreateCallObject(
    const zor::sip::SipInviteService& service, zor::sip::SIPSubType subType) {
    auto call = std::make_shared<TestCall>(*this, service, subType);
    // Entries stay in the list after their call is gone, so lock each one and check it before use.
    callObjects.push_back(call);
    return call;
}

}  // namespace endpoint::test
