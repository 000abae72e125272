// The telephone form of the add by transfer against SIPp playing the focus:
// nothing is held; the addUser dial-out leaves in an INFO of the user
// session with a Replaces reference built from our call, each part
// percent-encoded; the focus's answer ends it, and the dial-out's own
// conference events reach the conference.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "ParticipantLines.h"
#include "TestCall.h"
#include "XmlLint.h"
#include "conference/Participant.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/AddParticipantByCallTransfer.h"
#include "conference/lync/User.h"
#include "conference/lync/requests/C3PRequest.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using namespace conference::participants::lync;
using fsm::AsyncOperationState;

// Keeps the completion of the operation apart from the participant events: the first goes to
// `manager`, the others to the inherited `lines`. The test can then wait for `manager` to fill and
// check the order within each list.
class Heard : public ParticipantLines {
public:
    // The endpoint ID's value is left out of the line, so the expected text doesn't depend on it.
    void OnNewValueOfParticipantEndpointID(const P& p, const std::string&) override {
        lines.push_back("endpoint " + p->GetURI());
    }
    void OnOperationCompleted(const std::shared_ptr<fsm::StateContextBase>&, const std::string&,
                              const P& p, KDParticipantReasonCode reason) override {
        // A completion without a participant is written as "-", so it shows up as a mismatch
        // instead of a null dereference.
        manager.push_back((p ? p->GetURI() : std::string("-")) + " " + std::to_string(reason));
    }
    std::vector<std::string> manager;
};

class LyncPstnReplacementRealPeer : public LyncDialogPeerFixture<AddParticipantAsync> {
protected:
    void Drop() override {
        // The call was built on a reference to the endpoint, so it goes before the base fixture
        // lets its own objects go.
        m_call.reset();
        LyncDialogPeerFixture::Drop();
    }
    // Call this after Start: the request leaves at once, and the wait at the end needs the focus
    // to answer. The ASSERT there returns from Open alone, not from the test.
    void Open() {
        MakeSession();
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(FocusUri());
            m_context->SetUserSession(m_session);
            lync::requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
            // This addUser travels in the INVITE that opens the user session. The dial-out under
            // test later uses the same session and goes out as an INFO.
            m_session->SendRequest(addUser, SipMethod::INVITE);
        });
        ASSERT_TRUE(Saw("response 200 " + C3PResponse("code=\"success\"")));
    }

    std::shared_ptr<endpoint::test::TestCall> m_call;
    Heard m_heard;
};

TEST_F(LyncPstnReplacementRealPeer, DialOutCarriesTheEncodedReplacesOfOurCall) {
    auto focus = Start(InfoReply("200 OK"));
    Open();
    const std::string number = "sip:+15551234@127.0.0.1;user=phone";
    OnLoop([&] {
        m_call = std::make_shared<endpoint::test::TestCall>(*m_ep, "leg-1@gw.example.com",
                                                            zor::sip::SIP_STANDARD);
        m_call->conversationId = "conv/1=";
        // The contact set here becomes the address part of the expected refer-to URI, in front of
        // "?replaces=".
        ASSERT_TRUE(m_call->setRemoteContact("sip:gw@127.0.0.1;transport=udp"));
        auto participant = std::make_shared<Participant>(std::shared_ptr<Conference>(), number,
                                                         "", false, false, false);
        participant->SetIdentity(std::make_shared<lync::UserIdentity>(number));
        auto operation = std::make_shared<AddParticipantByPstnCallReplacementAsync>(
            m_context, participant, m_call);
        // The operation has two AddHandler members, one for the outcome and one for conference
        // events. Qualifying the call and casting the listener picks the right pair for each.
        operation->Operations::AddHandler(
            static_cast<fsm::events::ParticipantOperationEventHandler*>(&m_heard));
        operation->Events::AddHandler(
            static_cast<internal::events::ConferenceStateEventHandler*>(&m_heard));
        // Both handlers are added before Begin, so nothing reported by Begin or Execute can be
        // missed.
        operation->Begin();
        operation->Execute();
        EXPECT_EQ(operation->GetState(), AsyncOperationState::Executing);
        // Keeps the operation alive past this lambda until the focus has answered; its final state
        // is read from here below.
        m_operations.push_back(operation);
    });
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
    // The peer's exit doesn't mean that our loop has handled the answer yet, so the test polls.
    // The list is read on the loop, where the handlers fill it.
    ASSERT_TRUE(WaitFor([&] { return OnLoop([&] { return !m_heard.manager.empty(); }); }, 20s))
        << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    const auto infos = DescribedInfos([](const std::string& body) {
        const XmlLint lint(body);
        // Matching by local-name() ignores namespaces, and string() of a missing node is empty, so
        // an absent element shows as a gap in the comparison.
        return lint.XPath("string(//*[local-name()='user']/@entity)") + " " +
               lint.XPath("string(//*[local-name()='joining-method'])") + " " +
               lint.XPath("string(//*[local-name()='refer-to-uri'])");
    });
    // In the replaces value "@" turns into "%40" and ";from-tag=" into "%3Bfrom-tag%3D"; both tags
    // are empty here. The "?" and "&" that separate the parts stay as they are. A vector of one
    // also proves that no other INFO was sent.
    EXPECT_EQ(infos, std::vector<std::string>{
                         number + " dialed-out sip:gw@127.0.0.1;transport=udp?replaces=" +
                         "leg-1%40gw.example.com%3Bfrom-tag%3D%3Bto-tag%3D&ms-conversation-id=" +
                         "conv%2F1%3D%2BQ%3D%3D"});
    OnLoop([&] {
        EXPECT_EQ(m_heard.manager, std::vector<std::string>{number + " 0"});
        EXPECT_EQ(m_heard.lines,
                  (std::vector<std::string>{"endpoint " + number, "state " + number + " 1 0 200"}));
        EXPECT_EQ(m_operations[0]->GetState(), AsyncOperationState::Succeeded);
        // Drop runs on the loop so that the call, the operation and the session end where they
        // were used.
        Drop();
    });
}

}  // namespace
}  // namespace conference::test
