// The participant collection: lookups, the rules of each add, what the
// adds hand to the manager, and the announcements of reported participants.

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "FsmTestSupport.h"
#include "ParticipantFakes.h"
#include "conference/ConferenceException.h"
#include "conference/Participant.h"
#include "conference/Participants.h"
#include "conference/csta/User.h"
#include "conference/lync/User.h"
#include "zor/base/Exception.h"

namespace conference::test {
namespace {

using fsm::test::FsmFixture;
using fsm::test::RecordingCall;

// Fixture for the participant collection of a host conference that starts in
// InitializationPending. Adds on request go through the host's fake add manager and leave an entry
// in calls, while participants reported directly join the collection and are announced to
// recorder. Tests compare the two journals, the collection and the participant count kept in the
// context. Conferences made inside a test get a context of their own but share the journal, so
// their effects stay out of the fixture's collection and count.
class ParticipantsTest : public FsmFixture {
protected:
    ParticipantsTest() {
        On([this] {
            // List has to run before host->participants is read, and the recorder is added before
            // any participant so that it hears of each one. The state is one in which AddSelf and
            // AddByDualTransfer are allowed; tests of other adds switch to Active.
            host = std::make_shared<HostConference>(context, endpoint.get(), calls);
            host->state = KDCCS_InitializationPending;
            host->List();
            participants = host->participants;
            participants->AddHandler(&recorder);
            call->GetCallInfo().remoteUrl = "sip:carol@example.com";
            call->GetCallInfo().remoteDisplayName = "Carol";
            call->state = zor::sip::ESTABLISHED;
            call->conversationId = "conversation-of-call";
        });
    }
    ~ParticipantsTest() override {
        On([this] {
            // Both references to the collection are dropped on the dispatcher: the fixture's own
            // first, then the host's.
            participants.reset();
            host.reset();
        });
    }
    // A call whose participant is read from its information record.
    std::shared_ptr<RecordingCall> RecordCall() {
        // Differs from the fixture's call in its kind, SIP_H323. The collection makes a
        // participant from this one at once, but none from the fixture's call.
        auto made =
            std::make_shared<RecordingCall>(*endpoint, "other@192.0.2.10", zor::sip::SIP_H323);
        made->GetCallInfo().remoteUrl = "h323:dave@example.com";
        made->GetCallInfo().remoteDisplayName = "Dave";
        made->state = zor::sip::ESTABLISHED;
        return made;
    }
    // What an operation throws: "" when it started, else the exception's
    // code, and for a parameter exception its name.
    static std::string Outcome(const std::function<bool()>& operation) {
        // The parameter exception is a kind of the general one, so it has to be caught first or
        // its name would be lost. An empty address thus reads "0 URI", a wrong conference state
        // just "2", and an operation that returned false reads "false" and matches no expected
        // text.
        try {
            return operation() ? "" : "false";
        } catch (const zor::base::InvalidParameterException& e) {
            return std::to_string(e.GetCode()) + " " + e.GetName();
        } catch (const zor::base::Exception& e) {
            return std::to_string(e.GetCode());
        }
    }

    Journal calls;
    // The collection holds a plain pointer to it, so it is declared before the host and the
    // collection and outlives both.
    ParticipantsRecorder recorder;
    std::shared_ptr<HostConference> host;
    std::shared_ptr<Participants> participants;
};

TEST_F(ParticipantsTest, LookupsCheckTheirParameters) {
    On([this] {
        std::shared_ptr<Participant> found;
        try {
            // With an empty collection even index 0 is out of range. The maximum reported is the
            // count minus one, here 0 - 1, which is why it is read back as a signed -1.
            participants->GetItem(0u, found);
            ADD_FAILURE() << "no throw";
        } catch (const zor::base::InvalidIntegerParameterException& e) {
            EXPECT_EQ(e.GetCode(), 6);
            EXPECT_STREQ(e.GetName(), "INDEX");
            EXPECT_EQ(e.GetMinimum(), 0u);
            EXPECT_EQ(static_cast<std::int64_t>(e.GetMaximum()), -1);
        }
        // An empty ID is a parameter error, code 0 with the name, while a well-formed ID of 16
        // characters that nobody has gives "not found", code 4. That second error is also kept on
        // the collection.
        EXPECT_EQ(Outcome([&] {
                      participants->GetItem(std::string(), found);
                      return true;
                  }),
                  "0 ID");
        EXPECT_EQ(Outcome([&] {
                      participants->GetItem(std::string("0123456789abcdef"), found);
                      return true;
                  }),
                  "4");
        EXPECT_EQ(participants->GetError().description, "Item not found in the collection");

        auto bob =
            participants->AddParticipant("sip:bob@example.com", "Bob", false, false, false, false);
        participants->GetItem(bob->GetID(), found);
        EXPECT_EQ(found, bob);
        // The same participant is reached by its ID, by index and by its user.
        participants->GetItem(0u, found);
        EXPECT_EQ(found, bob);
        EXPECT_EQ(participants->FindParticipant(bob->GetUser(), false), bob);
        // The second argument of FindParticipant skips disconnected participants. Bob stays in the
        // collection but is not found with it set.
        bob->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
        EXPECT_EQ(participants->FindParticipant(bob->GetUser(), true), nullptr);
        // Without a self participant the lookup returns an empty URI and also clears the output,
        // which still pointed to bob.
        EXPECT_EQ(participants->FindParticipantSelf(found), "");
        EXPECT_EQ(found, nullptr);
    });
}

TEST_F(ParticipantsTest, AddSelfOnlyWhilePendingAndOnce) {
    struct Case {
        KDConferenceConnectionState state;
        std::string outcome;
    };
    // Self can be added in the two pending states and is refused with code 2 once initializing has
    // begun, and also in an Active or Finished conference.
    const Case cases[] = {
        {KDCCS_InitializationPending, ""},
        {KDCCS_AcceptPending, ""},
        {KDCCS_Initializing, "2"},
        {KDCCS_Active, "2"},
        {KDCCS_Finished, "2"},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            // A new conference for each row, because self can be added only once; with a shared
            // one the second row would fail with 3 and not for its state.
            auto other = std::make_shared<HostConference>(
                std::make_shared<fsm::test::TestContext>(endpoint.get()), endpoint.get(), calls);
            other->List();
            other->state = c.state;
            EXPECT_EQ(Outcome([&] { return other->participants->AddSelf(); }), c.outcome);
        }
        calls.clear();
        // The first add succeeds and the second gives 3, although the state has not changed in
        // between.
        EXPECT_EQ(Outcome([&] { return participants->AddSelf(); }), "");
        EXPECT_EQ(Outcome([&] { return participants->AddSelf(); }), "3");

        std::shared_ptr<Participant> self;
        // Unlike the other adds, AddSelf puts its participant into the collection before it
        // returns: it can be looked up at once, is announced and is counted in the context.
        EXPECT_EQ(participants->FindParticipantSelf(self), "sip:me@example.com");
        EXPECT_TRUE(self->IsSelf());
        EXPECT_FALSE(self->GetUser().isMaintainance);
        EXPECT_EQ(self->GetUser().identity->GetSecureUri(), "sips:me@192.0.2.1:5061");
        EXPECT_EQ(recorder.Take(), Journal{"created sip:me@example.com 0 0"});
        EXPECT_EQ(calls.back(), "self added sip:me@example.com");
        EXPECT_EQ(context->GetParticipantCount(), 1u);
    });
}

