// The Lync conference and its factories: the conference each way into a
// conference builds, the records read from conference-info documents, and
// the roster users applied to participants (the local user found, the
// actions the local user's role allows, endpoint and media IDs).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "CstaFactoriesFixture.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceInfo.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/fsm/lync/ConferenceStateContext.h"
#include "conference/fsm/lync/StateMachines.h"
#include "conference/lync/ConferenceFactory.h"
#include "conference/lync/ConferenceInfoUtilities.h"
#include "conference/lync/ConferenceInfoFactory.h"
#include "conference/lync/LyncConference.h"
#include "conference/lync/LyncInviteSession.h"
#include "conference/lync/User.h"
#include "endpoint/EndpointCall.h"
#include "support/LyncRosterDocuments.h"
#include "zor/msproto/ConfInviteSession.h"

namespace conference::test {
namespace {

using conference::lync::EndpointMediaSession;
using conference::lync::UserBuilder;
using conference::lync::UserIdentity;
using conference::lync::UserPrivilege;

const char kLocal[] = "sip:me@example.com";
const char kOrganizer[] = "sip:org@example.com";
// Everything before the first semicolon equals kOrganizer, so a URI with its parameters cut off
// can be told from the full focus URI in the expectations below.
const char kFocus[] = "sip:org@example.com;gruu;opaque=app:conf:focus:id:K7Q2";

// An invitation whose offer the test sets, over a session whose remote
// party is the inviter.
class TestInvitation : public LyncInviteSession {
public:
    // The base class gets the session, while the offer, the focus and the conversation come from
    // fixed values. A test can therefore state an offer directly, without setting up any media on
    // the session.
    TestInvitation(std::shared_ptr<zor::msproto::ConfInviteSession> session, std::string focus,
                   std::string conversation, bool audio, bool video)
        : LyncInviteSession(std::move(session)), m_focus(std::move(focus)),
          m_conversation(std::move(conversation)), m_audio(audio), m_video(video) {}
    bool IsAudioAvailable() const override { return m_audio; }
    bool IsVideoAvailable() const override { return m_video; }
    std::string GetFocusURI() const override { return m_focus; }
    std::string GetConversationID() const override { return m_conversation; }

private:
    std::string m_focus;
    std::string m_conversation;
    bool m_audio;
    bool m_video;
};

// Records each participant state announcement.
class StateRecorder : public ConferenceEventHandlerDefaultImpl {
public:
    void OnParticipantStateChanged(const std::shared_ptr<Conference>&,
                                   const std::shared_ptr<Participant>& participant,
                                   KDParticipantState state, KDParticipantReasonCode) override {
        // The state goes in as its number, so an expected line is built with std::to_string on the
        // same enumerator. The reason code is dropped, and a changed reason alone would not show
        // in the lines.
        lines.push_back(participant->GetURI() + " " + std::to_string(state));
    }
    void OnParticipantLeaveConference(const std::shared_ptr<Conference>&,
                                      const std::shared_ptr<Participant>& participant) override {
        // Leaving is written as a word rather than a state number, so a participant that was
        // announced as leaving cannot be mistaken for one announced with KDPS_Disconnected.
        lines.push_back(participant->GetURI() + " left");
    }
    // Lines stay in the order of arrival and are compared as a whole vector, so a missing, extra
    // or swapped announcement fails the test.
    std::vector<std::string> lines;
};

// Holds the service, the factory and the conferences a test makes. Conferences get into the list
// through Joined or Keep, and TearDown releases whatever is listed there. A conference made any
// other way is not released by the fixture.
class LyncConferenceTest : public CstaFactoriesFixture {
protected:
    // The base set-up comes first because the service is built over the inherited endpoint. The
    // factory comes last because it is built over the service.
    void SetUp() override {
        CstaFactoriesFixture::SetUp();
        service = std::make_shared<FakeConferenceService>("sip:focusfactory@example.com",
                                                          KDCST_Lync, endpoint.get());
        factory = std::make_shared<lync::ConferenceFactory>(service.get());
    }
    // Takes things down in the reverse order of their making: conferences are released while the
    // service, the factory and the endpoint still exist, then the references are dropped. The
    // factory was given a plain pointer to the service, so it goes before the service does. The
    // base, which the others build on, is last.
    void TearDown() override {
        for (const auto& made : conferences_) {
            made->Release();
        }
        conferences_.clear();
        factory.reset();
        service.reset();
        CstaFactoriesFixture::TearDown();
    }

