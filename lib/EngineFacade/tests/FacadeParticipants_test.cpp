// The participant, participant collection and custom video layout facades
// over the conference model's objects on "DefDisp": getters, commands and
// their refusals, lookups and snapshots, the collection's event bridge, and
// the panes a layout applies.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECustomVideoLayoutImpl.h"
#include "EngineFacade/ZVMEParticipantImpl.h"
#include "EngineFacade/ZVMEParticipantsImpl.h"
#include "FacadeTestSupport.h"
#include "ForeignCall.h"
#include "ParticipantFakes.h"
#include "TestEndpoint.h"
#include "XmlLint.h"
#include "ZVME/ZVME.h"
#include "conference/csta/CSTACustomVideoLayout.h"
#include "conference/csta/User.h"
#include "conference/fsm/AsyncOperation.h"
#include "conference/fsm/StateContextBase.h"
#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"

namespace {

using conference::test::HostConference;
using conference::test::Journal;
using facade::test::Describe;

// Only the code: "ok", "error 0", "error -1".
std::string Code(const ZVMEErrorPtr& error) {
    // A null error pointer means success. Tests that also care about the validation entries or the
    // engine's text use Describe() instead.
    return error ? "error " + std::to_string(error->code()) : "ok";
}

// The least a state context needs to be created here: the inherited constructors and fixed answers
// for the two overrides.
class Context : public conference::fsm::StateContextBase {
public:
    using StateContextBase::StateContextBase;
    std::string GetConferenceURIForCall() const override { return ""; }
    bool RelaysActiveSpeaker() const override { return false; }
};

// A conference hosting its collection on "DefDisp", with the recording
// managers of the conference model's tests.
class ConferenceFixture : public facade::test::ContextTest {
protected:
    // Runs f on the dispatcher, waits, and passes its result back. The tests reach into the
    // conference model through this, so that their access is in turn with the work the facades
    // send there.
    template <class F>
    auto On(F&& f) {
        return context->Dispatcher()->SyncCall(std::forward<F>(f));
    }
    void SetUp() override {
        // The model is built on the dispatcher, in order of dependence: the state context takes a
        // raw pointer to the endpoint, and the host takes both.
        On([this] {
            endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "participants", zor::base::SettingsIO::CreateDummySettingsIO("participants"));
            stateContext = std::make_shared<Context>(endpoint.get());
            host = std::make_shared<HostConference>(stateContext, endpoint.get(), journal);
            host->List();
        });
    }
    // Undoes SetUp in reverse. The collection is terminated while its host still exists, and the
    // endpoint goes last because the others were given raw pointers to it. The base class is torn
    // down after that, since On() needs the context until then.
    void TearDown() override {
        On([this] {
            if (host->participants) {
                host->participants->Terminate();
            }
            host.reset();
            stateContext.reset();
            endpoint.reset();
        });
        facade::test::ContextTest::TearDown();
    }
    // A participant in the collection, connected, every action allowed.
    std::shared_ptr<conference::Participant> Connected(const std::string& uri,
                                                       const std::string& name = "") {
        // Done as one block, so no other work on the dispatcher sees the participant between being
        // added and being connected. The 31 sets the five lowest bits of the action mask.
        return On([&] {
            auto p = host->participants->AddParticipant(uri, name, false, false, false, false);
            p->ApplyNewValueOfState(KDPS_Connected, KDPRC_Success, 0);
            p->SetAllowedActions(31);
            return p;
        });
    }
    std::shared_ptr<ZVMEParticipantImpl> Facade(std::shared_ptr<conference::Participant> p) {
        return ZVMEParticipantImpl::CreateFromParticipant(std::move(p), context);
    }

    // Handed to the host at construction. Tests clear it before a command and then read which
    // starts the managers noted, so an empty journal means that the engine was not reached.
    Journal journal;
    std::unique_ptr<endpoint::test::TestEndpoint> endpoint;
    std::shared_ptr<Context> stateContext;
    std::shared_ptr<HostConference> host;
};

using ParticipantFacadeTest = ConferenceFixture;