// The local address comes as the text of a name-addr or of a URI; the self
// participant gets the URI up to its first ";".
TEST_F(ParticipantsTest, TheSelfParticipantGetsTheUriOfTheLocalAddress) {
    struct Case {
        std::string localAddress;
        std::string secureContact;
        std::string uri;
        std::string secureUri;
    };
    // The first row loses the quoted name, the brackets and both kinds of parameter, the URI's
    // transport and the header's tag. The second has the secure contact as a bare URI with a
    // parameter, which goes as well. The third has no secure contact, which gives an empty secure
    // URI and no failure.
    const Case cases[] = {
        {"\"Me\" <sip:me@example.com;transport=tls>;tag=1", "<sips:me@192.0.2.1:5061>",
         "sip:me@example.com", "sips:me@192.0.2.1:5061"},
        {"<sip:me@example.com>", "sips:me@192.0.2.1:5061;transport=tls", "sip:me@example.com",
         "sips:me@192.0.2.1:5061"},
        {"sip:me@example.com;transport=tls", "", "sip:me@example.com", ""},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.localAddress);
            auto other = std::make_shared<HostConference>(
                std::make_shared<fsm::test::TestContext>(endpoint.get()), endpoint.get(), calls);
            other->List();
            // The addresses are read while self is being added, so they must be set before
            // AddSelfInternal.
            other->localAddress = c.localAddress;
            other->secureContact = c.secureContact;
            ASSERT_TRUE(other->participants->AddSelfInternal());
            std::shared_ptr<Participant> self;
            EXPECT_EQ(other->participants->FindParticipantSelf(self), c.uri);
            // Stops the test here, because the next check reaches through the pointer.
            ASSERT_NE(self, nullptr);
            EXPECT_EQ(self->GetUser().identity->GetSecureUri(), c.secureUri);
        }
    });
}

// A request is checked for conference state, call right and address before the manager is asked. A
// number alone stands for a conference rule, one followed by URI for a fault in the address.
TEST_F(ParticipantsTest, AddParticipantChecksStateRightsAndAddress) {
    struct Case {
        const char* name;
        KDConferenceConnectionState state;
        bool makeCallAllowed;
        const char* uri;
        std::string outcome;
        const char* started;
    };
    const Case cases[] = {
        {"sip address", KDCCS_Active, true, "sip:bob@example.com", "",
         "add sip:bob@example.com 0 4"},
        {"h323 address", KDCCS_AcceptPending, true, "h323:10.0.0.1##1234", "",
         "add h323:10.0.0.1##1234 0 4"},
        {"H323 address", KDCCS_InitializationPending, true, "H323:room", "", "add H323:room 0 4"},
        {"telephone number with a host", KDCCS_Active, true, "tel:+4930123@example.com", "",
         "add sip:+4930123@example.com;user=phone 0 4"},
        {"empty address", KDCCS_Active, true, "", "0 URI", nullptr},
        {"not an address", KDCCS_Active, true, "bob at example", "2 URI", nullptr},
        {"no make-call right", KDCCS_Active, false, "sip:bob@example.com", "10", nullptr},
        {"finished conference", KDCCS_Finished, true, "sip:bob@example.com", "2", nullptr},
        {"initializing conference", KDCCS_Initializing, true, "sip:bob@example.com", "2", nullptr},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            // Host and context are reused, so both values are set for every row; otherwise the
            // refused right of one row would carry over to the next.
            host->state = c.state;
            context->SetMakeCallAllowed(c.makeCallAllowed);
            calls.clear();
            EXPECT_EQ(Outcome([&] { return participants->AddParticipant(c.uri, std::nullopt); }),
                      c.outcome);
            // A null entry in the table means the manager must not have been asked.
            EXPECT_EQ(calls, c.started ? Journal{c.started} : Journal{});
            // Starting an add puts no participant into the collection and announces none, even
            // where it succeeds.
            EXPECT_EQ(participants->GetCount(), 0u);
        }
        EXPECT_TRUE(recorder.Take().empty());
    });
}