    // A joined conference of the local user `local`, listed, with the
    // roster record the test fills.
    std::shared_ptr<LyncConference> Joined(const std::string& local = kLocal) {
        // Each call passes the same "c1" and "conv-1", so conferences from two calls within one
        // test differ as objects but not by these strings. A test that needs distinct ones builds
        // its own, as the one with "c2" does.
        auto conference = std::make_shared<LyncConference>(endpoint.get(), service,
                                                           AddressOf(local), "c1", "conv-1");
        auto context = std::make_shared<fsm::lync::ConferenceStateContext>(endpoint.get());
        // The context is given a plain pointer back to the conference, while the conference is
        // handed the context as a shared pointer. The shared pointer in conferences_ keeps the
        // conference alive until TearDown.
        context->SetConference(conference.get());
        auto info = std::make_shared<ConferenceInfo>();
        info->organizerURI = kOrganizer;
        info->organizerDisplayName = "Organizer";
        context->SetConfInfoUsers(info);
        // The organizer is answered only with a machine in place: a conference that has just a
        // context gives an empty organizer URI, as OrganizerAndCorrelatedCallComeFromTheContext
        // shows. The context is also associated directly, and both must be the same object for the
        // test's changes to be seen on either path.
        conference->AssocStateMachine(
            std::make_shared<fsm::lync::OnJoinToConferenceStateMachine>(context));
        conference->AssocStateContext(context);
        conference->OnAddToCollection(conference);
        conferences_.push_back(conference);
        return conference;
    }
    // Builds a roster record with the URI passed for both of the builder's first two arguments, so
    // a test that cares about the display name sets it afterwards. The defaults give a connected
    // user with no endpoint IDs and no media sessions.
    static User Roster(const std::string& uri, const std::string& role,
                       std::vector<std::string> endpointIds = {},
                       User::MediaSessionCollection sessions = {},
                       KDParticipantState state = KDPS_Connected) {
        return UserBuilder::BuildUser(uri, uri, state,
                                      role.empty() ? nullptr : std::make_shared<UserPrivilege>(role),
                                      endpointIds, sessions);
    }
    // Sends the whole collection as one update, in the order given. Order matters to the tests
    // that list other users ahead of the local one.
    static void Apply(const std::shared_ptr<LyncConference>& conference,
                      const UserCollection& users) {
        conference->GetStateEventHandler()->OnUsersStateChanged(users);
    }
    // Looks up with a throwaway record that has just a URI, leaving the matching to the
    // participant collection. That is why an alternate URI finds the participant as well, and why
    // host case and parameters in the URI need not agree.
    static std::shared_ptr<Participant> Find(const std::shared_ptr<LyncConference>& conference,
                                             const std::string& uri) {
        return conference->GetParticipants()->FindParticipant(Roster(uri, ""), false);
    }
    // The cast is to a reference, so an identity of another type throws std::bad_cast and fails
    // the test at once. The result refers to the identity itself, not to a copy.
    static UserIdentity& IdentityOf(const std::shared_ptr<Participant>& participant) {
        return dynamic_cast<UserIdentity&>(*participant->GetUser().identity);
    }
    // Registers a conference for release in TearDown and hands it back with its own type, so it
    // can wrap a factory call. Null passes through unlisted. Use it once per conference and not on
    // one from Joined, which is listed already: a second entry would mean a second Release.
    template <class T>
    T Keep(T conference) {
        if (conference != nullptr) {
            conferences_.push_back(conference);
        }
        return conference;
    }

    std::shared_ptr<FakeConferenceService> service;
    std::shared_ptr<lync::ConferenceFactory> factory;

private:
    // Held by the base type because the factory's entries return conferences as such, while Joined
    // adds LyncConference objects to the same list.
    std::vector<std::shared_ptr<Conference>> conferences_;
};

// Needs no endpoint or service, hence a plain TEST without the fixture.
TEST(LyncConferenceInfoFactory, ReadsTheDocumentOrGivesNothing) {
    lync::ConferenceInfoFactory infos;
    const auto read = infos.NewInstance(
        "<conference-info xmlns=\"urn:ietf:params:xml:ns:conference-info\" "
        "xmlns:msci=\"http://schemas.microsoft.com/rtc/2005/08/confinfoextensions\" "
        "entity=\"sip:org@example.com\" version=\"1\" state=\"full\"><conference-description>"
        "<msci:organizer><msci:display-name>Org</msci:display-name><msci:entity>"
        "sip:org@example.com</msci:entity></msci:organizer></conference-description><users>"
        "<user entity=\"sip:bob@example.com\"><display-text>Bob</display-text></user></users>"
        "</conference-info>");
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->organizerURI, "sip:org@example.com");
    EXPECT_EQ(read->organizerDisplayName, "Org");
    ASSERT_EQ(read->users.size(), 1U);
    EXPECT_EQ(read->users[0].displayName, "Bob");
    // The text breaks off inside its first tag and is no well-formed XML. The answer is null, not
    // an exception or a half-filled record, so callers have to check for null.
    EXPECT_EQ(infos.NewInstance("<conference-info"), nullptr);
    // Without a document the result is an empty record, which is different from the null of an
    // unreadable one.
    const auto empty = infos.NewInstance();
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->users.empty());
    // Compares pointers. The first record is still held by `empty`, so its address cannot be
    // reused, and a different pointer proves that each call made its own object.
    EXPECT_NE(infos.NewInstance(), empty);
}

