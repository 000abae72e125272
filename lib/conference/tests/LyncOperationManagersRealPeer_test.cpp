// The conference model's actions on a Lync conference against SIPp playing
// the focus: a participant's mute goes through its Lync participant manager
// and leaves, on a later dispatcher turn, as the Lync mute request in an
// INFO of the user session; the conference's lock goes through its Lync
// control manager and is sent within the call. The conference hears each
// end.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "LyncFocusPeerFixture.h"
#include "LyncManagerFakes.h"
#include "conference/ConferenceControlOperationManager.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/ConferenceControlOperations.h"
#include "conference/lync/ParticipantOperations.h"
#include "conference/lync/User.h"
#include "conference/lync/requests/C3PRequest.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::AsyncOperationState;

// Used in three places that must agree: the focus's answer to addUser, the text Open() waits for,
// and the result of each action.
const std::string kSuccess = C3PResponse("code=\"success\"");

// Here the conference is put together by hand, without a join machine, and only the user session
// talks to SIPp. Each case starts a focus, calls Open(), acts on the loop, checks both sides and
// calls Drop(), so the cases share no dialog, conference or manager.
class LyncOperationManagersRealPeer : public LyncFocusPeerFixture {
protected:
    // Runs after each case, and the next Open() builds everything again, so it must leave nothing
    // behind and cope with members that are already empty. The context outlives the conference
    // here, so its bare pointer to it is cleared first.
    void Drop() override {
        if (m_context) {
            m_context->SetConference(nullptr);
            m_context->SetUserSession(nullptr);
        }
        m_bob.reset();
        m_conference.reset();
        m_service.reset();
        // Goes after the conference and the service, because both were given a bare pointer to it.
        m_conferencing.reset();
        m_context.reset();
        LyncFocusPeerFixture::Drop();
    }

    // An active Lync conference at the focus with bob in its roster; the
    // user session's dialog opened by the local user's addUser.
    void Open() {
        // Comes first because the block below hands m_session to the context and sends the addUser
        // through it.
        MakeSession();
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(FocusUri());
            m_context->SetOfferAudio(true);
            auto info = std::make_shared<ConferenceInfo>();
            info->conferenceURIs[ConferenceInfo::AudioVideoConfKey] =
                "sip:focus@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K7Q2";
            m_context->SetConfInfoUsers(info);
            m_context->SetUserSession(m_session);
            lync::requests::AddPresenterRequest addUser("ep-1", Alice(), FocusUri(), Alice());
            // Sent as an INVITE, so this request opens the dialog in which the INFO of the action
            // travels later.
            m_session->SendRequest(addUser, SipMethod::INVITE);

            m_conferencing = std::make_unique<BareConferencing>(*m_ep);
            m_service = std::make_shared<LyncOperationsService>(m_conferencing.get());
            m_conference =
                std::make_shared<HearingLyncConference>(m_service, m_heard, m_conferencing.get());
            // The qualified name runs Conference's own version of the method, whatever a derived
            // class may override.
            m_conference->Conference::OnAddToCollection(m_conference);
            m_conference->AssocStateContext(m_context);
            m_context->SetConference(m_conference.get());
            // No state machine drives this conference, so its state and its right to change the
            // lock are set directly, as are bob's state and allowed actions below.
            m_conference->state = KDCCS_Active;
            m_conference->SetCanModifyLock(true);
            m_bob = m_conference->GetParticipants()->AddParticipant("sip:bob@example.com", "Bob",
                                                                    false, false, false, false);
            ASSERT_NE(m_bob, nullptr);
            m_bob->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
            m_bob->SetAllowedActions(31);
            auto identity = std::make_shared<lync::UserIdentity>("sip:bob@example.com");
            identity->avSessionGuid = "guid-bob";
            identity->audioMediaId = "1";
            m_bob->SetIdentity(identity);
        });
        // Holds the test back until the focus has accepted the addUser, so that the action finds
        // an open dialog to send its INFO in.
        ASSERT_TRUE(Saw("response 200 " + kSuccess));
    }

    // The bodies of the INFOs the focus received.
    std::vector<std::string> ReceivedInfos() {
        std::vector<std::string> out;
        for (const auto& entry : zor::sip::test::ReadSippTrace(m_dir.Path("focus.log"))) {
            // Both conditions count. In the mute case the focus sends an INFO of its own, which is
            // in the trace but not received by it, and rfind with position 0 matches only at the
            // start of the line, which leaves out other requests and the responses.
            if (entry.received && entry.startLine.rfind("INFO ", 0) == 0) {
                out.push_back(entry.text);
            }
        }
        return out;
    }