TEST_F(ParticipantsTest, TelephoneNumberIsCheckedAsItsSipUri) {
    On([this] {
        try {
            // The number is rewritten to a SIP URI before the check. Without a host the result,
            // sip:+4930123;user=phone, is not a valid address, and the exception names that
            // rewritten text and not the one passed in.
            participants->AddParticipant("tel:+4930123", std::nullopt);
            ADD_FAILURE() << "no throw";
        } catch (const zor::base::InvalidStringParameterException& e) {
            EXPECT_EQ(e.GetCode(), 2);
            EXPECT_EQ(e.GetValue(), "sip:+4930123;user=phone");
        }
    });
}

TEST_F(ParticipantsTest, AddsTheFlavourCannotStartThrowIncompatibleType) {
    On([this] {
        host->state = KDCCS_Active;
        // These three adds have nothing to start them in this host, which gives the same code 1 as
        // a manager that makes no operation.
        EXPECT_EQ(Outcome([&] {
                      return participants->AddNonAVParticipant("sip:bob@example.com", "Bob");
                  }),
                  "1");
        EXPECT_EQ(Outcome([&] { return participants->AddSelfDialOut(); }), "1");
        EXPECT_EQ(Outcome([&] {
                      return participants->AddDialInParticipant("sip:bob@example.com", "Bob");
                  }),
                  "1");
        // From here the add manager exists but makes nothing, so even a valid address in an Active
        // conference ends in code 1.
        host->addManager->makes = false;
        EXPECT_EQ(Outcome([&] { return participants->AddParticipant("sip:bob@example.com", {}); }),
                  "1");
        EXPECT_EQ(participants->GetError().description, "Incompatible conference service type");
    });
}

TEST_F(ParticipantsTest, SecondAddForABusyTargetStartsNothing) {
    On([this] {
        host->state = KDCCS_Active;
        // The operation for bob stays open, so the second add finds its target busy and gives the
        // code of an operation that could not be started. Carol is another target and is not held
        // up.
        EXPECT_TRUE(participants->AddParticipant("sip:bob@example.com", {}));
        EXPECT_EQ(Outcome([&] { return participants->AddParticipant("sip:bob@example.com", {}); }),
                  "1");
        EXPECT_TRUE(participants->AddParticipant("sip:carol@example.com", {}));
    });
}

TEST_F(ParticipantsTest, TransferTakesOnlyCallsThatCanBeEscalated) {
    struct Case {
        zor::sip::KDCallState state;
        bool remoteConference;
        std::string outcome;
    };
    // The incoming calls not yet answered and the established one are accepted. An outgoing
    // ringing call and a finished one give 8. An established call whose remote side is a
    // conference server gives 13, so a good state alone is not enough.
    const Case cases[] = {
        {zor::sip::RECV_RINGING, false, ""},   {zor::sip::RECV_PREPARING, false, ""},
        {zor::sip::RECV_ACCEPTING, false, ""}, {zor::sip::ESTABLISHED, false, ""},
        {zor::sip::CALL_RINGING, false, "8"},  {zor::sip::FINISHED, false, "8"},
        {zor::sip::ESTABLISHED, true, "13"},
    };
    On([&] {
        host->state = KDCCS_Active;
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            // A new call for each row, though with the same remote address, as only state and
            // server flag are meant to differ.
            auto transferred = RecordCall();
            transferred->state = c.state;
            transferred->isConferenceServer = c.remoteConference;
            calls.clear();
            EXPECT_EQ(Outcome([&] { return participants->AddByTransfer(transferred); }), c.outcome);
            EXPECT_EQ(calls, c.outcome.empty() ? Journal{"transfer h323:dave@example.com 0 4"}
                                               : Journal{});
            // The open transfer would keep dave's address busy, and the next accepted row would
            // then fail with 1. Cancelling frees the target.
            for (const auto& operation : host->addManager->GetOperations()) {
                operation->Cancel();
            }
        }
        // The typed null selects the overload that takes a call, and the string below the one that
        // takes an ID. A null call gives 12, an empty ID 0, both with the parameter's name, and an
        // ID that no call has gives a plain 4.
        EXPECT_EQ(Outcome([&] { return participants->AddByTransfer(Participants::CallPtr()); }),
                  "12 CALL");
        EXPECT_EQ(Outcome([&] { return participants->AddByTransfer(std::string()); }), "0 CALL_ID");
        EXPECT_EQ(Outcome([&] { return participants->AddByTransfer(std::string("nope")); }), "4");
        EXPECT_EQ(participants->GetCount(), 0u);
    });
}

TEST_F(ParticipantsTest, TransferredCallsAreThoseOfUnfinishedTransfers) {
    On([this] {
        host->state = KDCCS_Active;
        auto first = RecordCall();
        auto second = RecordCall();
        // The second call needs another remote address, because the first transfer is still open
        // and keeps dave's address busy.
        second->GetCallInfo().remoteUrl = "h323:erin@example.com";
        ASSERT_TRUE(participants->AddByTransfer(first));
        ASSERT_TRUE(participants->AddByTransfer(second));
        // An ordinary add carries no call and must not show up among the transferred ones.
        ASSERT_TRUE(participants->AddParticipant("sip:bob@example.com", {}));
        EXPECT_EQ(participants->GetTransferredCalls(),
                  (std::vector<std::shared_ptr<EndpointCall>>{first, second}));
        // Cancelling the first transfer takes its call out of the list at once, without another
        // add to sweep the queue.
        host->addManager->GetOperations().front()->Cancel();
        EXPECT_EQ(participants->GetTransferredCalls(),
                  (std::vector<std::shared_ptr<EndpointCall>>{second}));
    });
}