TEST_F(LyncConferenceTest, EachWayIntoAConferenceBuildsItsLyncConference) {
    // The call's remote URI is the audio-video one, and the focus URI is set separately below. The
    // expected conference URI is kFocus, so a conference that took its URI from the remote party
    // would fail.
    const CallPtr call = Call("sip:org@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2",
                              "", 0);
    call->focusUri = AddressOf(kFocus);
    call->conversationId = "conv-call";
    auto inviteSession = std::make_shared<zor::msproto::ConfInviteSession>("inv-1", endpoint.get());
    inviteSession->remoteAddress = SipAddress(zor::sip::SipURLParser("sip:bob@example.com").GetURL(),
                                              "Bob Example");
    // Audio is on and video is off, so the two flags would show in the checks on the context if
    // they were swapped.
    const auto invitation =
        std::make_shared<TestInvitation>(inviteSession, kFocus, "conv-inv", true, false);

    // One row for each way in, with all that the shared checks below compare. The conferences are
    // made while the table is initialized, before the loop runs, so the IDs compared at the end
    // belong to conferences that exist at the same time.
    struct Case {
        const char* entry;
        std::shared_ptr<Conference> conference;
        KDConferenceConnectionState state;
        std::string conversation;
        std::string uri;
        CallPtr call;
        std::string inviter;
        std::string inviterName;
        bool outgoing;
        bool incoming;
        bool audio;
        bool video;
    };
    // Invitation and focus call both wait in KDCCS_AcceptPending, but only the invitation gets an
    // IncomingConferenceStateContext. Joining has neither call nor inviter and offers audio
    // without video. The focus call takes its offer from the call, its inviter from the remote URI
    // up to the first semicolon, and the fixed name "Lync Conference".
    const Case cases[] = {
        {"join", factory->NewInstance_OnJoin(kFocus, "conv-join"), KDCCS_InitializationPending,
         "conv-join", kFocus, nullptr, "", "", false, false, true, false},
        {"invitation", factory->NewInstance_OnIncomingInvitation(invitation), KDCCS_AcceptPending,
         "conv-inv", kFocus, nullptr, "sip:bob@example.com", "Bob Example", false, true, true,
         false},
        {"focus call", factory->NewInstance_OnReceivedCallFromConference(call),
         KDCCS_AcceptPending, "conv-call", kFocus, call, "sip:org@example.com",
         "Lync Conference", false, false, call->IsOfferAudio(), call->IsOfferVideo()},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // Registered before the first assertion of the pass, because a failing ASSERT leaves the
        // test and this conference must still be released.
        Keep(c.conference);
        const auto lync = std::dynamic_pointer_cast<LyncConference>(c.conference);
        ASSERT_NE(lync, nullptr);
        EXPECT_EQ(lync->GetService(), service);
        EXPECT_EQ(lync->GetConnectionState(), c.state);
        EXPECT_EQ(lync->GetConversationID(), c.conversation);
        EXPECT_EQ(lync->GetURI(), c.uri);
        EXPECT_EQ(lync->GetCall(), c.call);
        EXPECT_EQ(lync->GetInvitationFromURI(), c.inviter);
        EXPECT_EQ(lync->GetInvitationFromDisplayName(), c.inviterName);
        const auto context = lync->GetLyncStateContext();
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(context->GetConferenceURI(), c.uri);
        EXPECT_EQ(context->GetConference(), lync.get());
        EXPECT_EQ(context->GetReasonCode(), KDCCRC_Success);
        EXPECT_EQ(context->GetErrorCode(), 200);
        EXPECT_EQ(context->IsOfferAudio(), c.audio);
        EXPECT_EQ(context->IsOfferVideo(), c.video);
        // Turns the context's type into a yes or no: the cast gives null for any context that is
        // not an incoming one.
        EXPECT_EQ(dynamic_cast<fsm::lync::IncomingConferenceStateContext*>(context.get()) != nullptr,
                  c.incoming);
        // The local user is the conference's own local address where that has a URL, and otherwise
        // the endpoint's identity address. The expectation follows the same choice, so it holds
        // for each row whichever way the conference was made.
        EXPECT_EQ(context->GetLocalUserURI(), lync->GetLocalAddress().GetURL() != nullptr
                                                  ? lync->GetLocalAddress().GetURL()->ToString()
                                                  : endpoint->GetLocalIdentityAddress());
        ids.push_back(lync->GetID());
    }
    // Index 1 is the invitation row, so this line depends on the order of the table. The context
    // must hand out the very invitation object that came in.
    const auto incoming = std::dynamic_pointer_cast<fsm::lync::IncomingConferenceStateContext>(
        std::dynamic_pointer_cast<LyncConference>(cases[1].conference)->GetLyncStateContext());
    EXPECT_EQ(incoming->GetInviteSession(), invitation);

    // A new conference: outgoing, a random conversation, named by the local
    // address until the focus names it.
    const auto made = std::dynamic_pointer_cast<LyncConference>(Keep(factory->NewInstance()));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetConnectionState(), KDCCS_InitializationPending);
    EXPECT_FALSE(made->GetConversationID().empty());
    EXPECT_NE(made->GetConversationID(), made->GetID());
    EXPECT_NE(dynamic_cast<fsm::lync::OutgoingConferenceStateContext*>(
                  made->GetLyncStateContext().get()),
              nullptr);
    ids.push_back(made->GetID());
    // std::unique drops only neighbouring duplicates, hence the sort. It returns the old end when
    // nothing was dropped, which means that the four IDs, three from the table and one from
    // NewInstance, all differ.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());

    // Comes last because the factory cannot make these conferences afterwards. The entries fail
    // differently: joining throws, while being called into a conference returns null, so a caller
    // of the latter has to test the result.
    factory->DetachService();
    EXPECT_THROW(factory->NewInstance_OnJoin(kFocus, "x"), IllegalConferenceStateException);
    EXPECT_EQ(factory->NewInstance_OnCalledIntoConference(call), nullptr);
}

