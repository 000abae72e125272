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
#include "SippPeerFixture.h"
#include "UaFixture.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {

class CstaSessionPeerFixture
    : public SippPeerFixture<endpoint::test::TestEndpoint, endpoint::test::CstaTestEndpointParts> {
protected:
    void Drop() override {
        DropMade();
        m_context.reset();
    }
    // What the test made over the context, let go on the loop first.
    virtual void DropMade() {}

    // The endpoint and its session to the engine at `engineUri`, whose focus
    // is on `port` of 127.0.0.1.
    void Begin(const std::string& engineUri, std::uint16_t port) {
        StartEndpoint();
        OnLoop([&] {
            ASSERT_TRUE(m_parts->cstaSessions->SetCSTASettings(true));
            m_context = std::make_shared<CstaCommandsContext>(m_ep.get(), engineUri);
            m_context->focus = FocusUri(port);
            m_context->SetLocalUserURI("sip:alice@" + Me());
            auto session = m_parts->cstaSessions->CreateNewCSTASession(engineUri);
            ASSERT_TRUE(session);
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

    std::shared_ptr<CstaCommandsContext> m_context;
};

}  // namespace conference::test