TEST_F(ParticipantsTest, DualTransferMarksTheContextAndAddsSelf) {
    On([this] {
        // The order in the journal matters: self is added first and the transfer is started after
        // it. Only self is in the collection at the end, since starting the transfer does not add
        // dave.
        EXPECT_TRUE(participants->AddByDualTransfer(RecordCall()));
        EXPECT_EQ(calls, (Journal{"self added sip:me@example.com",
                                  "dual-transfer h323:dave@example.com 0 4"}));
        EXPECT_TRUE(context->IsMediaOffer());
        EXPECT_EQ(participants->GetCount(), 1u);
    });
}

TEST_F(ParticipantsTest, FailedDualTransferLeavesTheConferenceAsItWas) {
    On([this] {
        // Values set beforehand, and different from what the call carries, so that anything the
        // failed transfer left behind in the context would show.
        context->SetConversationId("before");
        context->SetOfferVideo(true);
        // The transfer now fails at its last step, when self has already been added, so there is
        // something to undo.
        host->addManager->makes = false;
        auto escalated = RecordCall();
        escalated->conversationId = "conversation-of-call";
        EXPECT_EQ(Outcome([&] { return participants->AddByDualTransfer(escalated); }), "1");
        std::shared_ptr<Participant> self;
        // Undoing covers the self participant, the count in the context, the conversation ID and
        // the two offer marks.
        EXPECT_EQ(participants->FindParticipantSelf(self), "");
        EXPECT_EQ(participants->GetCount(), 0u);
        EXPECT_EQ(context->GetParticipantCount(), 0u);
        EXPECT_EQ(context->GetConversationId(), "before");
        EXPECT_FALSE(context->IsMediaOffer());
        EXPECT_TRUE(context->IsOfferVideo());
        // The handlers had already heard of self being added, so the undoing is announced as well
        // and what they know matches the empty collection.
        EXPECT_EQ(recorder.Take(),
                  (Journal{"created sip:me@example.com 0 0", "removed sip:me@example.com"}));
        // The self participant can still be added afterwards.
        EXPECT_TRUE(participants->AddSelf());
    });
}

TEST_F(ParticipantsTest, DualTransferRefusesACallThatCannotBeEscalated) {
    struct Case {
        zor::sip::KDCallState state;
        bool remoteConference;
        std::string outcome;
    };
    // The same codes as for a plain transfer: 8 for the state of the call, 13 for a remote
    // conference server.
    const Case cases[] = {
        {zor::sip::CALL_RINGING, false, "8"},
        {zor::sip::FINISHED, false, "8"},
        {zor::sip::ESTABLISHED, true, "13"},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.state);
            auto escalated = RecordCall();
            escalated->state = c.state;
            escalated->isConferenceServer = c.remoteConference;
            EXPECT_EQ(Outcome([&] { return participants->AddByDualTransfer(escalated); }),
                      c.outcome);
            // The refusal comes before any effect: the context is not marked and self has not been
            // added, so there is nothing to undo.
            EXPECT_FALSE(context->IsMediaOffer());
            EXPECT_EQ(participants->GetCount(), 0u);
        }
        EXPECT_EQ(Outcome([&] { return participants->AddByDualTransfer(Participants::CallPtr()); }),
                  "12 CALL");
        EXPECT_EQ(Outcome([&] { return participants->AddByDualTransfer(std::string()); }),
                  "0 CALL_ID");
        // An Active conference refuses a dual transfer with 2, unlike a plain transfer, which is
        // accepted there. The call itself is acceptable, so the state of the conference is what
        // decides.
        host->state = KDCCS_Active;
        EXPECT_EQ(Outcome([&] { return participants->AddByDualTransfer(RecordCall()); }), "2");
    });
}

TEST_F(ParticipantsTest, ReportedParticipantsAreAnnouncedAndCounted) {
    On([this] {
        auto bob =
            participants->AddParticipant("sip:bob@example.com", "Bob", false, false, false, false);
        // No participant comes from the fixture's call. It gives null, no announcement and no
        // change of the count, where the record call just below gives dave.
        auto carol = participants->AddParticipant(call, false);
        EXPECT_EQ(carol, nullptr);
        auto dave = participants->AddParticipant(RecordCall(), false);
        ASSERT_NE(dave, nullptr);
        EXPECT_EQ(dave->GetUser().displayName, "Dave");
        EXPECT_EQ(recorder.Take(), (Journal{"created sip:bob@example.com 0 0",
                                            "created h323:dave@example.com 0 0"}));
        // Bob and dave are counted; the call that gave no participant is not.
        EXPECT_EQ(context->GetParticipantCount(), 2u);

        // Removing an unknown ID is silent: no exception and no announcement.
        participants->RemoveParticipant(std::string("0123456789abcdef"));
        EXPECT_TRUE(recorder.Take().empty());
        participants->RemoveParticipant(bob->GetID());
        EXPECT_EQ(recorder.Take(), Journal{"removed sip:bob@example.com"});
        // Count in the context and size of the collection go down together.
        EXPECT_EQ(context->GetParticipantCount(), 1u);
        EXPECT_EQ(participants->GetCount(), 1u);
    });
}

