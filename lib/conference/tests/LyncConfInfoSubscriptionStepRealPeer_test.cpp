// The conference-info subscription step against SIPp playing the focus: the
// step subscribes to the focus's "conference" package, the first document
// (in the 2xx) moves its state on once, later NOTIFYs merge into the
// context's roster by version, and each failure ends in one report after
// the step let go of the subscriber.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "LyncFocusPeerFixture.h"
#include "conference/ConferenceInfo.h"
#include "conference/fsm/lync/ConfInfoSubscriptionStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/lync/User.h"
#include "zor/msproto/ConfInfoSubscribeClient.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::ConfInfoSubscriptionStep;

const char kInfoType[] = "application/conference-info+xml";
const char kFactory[] = "sip:focus@127.0.0.1;gruu;opaque=app:conf:focus";

// SIPp takes the SUBSCRIBE, checks its Event and keeps what its in-dialog
// requests need.
const char kSubscribe[] = R"sipp(  <recv request="SUBSCRIBE">
    <action>
      <ereg regexp="^ *conference$" search_in="hdr" header="Event:" check_it="true" assign_to="event"/>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="from"/>
      <ereg regexp=".*" search_in="hdr" header="To:" assign_to="to"/>
      <ereg regexp="SIP/2.0/UDP ([^;]*)" search_in="hdr" header="Via:" assign_to="via,sentby"/>
    </action>
  </recv>
  <Reference variables="event,from,to,via,sentby"/>
)sipp";

std::string Document(const std::string& attributes, const std::string& users) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "entity=\"sip:focus@127.0.0.1;gruu;opaque=app:conf:focus:id:K7\"" +
           attributes +
           "><conference-description><conf-uris><entry><uri>"
           "sip:focus@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K7</uri></entry></conf-uris>"
           "</conference-description><users>" +
           users + "</users></conference-info>";
}

std::string UserXml(const std::string& name, const std::string& state,
                    const std::string& display) {
    return "<user entity=\"sip:" + name + "@127.0.0.1\" state=\"" + state + "\">" +
           (display.empty() ? "" : "<display-text>" + display + "</display-text>") +
           "<endpoint entity=\"{" + name + "}\"/></user>";
}

// The focus's answer to the SUBSCRIBE, with `document` when not empty.
std::string Answer(const std::string& status, const std::string& document) {
    std::string out = "  <send><![CDATA[\nSIP/2.0 " + status +
                      "\n[last_Via:]\n[last_From:]\n[last_To:];tag=focus1\n[last_Call-ID:]\n"
                      "[last_CSeq:]\nContact: <sip:focus@[local_ip]:[local_port]>\nExpires: 3600\n";
    if (document.empty()) {
        return out + "Content-Length: 0\n\n]]></send>\n";
    }
    return out + "Content-Type: " + kInfoType + "\nContent-Length: [len]\n\n" + document +
           "]]></send>\n";
}

// A NOTIFY of the focus in the subscription's dialog, and the wait for its 200.
std::string Notify(int cseq, const std::string& document) {
    return "  <send><![CDATA[\nNOTIFY sip:alice@[$sentby] SIP/2.0\n"
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From:[$to];tag=focus1\nTo:[$from]\nCall-ID: [call_id]\nCSeq: " +
           std::to_string(cseq) +
           " NOTIFY\nContact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
           "Event: conference\nSubscription-State: active;expires=3600\n"
           "Content-Type: " + kInfoType + "\nContent-Length: [len]\n\n" + document +
           "]]></send>\n  <recv response=\"200\"/>\n";
}

class LyncConfInfoSubscriptionStepRealPeer
    : public LyncStepPeerFixture<fsm::lync::ConferenceStateContext, ConfInfoSubscriptionStep> {
protected:
    void LetGo(fsm::lync::ConferenceStateContext& context) override {
        context.SetConfInfoSubscriber(nullptr);
    }
    void Drop() override {
        DropStep();
        m_conference.reset();
        m_service.reset();
        LyncFocusPeerFixture::Drop();
    }
    // The step of a state over a context of a conference of the Lync
    // service toward the focus; on the loop.
    void Execute(bool made = true) {
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_service = std::make_shared<FakeConferenceService>(kFactory, KDCST_Lync, nullptr);
            m_conference = std::make_shared<AddressedConference>(m_service, Alice(), "c1");
            m_context->SetConference(m_conference.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(made ? FocusUri() : "sip:focus@127.0.0.2;gruu;opaque=app:conf:focus:id:K7");
            MakeStep();
            m_step->Execute();
            if (!made) {
                return;
            }
            EXPECT_EQ(m_context->GetCurrentStep(), m_step.get());
            ASSERT_NE(m_context->GetConfInfoSubscriber(), nullptr);
            EXPECT_TRUE(m_context->GetConfInfoSubscriber()->HasHandler(m_step.get()));
        });
    }
    // "uri display" of each user of the context's record.
    std::vector<std::string> Users() {
        return OnLoop([&] {
            std::vector<std::string> out;
            if (const auto& info = m_context->GetConfInfo()) {
                for (const User& user : info->users) {
                    out.push_back(user.identity->GetUri() + " " + user.displayName);
                }
            }
            return out;
        });
    }

    std::shared_ptr<FakeConferenceService> m_service;
    std::shared_ptr<AddressedConference> m_conference;
};