TEST_F(LyncConferenceTest, TheFocusCallsInviterIsItsRemoteURIBeforeTheFirstSemicolon) {
    const std::map<std::string, std::string> cases = {
        {"sip:org@example.com;gruu;opaque=app:conf:audio-video:id:K7Q2", "sip:org@example.com"},
        {"sip:org@example.com", "sip:org@example.com"},
    };
    for (const auto& [remote, inviter] : cases) {
        const CallPtr call = Call(remote, "", 0);
        call->focusUri = AddressOf(kFocus);
        const auto conference = Keep(factory->NewInstance_OnReceivedCallFromConference(call));
        EXPECT_EQ(conference->GetInvitationFromURI(), inviter) << remote;
    }
}

TEST_F(LyncConferenceTest, OrganizerAndCorrelatedCallComeFromTheContext) {
    const auto joined = Joined();
    EXPECT_EQ(joined->GetOrganizerURI(), kOrganizer);
    EXPECT_EQ(joined->GetOrganizerDisplayName(), "Organizer");
    EXPECT_EQ(joined->GetCorrelatedCall(), nullptr);

    // This conference has neither machine nor context at first. The organizer getters must then
    // answer with empty strings instead of reaching through a missing context.
    auto bare = Keep(std::make_shared<LyncConference>(endpoint.get(), service, AddressOf(kLocal),
                                                      "c2", "conv-2"));
    EXPECT_EQ(bare->GetOrganizerURI(), "");
    EXPECT_EQ(bare->GetOrganizerDisplayName(), "");

    const CallPtr correlated = Call("sip:bob@example.com", "", 0);
    // A context alone is enough for the correlated call, unlike the organizer, which also needs
    // the machine.
    const auto context = std::make_shared<fsm::lync::IncomingConferenceStateContext>(endpoint.get());
    context->SetCorrelatedCall(correlated);
    bare->AssocStateContext(context);
    EXPECT_EQ(bare->GetCorrelatedCall(), correlated);
    // No machine, no organizer.
    EXPECT_EQ(bare->GetOrganizerURI(), "");
}

