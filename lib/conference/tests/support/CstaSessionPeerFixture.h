#pragma once

// Our endpoint over the real SIP core with one CSTA-only session to a
// conference engine (normally the SIPp one), held by a CSTA context whose
// focus is on that engine: what the commands and operations send their
// requests through in the real-peer tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "CommandFakes.h"
#include "CstaTestEndpointParts.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "UaFixture.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {

class CstaSessionPeerFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
    }
    void TearDown() override {
        if (m_ep) {
            OnLoop([&] {
                Drop();
                m_context.reset();
                m_ep->Destroy();
                m_ep.reset();
                m_parts.reset();
            });
        }
        SipCorePeerFixture::TearDown();
    }
    // What the test made over the context, let go on the loop first.
    virtual void Drop() {}

    // The endpoint and its session to the engine at `engineUri`, whose focus
    // is on `port` of 127.0.0.1.
    void Begin(const std::string& engineUri, std::uint16_t port) {
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        OnLoop([&] {
            m_parts = std::make_shared<endpoint::test::CstaTestEndpointParts>();
            m_ep = std::make_shared<endpoint::test::TestEndpoint>(
                "conf", zor::base::SettingsIO::CreateDummySettingsIO("conf"), m_parts);
            m_ep->Create();
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_context = std::make_shared<CstaCommandsContext>(m_ep.get(), engineUri);
            m_context->focus = FocusUri(port);
            m_context->SetLocalUserURI("sip:alice@" + Me());
            auto session = m_parts->cstaSessions->CreateNewCSTASession(engineUri);
            ASSERT_TRUE(session);
            zor::sip::CSTACall* call = session->GetCSTACall().get();
            call->setLocalAddress(zor::sip::test::MakeAddress("sip:alice@" + Me()));
            call->localContact = zor::sip::test::MakeContact("sip:alice@" + Me());
            m_context->SetCSTASession(session);
        });
    }
    // Opens the CSTA-only dialog (its INVITE carries a RequestSystemStatus)
    // and waits until it is established.
    bool OpenDialog() {
        OnLoop([&] {
            EXPECT_TRUE(
                m_context->GetCSTASession()->SendRequest(CstaDocument("RequestSystemStatus")));
        });
        return WaitFor([&] {
            return OnLoop([&] {
                return m_context->GetCSTASession()->GetState() == CSTASessionState_Established;
            });
        });
    }

    std::shared_ptr<endpoint::test::CstaTestEndpointParts> m_parts;
    std::shared_ptr<endpoint::test::TestEndpoint> m_ep;
    std::shared_ptr<CstaCommandsContext> m_context;
};

}  // namespace conference::test
