#pragma once

// The base of the conference real-peer fixtures: the real SIP core on UDP,
// skipped without SIPp, and a test endpoint (Ep over Parts) that is let go
// of on the loop after what the test made over it. Its calls and sessions
// speak as alice at the core's address.

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "SipCorePeer.h"
#include "SippPeer.h"
#include "UaFixture.h"
#include "zor/base/SettingsIO.h"

namespace conference::test {

template <class Ep, class Parts>
class SippPeerFixture : public zor::sip::test::SipCorePeerFixture {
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
                m_ep->Destroy();
                AfterDestroy();
                m_ep.reset();
                m_parts.reset();
            });
        }
        SipCorePeerFixture::TearDown();
    }
    // What the test made over the endpoint, let go on the loop first.
    virtual void Drop() {}
    // What the endpoint's destruction still uses, let go after it.
    virtual void AfterDestroy() {}

    // Starts the core on UDP and makes the endpoint "conf"; `then` runs on
    // the loop right after, with the endpoint's settings.
    void StartEndpoint(const std::function<void(const zor::base::SettingsIO&)>& then = {}) {
        zor::sip::test::SipCoreOptions options;
        options.transports = 2;  // UDP
        ASSERT_TRUE(StartCore(options));
        OnLoop([&] {
            const auto settings = zor::base::SettingsIO::CreateDummySettingsIO("conf");
            m_parts = std::make_shared<Parts>();
            m_ep = std::make_shared<Ep>("conf", settings, m_parts);
            m_ep->Create();
            m_ep->sipIdentity.emplace(zor::sip::test::MakeAddress(LocalUri()),
                                      zor::sip::test::MakeContact(LocalUri()));
            if (then) {
                then(settings);
            }
        });
    }

    // The local user the endpoint's calls and sessions speak as.
    std::string LocalUri() const { return "sip:alice@" + Me(); }

    std::shared_ptr<Parts> m_parts;
    std::shared_ptr<Ep> m_ep;
};

}  // namespace conference::test