// Lookups by call ID after each change of the collection: adds, removals,
// a call ID learnt, one changed, a disconnect; the first equal participant
// in the collection's order is found, keyless ones by their URI.
TEST_F(ParticipantsTest, LookupsByCallIdFollowAddsRemovalsAndNewCallIds) {
    On([this] {
        std::map<std::string, std::shared_ptr<Participant>> named;
        const auto add = [&](const std::string& name, const std::string& callId) {
            auto participant = participants->AddParticipant("sip:" + name + "@example.com", name,
                                                            false, false, false, false);
            // The identity is replaced after the participant has joined the collection, so lookups
            // have to follow an identity that changes later.
            participant->SetIdentity(
                std::make_shared<csta::UserIdentity>(participant->GetURI(), callId));
            named[name] = participant;
        };
        const auto setCallId = [&](const std::string& name, const std::string& callId) {
            // The cast holds because add gave each named participant a csta::UserIdentity. The
            // call ID is changed in the stored object itself and the collection is not told by the
            // caller.
            static_cast<csta::UserIdentity&>(*named.at(name)->GetUser().identity).SetCallId(callId);
        };
        // The name found ("" for none) by call ID, or by call ID and the URI
        // of `uri` when given.
        const auto find = [&](const std::string& callId, bool skipDisconnected,
                              const std::string& uri = "") {
            // Without a URI the user carries the call ID alone. With one it carries both, which is
            // needed to reach participants that have no call ID.
            const User user = uri.empty() ? csta::UserBuilder::BuildUser(callId, KDPS_Connected)
                                          : csta::UserBuilder::BuildUser(
                                                "sip:" + uri + "@example.com", "", KDPS_Connected,
                                                nullptr, callId, {}, false, false);
            const auto found = participants->FindParticipant(user, skipDisconnected);
            return found ? found->GetUser().displayName : std::string();
        };
        struct Lookup {
            std::string callId;
            bool skipDisconnected;
            std::string uri;
            std::string expected;
        };
        struct Step {
            std::string what;
            std::function<void()> change;
            std::vector<Lookup> lookups;
        };
        // The steps build on one another, so their order matters: each starts from the collection
        // the step before left. Two call IDs decide a match when both sides have one, else the URI
        // does. Bob without a call ID is found by his URI under "c-x"; once he has "c-b", the same
        // lookup finds nobody, although the URI still fits.
        const std::vector<Step> steps = {
            {"three added, bob without a call ID",
             [&] {
                 // These adds fix the order of the collection, alice, bob, carol. Later steps
                 // depend on it when two participants fit the same lookup.
                 add("alice", "c-a");
                 add("bob", "");
                 add("carol", "c-c");
             },
             {{"c-a", true, "", "alice"},
              {"c-c", true, "", "carol"},
              {"c-b", true, "", ""},
              {"c-x", true, "bob", "bob"}}},
            {"bob's call ID learnt",
             [&] { setCallId("bob", "c-b"); },
             {{"c-b", true, "", "bob"}, {"c-x", true, "bob", ""}}},
            {"alice removed",
             [&] { participants->RemoveParticipant(named.at("alice")); },
             {{"c-a", true, "", ""}, {"c-c", true, "", "carol"}, {"c-b", true, "", "bob"}}},
            {"dave added with carol's call ID",
             [&] { add("dave", "c-c"); },
             {{"c-c", true, "", "carol"}}},
            {"carol disconnected",
             [&] { named.at("carol")->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0); },
             {{"c-c", true, "", "dave"}, {"c-c", false, "", "carol"}}},
            {"dave's call ID changed",
             [&] { setCallId("dave", "c-d"); },
             {{"c-d", true, "", "dave"}, {"c-c", true, "", ""}, {"c-c", false, "", "carol"}}},
            {"bob's call ID changed, looked up under the old one first",
             [&] { setCallId("bob", "c-e"); },
             {{"c-b", true, "", ""}, {"c-e", true, "", "bob"}}},
            {"eve added without a call ID before frank with one",
             [&] {
                 // Eve comes before frank and has no call ID. A lookup for "c-f" with eve's URI
                 // fits both, eve by URI and frank by call ID, and eve wins as the earlier one.
                 // With no URI or with that of gina, who is not there, frank is found.
                 add("eve", "");
                 add("frank", "c-f");
             },
             {{"c-f", true, "eve", "eve"},
              {"c-f", true, "", "frank"},
              {"c-f", true, "gina", "frank"}}},
            {"eve removed, her URI named again",
             [&] { participants->RemoveParticipant(named.at("eve")->GetID()); },
             {{"c-f", true, "eve", "frank"}, {"c-x", true, "eve", ""}}},
            {"bob's call ID changed back to carol's, then dave's to bob's old one",
             [&] {
                 // Bob takes the ID that the disconnected carol still has, and comes before her,
                 // so he is found whether or not the disconnected are skipped. Dave takes "c-e",
                 // which bob has just given up, so the old holder must be forgotten and the new
                 // one found.
                 setCallId("bob", "c-c");
                 setCallId("dave", "c-e");
             },
             {{"c-e", true, "", "dave"}, {"c-c", true, "", "bob"}, {"c-c", false, "", "bob"}}},
        };
        for (const Step& step : steps) {
            // The lookups follow the change directly, with nothing in between that would tell the
            // collection to bring itself up to date.
            step.change();
            for (const Lookup& lookup : step.lookups) {
                EXPECT_EQ(find(lookup.callId, lookup.skipDisconnected, lookup.uri), lookup.expected)
                    << step.what << ": " << lookup.callId << " " << lookup.uri
                    << (lookup.skipDisconnected ? " skipping the disconnected" : "");
            }
        }
    });
}