// Runs each command on four participants: a connected one, a facade without an engine object, one
// whose manager makes no operation, and one that never got connected. Only the first may succeed,
// and the other three have to fail with code 0.
TEST_F(ParticipantFacadeTest, EveryCommandAgainstEachCase) {
    const struct {
        const char* name;
        // Takes the public interface, so the commands are reached the way an application would
        // reach them.
        std::function<ZVMEErrorPtr(ZVMEParticipant&)> run;
        std::string journal;  // the start the manager saw in the normal case
    } commands[] = {
        {"hold", [](ZVMEParticipant& p) { return p.hold(); }, "hold 0"},
        {"resume", [](ZVMEParticipant& p) { return p.resume(); }, "resume 0"},
        {"hangup", [](ZVMEParticipant& p) { return p.hangup(); }, "hangup 0"},
        {"mute", [](ZVMEParticipant& p) { return p.mute(); }, "mute 0"},
        {"unmute", [](ZVMEParticipant& p) { return p.unmute(); }, "unmute 0"},
        {"hideSelfVideo", [](ZVMEParticipant& p) { return p.hideSelfVideo(); }, "hide 0"},
        {"showSelfVideo", [](ZVMEParticipant& p) { return p.showSelfVideo(); }, "show 0"},
        {"startVideoBroadcast", [](ZVMEParticipant& p) { return p.startVideoBroadcast(); },
         "broadcast-start 0"},
        {"stopVideoBroadcast", [](ZVMEParticipant& p) { return p.stopVideoBroadcast(); },
         "broadcast-stop 0"},
        {"modifyVideoLayout:", [](ZVMEParticipant& p) { return p.modifyVideoLayout("grid"); },
         "layout grid 0"},
        {"modifyVideoLayout: empty", [](ZVMEParticipant& p) { return p.modifyVideoLayout(""); },
         "layout  0"},
        {"modifyVideoLayoutPane:layout:",
         [](ZVMEParticipant& p) { return p.modifyVideoLayoutPane(3, "solo"); }, "pane 3 solo 0"},
        {"enableTagging:", [](ZVMEParticipant& p) { return p.enableTagging(false); },
         "tagging 0 0"},
        {"enableActiveSpeakerHighlighting:",
         [](ZVMEParticipant& p) { return p.enableActiveSpeakerHighlighting(true); },
         "highlighting 1 0"},
        {"click:", [](ZVMEParticipant& p) { return p.click(10, 20, 640, 360); },
         "click 10 20 640 360 0"},
        {"audioMuteNotification:", [](ZVMEParticipant& p) { return p.audioMuteNotification(true); },
         "mute-notice 1 - 0"},
        {"videoMuteNotification:",
         [](ZVMEParticipant& p) { return p.videoMuteNotification(false); }, "mute-notice - 0 0"},
        {"localRecordingNotification:",
         [](ZVMEParticipant& p) { return p.localRecordingNotification(true); }, "recording 1 0"},
        {"setLanguage: translation absent",
         [](ZVMEParticipant& p) { return p.setLanguage("de", std::nullopt, ""); },
         "language de -  0"},
    };
    // Cases: started; no engine object; the flavour has no such operation;
    // the participant is not connected (both engine throws).
    const auto started = Connected("sip:bob@example.com");
    // Added but never given a state, unlike what Connected() returns; this is the "not connected"
    // case for the commands below.
    const auto pending = On([&] {
        return host->participants->AddParticipant("sip:pat@example.com", "", false, false, false,
                                                  false);
    });
    // Built directly with a null engine object; the same instance serves all rows because it holds
    // nothing a command could change.
    const auto none = std::make_shared<ZVMEParticipantImpl>(nullptr, context);
    for (const auto& c : commands) {
        SCOPED_TRACE(c.name);
        journal.clear();
        // Set again on each pass because the previous one left it false.
        host->participantManagerMakes = true;
        const auto p = Facade(started);
        EXPECT_EQ(Code(c.run(*p)), "ok");
        // Compares the whole journal, so the command must have started exactly one operation, with
        // its arguments in the right order. An empty layout name is passed on too and shows as two
        // spaces in "layout  0".
        EXPECT_EQ(journal, Journal{c.journal});
        EXPECT_EQ(Code(c.run(*none)), "error 0");
        // A new manager per participant: a fresh one that makes nothing.
        host->participantManagerMakes = false;
        const auto refusing = Connected("sip:ref-" + std::string(c.name).substr(0, 4) + "@x.org");
        EXPECT_EQ(Code(c.run(*Facade(refusing))), "error 0");
        EXPECT_EQ(Code(c.run(*Facade(pending))), "error 0");
    }
    // remove: only a disconnected participant of a live conference.
    EXPECT_EQ(Code(Facade(started)->remove()), "error 0");
    EXPECT_EQ(Code(none->remove()), "error 0");
    // The same participant that was refused above is now disconnected on the engine side; nothing
    // else changes between the two attempts, so the state alone decides.
    On([&] { started->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0); });
    EXPECT_EQ(Code(Facade(started)->remove()), "ok");
    // Looks in the engine's own collection, so "ok" is backed by the participant really being gone
    // and not just by the facade's answer.
    EXPECT_EQ(On([&] { return host->participants->GetParticipant(started->GetID()); }), nullptr);
}

// Negative values are caught in the facade, and one error lists all arguments at fault in argument
// order. An entry holds, among other things, the argument's position, its name, the value given
// and the range allowed, as in "1 x", -1 and 0-9223372036854775807.
TEST_F(ParticipantFacadeTest, ClickRefusesNegativeCoordinatesBeforeTheEngine) {
    const auto p = Facade(Connected("sip:bob@example.com"));
    const struct {
        // Zero is the lowest value accepted for all four, window size included, as the first row
        // shows.
        std::int64_t x, y, w, h;
        std::string result;
    } cases[] = {
        {0, 0, 0, 0, "ok"},
        {-1, 2, 640, 360,
         "error -1 ZVMEParticipant click:yPosition:windowWidth:windowHeight: "
         "[1 x 4 -1 0-9223372036854775807]"},
        {1, 2, 640, INT64_MIN,
         "error -1 ZVMEParticipant click:yPosition:windowWidth:windowHeight: "
         "[4 windowHeight 4 -9223372036854775808 0-9223372036854775807]"},
        {-1, -2, -3, -4,
         "error -1 ZVMEParticipant click:yPosition:windowWidth:windowHeight: "
         "[1 x 4 -1 0-9223372036854775807] [2 yPosition 4 -2 0-9223372036854775807] "
         "[3 windowWidth 4 -3 0-9223372036854775807] [4 windowHeight 4 -4 0-9223372036854775807]"},
    };
    for (const auto& c : cases) {
        journal.clear();
        const ZVMEErrorPtr error = p->click(c.x, c.y, c.w, c.h);
        EXPECT_EQ(Describe(error), c.result);
        // A refused click must leave no journal line and an accepted one exactly one, which proves
        // that the check runs before the engine is asked.
        EXPECT_EQ(journal.size(), error ? 0u : 1u);
        if (error) {
            EXPECT_EQ(error->validationErrors()->interfaceID(), "");
        }
    }
}

