// The Lync join machine against SIPp playing the focus: Initialize adds the
// local user with role "presenter", subscribes to the conference state and,
// with the call and participant steps kept to their contract, reaches
// Active with the roster of the subscription's first document; a later
// NOTIFY merges into it while active and is reported.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "FsmTestSupport.h"
#include "LyncFocusPeerFixture.h"
#include "conference/ConferenceInfo.h"
#include "conference/fsm/ConfProvisionStep.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/StateMachines.h"
#include "conference/lync/User.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using fsm::lync::StepKind;

// The fake service is built with this address, and the roster documents name the focus by the same
// one with ":id:J4" appended.
const char kFactory[] = "sip:focus@127.0.0.1;gruu;opaque=app:conf:focus";
// Declared on the 200 to SUBSCRIBE and on the roster NOTIFY alike. It is wrapped in std::string
// where it is joined, because two C strings cannot be added with +.
const char kInfoType[] = "application/conference-info+xml";

// Reports success at once, as the call and participant steps do when their
// work is done.
class DoneStep : public fsm::ConfProvisionStep {
public:
    using ConfProvisionStep::ConfProvisionStep;
    // The base Execute comes first and Update() follows inside the same call, so the state hears
    // of the step before Execute has returned and no peer or timer has a part in it.
    void Execute() override {
        ConfProvisionStep::Execute();
        GetState()->Update();
    }
};

// The real add-self and subscription steps; the others done at once.
class PeerSteps : public fsm::lync::StepFactory {
public:
    // Only the two kinds tested for here go to the base factory and produce SIP traffic. A kind
    // added to StepKind later would fall through to DoneStep and be reported done without any
    // work, until it is named here.
    std::shared_ptr<fsm::ConfProvisionStep> NewStep(
        StepKind kind, fsm::State* state,
        const std::shared_ptr<fsm::StateContextBase>& context) const override {
        if (kind == StepKind::AddSelf || kind == StepKind::ConfInfoSubscription) {
            return StepFactory::NewStep(kind, state, context);
        }
        return std::make_shared<DoneStep>(state, context);
    }
};

// The attributes are pasted right behind the closing quote of entity, so they must begin with a
// space, as in " state=\"full\" version=\"1\"". The users are Member() strings put end to end, or
// an empty string for none.
std::string Roster(const std::string& attributes, const std::string& users) {
    return "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
           "entity=\"sip:focus@127.0.0.1;gruu;opaque=app:conf:focus:id:J4\"" +
           attributes + "><users>" + users + "</users></conference-info>";
}

std::string Member(const std::string& name, const std::string& state,
                   const std::string& display) {
    return "<user entity=\"sip:" + name + "@127.0.0.1\" state=\"" + state +
           "\"><display-text>" + display + "</display-text><endpoint entity=\"{" + name +
           "}\"/></user>";
}