// Lookups of Lync identities after each change of the collection and of
// the stored identities, also those made in place: the first equal
// participant in the collection's order is found.
TEST_F(ParticipantsTest, LookupsOfLyncIdentitiesFollowChangesMadeInPlace) {
    On([this] {
        std::map<std::string, std::shared_ptr<Participant>> named;
        const auto add = [&](const std::string& name, const std::vector<std::string>& ids) {
            auto participant = participants->AddParticipant("sip:" + name + "@example.com", name,
                                                            false, false, false, false);
            // Replaces the identity the participant got on joining by one with the given endpoint
            // IDs; the URI stays the same.
            participant->SetIdentity(
                std::make_shared<lync::UserIdentity>(participant->GetURI(), ids));
            named[name] = participant;
        };
        // Returns a reference into the stored identity, so that a step can change it without going
        // through the participant or the collection.
        const auto identityOf = [&](const std::string& name) -> lync::UserIdentity& {
            return static_cast<lync::UserIdentity&>(*named.at(name)->GetUser().identity);
        };
        const auto find = [&](const std::string& uri, const std::vector<std::string>& ids,
                              bool skipDisconnected) {
            const User user =
                lync::UserBuilder::BuildUser(uri, "", KDPS_Connected, nullptr, ids, {});
            const auto found = participants->FindParticipant(user, skipDisconnected);
            return found ? found->GetUser().displayName : std::string();
        };
        struct Lookup {
            std::string uri;
            std::vector<std::string> ids;
            bool skipDisconnected;
            std::string expected;
        };
        struct Step {
            std::string what;
            std::function<void()> change;
            std::vector<Lookup> lookups;
        };
        // Here too each step works on what the step before left, in the order alice, bob, carol
        // and later dave.
        const std::vector<Step> steps = {
            {"three added",
             [&] {
                 // Alice is found with her host in capitals and a parameter added, and bob without
                 // a scheme. The lookup for "bo" makes sure that the beginning of an address is
                 // not taken for the whole.
                 add("alice", {"e-a"});
                 add("bob", {});
                 add("carol", {"e-c"});
             },
             {{"sip:alice@EXAMPLE.com;gruu", {}, true, "alice"},
              {"bob@example.com", {}, true, "bob"},
              {"sip:x@example.com", {"e-c"}, true, "carol"},
              {"sip:bo@example.com", {}, true, ""}}},
            {"an endpoint ID added to bob's identity in place",
             [&] { identityOf("bob").AddEndpointId("e-b"); },
             {{"sip:x@example.com", {"e-b"}, true, "bob"}}},
            {"carol's URI changed in place",
             [&] { named.at("carol")->SetURI("sip:caroline@example.com"); },
             {{"sip:caroline@example.com", {}, true, "carol"},
              {"sip:carol@example.com", {}, true, ""}}},
            {"alice removed, dave added with alice's endpoint ID",
             [&] {
                 // The endpoint ID passes from a removed participant to a new one: "e-a" must now
                 // give dave, and alice's address nobody.
                 participants->RemoveParticipant(named.at("alice"));
                 add("dave", {"e-a"});
             },
             {{"sip:alice@example.com", {}, true, ""},
              {"sip:x@example.com", {"e-a"}, true, "dave"}}},
            {"bob's identity replaced by one with carol's new URI",
             [&] {
                 // Bob now has the same URI as carol and is found first because he comes before
                 // her. His endpoint ID "e-b" belonged to the old identity and has gone with it.
                 // Once he is disconnected, skipping him brings carol out again.
                 named.at("bob")->SetIdentity(
                     std::make_shared<lync::UserIdentity>("sip:caroline@example.com"));
             },
             {{"sip:bob@example.com", {}, true, ""},
              {"sip:caroline@example.com", {}, true, "bob"},
              {"sip:x@example.com", {"e-b"}, true, ""}}},
            {"bob disconnected",
             [&] { named.at("bob")->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0); },
             {{"sip:caroline@example.com", {}, true, "carol"},
              {"sip:caroline@example.com", {}, false, "bob"}}},
        };
        for (const Step& step : steps) {
            step.change();
            for (const Lookup& lookup : step.lookups) {
                EXPECT_EQ(find(lookup.uri, lookup.ids, lookup.skipDisconnected), lookup.expected)
                    << step.what << ": " << lookup.uri
                    << (lookup.skipDisconnected ? " skipping the disconnected" : "");
            }
        }
    });
}