// The role of the local user decides what it may do to everybody: a
// presenter mutes the organizer and also hangs up anyone else; an attendee
// does nothing to others; itself it may do everything to. Others listed
// before the local user are recomputed when it arrives.
TEST_F(LyncConferenceTest, AllowedActionsFollowTheLocalUsersRole) {
    // The action values are sums of bits. 31 is 16+8+4+2+1, 28 is 16+8+4 and 24 is 16+8, so what a
    // presenter may do to others but not to the organizer is the bit 4.
    struct Row {
        const char* role;
        std::uint64_t self;
        std::uint64_t organizer;
        std::uint64_t organizerUserCase;
        std::uint64_t other;
        bool lockControl;
    };
    const Row rows[] = {
        {"presenter", 31, 24, 28, 28, true},
        {"attendee", 31, 0, 0, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.role);
        const auto conference = Joined();
        Apply(conference, {Roster("sip:bob@example.com", "attendee"),
                           Roster(kOrganizer, "presenter"),
                           Roster("sip:Org@example.com", "attendee"),
                           Roster(kLocal, row.role)});
        EXPECT_EQ(Find(conference, kLocal)->GetAllowedActions(), row.self);
        EXPECT_TRUE(Find(conference, kLocal)->IsSelf());
        EXPECT_EQ(Find(conference, kOrganizer)->GetAllowedActions(), row.organizer);
        EXPECT_EQ(Find(conference, "sip:Org@example.com")->GetAllowedActions(),
                  row.organizerUserCase);
        EXPECT_EQ(Find(conference, "sip:bob@example.com")->GetAllowedActions(), row.other);
        EXPECT_EQ(conference->GetCanModifyConferenceLock(), row.lockControl);
        // A later update of another participant is judged the same way.
        Apply(conference, {Roster("sip:carol@example.com", "attendee")});
        EXPECT_EQ(Find(conference, "sip:carol@example.com")->GetAllowedActions(), row.other);
        // A user without privilege gets nothing.
        Apply(conference, {Roster("sip:dave@example.com", "")});
        EXPECT_EQ(Find(conference, "sip:dave@example.com")->GetAllowedActions(), 0U);
    }

    // The organizer is compared by RFC 3261 equality: host case and
    // parameters do not count.
    {
        const auto conference = Joined();
        // The organizer is changed before any user is applied, because the allowed actions are
        // worked out when the roster users arrive. A result of 28 here would mean that the
        // organizer was not recognized.
        conference->GetLyncStateContext()->GetConfInfo()->organizerURI =
            "sip:org@EXAMPLE.com;gruu";
        Apply(conference, {Roster(kOrganizer, "presenter"), Roster(kLocal, "presenter")});
        EXPECT_EQ(Find(conference, kOrganizer)->GetAllowedActions(), 24U);
    }

    // The lock control once granted stays.
    const auto conference = Joined();
    // The second update takes the presenter role away again. What the user may do to itself stays
    // 31 because an attendee has that too, while the lock control is kept from the first update.
    Apply(conference, {Roster(kLocal, "presenter")});
    Apply(conference, {Roster(kLocal, "attendee")});
    EXPECT_TRUE(conference->GetCanModifyConferenceLock());
    EXPECT_EQ(Find(conference, kLocal)->GetAllowedActions(), 31U);
}

// The local user is the one whose URI equals the local address's URI,
// never one whose URI is only part of it.
TEST_F(LyncConferenceTest, TheLocalUserIsFoundByURIEquality) {
    const struct {
        const char* uri;
        bool self;
    } rows[] = {
        {"sip:me@example.com", true},
        {"me@example.com", true},
        {"sip:me@EXAMPLE.COM", true},
        {"sip:me@example.com;gruu;opaque=user:epid:x", true},
        {"sip:me@example.co", false},
        {"sip:m", false},
        {"me", false},
        {"sip:Me@example.com", false},
        {"sip:me@example.com:5070", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.uri);
        // The local address carries a parameter that none of the rows has, so parameters must be
        // ignored on this side of the comparison as well.
        const auto conference = Joined("sip:me@example.com;transport=tls");
        Apply(conference, {Roster(row.uri, "presenter")});
        const auto participant = Find(conference, row.uri);
        ASSERT_NE(participant, nullptr);
        EXPECT_EQ(participant->IsSelf(), row.self);
        // The role in the record belongs to the roster user. When that user is not the local one,
        // no local user has been seen in the roster, so there is no role to grant anything and the
        // result is 0 even though the record says presenter.
        EXPECT_EQ(participant->GetAllowedActions(), row.self ? 31U : 0U);
    }
}

// Endpoint IDs only grow and are listed once, from the roster and from the
// add-participant reports; the alternate URI follows its report.
TEST_F(LyncConferenceTest, EndpointIDsGrowOnceAndTheAlternateURIFollowsItsReport) {
    const auto conference = Joined();
    Apply(conference, {Roster("sip:bob@example.com", "attendee", {"{B1}", "{B2}"})});
    // Taken once and read after each later update, so the test also relies on updates changing the
    // existing participant and not replacing it.
    const auto bob = Find(conference, "sip:bob@example.com");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(IdentityOf(bob).GetEndpointIds(), (std::vector<std::string>{"{B1}", "{B2}"}));
    // A roster that names just "{B2}" does not remove "{B1}", and the order of first sight is
    // kept.
    Apply(conference, {Roster("sip:bob@example.com", "attendee", {"{B2}"})});
    EXPECT_EQ(IdentityOf(bob).GetEndpointIds(), (std::vector<std::string>{"{B1}", "{B2}"}));
    Apply(conference, {Roster("sip:bob@example.com", "attendee", {"{B1}", "{B2}", "{B3}"})});
    EXPECT_EQ(IdentityOf(bob).GetEndpointIds(), (std::vector<std::string>{"{B1}", "{B2}", "{B3}"}));

    auto* handler = conference->GetStateEventHandler();
    // "{B3}" is known from the roster and must not be listed twice; "{B4}" is new and goes to the
    // end.
    handler->OnNewValueOfParticipantEndpointID(bob, "{B3}");
    handler->OnNewValueOfParticipantEndpointID(bob, "{B4}");
    EXPECT_EQ(IdentityOf(bob).GetEndpointIds(),
              (std::vector<std::string>{"{B1}", "{B2}", "{B3}", "{B4}"}));
    handler->OnNewValueOfParticipantAlternateURI(bob, "sip:robert@example.com");
    EXPECT_EQ(IdentityOf(bob).GetAlternateUri(), "sip:robert@example.com");
    // The alternate URI now finds the participant too.
    EXPECT_EQ(Find(conference, "sip:robert@example.com"), bob);
}

