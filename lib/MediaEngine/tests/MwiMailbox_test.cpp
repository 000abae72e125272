/*
 * Runs a Mailbox against a fake endpoint and checks its state, its counts and the events it
 * raises. Registration changes and NOTIFY requests are passed straight to the mailbox's own
 * callbacks; the results come back through the fake's event source into a recording handler, and
 * through the mailbox's getters. Settings live in a file inside a temporary directory, so a second
 * mailbox can read what the first one wrote. The last two tests need no mailbox: they check the
 * enumeration texts and the trace lines of the event functors.
 */
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "MWI/Mailbox.h"
#include "MWI/MailboxEvents.h"
#include "MWI/MailboxTypes.h"
#include "MwiTestSupport.h"
#include "RefusingSettingsStore.h"
#include "RootCapture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/sip/SipPayload.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipURL.h"

namespace {

using MWI::Mailbox;
using MWI::test::FakeMailboxEndpoint;
using MWI::test::RecordingHandler;
using State = std::pair<KDMailboxState, KDMailboxStateReason>;

// A NOTIFY without a payload. It serves as the no-body case and as the base that Notify fills in.
std::shared_ptr<SipRequest> EmptyNotify() {
    SipURL uri;
    uri.FromString("sip:user@127.0.0.1");
    return std::make_shared<SipRequest>(SipMethod(SipMethod::NOTIFY), &uri);
}

// Wraps the body in a message-summary payload, the form in which the mailbox gets its text; the
// body needs its own line ends.
std::shared_ptr<SipRequest> Notify(const std::string& body) {
    auto request = EmptyNotify();
    request->m_pPayload = std::make_shared<SipMessageSummaryPayload>(body);
    return request;
}

// Calls the mailbox's callback directly instead of raising an event at the source. The other
// arguments stay at success and 200 even for a state such as KD_NotRegistered, so the tests show
// the effect of the state alone.
void Registration(Mailbox& mailbox, zor::sip::KDSIPRegistrationState state) {
    mailbox.OnSIPRegistrationState(state, zor::sip::KDSR_Success, 200, nullptr, "");
}

// The recorder joins the source before a test makes a mailbox, and leaves it in the destructor
// body while both are still alive. Mailboxes are locals of the test bodies, so they are gone
// before the endpoint they point to.
class MwiMailbox : public ::testing::Test {
protected:
    MwiMailbox() { endpoint.source.AddHandler(&handler); }
    ~MwiMailbox() override { endpoint.source.RemoveHandler(&handler); }

    // Each call opens the same subkey, so a later mailbox starts from what an earlier one saved.
    // The mailbox keeps a plain pointer to the fixture's endpoint.
    std::unique_ptr<Mailbox> Make() {
        return std::make_unique<Mailbox>(settings.CreateSubkeySettingsIO(Mailbox::SETTINGS_KEY),
                                         &endpoint);
    }

