// An incoming focus session, made by the INVITE service for a request of
// the peer as the core routes it, on the test clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ServersTestSupport.h"
#include "zor/msproto/ConfSession.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipServer.h"
#include "zor/sip/SipStatusCode.h"

namespace zor::msproto {
namespace {

class NotingOwner : public APPService {
public:
    void onRequest(std::shared_ptr<SipRequest>) override { events.push_back("request"); }
    void SendC3PResponse(std::shared_ptr<SipRequest>, const std::string&) override {}
    void onResponse(std::shared_ptr<SipRequest>, std::shared_ptr<SipResponse>) override {
        events.push_back("response");
    }
    void onResponseFailed(std::shared_ptr<SipRequest>, const SipStatusCode& status) override {
        events.push_back("failed " + std::to_string(status.GetCode()));
    }
    void onInviteFailed(const SipStatusCode& status) override {
        events.push_back("invite failed " + std::to_string(status.GetCode()));
    }
    void onNewState() override {
        events.push_back(std::string("state ") + ConfSession::StateName(session->GetState()));
    }
    void onError(KDTError) override {}

    ConfSession* session = nullptr;
    std::vector<std::string> events;
};

// The focus side's INVITE service: a session for every INVITE.
class FocusInviteService : public zor::sip::SipInviteService {
public:
    FocusInviteService(zor::sip::SipStandaloneServer& server, NotingOwner& owner)
        : SipInviteService(server), m_owner(owner) {}
    SipStatusCode AcceptRequest(const zor::sip::Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(180);
    }
    std::shared_ptr<zor::sip::SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const zor::sip::Hop& hop, const std::shared_ptr<SipRequest>& request) override {
        session = std::make_shared<ConfSession>(*this, &m_owner, "ms.cccp.mes");
        m_owner.session = session.get();
        session->Init(hop, request);
        return session->getInviteRequestAcceptorPtr();
    }
    std::shared_ptr<ConfSession> session;

private:
    NotingOwner& m_owner;
};

class ConfSessionIncoming : public zor::sip::test::ServersFixture {
protected:
    void SetUp() override {
        ServersFixture::SetUp();
        OnLoop([&] {
            m_server = std::make_unique<zor::sip::SipStandaloneServer>(
                &endpoint, zor::sip::test::MakeContact("sip:bob@192.0.2.2"), false);
            m_service = new FocusInviteService(*m_server, m_owner);
        });
    }
    void TearDown() override {
        OnLoop([&] {
            if (m_service != nullptr) {
                m_service->session.reset();
            }
            m_server.reset();
        });
        FinishTransactions();
        ServersFixture::TearDown();
    }

    std::unique_ptr<zor::sip::SipStandaloneServer> m_server;
    FocusInviteService* m_service = nullptr;
    NotingOwner m_owner;
};

// The call reads the endpoint information as it is built: the session takes
// the one of the INVITE's server. Hung up unanswered, it declines.
TEST_F(ConfSessionIncoming, TakesTheServersEndpointAndDeclinesWith603WhenHungUpUnanswered) {
    zor::sip::test::PeerRequest invite;
    invite.contentType = "application/cccp+xml";
    invite.body = "<request C3PVersion=\"1\" requestId=\"1\"/>";
    ASSERT_EQ(Route(invite), "server");
    OnLoop([&] {
        ASSERT_TRUE(m_service->session);
        EXPECT_EQ(m_service->session->endpointInfo, &endpoint);
        EXPECT_EQ(m_service->session->GetState(), ConfSession::Receiving);
        m_service->session->doHangup(true, 0, "");
        EXPECT_EQ(m_service->session->GetState(), ConfSession::Finished);
    });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 603}));
    EXPECT_EQ(m_owner.events, (std::vector<std::string>{"state Finished"}));
}

}  // namespace
}  // namespace zor::msproto
