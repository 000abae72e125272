#pragma once

// An endpoint with its two conference collections and the CSTA flavour
// active, and calls that look as a conference engine's calls do. Used on
// the test's thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "TestFiles.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/csta/CSTAConferenceService.h"
#include "conference/csta/ConferenceServiceFactory.h"
#include "endpoint/EndpointCall.h"
#include "endpoint/EndpointEvents.h"
#include "endpoint/NetworkingCore.h"
#include "SimulatedClock.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "UaFixture.h"
#include "zor/base/SettingsIO.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/INetworking.h"
#include "zor/sip/SipURLParser.h"

namespace conference::test {

using ServicePtr = std::shared_ptr<ConferenceService>;
using CallPtr = std::shared_ptr<EndpointCall>;

inline SipAddress AddressOf(const std::string& uri) {
    if (uri.empty()) {
        return SipAddress();
    }
    zor::sip::SipURLParser parser(uri);
    return SipAddress(parser.GetURL());
}

// Also records the called-into announcements.
class EngineCallRecorder : public GlobalRecorder {
public:
    void OnCalledIntoConference(const std::shared_ptr<Conference>& conference,
                                const CallPtr& call) override {
        events.push_back("called into " + call->GetCallId() + " " + conference->GetID());
    }
};

// An endpoint handler that is no global one.
class PlainEndpointHandler : public EndpointEventHandlerDefaultImpl {};

// A networking core with a proxy configured and no proxy address resolved.
class ProxyNetworking : public NetworkingCore, public zor::sip::INetworking {
public:
    using NetworkingCore::NetworkingCore;
    void shutdown() override { ClearAll(true); }
    zor::sip::INetworkingCore* GetNetworkingCore() override { return this; }
};

// The endpoint with its two conference collections and CSTA sessions on,
// made and dropped on the thread of its dispatcher.
struct CstaConferencing {
    void Make(const std::string& name, const zor::base::SettingsIO& settings) {
        parts = std::make_shared<ConferenceTestParts>();
        endpoint = std::make_shared<ConferenceTestEndpoint>(name, settings, parts);
        endpoint->Create();
        endpoint->EndpointEvents::AddHandler(&global);
        services = std::make_shared<ConferenceServices>(
            settings.CreateSubkeySettingsIO(ConferenceServices::SETTINGS_KEY), endpoint.get());
        endpoint->services = services;
        conferences = std::make_shared<Conferences>(endpoint.get());
        endpoint->conferences = conferences;
        ASSERT_TRUE(parts->cstaSessions->SetCSTASettings(true));
        factory = std::dynamic_pointer_cast<csta::ConferenceServiceFactory>(services->GetFactory());
        ASSERT_NE(factory, nullptr);
        global.Take();
    }
    void Drop() {
        if (endpoint == nullptr) {
            return;
        }
        conferences->Terminate();
        services->Terminate();
        endpoint->conferences.reset();
        endpoint->services.reset();
        endpoint->EndpointEvents::RemoveHandler(&global);
        endpoint->Destroy();
        factory.reset();
        conferences.reset();
        services.reset();
        endpoint.reset();
        parts.reset();
    }

    std::shared_ptr<ConferenceTestParts> parts;
    std::shared_ptr<ConferenceTestEndpoint> endpoint;
    std::shared_ptr<ConferenceServices> services;
    std::shared_ptr<Conferences> conferences;
    std::shared_ptr<csta::ConferenceServiceFactory> factory;
    EngineCallRecorder global;
};

class CstaFactoriesFixture : public ::testing::Test, protected CstaConferencing {
protected:
    void SetUp() override { Make("csta", store); }
    void TearDown() override { Drop(); }
    // A call whose remote address and contact are given; the contact
    // announces `version` of the conference API.
    CallPtr Call(const std::string& address, const std::string& contact, std::uint32_t version) {
        CallPtr call = endpoint->CreateCall("sip:someone@192.0.2.9", zor::sip::SIP_STANDARD);
        call->remoteAddress = AddressOf(address);
        call->remoteContact = SipContact(AddressOf(contact));
        call->remoteContact.m_nConferenceApiVersion = version;
        call->conversationId = "before";
        return call;
    }
    ServicePtr Service(const std::string& uri) {
        return CSTAConferenceService::Factory::NewInstance(endpoint.get(), uri);
    }
    bool Watched(const CallPtr& call) const {
        return call->GetEventsSource().HasHandler(static_cast<EndpointCallEventHandler*>(factory.get()));
    }
    std::shared_ptr<Conference> Only() const {
        return conferences->GetCount() == 1 ? conferences->Snapshot().front() : nullptr;
    }

    // The test thread is the dispatcher, on a clock that stands still.
    zor::base::test::SimulatedClock clock;
    std::unique_ptr<zor::net::IOChannelDispatcher> dispatcher =
        zor::net::IOChannelDispatcher::CreateSameThread();
    zor::test::TempDir directory;
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(directory.Path("settings.json"));
};

// The conferencing endpoint over a SIP core on UDP, for SIPp as the engine;
// made and dropped on the core's loop.
class CstaConferencingPeerFixture : public zor::sip::test::SipCorePeerFixture,
                                    protected CstaConferencing {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (endpoint != nullptr) {
            OnLoop([&] {
                BeforeDrop();
                Drop();
            });
        }
        SipCorePeerFixture::TearDown();
    }
    // What the test made on the loop after the endpoint, released first.
    virtual void BeforeDrop() {}
    // `then` runs on the loop once the endpoint is made.
    void Begin(const std::function<void()>& then = {}) {
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        OnLoop([&] {
            Make("conf", zor::base::SettingsIO::CreateDummySettingsIO("conf"));
            // The local user the endpoint's calls speak as.
            endpoint->sipIdentity.emplace(zor::sip::test::MakeAddress("sip:alice@" + Me()),
                                          zor::sip::test::MakeContact("sip:alice@" + Me()));
            if (then) {
                then();
            }
        });
    }
};

}  // namespace conference::test
