// The Lync conferencing-invitation service on the real SIP core, SIPp
// inviting us: an invitation whose focus is on the provisioned focus
// factory's host reaches the conference service wrapped for the conference
// code, and an incoming context's Reject declines it with 603 once; one
// naming a focus on any other host is refused and reaches nobody.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "LyncInvitationPeerFixture.h"
#include "UaFixture.h"
#include "conference/InviteSession.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/LyncInviteSession.h"
#include "zor/msproto/ConfInviteSession.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipStatusCode.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using zor::msproto::test::Invitation;
using zor::msproto::test::kAck;

class LyncConfInviteServiceRealPeer : public LyncInvitationPeerFixture {
protected:
    void TearDown() override {
        OnLoop([&] { m_context.reset(); });
        LyncInvitationPeerFixture::TearDown();
    }

    std::shared_ptr<fsm::lync::IncomingConferenceStateContext> m_context;
};

TEST_F(LyncConfInviteServiceRealPeer, AnInvitationFromTheFactorysHostReachesTheServiceAndIsRejectedOnce) {
    auto caller = Caller(Invitation("sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:9") +
                         "  <recv response=\"180\"/>\n  <recv response=\"180\" optional=\"true\"/>\n"
                         "  <recv response=\"603\"/>\n" +
                         kAck);
    ASSERT_TRUE(WaitFor([&] { return !m_service.sessions.empty(); }));
    OnLoop([&] {
        ASSERT_EQ(m_service.sessions.size(), 1u);
        const std::shared_ptr<InviteSession>& invite = m_service.sessions[0];
        ASSERT_NE(std::dynamic_pointer_cast<LyncInviteSession>(invite), nullptr);
        EXPECT_EQ(invite->GetFocusURI(), "sip:alice@127.0.0.1;gruu;opaque=app:conf:focus:id:9");
        EXPECT_EQ(invite->GetConversationID(), "conv-9");
        EXPECT_TRUE(invite->IsAudioAvailable());
        EXPECT_FALSE(invite->IsVideoAvailable());
        EXPECT_TRUE(invite->IsInstantMessagingAvailable());
        m_context = std::make_shared<fsm::lync::IncomingConferenceStateContext>(nullptr);
        m_context->SetInviteSession(invite);
        m_context->Reject();
        EXPECT_EQ(m_context->GetInviteSession(), nullptr);
        // Declined already: the same invitation declined again sends nothing.
        invite->Reject();
        EXPECT_EQ(std::dynamic_pointer_cast<LyncInviteSession>(invite)->GetSession()->GetState(),
                  zor::msproto::ConfInviteSession::Finished);
    });
    EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
}

TEST_F(LyncConfInviteServiceRealPeer, AnInvitationToAFocusElsewhereReachesNobody) {
    // Outside the factory's domain the session refuses it; inside it but on
    // another host the service does.
    const std::pair<const char*, std::string> cases[] = {
        {"sip:alice@127.0.0.2;gruu;opaque=app:conf:focus:id:9", "  <recv response=\"406\"/>\n"},
        {"sip:alice@sub.127.0.0.1;gruu;opaque=app:conf:focus:id:9",
         "  <recv response=\"180\" optional=\"true\"/>\n  <recv response=\"403\"/>\n"},
    };
    for (const auto& [focus, answer] : cases) {
        SCOPED_TRACE(focus);
        auto caller = Caller(Invitation(focus) + answer + kAck);
        EXPECT_EQ(caller->Wait(30s), 0) << caller->Failure();
        OnLoop([&] { EXPECT_TRUE(m_service.sessions.empty()); });
    }
}

}  // namespace
}  // namespace conference::test