    // Must precede settings, whose initializer takes the file path from it.
    zor::test::TempDir dir;
    zor::base::SettingsIO settings =
        zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.conf"));
    RecordingHandler handler;
    FakeMailboxEndpoint endpoint;
};

TEST_F(MwiMailbox, NewMailboxIsInactiveAndSilent) {
    const auto mailbox = Make();
    EXPECT_EQ(mailbox->GetState(), KDMBS_Inactive);
    EXPECT_EQ(mailbox->GetStateReason(), KDMBR_Deactivated);
    EXPECT_TRUE(mailbox->IsEnabled());
    // Nothing has been written to the settings, so this is the built-in default. With no account
    // reported yet, the mailbox URI equals the preferred one.
    EXPECT_EQ(mailbox->GetPreferredMailboxURI(), "sip:123@localhost");
    EXPECT_EQ(mailbox->GetMailboxURI(), "sip:123@localhost");
    // The constructor itself adds the mailbox to the event source; Terminate takes it off again.
    EXPECT_TRUE(endpoint.source.HasHandler(mailbox.get()));
    EXPECT_TRUE(handler.states.empty());
    // The four types 0 to 3 have a summary from the start, with zero counts, so callers get a
    // non-null pointer before the first NOTIFY.
    for (int type = 0; type < 4; ++type) {
        const auto summary = mailbox->GetMessagesSummary(static_cast<KDMessageType>(type));
        ASSERT_TRUE(summary);
        EXPECT_FALSE(summary->AnyWaiting());
    }
}

// The rows share one mailbox and their order counts. KD_RegistrationDisabled keeps the current
// state: after KD_Registered it reports Active, after KD_NotRegistered it reports Inactive. An
// event is raised for each row, even when the state stays the same.
TEST_F(MwiMailbox, FollowsRegistrationStateWhileEnabled) {
    const auto mailbox = Make();
    const struct {
        zor::sip::KDSIPRegistrationState registration;
        State raised;
    } rows[] = {
        {zor::sip::KD_Registering, {KDMBS_Subscribing, KDMBR_Undefined}},
        {zor::sip::KD_Registered, {KDMBS_Active, KDMBR_Undefined}},
        {zor::sip::KD_RegistrationDisabled, {KDMBS_Active, KDMBR_Undefined}},
        {zor::sip::KD_NotRegistered, {KDMBS_Inactive, KDMBR_Deactivated}},
        {zor::sip::KD_RegistrationDisabled, {KDMBS_Inactive, KDMBR_Deactivated}},
        {static_cast<zor::sip::KDSIPRegistrationState>(9), {KDMBS_Inactive, KDMBR_Deactivated}},
    };
    for (const auto& row : rows) {
        // Cleared for each row, so the comparison below also proves that exactly one event was
        // raised.
        handler.states.clear();
        Registration(*mailbox, row.registration);
        EXPECT_EQ(handler.states, std::vector<State>{row.raised}) << row.registration;
        EXPECT_EQ(State(mailbox->GetState(), mailbox->GetStateReason()), row.raised);
    }
}

TEST_F(MwiMailbox, DisabledIgnoresRegistrationAndNotify) {
    long error = 0;
    auto store = settings.CreateSubkeySettingsIO(Mailbox::SETTINGS_KEY);
    // The flag is written through a separate store on the same subkey, before Make, because the
    // mailbox picks it up when it is built.
    ASSERT_TRUE(store.WriteBoolean(Mailbox::MWI_MAILBOX_ENABLED, false, error));
    const auto mailbox = Make();
    EXPECT_FALSE(mailbox->IsEnabled());
    // With the mailbox enabled this would make it Active and let the NOTIFY count. Disabled, it
    // raises no state event at all, not even a repeated Inactive.
    Registration(*mailbox, zor::sip::KD_Registered);
    mailbox->OnMWIMailboxNotify(Notify("Messages-Waiting: yes\r\nVoice-Message: 1/1\r\n"));
    EXPECT_TRUE(handler.states.empty());
    EXPECT_TRUE(handler.updates.empty());
    EXPECT_EQ(mailbox->GetState(), KDMBS_Inactive);
}

// Sends the same body in three states. It counts only in the last, which shows that the state, not
// the content, decides.
TEST_F(MwiMailbox, NotifyCountsOnlyWhileActive) {
    const auto mailbox = Make();
    const std::string body =
        "Messages-Waiting: yes\r\nMessage-Account: sip:alice@vmail.example.com\r\n"
        "Voice-Message: 2/8 (0/2)\r\n";
    mailbox->OnMWIMailboxNotify(Notify(body));  // inactive
    Registration(*mailbox, zor::sip::KD_Registering);
    mailbox->OnMWIMailboxNotify(Notify(body));  // subscribing
    EXPECT_TRUE(handler.updates.empty());
    EXPECT_TRUE(handler.servers.empty());

    Registration(*mailbox, zor::sip::KD_Registered);
    // A request without a payload is ignored: the single update found below comes from the next
    // NOTIFY.
    mailbox->OnMWIMailboxNotify(EmptyNotify());  // no body
    mailbox->OnMWIMailboxNotify(Notify(body));
    ASSERT_EQ(handler.updates.size(), 1u);
    EXPECT_EQ(handler.updates[0].type, KDMBT_Audio);
    EXPECT_TRUE(handler.updates[0].waiting);
    EXPECT_EQ(handler.servers, std::vector<std::string>{"sip:alice@vmail.example.com"});
    EXPECT_EQ(mailbox->GetMailboxURI(), "sip:alice@vmail.example.com");

    // The summary handed out is the mailbox's own and follows later updates.
    const auto summary = mailbox->GetMessagesSummary(KDMBT_Audio);
    // Compares pointers, not counts: the event carried the very object that the getter returns.
    EXPECT_EQ(handler.lastSummary, summary);
    EXPECT_EQ(summary->newMessages, 2);
    EXPECT_EQ(summary->newUrgentMessages, 0);
    EXPECT_EQ(summary->oldMessages, 8);
    EXPECT_EQ(summary->oldUrgentMessages, 2);

    // The same account again changes nothing.
    mailbox->OnMWIMailboxNotify(Notify(body));
    EXPECT_EQ(handler.servers.size(), 1u);
    // Equal counts are still reported, so the updates go from 1 to 2 while the servers stay at 1.
    EXPECT_EQ(handler.updates.size(), 2u);
}

// The waiting flag comes from the counts, not from the Messages-Waiting line, which says yes in
// each row. One nonzero count of the four is enough: 0/3 is waiting through old messages alone,
// while 0/0 (0/0) is not.
TEST_F(MwiMailbox, WaitingFollowsEveryCount) {
    const auto mailbox = Make();
    Registration(*mailbox, zor::sip::KD_Registered);
    const struct {
        const char* line;
        bool waiting;
    } rows[] = {
        {"Voice-Message: 0/0", false},      {"Voice-Message: 0/3", true},
        {"Voice-Message: 1/0", true},       {"Voice-Message: 0/0 (1/0)", true},
        {"Voice-Message: 0/0 (0/1)", true}, {"Voice-Message: 0/0 (0/0)", false},
    };
    for (const auto& row : rows) {
        // The mailbox carries its counts from row to row, so a row that ends in false also shows
        // that the new counts replace the old ones.
        handler.updates.clear();
        mailbox->OnMWIMailboxNotify(
            Notify(std::string("Messages-Waiting: yes\r\n") + row.line + "\r\n"));
        ASSERT_EQ(handler.updates.size(), 1u) << row.line;
        EXPECT_EQ(handler.updates[0].waiting, row.waiting) << row.line;
        EXPECT_EQ(mailbox->IsMessageWaiting(KDMBT_Audio), row.waiting) << row.line;
        // A voice line must not touch the counts of another type.
        EXPECT_FALSE(mailbox->IsMessageWaiting(KDMBT_Fax));
    }
}

TEST_F(MwiMailbox, TypesOutsideTheTableHaveNoSummary) {
    const auto mailbox = Make();
    // Valid types are 0 to 3. The values lie below the range, just past its end and further out;
    // they give false and null rather than an access outside the table.
    for (const int type : {-1, 4, 7}) {
        EXPECT_FALSE(mailbox->IsMessageWaiting(static_cast<KDMessageType>(type)));
        EXPECT_EQ(mailbox->GetMessagesSummary(static_cast<KDMessageType>(type)), nullptr);
    }
}

TEST_F(MwiMailbox, MalformedLinesDoNotUndoEarlierOnes) {
    const auto mailbox = Make();
    Registration(*mailbox, zor::sip::KD_Registered);
    // The first voice line sets 4 new messages. The second has 4294967296, one more than 32 bits
    // hold, and is dropped whole, so the 4 stays. The fax line has no number, yet the text line
    // after it is still read.
    mailbox->OnMWIMailboxNotify(
        Notify("Messages-Waiting: yes\r\nVoice-Message: 4/0\r\nVoice-Message: 4294967296/0\r\n"
               "Fax-Message: x\r\nText-Message: 1/1\r\n"));
    EXPECT_EQ(mailbox->GetMessagesSummary(KDMBT_Audio)->newMessages, 4);
    EXPECT_FALSE(mailbox->IsMessageWaiting(KDMBT_Fax));
    EXPECT_TRUE(mailbox->IsMessageWaiting(KDMBT_Message));
}

// The steps build on each other: each block starts from the flag, URI and events left by the one
// before.
TEST_F(MwiMailbox, SetMailboxSettings) {
    const auto mailbox = Make();
    Registration(*mailbox, zor::sip::KD_Registered);
    // Gives the mailbox a reported account that differs from the preferred URI, and a count, so
    // the steps below can show what is replaced and what is kept.
    mailbox->OnMWIMailboxNotify(
        Notify("Messages-Waiting: yes\r\nMessage-Account: sip:vm@server.example\r\n"
               "Voice-Message: 1/1\r\n"));
    ASSERT_EQ(mailbox->GetMailboxURI(), "sip:vm@server.example");
    handler.states.clear();

    // Unchanged flag: no state event, counts kept, the mailbox URI follows.
    ASSERT_TRUE(mailbox->SetMailboxSettings(true, "sip:777@pbx.example"));
    EXPECT_TRUE(handler.states.empty());
    EXPECT_TRUE(mailbox->IsMessageWaiting(KDMBT_Audio));
    EXPECT_EQ(mailbox->GetPreferredMailboxURI(), "sip:777@pbx.example");
    EXPECT_EQ(mailbox->GetMailboxURI(), "sip:777@pbx.example");
    // The URI changed through the settings raises no server event; the one recorded came from the
    // NOTIFY.
    EXPECT_TRUE(handler.servers.size() == 1u);

    // Disabling clears the counts.
    ASSERT_TRUE(mailbox->SetMailboxSettings(false, "sip:777@pbx.example"));
    EXPECT_EQ(handler.states, (std::vector<State>{{KDMBS_Inactive, KDMBR_Deactivated}}));
    EXPECT_FALSE(mailbox->IsMessageWaiting(KDMBT_Audio));
    // Clearing the counts raises no update, so a handler learns of it only from the state event.
    EXPECT_TRUE(handler.updates.size() == 1u);

    // Enabling while not registered, then while registered.
    handler.states.clear();
    // On enabling, the mailbox asks the endpoint for the current registration instead of waiting
    // for the next event. Only KD_Registered makes it Active; KD_Registering gives Inactive here,
    // although the same state arriving as an event gives Subscribing.
    endpoint.registration = zor::sip::KD_Registering;
    ASSERT_TRUE(mailbox->SetMailboxSettings(true, "not a uri"));
    EXPECT_EQ(handler.states, (std::vector<State>{{KDMBS_Inactive, KDMBR_Deactivated}}));
    // The call succeeds and the text is stored as given, but the getter returns an empty string
    // for what does not parse as a URI.
    EXPECT_EQ(mailbox->GetPreferredMailboxURI(), "");
    EXPECT_EQ(settings.CreateSubkeySettingsIO(Mailbox::SETTINGS_KEY)
                  .ReadString(Mailbox::MWI_PREFERED_MAILBOXURI),
              "not a uri");
    // Disabled again so that the next call changes the flag; an unchanged flag would raise no
    // state event.
    ASSERT_TRUE(mailbox->SetMailboxSettings(false, ""));
    handler.states.clear();
    endpoint.registration = zor::sip::KD_Registered;
    ASSERT_TRUE(mailbox->SetMailboxSettings(true, "sip:777@pbx.example"));
    EXPECT_EQ(handler.states, (std::vector<State>{{KDMBS_Active, KDMBR_Undefined}}));
    EXPECT_EQ(mailbox->GetState(), KDMBS_Active);

    // A new mailbox reads what was written.
    handler.states.clear();
    // Built while the first mailbox still exists. Its URI comes from the file, since this one has
    // seen no NOTIFY.
    const auto reread = Make();
    EXPECT_TRUE(reread->IsEnabled());
    EXPECT_EQ(reread->GetMailboxURI(), "sip:777@pbx.example");
    reread->Terminate();
}

TEST_F(MwiMailbox, FailedSettingsWritesChangeNothing) {
    // A store that refuses writes. Reads supply no values either, so the mailbox starts enabled
    // with the default URI, and both must survive the failed call.
    Mailbox mailbox(zor::base::SettingsIO(std::make_unique<zor::test::RefusingSettingsStore>("m")),
                    &endpoint);
    // Has to exist before the call, since it collects only what is logged during its lifetime.
    zor::log::test::RootCapture capture("mwi-mailbox");
    EXPECT_FALSE(mailbox.SetMailboxSettings(false, "sip:1@x.example"));
    EXPECT_TRUE(mailbox.IsEnabled());
    EXPECT_EQ(mailbox.GetMailboxURI(), "sip:123@localhost");
    EXPECT_TRUE(handler.states.empty());
    bool logged = false;
    for (const auto& m : capture.Messages()) {
        // Looks for the text anywhere in a message, so prefixes and other log lines do not matter;
        // one match is enough.
        logged = logged ||
                 m.find("SetMailboxSettings. Can't set \"Enabled\" settings value. Error = 5") !=
                     std::string::npos;
    }
    EXPECT_TRUE(logged);
}

TEST_F(MwiMailbox, TerminateLeavesTheEndpoint) {
    const auto mailbox = Make();
    Registration(*mailbox, zor::sip::KD_Registered);
    mailbox->Terminate();
    EXPECT_FALSE(endpoint.source.HasHandler(mailbox.get()));
    // The one handler left is the fixture's recorder.
    EXPECT_EQ(endpoint.source.HandlerCount(), 1u);
    // Terminate clears the counts but leaves the last state in place, so Active after it does not
    // mean that the mailbox still listens.
    EXPECT_EQ(mailbox->GetState(), KDMBS_Active);
    EXPECT_FALSE(mailbox->IsMessageWaiting(KDMBT_Audio));
}

// Uses raw numbers to pin the numeric values along with the texts, so reordering an enumeration
// fails here. The first value past the end of each gives Unknown.
TEST(MwiMailboxTexts, EnumerationTexts) {
    const std::pair<int, const char*> states[] = {
        {0, "KDMBS_Active"},   {1, "KDMBS_Subscribing"}, {2, "KDMBS_SubscriptionFailed"},
        {3, "KDMBS_Inactive"}, {4, "Unknown"},           {-1, "Unknown"}};
    for (const auto& [v, text] : states) {
        EXPECT_STREQ(MWI::MailboxState::ToString(static_cast<KDMailboxState>(v)), text);
    }
    const std::pair<int, const char*> reasons[] = {
        {0, "KDMBR_Undefined"},  {1, "KDMBR_Deactivated"},
        {2, "KDMBR_Probation"},  {3, "KDMBR_Rejected"},
        {4, "KDMBR_Timeout"},    {5, "KDMBR_Giveup"},
        {6, "KDMBR_Noresource"}, {7, "Unknown"}};
    for (const auto& [v, text] : reasons) {
        EXPECT_STREQ(MWI::MailboxStateReason::ToString(static_cast<KDMailboxStateReason>(v)), text);
    }
    const std::pair<int, const char*> types[] = {{0, "KDMBT_Audio"},
                                                 {1, "KDMBT_Video"},
                                                 {2, "KDMBT_Message"},
                                                 {3, "KDMBT_Fax"},
                                                 {4, "Unknown"}};
    for (const auto& [v, text] : types) {
        EXPECT_STREQ(MWI::MessageType::ToString(static_cast<KDMessageType>(v)), text);
    }
}

TEST(MwiMailboxEvents, TraceLinesAndNullHandler) {
    zor::log::test::RootCapture capture("mwi-events");
    RecordingHandler handler;
    // The functors are called directly, without an event source. Each writes its trace line and
    // then calls the handler.
    MWI::MailboxStateChangedEvent()(&handler, KDMBS_Active, KDMBR_Undefined);
    // A null summary is passed on as it is; the recorder turns it into empty counts.
    MWI::MailboxUpdateEvent()(&handler, KDMBT_Fax, true, nullptr);
    MWI::MailboxServerChangedEvent()(&handler, "sip:vm@example.com");
    // With a null handler the functor logs one line and calls nothing, which is why servers holds
    // one entry at the end.
    MWI::MailboxServerChangedEvent()(nullptr, "sip:vm@example.com");
    std::vector<std::string> lines;
    for (const auto& event : capture.Events()) {
        // The capture sees other categories too; only the lines of this one are compared, in
        // order.
        if (event->GetCategoryName() == "MWI.events") {
            lines.emplace_back(event->data(), event->size());
        }
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "operator(). => Try raise OnMailboxStateChanged event. State = "
                         "KDMBS_Active. Reason = KDMBR_Undefined",
                         "operator(). => Try raise OnMailboxUpdate event. Message Type = "
                         "KDMBT_Fax. Waiting = yes",
                         "operator(). => Try raise OnMailboxServerChanged event. URI = "
                         "sip:vm@example.com",
                         "operator(). Event handler is NULL"}));
    EXPECT_EQ(handler.states.size(), 1u);
    EXPECT_EQ(handler.updates.size(), 1u);
    EXPECT_EQ(handler.servers.size(), 1u);
}

}  // namespace
