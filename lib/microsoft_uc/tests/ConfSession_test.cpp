// An incoming focus session, made by the INVITE service for a request of
// the peer as the core routes it, on the test clock.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConfServiceTestSupport.h"
#include "ServersTestSupport.h"
#include "zor/msproto/ConfSession.h"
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

// Whether the server that takes the INVITE has endpoint information.
struct ServerCase {
    const char* name;
    bool withEndpoint;
};

class ConfSessionIncoming : public test::InviteServerFixture,
                            public ::testing::WithParamInterface<ServerCase> {
protected:
    void SetUp() override {
        InviteServerFixture::SetUp();
        // A session for every INVITE.
        Serve(
            [this](const zor::sip::Hop& hop, zor::sip::SipInviteService& service,
                   const std::shared_ptr<SipRequest>& request) {
                m_session = std::make_shared<ConfSession>(service, &m_owner, "ms.cccp.mes");
                m_owner.session = m_session.get();
                m_session->Init(hop, request);
                return m_session->getInviteRequestAcceptorPtr();
            },
            GetParam().withEndpoint ? &endpoint : nullptr);
    }
    void Release() override { m_session.reset(); }

    std::shared_ptr<ConfSession> m_session;
    NotingOwner m_owner;
};

// The call reads the endpoint information as it is built: the session takes
// the one of the INVITE's server, none when the server has none. Hung up
// unanswered, it declines.
TEST_P(ConfSessionIncoming, TakesTheServersEndpointAndDeclinesWith603WhenHungUpUnanswered) {
    zor::sip::test::PeerRequest invite;
    invite.contentType = "application/cccp+xml";
    invite.body = "<request C3PVersion=\"1\" requestId=\"1\"/>";
    ASSERT_EQ(Route(invite), "server");
    OnLoop([&] {
        ASSERT_TRUE(m_session);
        EXPECT_EQ(m_session->endpointInfo, GetParam().withEndpoint ? &endpoint : nullptr);
        EXPECT_EQ(m_session->GetState(), ConfSession::Receiving);
        m_session->doHangup(true, 0, "");
        EXPECT_EQ(m_session->GetState(), ConfSession::Finished);
    });
    EXPECT_EQ(SentCodes(), (std::vector<int>{100, 603}));
    EXPECT_EQ(m_owner.events, (std::vector<std::string>{"state Finished"}));
}

INSTANTIATE_TEST_SUITE_P(Servers, ConfSessionIncoming,
                         ::testing::Values(ServerCase{"WithEndpoint", true},
                                           ServerCase{"WithoutEndpoint", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::msproto