TEST_F(ParticipantFacadeTest, GettersReadTheEngineParticipant) {
    // The byte 0xFF never occurs in UTF-8. The engine keeps it as given, and the facade's getter
    // replaces it with EF BF BD.
    const auto engine = Connected("sip:bob@example.com", "Bob \xff");
    On([&] {
        engine->apply_new_value_of_hold_state(true, KDPRC_Success, 0);
        engine->ApplyNewValueOfVideoLayout("grid", KDPRC_Success, 0);
        // Takes the former language, which this call hands out through its last argument; the test
        // has no use for it.
        std::string previous;
        engine->apply_new_value_of_speaking_language("de", KDPRC_Success, 0, previous);
        engine->apply_new_value_of_audio_mode(static_cast<KDMediaMode>(3), KDPRC_Success, 0);
        // The other changes here carry success and 0, so the 603 read back below can only come
        // from this refused one.
        engine->ApplyNewValueOfTaggingSetting(false, KDPRC_Err_Declined, 603);
        // Replaces the 31 set by Connected(). 9 is 1 + 8, which leaves bits both set and clear for
        // the mask checks below.
        engine->SetAllowedActions(9);
    });
    const auto p = Facade(engine);
    const auto none = std::make_shared<ZVMEParticipantImpl>(nullptr, context);
    // Sixteen lower-case hex digits. The lookup by key and the thread test further down depend on
    // this form.
    EXPECT_TRUE(std::regex_match(p->ID(), std::regex("[0-9a-f]{16}"))) << p->ID();
    EXPECT_EQ(p->ID(), On([&] { return engine->GetID(); }));
    EXPECT_EQ(p->URI(), "sip:bob@example.com");
    EXPECT_EQ(p->callID(), "call-of-sip:bob@example.com");
    EXPECT_EQ(p->displayName(), "Bob \xef\xbf\xbd");  // lossy UTF-8
    EXPECT_EQ(p->state(), KDPS_Connected);
    EXPECT_TRUE(p->isOnHold());
    EXPECT_EQ(p->videoLayout(), "grid");
    EXPECT_EQ(p->speakingLanguage(), "de");
    EXPECT_EQ(p->audioMode(), 3);
    // The refused tagging change: its reason and status, the value kept.
    EXPECT_TRUE(p->isTaggingEnabled());
    EXPECT_EQ(p->reasonCode(), KDPRC_Err_Declined);
    EXPECT_EQ(p->SIPResultCode(), 603);
    EXPECT_EQ(p->allowedActions(), 9);
    EXPECT_EQ(p->videoBroadcastState(), 1);
    // rfind with position 0 tests for a prefix. The address that follows "ptr=" differs from run
    // to run and is left out.
    EXPECT_EQ(p->description().rfind("Class: ZVMEParticipantImpl, Superclass: ZVMEObject, "
                                     "Implementor: name=conference::Participant, ptr=",
                                     0),
              0u);
    EXPECT_TRUE(p->isImplementedBy(engine.get()));
    // A facade without an engine object does not match a null pointer, although both sides are
    // null; otherwise two empty facades would seem to wrap the same thing.
    EXPECT_FALSE(none->isImplementedBy(nullptr));
    EXPECT_EQ(none->ID(), "");
    EXPECT_EQ(none->state(), 0);
    EXPECT_FALSE(none->isOnHold());

    // isActionAllowed: every bit of the mask (9 = hold | mute).
    const struct {
        // Each bit asked for has to be among the 9 allowed. 3 is 1 + 2 and fails because 2 is not
        // allowed; 0 asks for nothing and passes.
        std::int32_t mask;
        bool allowed;
    } masks[] = {{0, true}, {1, true}, {9, true}, {3, false}, {16, false}};
    for (const auto& m : masks) {
        // Begins as a failure, so the null checked below shows that the call clears it. "Not
        // allowed" is an answer and not an error, also for 3 and 16.
        ZVMEErrorPtr error = facade::MakeFailure();
        EXPECT_EQ(p->isActionAllowed(m.mask, &error), m.allowed) << m.mask;
        EXPECT_EQ(error, nullptr);
    }
    ZVMEErrorPtr error;
    // Mask 0 is allowed on a live participant, so the false here comes from having no engine
    // object, and the error is what tells the two apart.
    EXPECT_FALSE(none->isActionAllowed(0, &error));
    EXPECT_EQ(Code(error), "error 0");
}

using ParticipantsFacadeTest = ConferenceFixture;

TEST_F(ParticipantsFacadeTest, LookupsAndSnapshotsGiveNewObjectsOfEqualID) {
    const auto participants =
        ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    std::vector<std::shared_ptr<conference::Participant>> engine;
    // Added one after another, so engine[i] is expected at index i of the collection.
    for (const char* uri : {"sip:a@x.org", "sip:b@x.org", "sip:c@x.org"}) {
        engine.push_back(Connected(uri));
    }
    ASSERT_EQ(participants->count(), 3u);
    const auto snapshot = participants->allObjects();
    // A second snapshot of the same collection: the facades are new objects each time, and only
    // their IDs agree. Callers therefore have to compare IDs and not pointers.
    const auto again = participants->allObjects();
    ASSERT_EQ(snapshot.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(snapshot[i]->isImplementedBy(engine[i].get()));
        EXPECT_NE(snapshot[i], again[i]);
        EXPECT_EQ(snapshot[i]->ID(), again[i]->ID());
        // Set to a failure before the first lookup, so that the null afterwards proves a
        // successful lookup clears it.
        ZVMEErrorPtr error = facade::MakeFailure();
        const auto byIndex = participants->objectAtIndex(i, &error);
        EXPECT_EQ(error, nullptr);
        const auto byKey = participants->objectForKey(snapshot[i]->ID(), &error);
        EXPECT_EQ(error, nullptr);
        // Stops the test before the lines below dereference either result.
        ASSERT_TRUE(byIndex && byKey);
        EXPECT_NE(byIndex, byKey);
        EXPECT_EQ(byKey->ID(), snapshot[i]->ID());
        EXPECT_TRUE(byIndex->isImplementedBy(engine[i].get()));
    }
    // A snapshot stays as it was while the collection changes.
    On([&] {
        // Disconnected first, because a participant in any other state refuses to be removed.
        engine[1]->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
        engine[1]->Remove();
    });
    EXPECT_EQ(participants->count(), 2u);
    // The facade in the old snapshot keeps working after its participant has left the collection,
    // while count() and a new snapshot already give 2.
    EXPECT_EQ(snapshot[1]->URI(), "sip:b@x.org");
    EXPECT_EQ(participants->allObjects().size(), 2u);

    const auto none = std::make_shared<ZVMEParticipantsImpl>(nullptr, context);
    // The two kinds of lookup treat a miss differently. An index outside the collection is an
    // error, whereas a key that matches nothing, even an empty one, gives null with no error. Both
    // are errors when there is no engine object.
    const struct {
        const char* name;
        std::function<std::shared_ptr<ZVMEParticipant>(ZVMEErrorPtr*)> lookup;
        // Two participants are left by now, so index 2 is the first one past the end. 1ull << 40
        // has its low 32 bits all zero: cut down to 32 bits it would turn into index 0 and find a
        // participant.
        std::string error;
    } lookups[] = {
        {"index = count", [&](ZVMEErrorPtr* e) { return participants->objectAtIndex(2, e); },
         "error 0"},
        {"index huge", [&](ZVMEErrorPtr* e) { return participants->objectAtIndex(1ull << 40, e); },
         "error 0"},
        {"unknown ID",
         [&](ZVMEErrorPtr* e) { return participants->objectForKey("0123456789abcdef", e); }, "ok"},
        {"empty key", [&](ZVMEErrorPtr* e) { return participants->objectForKey("", e); }, "ok"},
        {"ID in upper case",
         [&](ZVMEErrorPtr* e) {
             std::string id = snapshot[0]->ID();
             for (char& ch : id) {
                 // The cast to unsigned char is required, since toupper is undefined for a
                 // negative char.
                 ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
             }
             // An ID made of digits alone does not change in upper case and would be found. "X"
             // then takes its place, so the row misses whatever the ID looks like.
             return participants->objectForKey(id == snapshot[0]->ID() ? "X" : id, e);
         },
         "ok"},
        {"no engine object, index", [&](ZVMEErrorPtr* e) { return none->objectAtIndex(0, e); },
         "error 0"},
        {"no engine object, key", [&](ZVMEErrorPtr* e) { return none->objectForKey("a", e); },
         "error 0"},
    };
    for (const auto& l : lookups) {
        SCOPED_TRACE(l.name);
        // Code 99 belongs to none of the expected results. "ok" thus requires that the error was
        // cleared, and "error 0" that it was replaced.
        ZVMEErrorPtr error = facade::MakeFailure(99);
        EXPECT_EQ(l.lookup(&error), nullptr);
        EXPECT_EQ(Code(error), l.error);
        // The error pointer is optional: the same miss has to give null without one.
        EXPECT_EQ(l.lookup(nullptr), nullptr);
    }
    EXPECT_EQ(none->count(), 0u);
    EXPECT_TRUE(none->allObjects().empty());
}