// The NOTIFY of the focus while the conference is active: a roster adding
// Carol, or the end of the subscription without a document (`lose`), after
// which the AddUser dialog is ended by us.
std::string Scenario(bool lose = false) {
    // Sent only on the adduser branch. A SUBSCRIBE call passes over the optional INVITE, runs
    // straight down and leaves through next="end" on the 200 to its NOTIFY, so it does not fall
    // into the steps behind the adduser label.
    const std::string addUserOk =
        "<response xmlns=\"urn:ietf:params:xml:ns:cccp\" requestId=\"1\" C3PVersion=\"1\" "
        "code=\"success\"><addUser/></response>";
    // Travels in the 200 to the SUBSCRIBE itself, so the roster is there as soon as the
    // subscription is accepted. Its two users are what the journal shows as "users 2".
    const std::string first = Roster(" state=\"full\" version=\"1\"",
                                     Member("alice", "full", "Alice") + Member("bob", "full", "Bob"));
    // A partial document with the next version number: Carol joins Alice and Bob instead of
    // replacing them. The NOTIFY carrying it runs the other way through the dialog, so the saved
    // To value goes into From with the tag focus2, and the saved From value into To. The Reference
    // element is needed because SIPp rejects a scenario whose variables are assigned but not used
    // again.
    const std::string later =
        Roster(" state=\"partial\" version=\"2\"", Member("carol", "full", "Carol"));
    // Each dialog is a call of its own: the AddUser INVITE jumps to its
    // branch, the subscription takes the rest.
    return
        "  <recv request=\"INVITE\" optional=\"true\" next=\"adduser\">\n    <action>\n"
        "      <ereg regexp=\"&lt;ci:entry&gt;presenter&lt;/ci:entry&gt;\" search_in=\"body\" "
        "check_it=\"true\" assign_to=\"role\"/>\n    </action>\n  </recv>\n"
        "  <recv request=\"SUBSCRIBE\">\n    <action>\n"
        "      <ereg regexp=\"^ *conference$\" search_in=\"hdr\" header=\"Event:\" "
        "check_it=\"true\" assign_to=\"event\"/>\n"
        "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"From:\" assign_to=\"from\"/>\n"
        "      <ereg regexp=\".*\" search_in=\"hdr\" header=\"To:\" assign_to=\"to\"/>\n"
        "      <ereg regexp=\"SIP/2.0/UDP ([^;]*)\" search_in=\"hdr\" header=\"Via:\" "
        "assign_to=\"via,sentby\"/>\n    </action>\n  </recv>\n"
        "  <Reference variables=\"role,event,from,to,via\"/>\n"
        "  <send><![CDATA[\nSIP/2.0 200 OK\n[last_Via:]\n[last_From:]\n[last_To:];tag=focus2\n"
        "[last_Call-ID:]\n[last_CSeq:]\nContact: <sip:focus@[local_ip]:[local_port]>\n"
        "Expires: 3600\nContent-Type: " + std::string(kInfoType) + "\nContent-Length: [len]\n\n" +
        first +
        "]]></send>\n"
        // Later, while active.
        "  <pause milliseconds=\"300\"/>\n"
        "  <send><![CDATA[\nNOTIFY sip:alice@[$sentby] SIP/2.0\n"
        "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
        "From:[$to];tag=focus2\nTo:[$from]\nCall-ID: [call_id]\nCSeq: 1 NOTIFY\n"
        "Contact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\nEvent: conference\n" +
        (lose ? std::string("Subscription-State: terminated;reason=deactivated\n"
                            "Content-Length: 0\n\n]]></send>\n")
              : "Subscription-State: active;expires=3600\nContent-Type: " +
                    std::string(kInfoType) + "\nContent-Length: [len]\n\n" + later +
                    "]]></send>\n") +
        "  <recv response=\"200\" next=\"end\"/>\n"
        "  <label id=\"adduser\"/>\n" +
        Reply("200 OK", addUserOk) + "  <recv request=\"ACK\"/>\n" +
        (lose ? "  <recv request=\"BYE\"/>\n" + Reply("200 OK", "", true) : std::string()) +
        "  <label id=\"end\"/>\n  <pause milliseconds=\"1\"/>\n";
}

// The machine, context and conference are made, read and changed inside OnLoop, and the test
// thread sees them only through the copies that Journal() and Users() return. A test starts with
// Join(), polls with WaitFor, and leaves the teardown to Drop().
class LyncJoinMachineRealPeer : public LyncFocusPeerFixture {
protected:
    // Takes things down from the user to the used: the machine, then the context it works on, then
    // the conference the context points to, and the base fixture last because the context was
    // built on its m_ep. The null checks let it run when Join() did not get as far as making them.
    void Drop() override {
        if (m_machine) {
            // Unhooked before Release(), so that nothing the machine reports while being released
            // is written to the journal through m_events.
            m_machine->StateMachine::Events::RemoveHandler(&m_events);
            m_machine->Release();
        }
        m_machine.reset();
        if (m_context) {
            // The context is shared, so the reset below destroys it only if nobody else holds it.
            // Clearing the subscriber and the session by hand cuts those links in either case.
            m_context->SetConfInfoSubscriber(nullptr);
            m_context->SetUserSession(nullptr);
        }
        m_context.reset();
        m_conference.reset();
        m_service.reset();
        LyncFocusPeerFixture::Drop();
    }
    // The copy is taken on the loop, so a test can walk it while further events are being added to
    // the original.
    std::vector<std::string> Journal() {
        return OnLoop([&] { return m_journal; });
    }
    // Gives the display names in roster order. Before the first document there is no info and the
    // result is empty, which makes it usable as a polling condition from the moment Join() has
    // returned.
    std::vector<std::string> Users() {
        return OnLoop([&] {
            std::vector<std::string> out;
            if (const auto& info = m_context->GetConfInfo()) {
                for (const User& user : info->users) {
                    out.push_back(user.displayName);
                }
            }
            return out;
        });
    }

