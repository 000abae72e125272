// Public conference events: the trace lines with their conference, service
// and participant texts, the error lines of throwing handlers with the raise
// going on, and the endpoint-level events that reach only the endpoint's
// conference-aware handlers.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "LogCapture.h"
#include "TestEndpoint.h"
#include "conference/ConferenceEvents.h"
#include "conference/ConferenceServicesEventHandler.h"
#include "conference/ConferencesEventHandler.h"
#include "conference/EndpointConferenceEvents.h"
#include "conference/GlobalEndpointEventHandler.h"
#include "conference/Participant.h"
#include "conference/ParticipantsEventHandler.h"
#include "zor/base/EventSource.h"

namespace conference::test {
namespace {

using zor::log::Priority;
using Strings = std::vector<std::string>;

// The log category that every capture here listens to, so lines of other categories do not disturb
// the comparisons.
constexpr const char* kCategory = "conference.events";
// Differs from the service's URI, so a trace line that took the wrong one of the two would not
// match.
constexpr const char* kConferenceUri = "sip:focus@conf.example.org";

class UriIdentity : public User::Identity {
public:
    explicit UriIdentity(const std::string& address) { SetUri(address); }
    std::string ToString() const override { return "URI: " + GetUri(); }
    // Two identities never count as equal, not even one with itself, so these participants cannot
    // be matched by identity.
    bool IsEqual(const std::shared_ptr<Identity>&) const override { return false; }
    bool IsEmpty() const override { return GetUri().empty(); }
};

// A participant whose user has the identity of `uri`, or none for "".
class TestParticipant : public Participant {
public:
    TestParticipant(const std::shared_ptr<Conference>& conference, const std::string& uri,
                    bool isSelf)
        : Participant(conference, uri, "display", isSelf, false, false) {
        // With no identity set, the trace shows an empty URI, whereas a null participant shows
        // N/A. The anonymous participant of the fixture is there for the first of these.
        if (!uri.empty()) {
            SetIdentity(std::make_shared<UriIdentity>(uri));
        }
    }
};

// Takes a few of every interface's announcements; throws from them when told.
class Recorder : public ConferenceEventHandlerDefaultImpl,
                 public ConferencesEventHandlerDefaultImpl,
                 public ParticipantsEventHandler,
                 public ConferenceServicesEventHandler {
public:
    // The journal belongs to the fixture and is shared by both recorders, so the name in front of
    // each entry is the only sign of who received it.
    Recorder(std::string name, Strings& journal) : m_name(std::move(name)), m_journal(journal) {}
    bool throws = false;

    void OnParticipantStateChanged(const std::shared_ptr<Conference>&,
                                   const std::shared_ptr<Participant>&, KDParticipantState state,
                                   KDParticipantReasonCode) override {
        // The state goes in as its number: KDPS_Connected appears as state 2.
        Report("state " + std::to_string(state));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const std::shared_ptr<Participant>&) override {
        Report("leave");
    }
    void OnActiveSpeakerChanged(const std::shared_ptr<Conference>&,
                                const std::shared_ptr<Participant>& speaker,
                                const std::shared_ptr<Participant>&) override {
        // The speaker may be null and then gets its own wording, so a test can see that the null
        // arrived.
        Report(speaker ? "speaker" : "no speaker");
    }
    void OnMuteAllChanged(const std::shared_ptr<Conference>&, bool,
                          KDConferenceControlReasonCode) override {
        Report("mute all");
    }
    void OnVideoLayoutsUpdated(const std::shared_ptr<Conference>&) override { Report("layouts"); }
    void OnUnmuteParticipantMicrophone(const std::shared_ptr<Conference>&,
                                       const std::shared_ptr<Participant>&) override {
        Report("microphone");
    }
    void OnRecordingStateChanged(const std::shared_ptr<Conference>&,
                                 const std::shared_ptr<Participant>& participant,
                                 KDRecordingSessionState, KDRSSReasonCode) override {
        Report(participant ? "recording one" : "recording all");
    }
    void OnConferenceCreated(const std::shared_ptr<Conference>&) override { Report("created"); }
    void OnParticipantCreated(const std::shared_ptr<Conference>&,
                              const std::shared_ptr<Participant>&, KDParticipantState,
                              KDParticipantReasonCode) override {
        Report("participant created");
    }
    void OnParticipantRemoved(const std::shared_ptr<Conference>&,
                              const std::shared_ptr<Participant>&) override {
        Report("participant removed");
    }
    void OnConferenceServiceCreated(const std::shared_ptr<ConferenceService>&) override {
        Report("service created");
    }
    void OnConferenceServiceRemoved(const std::shared_ptr<ConferenceService>&) override {
        Report("service removed");
    }

private:
    // The entry is written before the throw, so a delivery counts even when the handler fails
    // right after it.
    void Report(const std::string& what) {
        m_journal.push_back(m_name + ": " + what);
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
    std::string m_name;
    Strings& m_journal;
};

// Two recorders sit on one generic source. They are added once, through the adapter for
// ConferenceEventHandler, and yet receive the conferences, participants and services events too,
// since the adapters work on the same source and the recorder implements all four interfaces. The
// member order matters: service before conference before participants, and the journal before the
// recorders that refer to it.
class ConferenceEventsTest : public ::testing::Test {
protected:
    ConferenceEventsTest() {
        conferenceEvents.AddHandler(&first);
        conferenceEvents.AddHandler(&second);
    }

    // The event type names the interface it is meant for, and an adapter for that interface is
    // made over the shared source just for this raise. A test therefore gives only the event and
    // its arguments, whichever interface they belong to.
    template <class Event, class... Args>
    void Raise(Args&&... args) {
        using Handler = typename Event::handler_type;
        ::events::GenericEventsSource::EventsHandlerAdapter<Handler*>(generic).RaiseEvent(
            Event(), std::forward<Args>(args)...);
    }

    // Service and conference get a null endpoint, because the fixture raises the events itself,
    // straight on its own source.
    std::shared_ptr<ConferenceService> service =
        std::make_shared<FakeConferenceService>("sip:conf@example.org", KDCST_CSTA, nullptr);
    std::shared_ptr<FakeConference> conference =
        std::make_shared<FakeConference>(nullptr, service, "c1", kConferenceUri);
    std::shared_ptr<Participant> bob =
        std::make_shared<TestParticipant>(conference, "sip:bob@example.org", false);
    std::shared_ptr<Participant> self =
        std::make_shared<TestParticipant>(conference, "sip:me@example.org", true);
    std::shared_ptr<Participant> anonymous =
        std::make_shared<TestParticipant>(conference, "", false);
    Strings journal;
    Recorder first{"first", journal};
    Recorder second{"second", journal};
    // One source for every interface; the recorders outlive it.
    ::events::GenericEventsSource generic;
    ::events::GenericEventsSource::EventsHandlerAdapter<ConferenceEventHandler*> conferenceEvents{
        generic};
};

using Conf = std::shared_ptr<Conference>;
using Part = std::shared_ptr<Participant>;

// Each row raises one announcement and names the exact trace line for it. The rows cover a
// participant with an identity, one without, a null one and an event that writes no line at all.
TEST_F(ConferenceEventsTest, TraceLinesShowTheConferenceServiceAndParticipant) {
    zor::net::test::LogCapture log(kCategory);
    const Conf c = conference;
    const Part none;
    const std::string conf = std::string("Conf. URI = ") + conference->GetURI();
    struct Row {
        std::function<void()> raise;
        std::string trace;  // "" for an announcement without a trace line
    };
    // In the speaker rows bob and the null trade places: with none first the trace says N/A
    // although bob is passed after it, so the text comes from the first of the two. Lock, mute and
    // self flags appear as 1 or 0, states and reasons by their enum names.
    const std::vector<Row> rows = {
        {[&] { Raise<NewConferenceConnectionStateEvent>(c, KDCCS_Active, KDCCRC_Success); },
         "operator(). => Try raise OnNewConferenceConnectionState event. " + conf +
             ". State = KDCCS_Active. ReasonCode = KDCCRC_Success"},
        {[&] { Raise<ParticipantStateChangedEvent>(c, self, KDPS_Connected, KDPRC_Success); },
         "operator(). => Try raise OnParticipantStateChanged event. " + conf +
             ". Part. URI = sip:me@example.org. IsSelf = 1. State = KDPS_Connected. ReasonCode = "
             "KDPRC_Success"},
        {[&] { Raise<ParticipantStateChangedEvent>(c, anonymous, KDPS_Disconnected, KDPRC_Busy); },
         "operator(). => Try raise OnParticipantStateChanged event. " + conf +
             ". Part. URI = . IsSelf = 0. State = KDPS_Disconnected. ReasonCode = KDPRC_Busy"},
        {[&] { Raise<ParticipantLeaveConferenceEvent>(c, bob); },
         "operator(). => Try raise OnLeaveConference event. " + conf +
             ". Part. URI = sip:bob@example.org"},
        {[&] { Raise<ConferenceLockChangedEvent>(c, true, KDCCLRC_Success); },
         "operator(). => Try raise OnConferenceLockChanged event. " + conf +
             ". Lock value = 1. ReasonCode = KDCCLRC_Success"},
        {[&] { Raise<ActiveSpeakerChangedEvent>(c, none, bob); },
         "operator(). => Try raise OnActiveSpeakerChangedEventt event. " + conf +
             ". Active Speaker URI = N/A"},
        {[&] { Raise<ActiveSpeakerChangedEvent>(c, bob, none); },
         "operator(). => Try raise OnActiveSpeakerChangedEventt event. " + conf +
             ". Active Speaker URI = sip:bob@example.org"},
        {[&] { Raise<RecordingStateChangedEvent>(c, none, KDRSS_Recording, KDRSSRC_None); },
         "operator(). => Try raise OnRecordingStateChanged event. " + conf + ". Part. URI = N/A"},
        {[&] { Raise<UnmuteParticipantMicrophoneEvent>(c, bob); },
         "operator(). => Try raise event. " + conf + ". Part. URI = sip:bob@example.org"},
        {[&] { Raise<ParticipantAudioMuteNotificationCompleteEvent>(c, bob, true, KDPRC_Success); },
         "operator(). => Try raise OnParticipantAudioMuteNotificationComplete event. " + conf +
             ". Part. URI = sip:bob@example.org. Audio Mute = 1. Reason = KDPRC_Success"},
        {[&] { Raise<PresenterChangedEvent>(c, none, bob); },
         "operator(). => Try raise OnPresenterChanged event. " + conf + ". Part. URI = N/A"},
        {[&] { Raise<ParticipantTaggingSettingChangedEvent>(c, bob, true, KDPRC_Success); }, ""},
        {[&] { Raise<ConferenceCreatedEvent>(c); },
         "operator(). => Try raise OnConferenceCreated event. " + conf},
        {[&] { Raise<ConferenceServiceRemovedEvent>(service); },
         "operator(). => Try raise OnConferenceServiceRemoved event. Service URI = "
         "sip:conf@example.org"},
        {[&] { Raise<ParticipantCreatedEvent>(c, self, KDPS_Pending, KDPRC_Success); },
         "operator(). => Try raise OnParticipantCreated event. " + conf +
             ". Part. URI = sip:me@example.org. IsSelf = 1. State = KDPS_Pending. ReasonCode = "
             "KDPRC_Success"},
        {[&] { Raise<ParticipantRemovedEvent>(c, bob); },
         "operator(). => Try raise OnParticipantRemoved event. " + conf +
             ". Part. URI = sip:bob@example.org. Part. ID = " + bob->GetID()},
    };
    for (const auto& row : rows) {
        // Without this the lines of earlier rows would be compared as well. The journal is left to
        // grow, because it is counted over all rows afterwards.
        log.Clear();
        row.raise();
        // One line per handler delivery.
        EXPECT_EQ(log.Messages(), row.trace.empty() ? Strings{} : (Strings{row.trace, row.trace}));
    }
    // Each handler once per announcement it takes, the null participants passed on.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "first: no speaker"), 1);
    // Only one row passes a null participant for recording, so a count of 2 would mean a double
    // delivery and 0 a lost one.
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "second: recording all"), 1);
    EXPECT_EQ(std::count(journal.begin(), journal.end(), "first: service removed"), 1);
}

// One recorder fails on every announcement. The raise has to catch the exception, write one error
// line and go on, so the second recorder's entry must be there for every row.
TEST_F(ConferenceEventsTest, ThrowingHandlerGetsTheErrorLineAndTheNextStillReceives) {
    // Taking only the Error priority leaves out trace lines such as those of the test above.
    zor::net::test::LogCapture log(kCategory, Priority::Error);
    first.throws = true;
    const Conf c = conference;
    struct Row {
        std::function<void()> raise;
        std::string report;
        std::string failed;
    };
    const std::vector<Row> rows = {
        {[&] { Raise<ParticipantStateChangedEvent>(c, bob, KDPS_Connected, KDPRC_Success); },
         "state 2", "Failed: Failed to raise OnParticipantStateChanged event"},
        {[&] { Raise<ParticipantLeaveConferenceEvent>(c, bob); }, "leave",
         "Failed: Failed to raise OnParticipantLeaveConference event"},
        {[&] { Raise<ActiveSpeakerChangedEvent>(c, bob, nullptr); }, "speaker",
         "Failed: Failed to raise OnActiveSpeakerChangedEvent event"},
        {[&] { Raise<MuteAllChangedEvent>(c, true, KDCCLRC_Success); }, "mute all",
         "Failed: Failed to raise OnMuteAllChangedEvent event"},
        {[&] { Raise<VideoLayoutsUpdatedEvent>(c); }, "layouts",
         "Failed: Failed to raise VideoLayoutsUpdatedEvent event"},
        {[&] { Raise<UnmuteParticipantMicrophoneEvent>(c, bob); }, "microphone", "Failed"},
        {[&] { Raise<ConferenceCreatedEvent>(c); }, "created",
         "Failed: Failed to raise OnConferenceCreated event"},
        {[&] { Raise<ParticipantRemovedEvent>(c, bob); }, "participant removed",
         "Failed: Failed to raise OnParticipantRemoved event"},
        {[&] { Raise<ConferenceServiceCreatedEvent>(service); }, "service created",
         "Failed: Failed to raise OnConferenceServiceCreated event"},
    };
    for (const auto& row : rows) {
        log.Clear();
        journal.clear();
        row.raise();
        // One line, because only the first recorder throws; the second takes the same announcement
        // without an error.
        EXPECT_EQ(log.Messages(), Strings{row.failed});
        // Sorted so that the check does not depend on which recorder the source calls first. The
        // names lead the entries, so the first recorder's entry comes out ahead.
        std::sort(journal.begin(), journal.end());
        EXPECT_EQ(journal, (Strings{"first: " + row.report, "second: " + row.report}));
    }
}

// Trace lines belong to a delivery, not to the raise itself, so a source without handlers leaves
// both the log and the journal empty.
TEST_F(ConferenceEventsTest, NoHandlerNoCallNoLine) {
    zor::net::test::LogCapture log(kCategory);
    conferenceEvents.RemoveHandler(&first);
    conferenceEvents.RemoveHandler(&second);
    // Raise deduces its argument types, so the fake's pointer is turned into one to Conference by
    // hand.
    Raise<ParticipantStateChangedEvent>(Conf(conference), bob, KDPS_Connected, KDPRC_Success);
    Raise<ConferenceCreatedEvent>(Conf(conference));
    EXPECT_TRUE(log.Messages().empty());
    EXPECT_TRUE(journal.empty());
}

// The endpoint-level announcements, as text.
class EndpointRecorder : public GlobalEndpointEventHandler {
public:
    Strings reports;
    bool throws = false;
    void OnIncomingCall(const std::shared_ptr<EndpointCall>& call,
                        const std::shared_ptr<Conference>& conference) override {
        // Both pointers may be null: without call and conference the entry reads incoming none -.
        Report(std::string("incoming ") + (call ? "call" : "none") + " " +
               (conference ? conference->GetID() : "-"));
    }
    void OnNewConferenceAllowedState(bool allowed,
                                     KDNewConferenceAllowedReasonCode reason) override {
        // Both values are written as numbers: false with KDNCARC_SIPNotRegistered gives allowed 0
        // 1.
        Report("allowed " + std::to_string(allowed) + " " + std::to_string(reason));
    }
    void OnCalledIntoConference(const std::shared_ptr<Conference>& conference,
                                const std::shared_ptr<EndpointCall>&) override {
        Report("called into " + conference->GetID());
    }
    void OnConferenceServiceProvisioned(
        const std::shared_ptr<ConferenceService>& service) override {
        Report("provisioned " + service->GetURI());
    }
    void OnIncomingInvitationToConference(const std::shared_ptr<Conference>& conference,
                                          const std::string& fromUri, const std::string&,
                                          const std::shared_ptr<EndpointCall>&) override {
        // The display name is not in the entry; the trace comparison covers it.
        Report("invited to " + conference->GetID() + " by " + fromUri);
    }

private:
    void Report(const std::string& what) {
        reports.push_back(what);
        if (throws) {
            throw std::runtime_error("handler failed");
        }
    }
};

// Takes the endpoint's own reports only.
class PlainEndpointHandler : public EndpointEventHandlerDefaultImpl {
public:
    int calls = 0;
    // Takes the call alone, unlike the two-argument function of the conference-aware handlers, so
    // the counter shows whether a conference event strays to the endpoint's plain function of the
    // same name.
    void OnIncomingCall(const std::shared_ptr<EndpointCall>&) override { ++calls; }
};

// Three handlers sit on one endpoint source: a conference-aware one that throws, another that does
// not, and a plain one. Five endpoint-level events are raised once each, and then the entries, the
// plain counter and the log are checked.
TEST_F(ConferenceEventsTest, EndpointEventsReachOnlyConferenceAwareHandlers) {
    zor::net::test::LogCapture log(kCategory);
    endpoint::test::TestEndpoint endpoint("events",
                                          zor::base::SettingsIO::CreateDummySettingsIO("e"));
    EndpointRecorder throwing;
    throwing.throws = true;
    EndpointRecorder aware;
    PlainEndpointHandler plain;
    auto& source = endpoint.GetEventsSource();
    // Added as ordinary endpoint handlers; the raising function has to find out by itself which of
    // them also take conference events.
    source.AddHandler(static_cast<EndpointEventHandler*>(&throwing));
    source.AddHandler(static_cast<EndpointEventHandler*>(&aware));
    source.AddHandler(&plain);

    // Empty pointers are allowed here: the trace then has a blank call ID and Unknown as the
    // conference URI.
    RaiseEndpointConferenceEvent(endpoint, IncomingCallEvent(), std::shared_ptr<EndpointCall>(),
                                 std::shared_ptr<Conference>());
    RaiseEndpointConferenceEvent(endpoint, ConferenceAllowedEvent(), false,
                                 KDNCARC_SIPNotRegistered);
    RaiseEndpointConferenceEvent(endpoint, CalledIntoConferenceEvent(), Conf(conference),
                                 std::shared_ptr<EndpointCall>());
    RaiseEndpointConferenceEvent(endpoint, ConferenceServiceProvisionedEvent(), service);
    RaiseEndpointConferenceEvent(endpoint, IncomingInvitationEvent(), Conf(conference),
                                 std::string("sip:alice@example.org"), std::string("Alice"),
                                 std::shared_ptr<EndpointCall>());
    EXPECT_EQ(aware.reports, (Strings{"incoming none -", "allowed 0 1", "called into c1",
                                      "provisioned sip:conf@example.org",
                                      "invited to c1 by sip:alice@example.org"}));
    // The thrower fails five times and still gets every later event, so a failure does not cost a
    // handler its place.
    EXPECT_EQ(throwing.reports, aware.reports);
    EXPECT_EQ(plain.calls, 0);

    // Same order as the raises above and as the failed texts below, because the loop pairs them by
    // index.
    const std::string trace[] = {
        "operator(). => Try raise OnIncomingCall event. Call ID = . Conf. URI = Unknown. ",
        "operator(). => Try raise OnNewConferenceAllowedState event. State = False. Reason = "
        "KDNCARC_SIPNotRegistered",
        std::string("operator(). => Try raise OnCalledIntoConference event. Conf. URI = ") +
            kConferenceUri + ". Call ID = ",
        "operator(). => Try raise OnConferenceServiceProvisioned event. Service URI = "
        "sip:conf@example.org",
        std::string(
            "operator(). => Try raise OnIncomingInvitationToConference event. Conf. URI = ") +
            kConferenceUri + ". From URI = sip:alice@example.org. From Displ. Name = Alice",
    };
    const std::string failed[] = {
        "operator(): Failed to raise OnIncomingCall event",
        "operator(): Failed to raise OnNewConferenceAllowedState event",
        "operator(): Failed to raise OnCalledIntoConference event",
        "operator(): Failed to raise OnConferenceServiceProvisioned event",
        "operator(): Failed to raise OnIncomingInvitationToConference event",
    };
    Strings expected;
    // The bound has to equal the length of both arrays. Each event gives two traces and one error,
    // 15 lines in all; the plain handler adds none, which shows that it is passed over before
    // anything is logged.
    for (int i = 0; i < 5; ++i) {
        // One trace line per handler; the throwing one's error line beside its trace.
        Strings lines = {trace[i], trace[i], failed[i]};
        expected.insert(expected.end(), lines.begin(), lines.end());
    }
    Strings messages = log.Messages();
    // The order of the handlers, and so the place of each error line, is not part of the check;
    // sorting both sides leaves only which lines there are and how often.
    Strings sortedMessages = messages, sortedExpected = expected;
    std::sort(sortedMessages.begin(), sortedMessages.end());
    std::sort(sortedExpected.begin(), sortedExpected.end());
    EXPECT_EQ(sortedMessages, sortedExpected);

    log.Clear();
    IncomingCallEvent()(nullptr, nullptr, nullptr);  // a null handler is ignored
    EXPECT_TRUE(log.Messages().empty());

    // The handlers were declared after the endpoint and so are destroyed first. They are removed
    // here, through the same pointer types they were added with, to leave the source no pointers
    // to dead objects.
    source.RemoveHandler(static_cast<EndpointEventHandler*>(&throwing));
    source.RemoveHandler(static_cast<EndpointEventHandler*>(&aware));
    source.RemoveHandler(&plain);
}

}  // namespace
}  // namespace conference::test