// A filed identity changed in place, through the participant, the identity
// or another user sharing it: a lookup right after the change finds the
// participant by the new value and no longer by the old one. One replaced,
// or a participant removed, is no longer followed.
TEST_F(ParticipantsTest, LookupsFollowEveryChangeOfAFiledIdentity) {
    using Identity = std::shared_ptr<User::Identity>;
    // Builds an identity both for filing and for looking up. Parts left empty are not set, so a
    // case names just the value it is about.
    const auto csta = [](const std::string& uri, const std::string& callId,
                         const std::string& secureUri = "", const std::string& id = "") {
        auto identity = std::make_shared<csta::UserIdentity>(uri, callId);
        identity->SetSecureUri(secureUri);
        identity->SetId(id);
        return Identity(identity);
    };
    // The Lync counterpart, with endpoint IDs and an alternate URI in place of call ID and secure
    // URI.
    const auto lync = [](const std::string& uri, const std::vector<std::string>& ids,
                         const std::string& alternateUri = "") {
        auto identity = std::make_shared<lync::UserIdentity>(uri, ids);
        identity->SetAlternateUri(alternateUri);
        return Identity(identity);
    };
    // The change gets the collection, the participant and the identity filed with it, so that a
    // case can act through whichever of them it is about.
    struct Case {
        std::string what;
        Identity filed;
        std::function<void(Participants&, Participant&, Identity& filed)> change;
        Identity before;  // found before the change only
        Identity after;   // found after the change only
    };
    const auto cstaOf = [](Identity& identity) -> csta::UserIdentity& {
        return static_cast<csta::UserIdentity&>(*identity);
    };
    const auto lyncOf = [](Identity& identity) -> lync::UserIdentity& {
        return static_cast<lync::UserIdentity&>(*identity);
    };
    // A null before or after means there is no such lookup: an empty identity has nothing to be
    // found by beforehand, and a removed participant nothing to be found by afterwards.
    const std::vector<Case> cases = {
        {"CSTA call ID set", csta("", ""),
         [&](Participants&, Participant&, Identity& f) { cstaOf(f).SetCallId("c-1"); }, nullptr,
         csta("", "c-1")},
        {"CSTA call ID changed", csta("", "c-1"),
         [&](Participants&, Participant&, Identity& f) { cstaOf(f).SetCallId("c-2"); },
         csta("", "c-1"), csta("", "c-2")},
        {"CSTA URI changed through the participant", csta("sip:bob@example.com", ""),
         [](Participants&, Participant& p, Identity&) { p.SetURI("sip:robert@example.com"); },
         csta("sip:bob@example.com", ""), csta("sip:robert@EXAMPLE.com", "")},
        {"CSTA secure URI set", csta("", ""),
         [](Participants&, Participant&, Identity& f) { f->SetSecureUri("sips:bob@192.0.2.7"); },
         nullptr, csta("sips:bob@192.0.2.7", "")},
        {"CSTA ID changed", csta("sip:bob@example.com", "", "", "p-1"),
         [](Participants&, Participant&, Identity& f) { f->SetId("p-2"); },
         csta("sip:bob@example.com", "", "", "p-1"), csta("sip:bob@example.com", "", "", "p-2")},
        {"CSTA call ID changed through another user sharing the identity", csta("", "c-1"),
         [&](Participants&, Participant& p, Identity&) {
             // Copying a user copies the pointer and not the identity, so setting the call ID on
             // the copy changes the one filed with the participant.
             User copy = static_cast<const Participant&>(p).GetUser();
             cstaOf(copy.identity).SetCallId("c-3");
         },
         csta("", "c-1"), csta("", "c-3")},
        {"Lync alternate URI set", lync("sip:bob@example.com", {}),
         [&](Participants&, Participant&, Identity& f) {
             lyncOf(f).SetAlternateUri("sip:bob@lync.example.com");
         },
         nullptr, lync("sip:bob@lync.example.com", {})},
        {"Lync endpoint IDs replaced", lync("sip:bob@example.com", {"e-1"}),
         [&](Participants&, Participant&, Identity& f) {
             // The repeated "e-2" checks that duplicates do no harm. The old "e-1" must stop
             // matching, and the later "e-3" must match, not just the first ID in the list.
             lyncOf(f).SetEndpointIds({"e-2", "e-2", "e-3"});
         },
         lync("sip:x@example.com", {"e-1"}), lync("sip:x@example.com", {"e-3"})},
        {"Lync URI set on an identity of endpoints only", lync("", {"e-1"}),
         [](Participants&, Participant&, Identity& f) { f->SetUri("sip:bob@example.com"); },
         nullptr, lync("sip:bob@example.com;gruu", {})},
        {"Lync identity replaced, then the old one changed", lync("sip:bob@example.com", {}),
         [](Participants&, Participant& p, Identity& f) {
             // f still points to the replaced identity. Changing that one afterwards must not
             // disturb the new one, by which bob is looked up.
             p.SetIdentity(std::make_shared<lync::UserIdentity>("sip:robert@example.com"));
             f->SetUri("sip:zed@example.com");
         },
         lync("sip:bob@example.com", {}), lync("sip:robert@example.com", {})},
        {"removed, then changed", lync("sip:bob@example.com", {}),
         [](Participants& collection, Participant& p, Identity& f) {
             // The test keeps the identity alive past the removal. The change that follows must
             // neither fail nor bring the participant back.
             collection.RemoveParticipant(p.GetID());
             f->SetUri("sip:zed@example.com");
         },
         lync("sip:bob@example.com", {}), nullptr},
    };
    On([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Each case has its own conference, so an identity filed by one case cannot answer a
            // lookup of another.
            auto other = std::make_shared<HostConference>(
                std::make_shared<fsm::test::TestContext>(endpoint.get()), endpoint.get(), calls);
            other->List();
            // Bob is not the first in the collection, so a lookup that simply returned the first
            // participant would not pass.
            auto first = other->participants->AddParticipant("sip:first@example.com", "First",
                                                             false, false, false, false);
            auto bob = other->participants->AddParticipant("sip:bob@example.com", "Bob", false,
                                                           false, false, false);
            // A copy of the pointer, because the change takes a non-const reference and the cases
            // are const. The identity itself is the one in the table.
            Identity filed = c.filed;
            bob->SetIdentity(filed);
            const auto finds = [&](const Identity& identity) {
                // The user carries nothing but the identity, so name or state cannot play a part.
                // Disconnected participants are included.
                User user;
                user.identity = identity;
                return other->participants->FindParticipant(user, false) == bob;
            };
            // These lookups are made before the change on purpose: whatever the collection keeps
            // from them has to be brought up to date by it.
            if (c.before) {
                EXPECT_TRUE(finds(c.before));
            }
            if (c.after) {
                // Makes sure the new value does not match yet, otherwise finding it afterwards
                // would prove nothing about the change.
                EXPECT_FALSE(finds(c.after));
            }
            c.change(*other->participants, *bob, filed);
            if (c.before) {
                EXPECT_FALSE(finds(c.before));
            }
            if (c.after) {
                EXPECT_TRUE(finds(c.after));
            }
        }
    });
}