    // SIPp as the focus taking both dialogs, and the join machine over a
    // context toward it, initialized.
    std::unique_ptr<zor::sip::test::SippPeer> Join(bool lose) {
        // Picked first because SIPp is started on it before the machine exists, so the focus
        // process is already launched when the first request goes out.
        m_focusPort = zor::sip::test::FreeSipPort();
        EXPECT_NE(m_focusPort, 0);
        const std::string path = m_dir.Path("focus.xml");
        zor::test::WriteWholeFile(path, zor::sip::test::SippScenario(Scenario(lose), "focus"));
        auto focus =
            zor::sip::test::StartSippFile(path, m_focusPort, m_dir.Path("focus.log"), 60, 2);
        OnLoop([&] {
            m_context = std::make_shared<fsm::lync::ConferenceStateContext>(m_ep.get());
            m_service = std::make_shared<FakeConferenceService>(kFactory, KDCST_Lync, nullptr);
            m_conference = std::make_shared<AddressedConference>(m_service, Alice(), "c1");
            // The context receives a bare pointer and does not keep the conference alive.
            // m_conference has to hold it for as long as the context may use it, which is why
            // Drop() resets the context first.
            m_context->SetConference(m_conference.get());
            m_context->SetLocalUserURI(Alice());
            m_context->SetConferenceURI(FocusUri());
            m_machine = std::make_unique<fsm::lync::OnJoinToConferenceStateMachine>(
                m_context, std::make_shared<PeerSteps>());
            // Hooked up before the transition is asked for; otherwise the Initializing entry,
            // which the tests expect at the head of the journal, could be missed.
            m_machine->StateMachine::Events::AddHandler(&m_events);
            m_machine->DelayTransitionTo(KDCCS_Initializing);
        });
        return focus;
    }

    std::shared_ptr<FakeConferenceService> m_service;
    std::shared_ptr<AddressedConference> m_conference;
    std::shared_ptr<fsm::lync::ConferenceStateContext> m_context;
    std::unique_ptr<fsm::StateMachine> m_machine;
    std::vector<std::string> m_journal;
    // Writes into m_journal, so it is declared after it: members are built in order and destroyed
    // in reverse, and the journal exists for the whole life of its writer.
    fsm::test::EventJournal m_events{m_journal};
};

TEST_F(LyncJoinMachineRealPeer, InitializeJoinsTheFocusToActiveWithItsRoster) {
    auto focus = Join(false);
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_machine->GetCurrentStateValue() == KDCCS_Active; });
    })) << ::testing::PrintToString(Journal())
        << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    // An exit status of 0 means SIPp got its calls through the whole script, including the check
    // for the presenter role in the INVITE and the 200 to the NOTIFY.
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure()
                                   << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    const std::vector<std::string> expected = {"Alice", "Bob", "Carol"};
    // SIPp ends on the 200 to its NOTIFY, which does not tell whether the loop has merged the
    // document yet, so the roster is polled rather than read once.
    EXPECT_TRUE(WaitFor([&] { return Users() == expected; })) << ::testing::PrintToString(Users());
    const std::vector<std::string> journal = Journal();
    // The min keeps a short journal from being read past its end: with two entries the head holds
    // two and the comparison below fails with both lists printed.
    const std::vector<std::string> head(journal.begin(),
                                        journal.begin() + std::min<std::size_t>(journal.size(), 4));
    EXPECT_EQ(head, (std::vector<std::string>{"state KDCCS_Initializing 0 200",
                                              "uri " + FocusUri(),
                                              "state KDCCS_Active 0 200", "users 2"}));
    // The NOTIFY's user, reported while active.
    EXPECT_EQ(journal.back(), "users 1");
    // Version 2 is that of the NOTIFY, so the mark moved on from the first document's 1.
    // TransitionTo takes effect within the call, and the new state can be read on the next line.
    OnLoop([&] {
        EXPECT_EQ(m_context->GetRosterMark().version, 2u);
        m_machine->TransitionTo(KDCCS_Finished);
        EXPECT_EQ(m_machine->GetCurrentStateValue(), KDCCS_Finished);
    });
}

// The subscription ending while active finishes the conference with
// ForceDisconnect and 10003, which ends the AddUser dialog.
TEST_F(LyncJoinMachineRealPeer, LosingTheSubscriptionWhileActiveFinishesTheConference) {
    auto focus = Join(true);
    // Waits for Finished and not for Active, since Active lasts only about the 300 ms pause of the
    // script and polling could miss it. The journal shows further down that it was passed through.
    ASSERT_TRUE(WaitFor([&] {
        return OnLoop([&] { return m_machine->GetCurrentStateValue() == KDCCS_Finished; });
    })) << ::testing::PrintToString(Journal())
        << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    // With lose set, the AddUser branch also waits for a BYE, so a status of 0 proves that the
    // dialog was ended from our side.
    EXPECT_EQ(focus->Wait(30s), 0) << focus->Failure()
                                   << zor::test::ReadWholeFile(m_dir.Path("focus.log"));
    const std::vector<std::string> journal = Journal();
    ASSERT_FALSE(journal.empty());
    // Being the last entry, it also shows that nothing was reported after the finish. The state
    // appears by name and the reason as a number, hence the to_string.
    EXPECT_EQ(journal.back(), "state KDCCS_Finished " + std::to_string(KDCCRC_ForceDisconnect) +
                                  " 10003");
    EXPECT_NE(std::find(journal.begin(), journal.end(), "state KDCCS_Active 0 200"),
              journal.end());
}

}  // namespace
}  // namespace conference::test