// The media IDs of the active endpoint reach the participant's identity:
// the first endpoint with audio or video on, else the first one, whose IDs
// are then cleared.
TEST_F(LyncConferenceTest, TheActiveEndpointsMediaIDsReachTheIdentity) {
    // The media IDs are derived from the GUID, for example "{AV}-a" and "{AV}-v", so the value
    // found in the identity tells which endpoint was picked.
    const auto session = [](const std::string& guid, KDMediaMode audio, KDMediaMode video) {
        auto made = std::make_shared<EndpointMediaSession>(guid);
        made->audioMode = audio;
        made->videoMode = video;
        made->audioMediaId = guid + "-a";
        made->videoMediaId = guid + "-v";
        return made;
    };
    const auto conference = Joined();
    // The endpoint without media is listed first, so simply taking the first one would give
    // "{IM}". Audio alone makes "{AV}" the active endpoint, and its video ID is taken over too
    // although its video is off.
    Apply(conference, {Roster("sip:bob@example.com", "attendee", {"{IM}", "{AV}"},
                              {session("{IM}", KDMM_NONE, KDMM_NONE),
                               session("{AV}", KDMM_SENDRECV, KDMM_NONE)})});
    const auto bob = Find(conference, "sip:bob@example.com");
    EXPECT_EQ(IdentityOf(bob).avSessionGuid, "{AV}");
    EXPECT_EQ(IdentityOf(bob).audioMediaId, "{AV}-a");
    EXPECT_EQ(IdentityOf(bob).videoMediaId, "{AV}-v");
    EXPECT_EQ(bob->GetUser().mediaSessions.size(), 2U);

    // With nothing on, the choice falls back to "{IM}". Its IDs are not copied: the identity must
    // end up empty and not with "{IM}-a".
    Apply(conference, {Roster("sip:bob@example.com", "attendee", {"{IM}", "{AV}"},
                              {session("{IM}", KDMM_NONE, KDMM_NONE),
                               session("{AV}", KDMM_NONE, KDMM_NONE)})});
    EXPECT_EQ(IdentityOf(bob).avSessionGuid, "");
    EXPECT_EQ(IdentityOf(bob).audioMediaId, "");
    EXPECT_EQ(IdentityOf(bob).videoMediaId, "");

    // A user without sessions leaves them as they were.
    Apply(conference, {Roster("sip:bob@example.com", "attendee")});
    EXPECT_EQ(bob->GetUser().mediaSessions.size(), 2U);
}

