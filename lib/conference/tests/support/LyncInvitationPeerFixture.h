#pragma once

// The real SIP core as bob, its standalone server handing conference
// invitations to the Lync invitation service over a conference service
// that keeps every invitation session it is given; SIPp invites bob.

#include <memory>
#include <string>
#include <vector>

#include "ConfInvitationScenario.h"
#include "ConfServiceTestSupport.h"
#include "FakeEndpointInfo.h"
#include "SipCorePeer.h"
#include "SippPeer.h"
#include "conference/InviteSession.h"
#include "conference/lync/LyncConfInviteService.h"
#include "conference/lync/LyncConferenceService.h"
#include "zor/sip/SipServer.h"

namespace conference::test {

inline const char kInvitationFactory[] = "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus";

class KeepingService : public LyncConferenceService {
public:
    KeepingService() : LyncConferenceService(kInvitationFactory) {}
    void OnInviteSessionCreated(const std::shared_ptr<InviteSession>& session) override {
        sessions.push_back(session);
    }
    std::vector<std::shared_ptr<InviteSession>> sessions;
};

class LyncInvitationPeerFixture : public zor::sip::test::SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!zor::sip::test::HaveSipp()) {
            GTEST_SKIP() << zor::sip::test::kSippMissing;
        }
        m_port = zor::sip::test::FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_TRUE(StartCore());
        OnLoop([&] {
            m_invitations = std::make_unique<LyncConfInviteService>(&m_service);
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &m_endpoint,
                zor::sip::test::MakeContact("sip:bob@127.0.0.1:" + std::to_string(m_port)), false);
            new zor::msproto::test::InviteDispatchService(*m_server, *m_invitations);
        });
    }
    // Derived fixtures drop what they hold on the loop first.
    void TearDown() override {
        OnLoop([&] {
            m_service.sessions.clear();
            m_server.reset();
            m_invitations.reset();
        });
        SipCorePeerFixture::TearDown();
    }
    std::unique_ptr<zor::sip::test::SippPeer> Caller(const std::string& scenario) {
        return zor::msproto::test::InvitationCaller(m_dir.Path(), m_port, scenario);
    }

    zor::sip::test::FakeEndpointInfo m_endpoint;
    KeepingService m_service;
    std::unique_ptr<LyncConfInviteService> m_invitations;
    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
};

}  // namespace conference::test