// A call object of another kind than the facade's own.
using facade::test::ForeignCall;

// Runs each way of adding on a live collection and on one without an engine object. The rows share
// one collection and their order counts: the second addSelf is refused because the first went
// through.
TEST_F(ParticipantsFacadeTest, EveryAddAgainstEachCase) {
    const auto participants =
        ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    const auto none = std::make_shared<ZVMEParticipantsImpl>(nullptr, context);
    // Implements the call interface without being the facade's own class, so there is no engine
    // call behind it that could be transferred.
    const std::shared_ptr<ZVMECall> foreign = std::make_shared<ForeignCall>();
    const struct {
        const char* name;
        std::function<ZVMEErrorPtr(ZVMEParticipants&)> run;
        std::string result;
    } cases[] = {
        {"addParticipant SIP",
         [](ZVMEParticipants& p) { return p.addParticipant("sip:d@x.org", "D"); }, "ok"},
        {"addParticipant h323",
         [](ZVMEParticipants& p) { return p.addParticipant("H323:e@x.org", std::nullopt); }, "ok"},
        // The flavour here has no add without media.
        {"addNonAVParticipant",
         [](ZVMEParticipants& p) { return p.addNonAVParticipant("sip:f@x.org", ""); }, "error 0"},
        {"addParticipant empty URI",
         [](ZVMEParticipants& p) { return p.addParticipant("", std::nullopt); },
         "error -1 ZVMEParticipants addParticipant:displayName: [1 URI 0]"},
        {"addParticipant malformed",
         [](ZVMEParticipants& p) { return p.addParticipant("mailto x", std::nullopt); },
         "error -1 ZVMEParticipants addParticipant:displayName: [1 URI 2 \"mailto x\" at 0]"},
        {"addDialInParticipant",
         [](ZVMEParticipants& p) { return p.addDialInParticipant("sip:g@x.org", "G"); }, "error 0"},
        {"addSelfDialOut", [](ZVMEParticipants& p) { return p.addSelfDialOut(); }, "error 0"},
        {"addByTransfer nil", [](ZVMEParticipants& p) { return p.addByTransfer(nullptr); },
         "error -1 ZVMEParticipants addByTransfer: [1 CALL 12]"},
        {"addByTransfer foreign", [&](ZVMEParticipants& p) { return p.addByTransfer(foreign); },
         "error -1 ZVMEParticipants addByTransfer: [1 call 8]"},
        {"addByDualTransfer foreign",
         [&](ZVMEParticipants& p) { return p.addByDualTransfer(foreign); },
         "error -1 ZVMEParticipants addByDualTransfer: [1 call 8]"},
        {"addSelf", [](ZVMEParticipants& p) { return p.addSelf(); }, "ok"},
        {"addSelf again", [](ZVMEParticipants& p) { return p.addSelf(); }, "error 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ZVMEErrorPtr error = c.run(*participants);
        std::string text = Describe(error);
        // Only code 0 is shortened. Validation errors come from the facade and are compared in
        // full, down to the offending text "mailto x".
        if (error && error->code() == 0) {
            text = "error 0";  // the engine's code and text are its own
        }
        EXPECT_EQ(text, c.result);
        // Without an engine object a foreign call is still reported as a bad argument, code -1,
        // but a null call or a malformed URI gives the plain code 0. The row's name is what
        // separates the two groups here.
        EXPECT_EQ(Code(c.run(*none)),
                  c.result.rfind("error -1", 0) == 0 &&
                          std::string(c.name).find("foreign") != std::string::npos
                      ? "error -1"
                      : "error 0");
    }
    std::vector<std::string> adds;
    for (const std::string& line : journal) {
        if (line.rfind("add ", 0) == 0 || line.rfind("self added", 0) == 0) {
            // Keeps the first two words: everything from the second space on is dropped, and a
            // line with only one space stays whole, because find then returns npos.
            adds.push_back(line.substr(0, line.find(' ', line.find(' ') + 1)));
        }
    }
    // Three entries for the three rows that expect "ok". The refused rows and the runs without an
    // engine object must not have reached the engine's add.
    EXPECT_EQ(adds,
              (std::vector<std::string>{"add sip:d@x.org", "add H323:e@x.org", "self added"}));
}

// Notes events as text and keeps the participant objects, so a test can compare them later. It has
// no lock: its callbacks must not run on two threads at once, and the vectors are read once the
// queue has been run.
class RecordingHandler : public ZVMEParticipantsEvents {
public:
    void OnParticipantCreated(std::shared_ptr<ZVMEConference> conference,
                              std::shared_ptr<ZVMEParticipant> participant, std::int32_t state,
                              std::int32_t reasonCode) override {
        // The tail tells whether a conference came with the event, " conf" or " -".
        events.push_back("created " + participant->URI() + " " + std::to_string(state) + " " +
                         std::to_string(reasonCode) + (conference ? " conf" : " -"));
        objects.push_back(participant);
    }
    void OnParticipantRemoved(std::shared_ptr<ZVMEConference> conference,
                              std::shared_ptr<ZVMEParticipant> participant) override {
        events.push_back("removed " + participant->URI() + (conference ? " conf" : " -"));
        objects.push_back(participant);
    }
    std::vector<std::string> events;
    std::vector<std::shared_ptr<ZVMEParticipant>> objects;
};

// Registers one handler once and another twice, then follows one participant in and out. The
// number of lines each handler notes shows how many bridges it had at each moment.
TEST_F(ParticipantsFacadeTest, TheBridgeCarriesBothEventsWithNewObjects) {
    const auto participants =
        ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    const auto handler = std::make_shared<RecordingHandler>();
    const auto twice = std::make_shared<RecordingHandler>();
    participants->addEventHandler(handler);
    participants->addEventHandler(twice);
    // The second registration is not merged with the first: each makes its own bridge, and the
    // event arrives twice.
    participants->addEventHandler(twice);
    // A null handler is taken without effect; the expected lists below have no trace of it.
    participants->addEventHandler(nullptr);
    const auto bob = Connected("sip:bob@x.org");
    // Takes away one registration and not both. So "twice" expects two "created" lines, from
    // before this point, and one "removed" line, from after it.
    participants->removeEventHandler(twice);  // one of its two bridges
    On([&] {
        bob->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
        bob->Remove();
    });
    // Waits for the first handler only. The RunPending that follows delivers what is still queued
    // for the other one.
    ASSERT_TRUE(
        queue->RunUntil([&] { return handler->events.size() == 2; }, std::chrono::seconds(5)));
    queue->RunPending();
    EXPECT_EQ(handler->events, (std::vector<std::string>{"created sip:bob@x.org 0 0 conf",
                                                         "removed sip:bob@x.org conf"}));
    EXPECT_EQ(twice->events, (std::vector<std::string>{"created sip:bob@x.org 0 0 conf",
                                                       "created sip:bob@x.org 0 0 conf",
                                                       "removed sip:bob@x.org conf"}));
    // Made after the participant has left the collection. It is a different object from those the
    // events carried but has the same ID, so identity lasts beyond removal.
    const auto looked = ZVMEParticipantImpl::CreateFromParticipant(bob, context);
    for (const auto& object : handler->objects) {
        EXPECT_NE(object.get(), looked.get());
        EXPECT_EQ(object->ID(), looked->ID());
        EXPECT_TRUE(object->isImplementedBy(bob.get()));
    }
    participants->removeEventHandler(handler);
    participants->removeEventHandler(twice);
    queue->RunPending();  // the bridges go here, with their handlers
    // One reference left, the test's own: once the queue has run, no bridge holds the handler any
    // more.
    EXPECT_EQ(handler.use_count(), 1);
}

// Four application threads read the collection while the engine side changes it. The threads only
// count what goes wrong, and the test thread checks the counters once they are done.
TEST_F(ParticipantsFacadeTest, ApplicationThreadsEnumerateWhileTheEngineAddsAndRemoves) {
    const auto participants =
        ZVMEParticipantsImpl::CreateFromParticipants(host->participants, context);
    const auto handler = std::make_shared<RecordingHandler>();
    participants->addEventHandler(handler);
    std::atomic<bool> stop{false};
    std::atomic<int> finished{0};
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            int rounds = 0;
            // At least 20 rounds, even if the engine loop ends before a thread gets going;
            // otherwise a thread that started late might check nothing.
            while (!stop.load() || rounds < 20) {
                ++rounds;
                std::set<std::string> ids;
                for (const auto& p : participants->allObjects()) {
                    // One snapshot has to be consistent in itself: no null entry, no ID twice
                    // (insert gives false for a repeat), and each ID 16 characters long.
                    if (!p || !ids.insert(p->ID()).second || p->ID().size() != 16) {
                        ++bad;
                    }
                }
                ZVMEErrorPtr error;
                const auto first = participants->objectAtIndex(0, &error);
                // The collection is empty until the first participant arrives, so finding nothing
                // is fine as long as the error says so.
                if (!first && !error) {
                    ++bad;  // nil only with the error
                }
                (void)participants->count();
            }
            ++finished;
        });
    }
    for (int i = 0; i < 40; ++i) {
        On([&, i] {
            auto p = host->participants->AddParticipant("sip:u" + std::to_string(i) + "@x.org", "",
                                                        false, false, false, false);
            // Participants with odd numbers leave at once and even ones stay. Of 40, 20 remain,
            // and the last to go is u39.
            if (i % 2 == 1) {
                p->ApplyNewValueOfState(KDPS_Disconnected, KDPRC_Success, 0);
                p->Remove();
            }
        });
    }
    // Must come before the wait: the workers loop until they see it, and "finished" cannot reach 4
    // earlier.
    stop = true;
    EXPECT_TRUE(
        facade::test::RunUntilFinished(*queue, finished, 4, threads, std::chrono::seconds(60)));
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(participants->count(), 20u);
    participants->removeEventHandler(handler);
    queue->RunPending();
    // The adds give 40 events and the removals 20. A lost or doubled event changes the sum, and
    // the last entry shows that the order was kept.
    EXPECT_EQ(handler->events.size(), 60u);  // 40 created, 20 removed, in raise order
    EXPECT_EQ(handler->events.back(), "removed sip:u39@x.org conf");
}