// The audio of the user's active endpoint, as the roster gives it (ingress
// filter and status), is the participant's mute state: a change is
// announced, a repeated state is not, and an update without audio leaves
// the state alone.
TEST_F(LyncConferenceTest, TheRostersAudioMuteIsTheParticipantsMute) {
    using Utils = lync::ConferenceInfoUtilities;
    class MuteRecorder : public ConferenceEventHandlerDefaultImpl {
    public:
        void OnMuteParticipant(const std::shared_ptr<Conference>&,
                               const std::shared_ptr<Participant>& participant, bool viaFocus,
                               bool self, bool remote, KDParticipantReasonCode) override {
            // Each flag that is set adds a word, so " muted via focus remote" also states that the
            // self flag was false.
            lines.push_back(participant->GetURI() + " muted" + (viaFocus ? " via focus" : "") +
                            (self ? " self" : "") + (remote ? " remote" : ""));
        }
        void OnUnmuteParticipant(const std::shared_ptr<Conference>&,
                                 const std::shared_ptr<Participant>& participant,
                                 KDParticipantReasonCode) override {
            lines.push_back(participant->GetURI() + " unmuted");
        }
        std::vector<std::string> lines;
    };
    // An endpoint with chat first and the audio-video one second.
    const auto sessions = [](int filter, int status) {
        // Mode and mute flag are both derived from the same filter and status pair, through the
        // utilities' own functions. The chat endpoint comes first, so the audio has to be found on
        // the second one.
        auto av = std::make_shared<EndpointMediaSession>("{AV}");
        av->audioMode = Utils::MediaStatusToMediaMode(filter, status);
        av->muted = Utils::IsMuted(filter, status);
        return User::MediaSessionCollection{std::make_shared<EndpointMediaSession>("{IM}"), av};
    };
    struct Row {
        const char* name;
        User::MediaSessionCollection sessions;
        bool muted;
        std::vector<std::string> events;
    };
    const int block = Utils::kFilterBlock;
    const int unblock = Utils::kFilterUnblock;
    // The rows are steps on one participant and build on each other, so they cannot be reordered.
    // The rows without audio expect muted because the block before them left it so, and the second
    // "unblock/sendrecv" announces an unmute that the first one, starting unmuted, does not.
    const std::vector<Row> rows = {
        {"unblock/sendrecv", sessions(unblock, Utils::kStatusSendRecv), false, {}},
        {"block/sendrecv", sessions(block, Utils::kStatusSendRecv), true,
         {"sip:bob@example.com muted via focus remote"}},
        {"block/recvonly, still muted", sessions(block, Utils::kStatusRecvOnly), true, {}},
        {"no audio read", sessions(Utils::kNotRead, Utils::kNotRead), true, {}},
        {"no sessions", {}, true, {}},
        {"unblock/sendrecv", sessions(unblock, Utils::kStatusSendRecv), false,
         {"sip:bob@example.com unmuted"}},
        {"unblock/recvonly", sessions(unblock, Utils::kStatusRecvOnly), true,
         {"sip:bob@example.com muted via focus remote"}},
    };
    const auto conference = Joined();
    MuteRecorder recorder;
    conference->Conference::Events::AddHandler(&recorder);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.lines.clear();
        Apply(conference,
              {Roster("sip:bob@example.com", "attendee", {"{IM}", "{AV}"}, row.sessions)});
        const auto bob = Find(conference, "sip:bob@example.com");
        ASSERT_NE(bob, nullptr);
        EXPECT_EQ(bob->IsAudioMuted(), row.muted);
        EXPECT_EQ(recorder.lines, row.events);
        // The last session is the audio-video one. For the row with no sessions this reads the
        // ones kept from the row before, since an update without sessions does not empty the list.
        const auto* av = dynamic_cast<const EndpointMediaSession*>(
            bob->GetUser().mediaSessions.back().get());
        ASSERT_NE(av, nullptr);
        // A session without audio says nothing about muting, while the participant still carries
        // the state of an earlier row, so the two are compared only when audio was read.
        if (av->audioMode != KDMM_NONE) {
            EXPECT_EQ(av->muted, bob->IsAudioMuted());
        }
    }
    // The recorder is a local object registered by its address, and the conference lives on until
    // TearDown, so the registration has to end before the recorder does.
    conference->Conference::Events::RemoveHandler(&recorder);
}

// A user whose audio and video the focus blocks and makes inactive is on
// hold: the roster documents' hold reaches the participant, is announced
// when it changes, and ends when its media flow again.
TEST_F(LyncConferenceTest, TheRostersHoldIsTheParticipantsHold) {
    class HoldRecorder : public ConferenceEventHandlerDefaultImpl {
    public:
        void OnHoldParticipant(const std::shared_ptr<Conference>&,
                               const std::shared_ptr<Participant>& participant,
                               KDParticipantReasonCode) override {
            lines.push_back(participant->GetURI() + " held");
        }
        void OnResumeParticipant(const std::shared_ptr<Conference>&,
                                 const std::shared_ptr<Participant>& participant,
                                 KDParticipantReasonCode) override {
            lines.push_back(participant->GetURI() + " resumed");
        }
        std::vector<std::string> lines;
    };
    using lync::test::RosterMedia;
    using lync::test::RosterUserUri;
    // `media` counts the user's media: 0 for none, 1 for audio only, 2 for audio and video. An
    // empty `state` stands for media that flow.
    struct Row {
        const char* name;
        int endpoints;
        int media;
        RosterMedia state;
        bool onHold;
        std::vector<std::string> events;
    };
    const std::string uri = RosterUserUri(3);
    // Again a sequence on one user. Hold needs both media inactive and blocked: audio alone ends
    // it, and so does "inactive" with "unblock". A document without media changes nothing, so that
    // row stays held without an event.
    const std::vector<Row> rows = {
        {"flowing", 1, 2, {}, false, {}},
        {"held", 1, 2, {"inactive", "block"}, true, {uri + " held"}},
        {"held again, two endpoints", 2, 2, {"inactive", "block"}, true, {}},
        {"without media: unchanged", 1, 0, {}, true, {}},
        {"audio only is never held", 1, 1, {"inactive", "block"}, false, {uri + " resumed"}},
        {"held once more", 1, 2, {"inactive", "block"}, true, {uri + " held"}},
        {"inactive but not blocked", 1, 2, {"inactive", "unblock"}, false, {uri + " resumed"}},
        {"flowing again", 1, 2, {}, false, {}},
    };
    const auto conference = Joined();
    HoldRecorder recorder;
    conference->Conference::Events::AddHandler(&recorder);
    unsigned version = 1;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        recorder.lines.clear();
        // The users come from a document that is really parsed, so this covers the reading of the
        // hold as well as its effect on the participant. Each row sends a full document with the
        // next version, 1 to 8, and the user number 3 has to match the URI looked up.
        const auto info = lync::ConferenceInfoUtilities::Deserialize(
            lync::test::RosterOpen("full", version++) + "  <users state=\"full\">\n" +
            lync::test::RosterUser(3, row.endpoints, row.media, "full", "User 3", row.state) +
            "  </users>\n</conference-info>\n");
        ASSERT_NE(info, nullptr);
        Apply(conference, info->users);
        const auto user = Find(conference, uri);
        ASSERT_NE(user, nullptr);
        EXPECT_EQ(user->IsOnHold(), row.onHold);
        EXPECT_EQ(recorder.lines, row.events);
    }
    conference->Conference::Events::RemoveHandler(&recorder);
}