public:
    // Public because the actions in the case table are plain lambdas that reach the fixture
    // through a reference, not members of it.
    std::shared_ptr<fsm::lync::ConferenceStateContext> m_context;
    std::unique_ptr<BareConferencing> m_conferencing;
    std::shared_ptr<LyncOperationsService> m_service;
    std::shared_ptr<HearingLyncConference> m_conference;
    std::shared_ptr<Participant> m_bob;
    std::vector<std::string> m_heard;
};

TEST_F(LyncOperationManagersRealPeer, EachKindOfActionReachesTheFocusThroughItsManager) {
    using Self = LyncOperationManagersRealPeer;
    struct Case {
        const char* name;
        // The SIPp steps between opening and ending the dialog. A mute gets a bare 200 and its
        // result afterwards in an INFO from the focus; a lock gets its result in the body of the
        // 200 itself.
        std::string steps;
        // Runs the action on the loop; answers the operation it started.
        std::function<std::shared_ptr<fsm::AsyncOperation>(Self&)> act;
        // The operation's state when the action has returned.
        AsyncOperationState afterCall;
        // A piece of text that must occur in the one INFO the focus received; it tells which
        // request the operation built.
        std::string request;
        std::string heard;
    };
    const Case cases[] = {
        {"participant mute", InfoReply("200 OK") + FocusInfoRequest(1, kSuccess),
         [](Self& t) {
             EXPECT_TRUE(t.m_bob->Mute());
             // The list is only borrowed, but the lambda returns the shared pointer by value, so
             // the operation can still be inspected after the manager has let go of it. Using at()
             // makes an empty list throw instead of reading past its end.
             const auto& listed = t.m_service->lastParticipantManager->GetOperations();
             EXPECT_EQ(listed.size(), 1u);
             EXPECT_NE(dynamic_cast<participant::lync::MuteParticipantAsync*>(listed.at(0).get()),
                       nullptr);
             return listed.at(0);
         },
         AsyncOperationState::Began, "modifyEndpointMedia", "mute sip:bob@example.com 0 0"},
        {"conference lock", InfoReply("200 OK", kSuccess),
         [](Self& t) {
             // The lock is sent inside this call, so it is Executing on return. The mute above is
             // only Began, because its request leaves on a later turn.
             EXPECT_TRUE(t.m_conference->ModifyLock(true));
             const auto& listed = t.m_conference->ControlManager()->GetOperations();
             EXPECT_EQ(listed.size(), 1u);
             EXPECT_NE(dynamic_cast<control::lync::ModifyConferenceLockAsync*>(listed.at(0).get()),
                       nullptr);
             return listed.at(0);
         },
         AsyncOperationState::Executing, "modifyConferenceLock", "lock 1 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto focus = Focus(FocusDialogOpen(kSuccess) + c.steps + FocusDialogEnd());
        Open();
        // The action and the check of its state share one loop turn, so neither a posted execution
        // nor an answer from the focus can move the operation on in between.
        const auto operation = OnLoop([&] {
            const auto started = c.act(*this);
            EXPECT_EQ(started->GetState(), c.afterCall);
            return started;
        });
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(WaitFor([&] { return !m_heard.empty(); }, 20s))
            << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
        OnLoop([&] {
            // The whole list is compared, so an end that was reported twice would fail as well as
            // one that was not reported.
            EXPECT_EQ(m_heard, std::vector<std::string>{c.heard});
            EXPECT_EQ(operation->GetState(), AsyncOperationState::Succeeded);
        });
        const auto infos = ReceivedInfos();
        ASSERT_EQ(infos.size(), 1u);
        EXPECT_NE(infos[0].find(c.request), std::string::npos) << infos[0];
        // The list must be emptied because the next case waits for it to become non-empty and
        // would otherwise go ahead on this case's entry.
        OnLoop([&] {
            m_heard.clear();
            Drop();
        });
    }
}

}  // namespace
}  // namespace conference::test