// A layout whose operations answer, answer false or throw as told.
class FakeLayout : public conference::CustomVideoLayout {
public:
    // The size is returned only if Touch answers true; in False mode the width is 0, and in the
    // throwing modes the exception passes through.
    std::uint64_t GetLogicalWidth() const override { return Touch("width") ? 1280 : 0; }
    std::uint64_t GetLogicalHeight() const override { return Touch("height") ? 720 : 0; }
    bool AddPane(conference::KDCustomVideoLayoutVideoSource source,
                 const std::shared_ptr<conference::Participant>& participant, std::uint64_t l,
                 std::uint64_t t, std::uint64_t r, std::uint64_t b) override {
        // Writes "p" when a participant came along and "-" when not, then the edges, as in "add 0
        // p 0 0 640 360".
        return Touch("add " + std::to_string(source) + (participant ? " p " : " - ") +
                     std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                     std::to_string(b));
    }
    bool RemovePane(std::uint64_t x, std::uint64_t y) override {
        return Touch("remove " + std::to_string(x) + " " + std::to_string(y));
    }
    bool EditPane(std::uint64_t x, std::uint64_t y, std::uint64_t l, std::uint64_t t,
                  std::uint64_t r, std::uint64_t b) override {
        return Touch("edit " + std::to_string(x) + " " + std::to_string(y) + " " +
                     std::to_string(l) + " " + std::to_string(t) + " " + std::to_string(r) + " " +
                     std::to_string(b));
    }
    bool Apply() override { return Touch("apply"); }