// The 2xx's full roster moves the state on once; the NOTIFYs after it
// merge: a partial one updates and adds, a repeated or older version
// changes nothing, a deleted user goes.
TEST_F(LyncConfInfoSubscriptionStepRealPeer, TheFirstDocumentMovesOnAndLaterOnesMergeByVersion) {
    zor::log::test::RootCapture capture("confinfo-step");
    auto focus = Focus(
        std::string(kSubscribe) +
        Answer("200 OK", Document(" state=\"full\" version=\"1\"",
                                  UserXml("alice", "full", "Alice") + UserXml("bob", "full", "Bob"))) +
        Notify(1, Document(" state=\"partial\" version=\"2\"",
                           UserXml("bob", "partial", "Bobby") + UserXml("carol", "full", "Carol"))) +
        Notify(2, Document(" state=\"partial\" version=\"2\"", UserXml("mallory", "full", "Mallory"))) +
        Notify(3, Document(" state=\"full\" version=\"1\"", "")) +
        Notify(4, Document(" state=\"partial\" version=\"3\"", UserXml("alice", "deleted", ""))));
    Execute();
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure() << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    const std::vector<std::string> expected = {"sip:bob@127.0.0.1 Bobby", "sip:carol@127.0.0.1 Carol"};
    EXPECT_TRUE(WaitFor([&] { return Users() == expected; })) << ::testing::PrintToString(Users());
    OnLoop([&] {
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"update"});
        // The MCU of the first document is what the call dials.
        EXPECT_EQ(m_context->GetConferenceURIForCall(),
                  "sip:focus@127.0.0.1;gruu;opaque=app:conf:audio-video:id:K7");
        EXPECT_EQ(m_context->GetRosterMark().version, 3u);
        EXPECT_TRUE(m_context->GetConfInfoSubscriber()->HasHandler(m_step.get()));
    });
    const std::vector<std::string> lines = CategoryLines(capture, "conference.provisionStep");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "ConfInfoSubscriptionStep. ConfInfoSubscriptionStep constructed",
                         "Execute. Subscribe for conference info"}));
}

// Each failure of the subscription ends in one report with reason 4, after
// the step let go of the subscriber.
TEST_F(LyncConfInfoSubscriptionStepRealPeer, EachFailureEndsInOneReport) {
    struct Case {
        const char* name;
        std::string answer;
        std::string report;
    };
    const Case cases[] = {
        {"forbidden", Answer("403 Forbidden", ""), "conference 4 status 403"},
        {"no such subscription", Answer("481 Call/Transaction Does Not Exist", ""),
         "conference 4 status 481"},
        {"2xx without a document", Answer("200 OK", ""), "conference 4 10003"},
        {"unreadable document", Answer("200 OK", Document(" version=\"x\"", "")), "conference 4 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto focus = Focus(std::string(kSubscribe) + c.answer);
        Execute();
        EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure();
        ASSERT_TRUE(WaitFor([&] { return !m_state->reports.empty(); }));
        OnLoop([&] {
            EXPECT_EQ(m_state->reports, std::vector<std::string>{c.report});
            EXPECT_FALSE(m_context->GetConfInfoSubscriber()->HasHandler(m_step.get()));
            EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
            EXPECT_EQ(m_context->GetConfInfo(), nullptr);
            // Reaches the step no more.
            m_step->OnError(10003L);
            EXPECT_EQ(m_state->reports.size(), 1u);
        });
        OnLoop([&] { Drop(); });
    }
}

// A conference URI off the focus factory's host gets no subscriber and no
// SUBSCRIBE: the step reports the subscription failure at once.
TEST_F(LyncConfInfoSubscriptionStepRealPeer, NoSubscriptionOffTheFocusFactorysHost) {
    Execute(false);
    OnLoop([&] {
        EXPECT_EQ(m_state->reports, std::vector<std::string>{"conference 4 10003"});
        EXPECT_EQ(m_context->GetConfInfoSubscriber(), nullptr);
        EXPECT_EQ(m_context->GetCurrentStep(), nullptr);
    });
}

}  // namespace
}  // namespace conference::test
