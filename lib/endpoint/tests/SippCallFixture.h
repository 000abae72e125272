#pragma once

// The endpoint's own calls against SIPp inside a network namespace of the
// test's own (veth pair, SIP on 127.0.0.1): the core on UDP, the socket
// pool, IPv4 media on the veth address and a scripted hardware handler.
// `Endpoint` makes the calls; `m_events` hears every call the fixture makes.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "EndpointCallMediaTestSupport.h"
#include "IsolatedNetwork.h"
#include "PointCallPeerFixture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "zor/sip/SipCore.h"

namespace endpoint::test {

template <class Endpoint>
class SippCallFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    explicit SippCallFixture(EndpointCallEventHandler& events) : m_events(events) {}

    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_ep != nullptr) {
            OnLoop([&] {
                for (const auto& call : m_parts->calls->calls) {
                    call->RemoveHandler(&m_events);
                    if (call->ownsHardware()) {
                        m_handler->SetCurrentCall(nullptr);
                    }
                }
                m_parts->calls->calls.clear();
                m_call.reset();
                m_service = nullptr;
                m_server.reset();
                m_ep->SetHardwareHandler(nullptr);
                m_handler.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
            CallNetworkIODispatcherPool::DestroyCallNetworkIOPool();
        }
        SipCorePeerFixture::TearDown();
    }

    // Inside the namespace; `configure` runs on the loop once the endpoint
    // is made. `transports` as SipCore::m_nTransports (2 UDP, 3 UDP and TCP).
    void Begin(const std::function<void()>& configure = {}, int transports = 2) {
        zor::sip::test::SipCoreOptions options;
        options.transports = transports;
        ASSERT_TRUE(StartCore(
            options, [](SipCore& core) { core.m_defaultTimeout.InviteCompletedTimeout = 1000; }));
        CallNetworkIODispatcherPool::InitializeCallNetworkIOPool(1, 1);
        CallNetworkIO::ResetPortStateForTest();
        OnLoop([&] {
            m_ep = std::make_unique<Endpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), m_parts);
            m_ep->Create();
            auto relays = std::make_shared<zor::fwt::MediaRelayInfoList>();
            zor::fwt::MediaRelayInfo relay;
            relay.hostName = zor::net::test::IsolatedVeth::kAddress;
            relay.addresses = zor::net::ResolveInetAddresses(relay.hostName);
            relays->push_back(relay);
            m_ep->GetIceFirewallTraversal()->ApplyIETFMediaRelays(
                std::make_shared<zor::fwt::IceConfiguration>());
            m_ep->GetIceFirewallTraversal()->SetMediaRelays(relays);
            m_handler =
                std::make_unique<zor::mediaengine::test::ScriptedSessionHandler>("endpoint.hw");
            m_ep->SetHardwareHandler(m_handler.get());
            m_ep->registered = true;  // no OPTIONS keep-alive
            if (configure) {
                configure();
            }
        });
    }

    // The INVITE service for SIPp's calls to alice (on the loop).
    void AnswerCalls() {
        m_server = std::make_unique<zor::sip::SipStandaloneServer>(
            &m_info, zor::sip::test::MakeContact("sip:alice@" + Me()), false);
        m_server->AddIdentity(zor::sip::test::MakeAddress("sip:alice@" + Me()));
        m_service = new MediaCallService(*m_server, *m_ep, *m_parts->calls);
    }

    // SIPp on a free port of its own running `body`, then our call to it,
    // its media made active once the INVITE is prepared.
    std::unique_ptr<zor::sip::test::SippPeer> CallPeer(const std::string& name,
                                                       const std::string& body, int seconds = 30) {
        const std::uint16_t port = zor::sip::test::FreeSipPort();
        EXPECT_NE(port, 0);
        m_trace = m_dir.Path() + "/" + name + ".log";
        const std::string file = m_dir.Path() + "/" + name + ".xml";
        zor::test::WriteWholeFile(file, zor::sip::test::SippScenario(body, name));
        auto peer = zor::sip::test::StartSippFile(file, port, m_trace, seconds);
        if (!peer->Started()) {
            return peer;
        }
        OnLoop([&] {
            m_handler->SetState(HardwareHandler::State::HardwareInitializing);
            m_call = m_ep->CreateCall(name, zor::sip::SIP_STANDARD);
            m_call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            m_call->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
            m_call->setRemoteAddress("sip:bob@127.0.0.1:" + std::to_string(port), "");
            m_call->AddHandler(&m_events);
            EXPECT_TRUE(m_call->Invite());
        });
        OnLoop([&] { m_handler->SetState(HardwareHandler::State::MediaActive); });
        return peer;
    }

    bool CallIs(zor::sip::KDCallState state) {
        return WaitFor([&] { return m_call->GetState() == state; }, std::chrono::seconds(20));
    }
    std::vector<zor::sip::test::SippTraceEntry> Trace() const {
        return zor::sip::test::ReadSippTrace(m_trace);
    }
    std::string Log() const { return zor::test::ReadWholeFile(m_trace); }

    EndpointCallEventHandler& m_events;
    zor::sip::test::FakeEndpointInfo m_info;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    MediaCallService* m_service = nullptr;
    std::shared_ptr<TestEndpointParts> m_parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<Endpoint> m_ep;
    std::unique_ptr<zor::mediaengine::test::ScriptedSessionHandler> m_handler;
    std::shared_ptr<EndpointCall> m_call;
    std::string m_trace;
};

}  // namespace endpoint::test