    enum Mode { Answers, False, Throws, ThrowsParameter } mode = Answers;
    // Mutable because the two size getters are const and are recorded like the commands.
    mutable std::vector<std::string> calls;

private:
    // Every operation ends here. The call is noted before the mode is looked at, so calls shows
    // that the engine was reached even when it goes on to throw.
    bool Touch(const std::string& call) const {
        calls.push_back(call);
        if (mode == Throws) {
            // Comes out of the facade as: error 0 engine 42 "busy".
            throw zor::base::InvalidOperationException("busy", 42);
        }
        if (mode == ThrowsParameter) {
            // Parameter 3 with the name LEFT. The facade turns this into a validation error, code
            // -1, whose entry begins with the same two values.
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 3, "LEFT");
        }
        return mode != False;
    }
};

using LayoutFacadeTest = ConferenceFixture;

// Crosses five commands with the four ways the layout can behave, then runs each command once
// without an engine layout.
TEST_F(LayoutFacadeTest, EveryCommandAgainstEachCase) {
    const auto fake = std::make_shared<FakeLayout>();
    const auto layout = ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(fake, context);
    const auto none = std::make_shared<ZVMECustomVideoLayoutImpl>(nullptr, context);
    const auto participant = Facade(Connected("sip:bob@x.org"));
    const struct {
        // The part before the first space has to be the beginning of the method's selector, since
        // the expected error text is worked out from it.
        const char* name;
        std::function<ZVMEErrorPtr(ZVMECustomVideoLayout&)> run;
        std::string call;
    } commands[] = {
        {"addPane",
         [&](ZVMECustomVideoLayout& l) { return l.addPane(0, participant, 0, 0, 640, 360); },
         "add 0 p 0 0 640 360"},
        {"addPane nil", [](ZVMECustomVideoLayout& l) { return l.addPane(1, nullptr, 2, 2, 4, 4); },
         "add 1 - 2 2 4 4"},
        {"removePane", [](ZVMECustomVideoLayout& l) { return l.removePane(5, 6); }, "remove 5 6"},
        {"editPane", [](ZVMECustomVideoLayout& l) { return l.editPane(1, 2, 3, 4, 5, 6); },
         "edit 1 2 3 4 5 6"},
        {"apply", [](ZVMECustomVideoLayout& l) { return l.apply(); }, "apply"},
    };
    const struct {
        // The "@" in the last row stands for the selector of the command being run and is filled
        // in by the loop.
        FakeLayout::Mode mode;
        std::string result;
    } modes[] = {
        {FakeLayout::Answers, "ok"},
        {FakeLayout::False, "error 0"},
        {FakeLayout::Throws, "error 0 engine 42 \"busy\""},
        {FakeLayout::ThrowsParameter, "error -1 ZVMECustomVideoLayout @ [3 LEFT 9]"},
    };
    for (const auto& c : commands) {
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(c.name) + " " + m.result);
            fake->mode = m.mode;
            fake->calls.clear();
            std::string expected = m.result;
            // Cuts the name at its first space: "addPane nil" gives "addPane". A name without a
            // space stays whole.
            const std::string selector =
                std::string(c.name).substr(0, std::string(c.name).find(' '));
            const std::size_t at = expected.find('@');
            if (at != std::string::npos) {
                const char* selectors[] = {
                    "addPane:pParticipant:left:top:right:bottom:", "removePane:y:",
                    "editPane:y:left:top:right:bottom:", "apply"};
                for (const char* s : selectors) {
                    // A prefix test. No two selectors in the list begin alike, so one entry
                    // matches and a single replacement is made.
                    if (std::string(s).rfind(selector, 0) == 0) {
                        expected.replace(at, 1, s);
                    }
                }
            }
            EXPECT_EQ(Describe(c.run(*layout)), expected);
            // The engine was called exactly once with the arguments in order, whether it answered,
            // refused or threw.
            EXPECT_EQ(fake->calls, std::vector<std::string>{c.call});
        }
        EXPECT_EQ(Code(c.run(*none)), "error 0");
    }
    fake->mode = FakeLayout::Answers;
    EXPECT_EQ(layout->logicalWidth(), 1280);
    EXPECT_EQ(layout->logicalHeight(), 720);
    fake->mode = FakeLayout::Throws;
    // A size getter has no way to report an error, so an exception from the engine shows as 0, the
    // same as having no engine layout at all.
    EXPECT_EQ(layout->logicalWidth(), 0);
    EXPECT_EQ(none->logicalHeight(), 0);
}

