#pragma once

// Endpoint calls against SIPp on loopback, through the real core on UDP with
// short timers (T1 50 ms, the INVITE's completed wait 1 s): an endpoint of
// `Endpoint` made on the loop, its SIP server and INVITE service made by the
// test's Prepare(), and the peer's scenario and log in the test's folder.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "EndpointCallTestCalls.h"
#include "PointCallPeerFixture.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "zor/base/SettingsIO.h"

namespace endpoint::test {

template <class Endpoint>
class EndpointCallPeerFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        m_port = zor::sip::test::FreeSipPort();
        m_peerPort = zor::sip::test::FreeSipPort();
        ASSERT_TRUE(m_port != 0 && m_peerPort != 0 && m_port != m_peerPort);
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options, [](SipCore& core) {
            core.m_defaultTimeout.T1 = 50;
            core.m_defaultTimeout.InviteCompletedTimeout = 1000;
        }));
        OnLoop([&] {
            m_ep = std::make_unique<Endpoint>(
                "desk", zor::base::SettingsIO::CreateDummySettingsIO("desk"), m_parts);
            m_ep->Create();
            Prepare();
        });
    }
    void TearDown() override {
        if (m_ep != nullptr) {
            OnLoop([&] {
                m_server.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
        }
        SipCorePeerFixture::TearDown();
    }

    // On the loop, once the endpoint is created: makes m_server and m_service.
    virtual void Prepare() = 0;

    std::unique_ptr<zor::sip::test::SippPeer> Start(const std::string& body,
                                                    const std::string& target) {
        zor::test::WriteWholeFile(m_dir.Path() + "/peer.xml", zor::sip::test::SippScenario(body));
        return zor::sip::test::StartSippFile(m_dir.Path() + "/peer.xml", m_peerPort,
                                             m_dir.Path() + "/peer.log", 30, 1, target);
    }
    std::unique_ptr<zor::sip::test::SippPeer> Start(const std::string& body) {
        return Start(body, Me());
    }
    std::string Log() { return zor::test::ReadWholeFile(m_dir.Path() + "/peer.log"); }
    std::shared_ptr<EndpointCall> Only() {
        return OnLoop([&] { return m_ep->GetCall(std::size_t{0}); });
    }

    std::uint16_t m_peerPort = 0;
    zor::sip::test::FakeEndpointInfo m_info;
    std::shared_ptr<TestEndpointParts> m_parts = std::make_shared<TestEndpointParts>();
    std::unique_ptr<Endpoint> m_ep;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    CallService* m_service = nullptr;
    StateRecorder m_recorder;
};

}  // namespace endpoint::test