// The local participant is known by the local address's bare URI and,
// added while the conference call is established, also by the call's
// local URI.
TEST_F(LyncConferenceTest, TheSelfParticipantTakesTheEstablishedCallsLocalURI) {
    for (const bool established : {true, false}) {
        SCOPED_TRACE(established);
        const auto conference = Joined();
        const CallPtr call = Call("sip:focus@example.com", "", 0);
        call->localAddress = AddressOf("sip:me.device@example.com;gruu;opaque=user:epid:Q");
        if (established) {
            // The state is set before the participant is added, since the call's local URI is
            // taken at that moment.
            call->internalSetState(zor::sip::ESTABLISHED);
        }
        conference->GetLyncStateContext()->SetCall(call);
        ASSERT_TRUE(conference->GetParticipants()->AddSelfInternal());
        std::shared_ptr<Participant> self;
        conference->GetParticipants()->FindParticipantSelf(self);
        ASSERT_NE(self, nullptr);
        // Compares two booleans, so the case without an established call is checked too: there the
        // alternate URI must not be the call's, and the lookup by it must not give the local
        // participant.
        EXPECT_EQ(IdentityOf(self).GetAlternateUri() == "sip:me.device@example.com", established);
        EXPECT_EQ(Find(conference, "sip:me.device@example.com") == self, established);
        // Known by its bare URI, also to the context's requests.
        EXPECT_EQ(self->GetURI(), kLocal);
        EXPECT_EQ(Find(conference, kLocal), self);
        EXPECT_EQ(conference->GetLyncStateContext()->GetLocalUserURI(), kLocal);
        // The roster's local user is that participant.
        Apply(conference, {Roster(kLocal, "presenter")});
        // Still one participant: the roster record was matched to the one added above instead of
        // creating a second local user.
        EXPECT_EQ(conference->GetParticipants()->GetCount(), 1U);
        EXPECT_EQ(self->GetAllowedActions(), 31U);
        // The conference stays listed until TearDown, so the context is made to drop the call
        // while the pass that created it is still running.
        conference->GetLyncStateContext()->SetCall(nullptr);
    }
}

// A user without URI is not added; a new user is announced with its state,
// a renamed one with its unchanged state, a disconnected one as leaving.
TEST_F(LyncConferenceTest, RosterUsersAreAnnouncedByState) {
    const auto conference = Joined();
    StateRecorder recorder;
    conference->Conference::Events::AddHandler(&recorder);
    User nameless = Roster("sip:x@example.com", "attendee");
    // The new identity has an endpoint ID but no URI. The user shares an update with Bob, so the
    // count of 1 shows that it is skipped without stopping the users after it.
    nameless.identity = std::make_shared<UserIdentity>(std::vector<std::string>{"{X}"});
    Apply(conference, {nameless, Roster("sip:bob@example.com", "attendee")});
    EXPECT_EQ(conference->GetParticipants()->GetCount(), 1U);
    User renamed = Roster("sip:bob@example.com", "attendee");
    renamed.displayName = "Robert";
    Apply(conference, {renamed});
    EXPECT_EQ(Find(conference, "sip:bob@example.com")->GetDisplayName(), "Robert");
    User left = Roster("sip:bob@example.com", "attendee", {}, {}, KDPS_Disconnected);
    // Roster would put the URI back as the name. Repeating "Robert" keeps the rename out of this
    // update, so the change of state is what gets announced.
    left.displayName = "Robert";
    Apply(conference, {left});
    conference->Conference::Events::RemoveHandler(&recorder);
    EXPECT_EQ(recorder.lines,
              (std::vector<std::string>{"sip:bob@example.com " + std::to_string(KDPS_Connected),
                                        "sip:bob@example.com " + std::to_string(KDPS_Connected),
                                        "sip:bob@example.com left"}));
}

}  // namespace
}  // namespace conference::test