// A participant object of another kind than the facade's own.
class ForeignParticipant : public ZVMEParticipant {
// These three macros write the overrides that need no thought: empty text, a zero (false for bool)
// and a null error, meaning success. They are undefined again at the end of the class.
#define ZV_TEXT(n)                   \
    std::string n() const override { \
        return "";                   \
    }
#define ZV_INT(t, n)       \
    t n() const override { \
        return 0;          \
    }
#define ZV_CMD(n)               \
    ZVMEErrorPtr n() override { \
        return nullptr;         \
    }

public:
    std::string description() const override {
        return "foreign";
    }
    // Never claims to wrap an engine object. What the layout test needs is a participant of the
    // right interface and the wrong class, and addPane has to refuse it as a bad argument.
    bool isImplementedBy(const void*) const override {
        return false;
    }
    ZV_TEXT(ID)
    ZV_TEXT(URI) ZV_TEXT(callID) ZV_TEXT(displayName) ZV_TEXT(videoLayout) ZV_TEXT(speakingLanguage)
        ZV_TEXT(translationLanguage) ZV_TEXT(transcriptionLanguage) ZV_INT(bool, isSelf)
            ZV_INT(std::int32_t, state) ZV_INT(std::int32_t, reasonCode) ZV_INT(std::int64_t,
                                                                                SIPResultCode)
                ZV_INT(std::int64_t, allowedActions) ZV_INT(std::int32_t, selfVideoVisibility)
                    ZV_INT(std::int32_t, videoBroadcastState) ZV_INT(bool, isMaintenance)
                        ZV_INT(bool, isHighPriority) ZV_INT(bool, isTaggingEnabled)
                            ZV_INT(bool, isActiveSpeakerHighlightingEnabled) ZV_INT(bool, isOnHold)
                                ZV_INT(bool, isAudioMute) ZV_INT(std::int32_t, audioMode)
                                    ZV_INT(std::int32_t, videoMode) ZV_INT(std::int32_t,
                                                                           presentationMode)
                                        ZV_INT(std::int32_t, textMode) ZV_INT(std::int32_t,
                                                                              recordingState)
                                            ZV_CMD(hold) ZV_CMD(resume) ZV_CMD(hangup) ZV_CMD(mute)
                                                ZV_CMD(unmute) ZV_CMD(remove) ZV_CMD(hideSelfVideo)
                                                    ZV_CMD(showSelfVideo)
                                                        ZV_CMD(startVideoBroadcast)
                                                            ZV_CMD(stopVideoBroadcast) ZVMEErrorPtr
        modifyVideoLayout(const std::string&) override {
        return nullptr;
    }
    ZVMEErrorPtr modifyVideoLayoutPane(std::int64_t, const std::string&) override {
        return nullptr;
    }
    ZVMEErrorPtr enableTagging(bool) override {
        return nullptr;
    }
    ZVMEErrorPtr enableActiveSpeakerHighlighting(bool) override {
        return nullptr;
    }
    ZVMEErrorPtr click(std::int64_t, std::int64_t, std::int64_t, std::int64_t) override {
        return nullptr;
    }
    ZVMEErrorPtr audioMuteNotification(bool) override {
        return nullptr;
    }
    ZVMEErrorPtr videoMuteNotification(bool) override {
        return nullptr;
    }
    ZVMEErrorPtr localRecordingNotification(bool) override {
        return nullptr;
    }
    ZVMEErrorPtr setLanguage(const std::optional<std::string>&, const std::optional<std::string>&,
                             const std::optional<std::string>&) override {
        return nullptr;
    }
    bool isActionAllowed(std::int32_t, ZVMEErrorPtr*) const override {
        return true;
    }
#undef ZV_TEXT
#undef ZV_INT
#undef ZV_CMD
};

// Appears in the document the layout is read from and in the one it is expected to send, so both
// have to use the same namespace.
const std::string k2016 = "http://www.zelvane.com/conference/csta-ext/2016/namespace";

// The control-operation manager as the layout sees it: keeps each document.
class RecordingStarter : public conference::SetLayoutOperationStarter {
public:
    // An operation that does nothing when executed: the test is after the document and needs no
    // reply.
    class Sent : public conference::fsm::AsyncOperation {
    public:
        using AsyncOperation::AsyncOperation;
        void Execute() override {}
    };
    std::shared_ptr<conference::fsm::AsyncOperation> StartSetLayoutAsync(
        const std::shared_ptr<conference::fsm::StateContextBase>& context,
        const std::string& layout, bool) override {
        // Keeps the document before handing out the operation, so the number of entries equals the
        // number of layouts started.
        documents.push_back(layout);
        return std::make_shared<Sent>(context);
    }
    std::vector<std::string> documents;
};