// A lookup finds a stored participant exactly when its identity is equal to
// the looked up one, also for addresses written in other equivalent forms.
TEST_F(ParticipantsTest, LookupsByAddressAgreeWithTheIdentitiesEquality) {
    struct Case {
        std::string stored;
        std::string looked;
        bool equal;
    };
    // Equal are addresses that differ in the case of scheme or host, in percent-encoding or in the
    // order and case of parameters. Different are those with another case in the user part, sips
    // against sip, or a parameter on one side only. A tel address is not equal even to itself
    // here.
    const Case csta[] = {
        {"sip:bob@example.com", "sip:bob@EXAMPLE.com", true},
        {"sip:%62ob@example.com", "sip:bob@example.com", true},
        {"sip:b%6Fb@example.com", "sip:b%6fb@example.com", true},
        {"sip:bob@example.com;transport=tcp;lr", "sip:bob@example.com;LR;transport=TCP", true},
        {"sip:+1;ext=2@example.com;user=phone", "sip:+1;ext=2@example.com;user=phone", true},
        {"SIP:bob@example.com", "sip:bob@example.com", true},
        {"sip:bob:secret@example.com", "sip:bob:secret@example.com", true},
        {"sip:example.com", "sip:EXAMPLE.COM", true},
        {"sip:example.com;x=a@b", "sip:example.com;x=a@B", true},
        {"sip:bob@example.com", "sip:Bob@example.com", false},
        {"sips:bob@example.com", "sip:bob@example.com", false},
        {"sip:bob@example.com", "sip:bob@example.com;transport=tcp", false},
        {"tel:+123", "tel:+123", false},
    };
    // Lync identities compare by other rules: a missing scheme does no harm, a tel address equals
    // one with an extension, and parameters such as gruu do not count. The user part still depends
    // on case, so the second row differs by BOB alone.
    const Case lync[] = {
        {"sip:bob@example.com", "bob@example.com", true},
        {"sip:bob@example.com;gruu", "sip:BOB@example.com", false},
        {"tel:+123", "tel:+123;ext=1", true},
        {"sip:%62ob@example.com", "sip:bob@example.com", true},
    };
    On([&] {
        const auto check = [&](const Case& c, User stored, User looked) {
            SCOPED_TRACE(c.stored + " against " + c.looked);
            auto other = std::make_shared<HostConference>(
                std::make_shared<fsm::test::TestContext>(endpoint.get()), endpoint.get(), calls);
            other->List();
            // Another participant in front, so that the expected one is not found merely by being
            // first.
            other->participants->AddParticipant("sip:first@example.com", "", false, false, false,
                                                false);
            auto bob = other->participants->AddParticipant("sip:x@example.com", "", false, false,
                                                           false, false);
            bob->SetIdentity(stored.identity);
            // Settles first that the identities themselves compare as the table says. If not, the
            // lambda returns here and the row is reported without a misleading lookup failure; the
            // next rows still run.
            ASSERT_EQ(stored.identity->IsEqual(looked.identity), c.equal);
            // The lookup has to agree with IsEqual in both directions: it finds bob where they are
            // equal and nobody where they are not.
            EXPECT_EQ(other->participants->FindParticipant(looked, false), c.equal ? bob : nullptr);
        };
        for (const Case& c : csta) {
            check(c, csta::UserBuilder::BuildUser(c.stored, "", KDPS_Connected),
                  csta::UserBuilder::BuildUser(c.looked, "", KDPS_Connected));
            // The stored secure URI against the looked up URI.
            User secure = csta::UserBuilder::BuildUser("sip:other@example.org", "", KDPS_Connected);
            // The plain URI is set to an address that no row looks for, so a match can come only
            // from the secure URI. The same table must then give the same answers.
            secure.identity->SetSecureUri(c.stored);
            check(c, secure, csta::UserBuilder::BuildUser(c.looked, "", KDPS_Connected));
        }
        for (const Case& c : lync) {
            check(c, lync::UserBuilder::BuildUser(c.stored, "", KDPS_Connected, nullptr, {}, {}),
                  lync::UserBuilder::BuildUser(c.looked, "", KDPS_Connected, nullptr, {}, {}));
        }
    });
}

TEST_F(ParticipantsTest, TerminateCancelsAddsAndSilencesHandlers) {
    On([this] {
        auto bob =
            participants->AddParticipant("sip:bob@example.com", "Bob", false, false, false, false);
        // Leaves an open add in the manager, so that Terminate has something to cancel. It is held
        // by its own pointer to be readable afterwards.
        ASSERT_TRUE(participants->AddParticipant("sip:carol@example.com", {}));
        auto pending = host->addManager->GetOperations().front();
        // Drops the announcement of bob, so that anything found later comes from after Terminate.
        recorder.Take();

        participants->Terminate();
        EXPECT_EQ(pending->GetState(), fsm::AsyncOperationState::Failed);
        // Terminate does not empty the collection: bob is still in it, but without operation
        // manager and conference.
        EXPECT_EQ(participants->GetCount(), 1u);
        EXPECT_EQ(bob->GetOperationManager(), nullptr);
        EXPECT_EQ(bob->GetConference(), nullptr);
        // The removal would normally be announced; after Terminate the handler hears nothing.
        participants->RemoveParticipant(bob);
        EXPECT_TRUE(recorder.Take().empty());
        // The host is still in the state in which adds are otherwise accepted, so the code 2 comes
        // from the collection having been terminated.
        EXPECT_EQ(Outcome([&] { return participants->AddParticipant("sip:x@example.com", {}); }),
                  "2");
    });
}

}  // namespace
}  // namespace conference::test