// Takes a real layout from its opening document to the one it sends. Panes are added, refused,
// removed and edited, and the final document shows which survived, each drawn in by one unit:
// edges 0 and 640 are sent as 1 and 639.
TEST_F(LayoutFacadeTest, PanesAreCheckedThenAppliedInsetByOneUnit) {
    const auto starter = std::make_shared<RecordingStarter>();
    const auto engine = On([&] {
        // The identifiers and the 1280 by 720 canvas come from this document and have to turn up
        // unchanged in the one sent.
        return std::make_shared<conference::CSTACustomVideoLayout>(
            stateContext, starter,
            "<SetLayout xmlns=\"" + k2016 +
                "\"><ConferenceId>conf-1</ConferenceId><CallId>call-9"
                "</CallId><LogicalWidth>1280</LogicalWidth><LogicalHeight>720</LogicalHeight>"
                "</SetLayout>");
    });
    const auto layout = ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(engine, context);
    const std::string max = "9223372036854775807";
    const std::string add =
        "error -1 ZVMECustomVideoLayout addPane:pParticipant:left:top:right:bottom: ";
    // Edges must not be negative, and right and bottom must lie at least 2 beyond left and top,
    // because one unit is taken off each side. So 700 to 702 passes, with 701 left inside, while
    // 10 to 11 is refused with the range starting at 12. A negative edge is reported as such and
    // not also as too close.
    const struct {
        std::int64_t left, top, right, bottom;
        std::string result;
    } panes[] = {
        {0, 0, 640, 360, "ok"},
        {640, 0, 1280, 360, "ok"},
        {1280, 720, 4000, 3000, "ok"},  // beyond the logical size: taken, not sent below
        {700, 400, 702, 402, "ok"},     // one inner unit
        {-1, 0, 640, 360, add + "[3 left 4 -1 0-" + max + "]"},
        {0, -5, 640, -1, add + "[4 top 4 -5 0-" + max + "] [6 bottom 4 -1 0-" + max + "]"},
        {10, 10, 11, 20, add + "[5 right 6 11 12-" + max + "]"},
        {10, 20, 10, 20, add + "[5 right 6 10 12-" + max + "] [6 bottom 6 20 22-" + max + "]"},
        {640, 0, 0, 360, add + "[5 right 6 0 642-" + max + "]"},
        // No bottom passes below this top: the top's greatest that does.
        {0, INT64_MAX, 10, INT64_MAX, add + "[4 top 6 " + max + " 0-9223372036854775805]"},
        // Neither a top nor a bottom passes with the other.
        {0, INT64_MAX, 10, 0, add + "[6 bottom 6 0 " + max + "-" + max + "]"},
        {5, 5, 4, 5, add + "[5 right 6 4 7-" + max + "] [6 bottom 6 5 7-" + max + "]"},
    };
    std::printf("%-44s %s\n", "pane (left, top, right, bottom)", "result");
    for (const auto& p : panes) {
        const ZVMEErrorPtr error = layout->addPane(1, nullptr, p.left, p.top, p.right, p.bottom);
        const std::string pane = "(" + std::to_string(p.left) + ", " + std::to_string(p.top) +
                                 ", " + std::to_string(p.right) + ", " + std::to_string(p.bottom) +
                                 ")";
        std::printf("%-44s %s\n", pane.c_str(), Describe(error).c_str());
        EXPECT_EQ(Describe(error), p.result) << pane;
    }
    // Four rows expect "ok", so four panes: a refused pane leaves nothing behind in the engine.
    EXPECT_EQ(On([&] { return engine->GetPanes().size(); }), 4u);
    // A participant's video; one of another kind is refused.
    const auto bob = Connected("sip:bob@x.org");
    On([&] {
        // GetUser() gives a const reference, hence the cast. The identity supplies "call-4", which
        // the sent document uses to name this participant's pane.
        const_cast<conference::User&>(bob->GetUser()).identity =
            std::make_shared<conference::csta::UserIdentity>("sip:bob@x.org", "call-4");
    });
    EXPECT_EQ(Describe(layout->addPane(0, Facade(bob), 100, 400, 300, 600)), "ok");
    EXPECT_EQ(Describe(layout->addPane(0, std::make_shared<ForeignParticipant>(), 1, 1, 9, 9)),
              add + "[2 pParticipant 8]");
    // The arguments pass the facade's checks and the engine refuses them, hence code 0. Source 0
    // needs a participant and is sent as the call's identifier; source 1 was taken without one
    // above and is sent as PRESENTATION.
    EXPECT_EQ(Code(layout->addPane(0, nullptr, 1, 1, 9, 9)), "error 0");
    // The panes beyond the canvas and the small one go again; points checked.
    EXPECT_EQ(Describe(layout->removePane(-1, 5)),
              "error -1 ZVMECustomVideoLayout removePane:y: [1 x 4 -1 0-" + max + "]");
    // The point lies in the pane from (1280, 720) to (4000, 3000), which the canvas does not
    // cover. A pane is picked by any point inside it.
    EXPECT_EQ(Describe(layout->removePane(2000, 1000)), "ok");
    // The only inner point of the pane from (700, 400) to (702, 402).
    EXPECT_EQ(Describe(layout->removePane(701, 401)), "ok");
    // x = 640 is the right edge of the first pane and the left edge of the second, inside neither.
    // The call still answers "ok", and both panes appear in the document below.
    EXPECT_EQ(Describe(layout->removePane(640, 10)), "ok");  // on a border: nothing
    // Right equals left, so the edit is refused with 102 as the lowest right edge, and the pane
    // keeps its place for the next edit.
    EXPECT_EQ(Describe(layout->editPane(150, 500, 100, 400, 100, 600)),
              "error -1 ZVMECustomVideoLayout editPane:y:left:top:right:bottom: [5 right 6 100 "
              "102-" +
                  max + "]");
    // (150, 500) lies in Bob's pane, which spans 100 to 300 and 400 to 600. It now fills the lower
    // half of the canvas and is sent as 1, 361, 1279, 719.
    EXPECT_EQ(Describe(layout->editPane(150, 500, 0, 360, 1280, 720)), "ok");
    EXPECT_EQ(Describe(layout->apply()), "ok");
    // None of the adds, removals and edits has sent anything; the single document comes from
    // apply().
    ASSERT_EQ(starter->documents.size(), 1u);
    // Three of the five accepted panes are left, in the order they were added: the two upper ones
    // and Bob's.
    const std::string expected =
        "<ns:SetLayout xmlns:ns=\"" + k2016 +
        "\">"
        "<ns:ConferenceId>conf-1</ns:ConferenceId><ns:CallId>call-9</ns:CallId>"
        "<ns:LogicalWidth>1280</ns:LogicalWidth><ns:LogicalHeight>720</ns:LogicalHeight><Panes>"
        "<P><RC><ns:l>1</ns:l><ns:t>1</ns:t><ns:r>639</ns:r><ns:b>359</ns:b></RC>"
        "<ns:C>PRESENTATION</ns:C></P>"
        "<P><RC><ns:l>641</ns:l><ns:t>1</ns:t><ns:r>1279</ns:r><ns:b>359</ns:b></RC>"
        "<ns:C>PRESENTATION</ns:C></P>"
        "<P><RC><ns:l>1</ns:l><ns:t>361</ns:t><ns:r>1279</ns:r><ns:b>719</ns:b></RC>"
        "<ns:C>call-4</ns:C></P></Panes></ns:SetLayout>";
    // Both texts go through canonical XML, which evens out matters such as attribute order,
    // quoting and the form of empty elements. Prefixes and the spaces between elements still
    // count.
    const auto sent = conference::test::XmlLint(starter->documents[0]).Run("--c14n");
    const auto wanted = conference::test::XmlLint(expected).Run("--c14n");
    // Both runs have to succeed first, since two failed runs could print the same message and
    // compare equal.
    ASSERT_EQ(sent.status, 0) << sent.output;
    ASSERT_EQ(wanted.status, 0) << wanted.output;
    EXPECT_EQ(sent.output, wanted.output) << starter->documents[0];
    std::printf("sent: %s\n", sent.output.c_str());

    // A layout whose document did not parse has no conference: every
    // command fails.
    const auto unread = ZVMECustomVideoLayoutImpl::CreateFromCustomVideoLayout(
        On([&] {
            // An empty text cannot be parsed as a layout document. The arguments used below would
            // pass the facade's checks, so the failures come from the layout itself.
            return std::make_shared<conference::CSTACustomVideoLayout>(stateContext, starter, "");
        }),
        context);
    EXPECT_EQ(Code(unread->addPane(1, nullptr, 0, 0, 640, 360)), "error 0");
    EXPECT_EQ(Code(unread->removePane(5, 5)), "error 0");
    EXPECT_EQ(Code(unread->editPane(5, 5, 0, 0, 9, 9)), "error 0");
    EXPECT_EQ(Code(unread->apply()), "error 0");
    // Still the one document from before: apply() on the unread layout started no operation.
    EXPECT_EQ(starter->documents.size(), 1u);
}

}  // namespace
