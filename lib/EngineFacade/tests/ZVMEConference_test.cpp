// The conference, conference collection and conference service facades over
// the conference model's objects on "DefDisp": every operation against the
// cases of its engine object, the 38 conference events with their
// arguments, and the collections' lookups, refusals and events.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ConferenceFakes.h"
#include "ConferenceTestEndpoint.h"
#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMEConferenceImpl.h"
#include "EngineFacade/ZVMEConferenceServiceImpl.h"
#include "EngineFacade/ZVMEConferenceServicesImpl.h"
#include "EngineFacade/ZVMEConferencesImpl.h"
#include "FacadeTestSupport.h"
#include "ForeignCall.h"
#include "TestCall.h"
#include "ZVME/ZVME.h"
#include "conference/ConferenceException.h"
#include "conference/ConferenceServices.h"
#include "conference/Conferences.h"
#include "conference/CustomVideoLayout.h"
#include "conference/Participant.h"
#include "conference/lync/LyncConference.h"
#include "zor/base/SettingsIO.h"

namespace {

using facade::test::Describe;
using namespace facade::test::cases;
using Strings = std::vector<std::string>;
using conference::Conference;
using conference::ConferenceEventHandler;
using conference::Participant;
// Limit for a single wait on the queue; the engine objects here are local, so it is reached only
// when something does not arrive.
constexpr std::chrono::seconds kLimit{10};

// A conference whose commands answer as the case says, journalling each
// engine call.
class ScriptedConference : public conference::test::FakeConference {
public:
    // Yes makes a command answer true, No false, and Throw raises the illegal-state exception. The
    // test sets the mode per case on the dispatcher.
    enum Mode { Yes, No, Throw };
    // Fills each readable property with a value of its own, so that a getter wired to a
    // neighbouring field gives a visibly different text.
    ScriptedConference()
        : FakeConference(nullptr, nullptr, "conf-7", "sip:room7@focus.example.com") {
        SetGuestPin("4711");
        SetInvitationFromURI("sip:alice@example.com");
        // Mixes a well-formed two-byte character, C3 A9, with the stray byte FF. The first must
        // come through unchanged and the second must turn into U+FFFD.
        SetInvitationFromDisplayName("Alice \xC3\xA9\xFF");
        // Larger than 32 bits on purpose: the sum is 4294967782, and a getter that cut it to 32
        // bits would answer 486.
        SetSIPResultCode(4294967296 + 486);
        SetConnectionReasonCode(static_cast<KDConferenceConnectionReasonCode>(3));
        SetControlReasonCode(static_cast<KDConferenceControlReasonCode>(5));
    }

    // Read by the commands on the dispatcher, so tests change it there as well.
    Mode mode = Yes;
    // When false, the four rights answer false without a journal entry, because && stops before
    // Answer is called.
    bool rights = true;
    // The call handed out by Initialize, Accept and CreateCall in mode Yes. The fixture sets it to
    // the same call that the conference reports as its own.
    std::shared_ptr<EndpointCall> made;
    // The middle name carries an ill-formed byte, so the conversion is checked inside a list, and
    // the order of the names is checked with it.
    std::vector<std::string> layouts{"grid", "bad\xFF", "solo"};
    // The engine calls in the order they arrived, written down before the mode decides the
    // outcome; a call that throws is therefore recorded too.
    Strings journal;

    // A null result in mode No is not an error to the facade: it answers success and hands out no
    // call, the "ok nil" of the table.
    std::shared_ptr<EndpointCall> Initialize() override { return Made("initialize"); }
    std::shared_ptr<EndpointCall> Accept() override { return Made("accept"); }
    std::shared_ptr<EndpointCall> CreateCall() override { return Made("create-call"); }
    bool Reject() override { return Answer("reject"); }
    bool Leave() override { return Answer("leave"); }
    bool Remove() override { return Answer("remove"); }
    bool MuteAll() override { return Answer("mute-all"); }
    bool UnmuteAll() override { return Answer("unmute-all"); }
    bool ModifyLock(bool lock) override {
        return Answer(std::string("lock ") + (lock ? "1" : "0"));
    }
    // In mode No the base class refuses with the unsupported-service exception, so control does
    // not get to Answer and nothing is journalled. The operation returns nothing, hence the
    // discarded result: Yes succeeds and Throw raises from within Answer.
    void SetVideoLayoutMode(KDConferenceVideoLayoutMode m) override {
        if (mode == No) {
            Conference::SetVideoLayoutMode(m);  // the refusal of a focus conference
        }
        (void)Answer("layout-mode " + std::to_string(m));
    }
    bool GetCanMuteAll() override { return rights && Answer("can-mute-all"); }
    bool GetCanUnmuteAll() override { return rights && Answer("can-unmute-all"); }
    bool GetCanMuteOtherParticipant() override { return rights && Answer("can-mute-other"); }
    bool GetCanUnmuteOtherParticipant() override { return rights && Answer("can-unmute-other"); }
    // The answer is ignored, so mode No still fills the list. In mode Throw the exception leaves
    // before the assignment and the caller's list stays as it was, which is why that case expects
    // no layouts.
    void GetVideoLayouts(std::vector<std::string>& out) override {
        Answer("layouts");
        out = layouts;
    }

private:
    // Common path of the scripted commands: record, then throw or answer. The facade has to turn
    // the exception into an error object for commands and into a default value for getters.
    bool Answer(const std::string& what) {
        journal.push_back(what);
        if (mode == Throw) {
            throw conference::IllegalConferenceStateException();
        }
        return mode == Yes;
    }
    // Gives the call or null in the same way that Answer gives true or false; an exception passes
    // straight through.
    std::shared_ptr<EndpointCall> Made(const std::string& what) {
        return Answer(what) ? made : nullptr;
    }
};

// A layout with a fixed size of 1280 by 720. The event test prints these two numbers to show that
// the layout given to the engine event is the one behind the facade's layout object; the editing
// operations just refuse.
class Layout : public conference::CustomVideoLayout {
public:
    std::uint64_t GetLogicalWidth() const override { return 1280; }
    std::uint64_t GetLogicalHeight() const override { return 720; }
    bool AddPane(conference::KDCustomVideoLayoutVideoSource, const std::shared_ptr<Participant>&,
                 std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t) override {
        return false;
    }
    bool RemovePane(std::uint64_t, std::uint64_t) override { return false; }
    bool EditPane(std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t, std::uint64_t,
                  std::uint64_t) override {
        return false;
    }
    bool Apply() override { return false; }
};

// Owns the engine side of the conference tests. Its objects live on the context's dispatcher, so
// they are made, changed and released through On and not directly from the test thread.
struct ConferenceFacadeTest : facade::test::ContextTest {
    // Runs the function on the dispatcher, waits for it and returns its result. Because it waits,
    // lambdas may capture locals by reference.
    template <class F>
    auto On(F&& f) {
        return context->Dispatcher()->SyncCall(std::forward<F>(f));
    }
    void SetUp() override {
        On([this] {
            endpoint = std::make_unique<endpoint::test::TestEndpoint>(
                "conference-facade",
                zor::base::SettingsIO::CreateDummySettingsIO("conference-facade"));
            call = std::make_shared<endpoint::test::TestCall>(*endpoint, "conf-call@example.com",
                                                              zor::sip::SIP_STANDARD);
            engine = std::make_shared<ScriptedConference>();
            engine->made = call;
            // Two roles for one object: "made" is what the commands hand out, "call" is what the
            // conference reports as its current call. CallLabel can therefore use the same address
            // for both.
            engine->call = call;
        });
    }
    // Releases on the dispatcher in reverse order of creation: the call was built on a reference
    // to the endpoint, so the endpoint must go last. The base class follows, since On needs its
    // context.
    void TearDown() override {
        On([this] {
            engine.reset();
            call.reset();
            endpoint.reset();
        });
        facade::test::ContextTest::TearDown();
    }
    // Three outcomes: "nil" for no object, "call" for a facade of the fixture's call, and "other"
    // for a facade of anything else. The address decides, as each hand-out is a new object.
    std::string CallLabel(const std::shared_ptr<ZVMECall>& object) const {
        return object ? (object->isImplementedBy(call.get()) ? "call" : "other") : "nil";
    }

    std::unique_ptr<endpoint::test::TestEndpoint> endpoint;
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<ScriptedConference> engine;
};

// Puts a comma before an item once the text is non-empty: "c1" and "c2" give "c1,c2". An empty
// item at the front leaves no trace, so expectations should use non-empty names.
std::string Join(const Strings& items) {
    std::string text;
    for (const auto& item : items) {
        text += (text.empty() ? "" : ",") + item;
    }
    return text;
}

// The answer of commands once the root has gone. It is taken from the facade's own factory, so the
// test fixes which error is given and not its wording.
const std::string kGone = Describe(facade::EngineTerminated());
// The facade's text for an illegal-state exception: code 2 with the engine's own message. It is
// the expected answer of the commands in the throwing case.
const std::string kIllegal =
    "error 0 engine 2 \"" +
    std::string(conference::IllegalConferenceStateException::g_strErrorMessage) + "\"";
// Code 7 with the engine's own message, expected where a conference or service does not support
// what was asked.
const std::string kUnsupported =
    "error 0 engine 7 \"" +
    std::string(conference::UnsupportedServiceTypeException::g_strErrorMessage) + "\"";

// One operation with its expected text per case. The array is indexed by case number, so the five
// strings must stand in the order given above the table. std::function is used because the second
// parameter of the lambdas is generic.
struct Row {
    const char* name;
    std::function<std::string(ZVMEConference&, const ConferenceFacadeTest&)> run;
    std::string expected[kCases];
};

// The call handed out, or "untouched" when the out-argument kept its value.
std::string Into(ZVMEErrorPtr (ZVMEConference::*op)(std::shared_ptr<ZVMECall>*), ZVMEConference& c,
                 const ConferenceFacadeTest& t) {
    // The out-argument starts as a foreign call object. That separates a facade that left it alone
    // ("untouched") from one that cleared it ("nil"): a missing engine object or root leaves it
    // alone, while a throwing engine clears it.
    std::shared_ptr<ZVMECall> out = std::make_shared<facade::test::ForeignCall>();
    const ZVMEErrorPtr error = (c.*op)(&out);
    // The description "foreign" marks the object put in above; anything else, null included, is
    // named by CallLabel.
    return Describe(error) + " " +
           (out && out->description() == "foreign" ? "untouched" : t.CallLabel(out));
}

// Prints a bool as one digit, for the rights and for the flags in event lines.
std::string Flag(bool value) {
    return value ? "1" : "0";
}

// Cases: normal, no engine object, engine false, engine throws, root gone.
const Row kRows[] = {
    {"ID", [](ZVMEConference& c, auto&) { return c.ID(); }, {"conf-7", "", "conf-7", "conf-7", ""}},
    {"URI",
     [](ZVMEConference& c, auto&) { return c.URI(); },
     {"sip:room7@focus.example.com", "", "sip:room7@focus.example.com",
      "sip:room7@focus.example.com", ""}},
    {"conversationID",
     [](ZVMEConference& c, auto&) { return c.conversationID(); },
     {"conversation-conf-7", "", "conversation-conf-7", "conversation-conf-7", ""}},
    {"guestPin",
     [](ZVMEConference& c, auto&) { return c.guestPin(); },
     {"4711", "", "4711", "4711", ""}},
    {"invitationFromURI",
     [](ZVMEConference& c, auto&) { return c.invitationFromURI(); },
     {"sip:alice@example.com", "", "sip:alice@example.com", "sip:alice@example.com", ""}},
    // Ill-formed bytes become U+FFFD.
    {"invitationFromDisplayName",
     [](ZVMEConference& c, auto&) { return c.invitationFromDisplayName(); },
     {"Alice \xC3\xA9\xEF\xBF\xBD", "", "Alice \xC3\xA9\xEF\xBF\xBD", "Alice \xC3\xA9\xEF\xBF\xBD",
      ""}},
    {"SIPResultCode",
     [](ZVMEConference& c, auto&) { return std::to_string(c.SIPResultCode()); },
     {"4294967782", "0", "4294967782", "4294967782", "0"}},
    {"connectionState",
     [](ZVMEConference& c, auto&) { return std::to_string(c.connectionState()); },
     {std::to_string(KDCCS_InitializationPending), "0", std::to_string(KDCCS_InitializationPending),
      std::to_string(KDCCS_InitializationPending), "0"}},
    {"reason codes",
     [](ZVMEConference& c, auto&) {
         // The two codes were set to 3 and 5, so getters that were mixed up would answer "5 3".
         return std::to_string(c.connectionReasonCode()) + " " +
                std::to_string(c.controlReasonCode());
     },
     {"3 5", "0 0", "3 5", "3 5", "0 0"}},
    {"four rights",
     [](ZVMEConference& c, auto&) {
         // Separate statements fix the order of the four calls. In one long sum the operands could
         // be evaluated in another order, and the journal, which is compared entry by entry in the
         // normal case, could then come out differently. When the engine throws, the rights answer
         // 0 and the exception does not reach the caller.
         std::string rights = Flag(c.canMuteAll());
         rights += Flag(c.canUnmuteAll());
         rights += Flag(c.canMuteOtherParticipant());
         return rights + Flag(c.canUnmuteOtherParticipant());
     },
     {"1111", "0000", "0000", "0000", "0000"}},
    {"videoLayouts",
     [](ZVMEConference& c, auto&) { return Join(c.videoLayouts()); },
     {"grid,bad\xEF\xBF\xBD,solo", "", "grid,bad\xEF\xBF\xBD,solo", "", ""}},
    {"call",
     [](ZVMEConference& c, auto& t) { return t.CallLabel(c.call()); },
     {"call", "nil", "call", "call", "nil"}},
    {"reject",
     [](ZVMEConference& c, auto&) { return Describe(c.reject()); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"leave",
     [](ZVMEConference& c, auto&) { return Describe(c.leave()); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"remove",
     [](ZVMEConference& c, auto&) { return Describe(c.remove()); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"muteAll",
     [](ZVMEConference& c, auto&) { return Describe(c.muteAll()); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"unmuteAll",
     [](ZVMEConference& c, auto&) { return Describe(c.unmuteAll()); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"modifyLock: YES",
     [](ZVMEConference& c, auto&) { return Describe(c.modifyLock(true)); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    {"modifyLock: NO",
     [](ZVMEConference& c, auto&) { return Describe(c.modifyLock(false)); },
     {"ok", "error 0", "error 0", kIllegal, kGone}},
    // "engine false": the refusal of the base conference.
    {"setVideoLayoutMode: 1",
     [](ZVMEConference& c, auto&) { return Describe(c.setVideoLayoutMode(1)); },
     {"ok", "error 0", kUnsupported, kIllegal, kGone}},
    {"setIgnoreFailureResponses: YES",
     [](ZVMEConference& c, auto&) { return Describe(c.setIgnoreFailureResponses(true)); },
     {"ok", "error 0", "ok", "ok", kGone}},
    {"initialize:",
     [](ZVMEConference& c, auto& t) { return Into(&ZVMEConference::initialize, c, t); },
     {"ok call", "error 0 untouched", "ok nil", kIllegal + " nil", kGone + " untouched"}},
    {"accept:",
     [](ZVMEConference& c, auto& t) { return Into(&ZVMEConference::accept, c, t); },
     {"ok call", "error 0 untouched", "ok nil", kIllegal + " nil", kGone + " untouched"}},
    {"createCall:",
     [](ZVMEConference& c, auto& t) { return Into(&ZVMEConference::createCall, c, t); },
     {"ok call", "error 0 untouched", "ok nil", kIllegal + " nil", kGone + " untouched"}},
    {"initialize: without out-argument",
     [](ZVMEConference& c, auto&) { return Describe(c.initialize(nullptr)); },
     {"error 0", "error 0", "error 0", "error 0", "error 0"}},
};

// Runs the whole table against one facade object per case. The operations share the engine object,
// so the journal at the end shows which of them got through and in which order.
TEST_F(ConferenceFacadeTest, EveryOperationAgainstEachCase) {
    for (int c = 0; c < kCases; ++c) {
        facade::test::CaseContext each(queue);
        std::shared_ptr<ZVMEConference> object;
        // The factory answers null for a null conference, as the last check of this test shows. A
        // facade without an engine object therefore has to be built through the constructor.
        if (c == NoEngine) {
            object = std::make_shared<ZVMEConferenceImpl>(nullptr, each.context);
        } else {
            object = ZVMEConferenceImpl::CreateFromConference(engine, each.context);
        }
        // The mode is switched and the journal emptied on the dispatcher, where the engine calls
        // read and write them.
        On([&] {
            engine->mode = c == EngineFalse ? ScriptedConference::No
                           : c == Throws    ? ScriptedConference::Throw
                                            : ScriptedConference::Yes;
            engine->journal.clear();
        });
        // After the object has been made, so that the operations meet a root that ended during the
        // object's life.
        if (c == RootGone) {
            each.root.SetNotAlive();
        }
        for (const Row& row : kRows) {
            EXPECT_EQ(row.run(*object, *this), row.expected[c])
                << row.name << ", " << kCaseNames[c];
        }
        // The lambda returns the list by value, so the copy is made on the dispatcher and compared
        // here without touching the engine again.
        const Strings journal = On([&] { return engine->journal; });
        // Without an engine object or a root, no operation may get as far as the engine; default
        // answers alone would not prove that.
        if (c == NoEngine || c == RootGone) {
            EXPECT_EQ(journal, Strings{}) << kCaseNames[c];
        } else if (c == Normal) {
            // The order is that of the table, with just the operations that ScriptedConference
            // journals. "initialize" stands here once although two rows call it: the call without
            // an out-argument is refused before it reaches the engine.
            EXPECT_EQ(journal, (Strings{"can-mute-all", "can-unmute-all", "can-mute-other",
                                        "can-unmute-other", "layouts", "reject", "leave", "remove",
                                        "mute-all", "unmute-all", "lock 1", "lock 0",
                                        "layout-mode 1", "initialize", "accept", "create-call"}));
        }
        object.reset();
        // An empty call used as a barrier: returning from it means the dispatcher has got past the
        // work queued before it, including what releasing the object left there, before this
        // round's context is destroyed.
        On([] {});
    }
    EXPECT_EQ(ZVMEConferenceImpl::CreateFromConference(nullptr, context), nullptr);
}

// Shows that facade objects carry no identity of their own: two made from one conference differ as
// pointers but both answer for the same engine address, and not for the call's address or null.
TEST_F(ConferenceFacadeTest, EachHandOutIsANewObjectOfTheSameConference) {
    const auto first = ZVMEConferenceImpl::CreateFromConference(engine, context);
    const auto second = ZVMEConferenceImpl::CreateFromConference(engine, context);
    EXPECT_NE(first.get(), second.get());
    EXPECT_TRUE(first->isImplementedBy(engine.get()));
    EXPECT_FALSE(first->isImplementedBy(call.get()));
    EXPECT_FALSE(first->isImplementedBy(nullptr));
    // Both temporaries live until the end of the whole expression, so the second object cannot
    // reuse the address of the first and the comparison means something.
    EXPECT_NE(first->call().get(), first->call().get());
    char address[32];
    // Prints the engine's address with %p, the form in which the description is expected to show
    // it. The name in the text is that of the base class, although the object is a
    // ScriptedConference.
    std::snprintf(address, sizeof address, "%p", static_cast<const void*>(engine.get()));
    EXPECT_EQ(first->description(),
              std::string("Class: ZVMEConferenceImpl, Superclass: ZVMEObject, Implementor: "
                          "name=conference::Conference, ptr=") +
                  address);
}

// A focus conference has no layouts and none of the four rights, and
// refuses a layout mode.
TEST_F(ConferenceFacadeTest, AFocusConferenceRefusesLayoutModesAndHasNoRights) {
    // Made on the dispatcher like the other engine objects. It has neither endpoint nor service,
    // so the refusals below are answered by the conference itself, without any peer.
    std::shared_ptr<conference::LyncConference> focus = On([] {
        return std::make_shared<conference::LyncConference>(nullptr, nullptr, SipAddress(),
                                                            "focus-1", "conv-focus");
    });
    {
        // The facade object lives in a block of its own, so it is gone before the focus is reset
        // on the dispatcher.
        const auto object = ZVMEConferenceImpl::CreateFromConference(focus, context);
        EXPECT_EQ(Describe(object->setVideoLayoutMode(1)), kUnsupported);
        EXPECT_EQ(Describe(object->setVideoLayoutMode(0)), kUnsupported);
        EXPECT_EQ(object->videoLayouts(), Strings{});
        std::string rights = Flag(object->canMuteAll());
        rights += Flag(object->canUnmuteAll());
        rights += Flag(object->canMuteOtherParticipant());
        rights += Flag(object->canUnmuteOtherParticipant());
        EXPECT_EQ(rights, "0000");
        // The mode is still 0 after two refused attempts, one of them with 1: a refusal leaves the
        // conference as it was.
        EXPECT_EQ(object->videoLayoutMode(), 0);
    }
    On([&] { focus.reset(); });
}

// ---- the conference's events

using P = std::shared_ptr<ZVMEParticipant>;
using C = std::shared_ptr<ZVMEConference>;

// Names a participant by display name, "A" or "B" in the event table, or "nil" for none.
std::string L(const P& p) {
    return p ? p->displayName() : "nil";
}
// Names a conference by its ID, so two facade objects of the same conference print alike.
std::string L(const C& c) {
    return c ? c->ID() : "nil";
}
// Takes 64 bits, so that the narrower states and codes and the full-width click coordinates go
// through one function without being cut.
std::string N(std::int64_t v) {
    return std::to_string(v);
}

// Every event as "<selector> <arguments in order>".
class EveryEvent : public ZVMEConferenceEvents {
public:
    Strings lines;
    // Holds on to the conference object of each event. As long as they are all held, two entries
    // with the same address would really be the same object and not a reused address.
    std::vector<C> conferences;
    // Every override ends here, which keeps the two lists equally long: entry n of one belongs to
    // entry n of the other.
    void Add(const C& c, std::string line) {
        conferences.push_back(c);
        lines.push_back(std::move(line));
    }
    void OnNewConferenceConnectionState(const C& c, std::int32_t s, std::int32_t r) override {
        Add(c, "OnNewConferenceConnectionState " + L(c) + " " + N(s) + " " + N(r));
    }
    void OnPendingUserAction(const C& c) override { Add(c, "OnPendingUserAction " + L(c)); }
    void OnUserActionComplete(const C& c, std::int32_t code, const std::string& data) override {
        Add(c, "OnUserActionComplete " + L(c) + " " + N(code) + " " + data);
    }
    void OnParticipantStateChanged(const C& c, const P& p, std::int32_t s,
                                   std::int32_t r) override {
        Add(c, "OnParticipantStateChanged " + L(c) + " " + L(p) + " " + N(s) + " " + N(r));
    }
    void OnParticipantLeaveConference(const C& c, const P& p) override {
        Add(c, "OnParticipantLeaveConference " + L(c) + " " + L(p));
    }
    void OnConferenceLockChanged(const C& c, bool v, std::int32_t r) override {
        Add(c, "OnConferenceLockChanged " + L(c) + " " + Flag(v) + " " + N(r));
    }
    // The two participants are printed in the order received, and either may be null; a row with a
    // null second one expects "B nil".
    void OnActiveSpeakerChanged(const C& c, const P& a, const P& b) override {
        Add(c, "OnActiveSpeakerChanged " + L(c) + " " + L(a) + " " + L(b));
    }
    void OnMuteAllChanged(const C& c, bool v, std::int32_t r) override {
        Add(c, "OnMuteAllChanged " + L(c) + " " + Flag(v) + " " + N(r));
    }
    void OnParticipantVideoLayoutChanged(const C& c, const P& p, const std::string& layout,
                                         std::int32_t r) override {
        Add(c, "OnParticipantVideoLayoutChanged " + L(c) + " " + L(p) + " " + layout + " " + N(r));
    }
    void OnParticipantVideoBroadcastStateChanged(const C& c, const P& p, std::int32_t s,
                                                 std::int32_t r) override {
        Add(c, "OnParticipantVideoBroadcastStateChanged " + L(c) + " " + L(p) + " " + N(s) + " " +
                   N(r));
    }
    void OnParticipantSelfVideoVisibilityChanged(const C& c, const P& p, std::int32_t s,
                                                 std::int32_t r) override {
        Add(c, "OnParticipantSelfVideoVisibilityChanged " + L(c) + " " + L(p) + " " + N(s) + " " +
                   N(r));
    }
    void OnParticipantTaggingSettingChanged(const C& c, const P& p, bool v,
                                            std::int32_t r) override {
        Add(c,
            "OnParticipantTaggingSettingChanged " + L(c) + " " + L(p) + " " + Flag(v) + " " + N(r));
    }
    void OnActiveSpeakerHighlightingSettingChanged(const C& c, const P& p, bool v,
                                                   std::int32_t r) override {
        Add(c, "OnActiveSpeakerHighlightingSettingChanged " + L(c) + " " + L(p) + " " + Flag(v) +
                   " " + N(r));
    }
    void OnCustomVideoLayoutChanged(const C& c, std::int32_t r) override {
        Add(c, "OnCustomVideoLayoutChanged " + L(c) + " " + N(r));
    }
    // Prints the layout through its facade getters, as in "1280x720", so the line shows that the
    // layout object is usable and not just present. A missing layout gives "nil".
    void OnVideoLayoutModeChanged(const C& c, const std::shared_ptr<ZVMECustomVideoLayout>& layout,
                                  std::int32_t m, std::int32_t r) override {
        Add(c, "OnVideoLayoutModeChanged " + L(c) + " " +
                   (layout ? N(layout->logicalWidth()) + "x" + N(layout->logicalHeight()) : "nil") +
                   " " + N(m) + " " + N(r));
    }
    void OnVideoLayoutsUpdated(const C& c) override { Add(c, "OnVideoLayoutsUpdated " + L(c)); }
    void OnPartiallyInService(const C& c) override { Add(c, "OnPartiallyInService " + L(c)); }
    void OnBackInService(const C& c) override { Add(c, "OnBackInService " + L(c)); }
    // The three flags stand together without spaces. The row for this event passes true, false,
    // true and so expects "101"; a middle flag exchanged with a neighbour would show.
    void OnMuteParticipant(const C& c, const P& p, bool focus, bool self, bool remote,
                           std::int32_t r) override {
        Add(c, "OnMuteParticipant " + L(c) + " " + L(p) + " " + Flag(focus) + Flag(self) +
                   Flag(remote) + " " + N(r));
    }
    void OnUnmuteParticipant(const C& c, const P& p, std::int32_t r) override {
        Add(c, "OnUnmuteParticipant " + L(c) + " " + L(p) + " " + N(r));
    }
    void OnUnmuteParticipantMicrophone(const C& c, const P& p) override {
        Add(c, "OnUnmuteParticipantMicrophone " + L(c) + " " + L(p));
    }
    void OnHoldParticipant(const C& c, const P& p, std::int32_t r) override {
        Add(c, "OnHoldParticipant " + L(c) + " " + L(p) + " " + N(r));
    }
    void OnResumeParticipant(const C& c, const P& p, std::int32_t r) override {
        Add(c, "OnResumeParticipant " + L(c) + " " + L(p) + " " + N(r));
    }
    void OnParticipantAudioModeChanged(const C& c, const P& p, std::int32_t m,
                                       std::int32_t r) override {
        Add(c, "OnParticipantAudioModeChanged " + L(c) + " " + L(p) + " " + N(m) + " " + N(r));
    }
    void OnParticipantVideoModeChanged(const C& c, const P& p, std::int32_t m,
                                       std::int32_t r) override {
        Add(c, "OnParticipantVideoModeChanged " + L(c) + " " + L(p) + " " + N(m) + " " + N(r));
    }
    void OnParticipantPresentationModeChanged(const C& c, const P& p, std::int32_t m,
                                              std::int32_t r) override {
        Add(c,
            "OnParticipantPresentationModeChanged " + L(c) + " " + L(p) + " " + N(m) + " " + N(r));
    }
    void OnParticipantTextModeChanged(const C& c, const P& p, std::int32_t m,
                                      std::int32_t r) override {
        Add(c, "OnParticipantTextModeChanged " + L(c) + " " + L(p) + " " + N(m) + " " + N(r));
    }
    void OnParticipantAudioMuteNotificationComplete(const C& c, const P& p, bool v,
                                                    std::int32_t r) override {
        Add(c, "OnParticipantAudioMuteNotificationComplete " + L(c) + " " + L(p) + " " + Flag(v) +
                   " " + N(r));
    }
    void OnParticipantVideoMuteNotificationComplete(const C& c, const P& p, bool v,
                                                    std::int32_t r) override {
        Add(c, "OnParticipantVideoMuteNotificationComplete " + L(c) + " " + L(p) + " " + Flag(v) +
                   " " + N(r));
    }
    void OnParticipantLocalRecordingNotificationComplete(const C& c, const P& p, bool v,
                                                         std::int32_t r) override {
        Add(c, "OnParticipantLocalRecordingNotificationComplete " + L(c) + " " + L(p) + " " +
                   Flag(v) + " " + N(r));
    }
    // The coordinates and sizes stay 64 bits wide on the way to the text, and the reason follows
    // as the last number.
    void OnParticipantClickComplete(const C& c, const P& p, std::int64_t x, std::int64_t y,
                                    std::int64_t w, std::int64_t h, std::int32_t r) override {
        Add(c, "OnParticipantClickComplete " + L(c) + " " + L(p) + " " + N(x) + " " + N(y) + " " +
                   N(w) + " " + N(h) + " " + N(r));
    }
    void OnSetParticipantLanguageComplete(const C& c, const P& p, std::int32_t r) override {
        Add(c, "OnSetParticipantLanguageComplete " + L(c) + " " + L(p) + " " + N(r));
    }
    void OnParticipantSpeakingLanguageChanged(const C& c, const P& p, const std::string& o,
                                              const std::string& n) override {
        Add(c, "OnParticipantSpeakingLanguageChanged " + L(c) + " " + L(p) + " " + o + " " + n);
    }
    // The old and new strings are printed as they come, without quotes; an empty one shows as two
    // spaces in a row.
    void OnParticipantTranslationLanguageChanged(const C& c, const P& p, const std::string& o,
                                                 const std::string& n) override {
        Add(c, "OnParticipantTranslationLanguageChanged " + L(c) + " " + L(p) + " " + o + " " + n);
    }
    void OnParticipantTranscriptionLanguageChanged(const C& c, const P& p, const std::string& o,
                                                   const std::string& n) override {
        Add(c,
            "OnParticipantTranscriptionLanguageChanged " + L(c) + " " + L(p) + " " + o + " " + n);
    }
    void OnRecordingStateChanged(const C& c, const P& p, std::int32_t s, std::int32_t r) override {
        Add(c, "OnRecordingStateChanged " + L(c) + " " + L(p) + " " + N(s) + " " + N(r));
    }
    void OnConferenceEnded(const C& c) override { Add(c, "OnConferenceEnded " + L(c)); }
    void OnPresenterChanged(const C& c, const P& a, const P& b) override {
        Add(c, "OnPresenterChanged " + L(c) + " " + L(a) + " " + L(b));
    }
};

// Implements one event only.
class EndedOnly : public ZVMEConferenceEvents {
public:
    // Gets one line from the entire event table. The other events fall to the defaults of the base
    // class, so handlers may implement as few events as they need.
    Strings lines;
    void OnConferenceEnded(const C& c) override { lines.push_back("OnConferenceEnded " + L(c)); }
};

// Engine-side arguments shared by the event rows. They are made once on the dispatcher and then
// handed to every row, so the participants behind "A" and "B" stay the same.
struct Raised {
    std::shared_ptr<Conference> c;
    std::shared_ptr<Participant> a, b;
    std::shared_ptr<conference::CustomVideoLayout> layout;
};

// The first member raises one event on an engine handler, the second is the line a facade handler
// must record for it. The pair thus spans the whole way from engine argument to facade argument.
struct EventRow {
    std::function<void(ConferenceEventHandler&, const Raised&)> raise;
    const char* delivered;
};

// Turns a small number into any of the engine's enums. What a number means does not matter in the
// table, only that it arrives unchanged and in the right place.
template <class E>
E K(int value) {
    return static_cast<E>(value);
}

// Distinct values per argument, so that a swap shows.
const EventRow kEvents[] = {
    {[](auto& h, const Raised& r) {
         h.OnNewConferenceConnectionState(r.c, K<KDConferenceConnectionState>(4),
                                          K<KDConferenceConnectionReasonCode>(9));
     },
     "OnNewConferenceConnectionState conf-7 4 9"},
    {[](auto& h, const Raised& r) { h.OnPendingUserAction(r.c); }, "OnPendingUserAction conf-7"},
    {[](auto& h, const Raised& r) {
         // The payload ends in an ill-formed byte, which the facade must replace here just as it
         // does in getters.
         h.OnUserActionComplete(r.c, K<KDConferenceControlReasonCode>(6), "d\xFF");
     },
     "OnUserActionComplete conf-7 6 d\xEF\xBF\xBD"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantStateChanged(r.c, r.a, K<KDParticipantState>(2),
                                     K<KDParticipantReasonCode>(7));
     },
     "OnParticipantStateChanged conf-7 A 2 7"},
    {[](auto& h, const Raised& r) { h.OnParticipantLeaveConference(r.c, r.b); },
     "OnParticipantLeaveConference conf-7 B"},
    {[](auto& h, const Raised& r) {
         // A true flag here and a false one in the mute-all row: the two values show that flags
         // are passed on and not fixed.
         h.OnConferenceLockChanged(r.c, true, K<KDConferenceControlReasonCode>(3));
     },
     "OnConferenceLockChanged conf-7 1 3"},
    {[](auto& h, const Raised& r) { h.OnActiveSpeakerChanged(r.c, r.a, r.b); },
     "OnActiveSpeakerChanged conf-7 A B"},
    {[](auto& h, const Raised& r) { h.OnActiveSpeakerChanged(r.c, r.b, nullptr); },
     "OnActiveSpeakerChanged conf-7 B nil"},
    {[](auto& h, const Raised& r) {
         h.OnMuteAllChanged(r.c, false, K<KDConferenceControlReasonCode>(2));
     },
     "OnMuteAllChanged conf-7 0 2"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantVideoLayoutChanged(r.c, r.a, "grid", K<KDParticipantReasonCode>(5));
     },
     "OnParticipantVideoLayoutChanged conf-7 A grid 5"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantVideoBroadcastStateChanged(r.c, r.b, K<KDParticipantVideoBroadcastState>(1),
                                                   K<KDParticipantReasonCode>(8));
     },
     "OnParticipantVideoBroadcastStateChanged conf-7 B 1 8"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantSelfVideoVisibilityChanged(r.c, r.a, K<KDParticipantSelfVideoVisibility>(1),
                                                   K<KDParticipantReasonCode>(4));
     },
     "OnParticipantSelfVideoVisibilityChanged conf-7 A 1 4"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantTaggingSettingChanged(r.c, r.b, true, K<KDParticipantReasonCode>(6));
     },
     "OnParticipantTaggingSettingChanged conf-7 B 1 6"},
    {[](auto& h, const Raised& r) {
         h.OnActiveSpeakerHighlightingSettingChanged(r.c, r.a, false,
                                                     K<KDParticipantReasonCode>(3));
     },
     "OnActiveSpeakerHighlightingSettingChanged conf-7 A 0 3"},
    {[](auto& h, const Raised& r) {
         h.OnCustomVideoLayoutChanged(r.c, K<KDConferenceControlReasonCode>(11));
     },
     "OnCustomVideoLayoutChanged conf-7 11"},
    {[](auto& h, const Raised& r) {
         // The layout goes in as an engine object and comes out as a facade object; "1280x720" is
         // read from it on the other side.
         h.OnVideoLayoutModeChanged(r.c, r.layout, K<KDConferenceVideoLayoutMode>(1),
                                    K<KDConferenceControlReasonCode>(4));
     },
     "OnVideoLayoutModeChanged conf-7 1280x720 1 4"},
    {[](auto& h, const Raised& r) {
         // A null layout must arrive as null and not as a facade object around nothing.
         h.OnVideoLayoutModeChanged(r.c, nullptr, K<KDConferenceVideoLayoutMode>(0),
                                    K<KDConferenceControlReasonCode>(0));
     },
     "OnVideoLayoutModeChanged conf-7 nil 0 0"},
    {[](auto& h, const Raised& r) { h.OnVideoLayoutsUpdated(r.c); },
     "OnVideoLayoutsUpdated conf-7"},
    {[](auto& h, const Raised& r) { h.OnPartiallyInService(r.c); }, "OnPartiallyInService conf-7"},
    {[](auto& h, const Raised& r) { h.OnBackInService(r.c); }, "OnBackInService conf-7"},
    {[](auto& h, const Raised& r) {
         h.OnMuteParticipant(r.c, r.a, true, false, true, K<KDParticipantReasonCode>(2));
     },
     "OnMuteParticipant conf-7 A 101 2"},
    {[](auto& h, const Raised& r) {
         h.OnUnmuteParticipant(r.c, r.b, K<KDParticipantReasonCode>(9));
     },
     "OnUnmuteParticipant conf-7 B 9"},
    {[](auto& h, const Raised& r) { h.OnUnmuteParticipantMicrophone(r.c, r.a); },
     "OnUnmuteParticipantMicrophone conf-7 A"},
    {[](auto& h, const Raised& r) { h.OnHoldParticipant(r.c, r.b, K<KDParticipantReasonCode>(1)); },
     "OnHoldParticipant conf-7 B 1"},
    {[](auto& h, const Raised& r) {
         h.OnResumeParticipant(r.c, r.a, K<KDParticipantReasonCode>(12));
     },
     "OnResumeParticipant conf-7 A 12"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantAudioModeChanged(r.c, r.a, K<KDMediaMode>(4),
                                         K<KDParticipantReasonCode>(3));
     },
     "OnParticipantAudioModeChanged conf-7 A 4 3"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantVideoModeChanged(r.c, r.b, K<KDMediaMode>(2),
                                         K<KDParticipantReasonCode>(5));
     },
     "OnParticipantVideoModeChanged conf-7 B 2 5"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantPresentationModeChanged(r.c, r.a, K<KDMediaMode>(1),
                                                K<KDParticipantReasonCode>(6));
     },
     "OnParticipantPresentationModeChanged conf-7 A 1 6"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantTextModeChanged(r.c, r.b, K<KDMediaMode>(8), K<KDParticipantReasonCode>(7));
     },
     "OnParticipantTextModeChanged conf-7 B 8 7"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantAudioMuteNotificationComplete(r.c, r.a, true,
                                                      K<KDParticipantReasonCode>(2));
     },
     "OnParticipantAudioMuteNotificationComplete conf-7 A 1 2"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantVideoMuteNotificationComplete(r.c, r.b, false,
                                                      K<KDParticipantReasonCode>(4));
     },
     "OnParticipantVideoMuteNotificationComplete conf-7 B 0 4"},
    {[](auto& h, const Raised& r) {
         h.OnParticipantLocalRecordingNotificationComplete(r.c, r.a, true,
                                                           K<KDParticipantReasonCode>(8));
     },
     "OnParticipantLocalRecordingNotificationComplete conf-7 A 1 8"},
    // Four 64-bit values, negative ones too.
    {[](auto& h, const Raised& r) {
         // 6000000000 does not fit into 32 bits and would come out as 1705032704 if it were cut.
         // The negative values show that the sign is kept as well.
         h.OnParticipantClickComplete(r.c, r.b, -5, 6000000000L, 1920, -1080,
                                      K<KDParticipantReasonCode>(3));
     },
     "OnParticipantClickComplete conf-7 B -5 6000000000 1920 -1080 3"},
    {[](auto& h, const Raised& r) {
         h.OnSetParticipantLanguageComplete(r.c, r.a, K<KDParticipantReasonCode>(10));
     },
     "OnSetParticipantLanguageComplete conf-7 A 10"},
    {[](auto& h, const Raised& r) { h.OnParticipantSpeakingLanguageChanged(r.c, r.a, "de", "fr"); },
     "OnParticipantSpeakingLanguageChanged conf-7 A de fr"},
    {[](auto& h, const Raised& r) {
         // The new language carries the ill-formed byte, so the second string of the event is
         // converted too.
         h.OnParticipantTranslationLanguageChanged(r.c, r.b, "en", "it\xFF");
     },
     "OnParticipantTranslationLanguageChanged conf-7 B en it\xEF\xBF\xBD"},
    {[](auto& h, const Raised& r) {
         // The empty old language leaves two spaces in the expected line; the event is delivered
         // even though one of its strings is empty.
         h.OnParticipantTranscriptionLanguageChanged(r.c, r.a, "", "es");
     },
     "OnParticipantTranscriptionLanguageChanged conf-7 A  es"},
    {[](auto& h, const Raised& r) {
         h.OnRecordingStateChanged(r.c, r.b, K<KDRecordingSessionState>(2), K<KDRSSReasonCode>(5));
     },
     "OnRecordingStateChanged conf-7 B 2 5"},
    {[](auto& h, const Raised& r) { h.OnConferenceEnded(r.c); }, "OnConferenceEnded conf-7"},
    {[](auto& h, const Raised& r) { h.OnPresenterChanged(r.c, r.a, r.b); },
     "OnPresenterChanged conf-7 A B"},
};

// Registers handlers in every way that matters: once, twice, for one event, null, and removed
// without having been added. It then raises each row of the table and compares the complete lists,
// so order and number count as well as content.
TEST_F(ConferenceFacadeTest, EveryEventReachesTheHandlerWithItsArgumentsInOrder) {
    const auto object = ZVMEConferenceImpl::CreateFromConference(engine, context);
    const auto every = std::make_shared<EveryEvent>();
    const auto twice = std::make_shared<EveryEvent>();
    const auto ended = std::make_shared<EndedOnly>();
    object->addEventHandler(every);
    // Added twice and later removed once, which must leave one registration. With both still there
    // each line would come twice, and with none the list would be empty.
    object->addEventHandler(twice);
    object->addEventHandler(twice);
    object->addEventHandler(ended);
    // A null handler must be passed over; if it were kept, the first event delivered would run
    // into it.
    object->addEventHandler(nullptr);
    object->removeEventHandler(std::make_shared<EveryEvent>());  // never added
    object->removeEventHandler(twice);                           // one of its two
    // Built on the dispatcher, since participants belong to the engine side. The result comes back
    // by value and keeps its objects alive for the rest of the test.
    const Raised raised = On([&] {
        return Raised{
            engine, std::make_shared<Participant>(engine, "sip:a@x.org", "A", false, false, false),
            std::make_shared<Participant>(engine, "sip:b@x.org", "B", false, false, false),
            std::make_shared<Layout>()};
    });
    Strings expected;
    for (const EventRow& row : kEvents) {
        On([&] {
            // RaiseEvent hands each engine handler registered on the conference to the row. The
            // qualified name selects the event source that belongs to Conference.
            engine->Conference::Events::RaiseEvent(
                [&](ConferenceEventHandler* handler) { row.raise(*handler, raised); });
        });
        expected.push_back(row.delivered);
    }
    // Stops the test if lines are missing. The drain after it delivers anything surplus, so a
    // duplicated event makes the lists differ.
    ASSERT_TRUE(queue->RunUntil([&] { return every->lines.size() == expected.size(); }, kLimit));
    queue->RunPending();
    EXPECT_EQ(every->lines, expected);
    EXPECT_EQ(twice->lines, expected);
    // A single line from the same run: the events this handler does not implement leave no trace
    // in it.
    EXPECT_EQ(ended->lines, Strings{"OnConferenceEnded conf-7"});
    // Guards the two index accesses below, which compare the objects handed out by the first two
    // events.
    ASSERT_GE(every->conferences.size(), 2u);
    // Each delivery wraps the engine's conference anew, so a handler cannot recognise its
    // conference by pointer and has to use the ID or isImplementedBy.
    EXPECT_NE(every->conferences[0].get(), every->conferences[1].get());
    EXPECT_TRUE(every->conferences[0]->isImplementedBy(engine.get()));

    // Queued before the removal: still delivered to a living handler.
    On([&] {
        // The event is raised but the queue is not run yet, so the delivery is still waiting when
        // the handlers are removed.
        engine->Conference::Events::RaiseEvent(
            [&](ConferenceEventHandler* h) { h->OnBackInService(engine); });
    });
    object->removeEventHandler(every);
    object->removeEventHandler(twice);
    object->removeEventHandler(ended);
    On([&] {
        // Raised after the removal, and so not delivered: the last line below is still the event
        // raised before it, and the size has grown by one and not by two.
        engine->Conference::Events::RaiseEvent(
            [&](ConferenceEventHandler* h) { h->OnPartiallyInService(engine); });
    });
    queue->RunPending();
    EXPECT_EQ(every->lines.back(), "OnBackInService conf-7");
    EXPECT_EQ(every->lines.size(), expected.size() + 1);
    EXPECT_EQ(every.use_count(), 1);  // the bridges let it go
    // One reference remains, the test's own, so removal has freed the handler that took a single
    // event as well.
    EXPECT_EQ(ended.use_count(), 1);
}

// Checks that an event nobody listens to costs nothing on the main queue. The handler is added and
// removed first, so a bridge has existed and must really be gone.
TEST_F(ConferenceFacadeTest, AnEventWithoutAHandlerPostsNothing) {
    const auto object = ZVMEConferenceImpl::CreateFromConference(engine, context);
    const auto handler = std::make_shared<EveryEvent>();
    object->addEventHandler(handler);
    object->removeEventHandler(handler);
    // Without this drain, tasks left from the removal would be counted by the check below, which
    // expects that the queue had nothing to run.
    queue->RunPending();  // the bridge goes
    On([&] {
        engine->Conference::Events::RaiseEvent(
            [&](ConferenceEventHandler* h) { h->OnBackInService(engine); });
    });
    EXPECT_EQ(queue->RunPending(), 0u);
    EXPECT_EQ(handler->lines, Strings{});
}

// No removeEventHandler here: releasing the facade object, then the conference, and draining the
// queue must be enough to free a handler that is still registered.
TEST_F(ConferenceFacadeTest, DestroyingTheConferenceLetsEveryHandlerGo) {
    auto object = ZVMEConferenceImpl::CreateFromConference(engine, context);
    const auto every = std::make_shared<EveryEvent>();
    object->addEventHandler(every);
    // Shows that the registration holds a reference, without which the final count of 1 would
    // prove nothing.
    EXPECT_GT(every.use_count(), 1);
    object.reset();
    // The fixture's reference is dropped on the dispatcher. TearDown resets the same pointer
    // again, which does nothing on an empty one.
    On([&] { engine.reset(); });
    queue->RunPending();
    EXPECT_EQ(every.use_count(), 1);
}

// ---- the collections

class OtherService : public ZVMEConferenceService {
public:
    std::string description() const override { return "other"; }
    // Admits to no engine object. The collection has to refuse such a service, which another class
    // implements, instead of using it.
    bool isImplementedBy(const void*) const override { return false; }
    // The same URI as the fixture's service, which is listed by the time this object is used. The
    // refusal therefore shows that the facade does not fall back on a lookup by URI.
    std::string URI() const override { return "sip:engine@e.example.com"; }
    std::int32_t type() const override { return 0; }
};

// Records the events of both collections. The lines for removed conferences and services are what
// the removal checks wait for.
class CollectionEvents : public ZVMEConferencesEvents, public ZVMEConferenceServicesEvents {
public:
    Strings lines;
    void OnConferenceCreated(const C& c) override { lines.push_back("created " + L(c)); }
    void OnConferenceRemoved(const C& c) override { lines.push_back("removed " + L(c)); }
    void OnConferenceServiceCreated(const std::shared_ptr<ZVMEConferenceService>& s) override {
        lines.push_back("service created " + s->URI() + " " + N(s->type()));
    }
    void OnConferenceServiceRemoved(const std::shared_ptr<ZVMEConferenceService>& s) override {
        lines.push_back("service removed " + s->URI());
    }
};

// Builds a test endpoint with real service and conference collections over fake conferences and a
// fake service. As in the fixture above, the engine objects are touched on the dispatcher.
struct CollectionsFacadeTest : facade::test::ContextTest {
    // The same helper as in the other fixture: runs on the dispatcher and returns after the work
    // is done.
    template <class F>
    auto On(F&& f) {
        return context->Dispatcher()->SyncCall(std::forward<F>(f));
    }
    void SetUp() override {
        On([this] {
            // Built from the bottom up: the endpoint is created first, then the services and the
            // conferences that point to it, and then both are made known to it. The service is
            // built but not listed; each test adds it when it needs it, with its handler already
            // in place.
            endpoint = std::make_shared<conference::test::ConferenceTestEndpoint>(
                "conference-collections", store,
                std::make_shared<conference::test::ConferenceTestParts>());
            endpoint->Create();
            services = std::make_shared<conference::ConferenceServices>(
                store.CreateSubkeySettingsIO(conference::ConferenceServices::SETTINGS_KEY),
                endpoint.get());
            endpoint->services = services;
            conferences = std::make_shared<conference::Conferences>(endpoint.get());
            endpoint->conferences = conferences;
            endpoint->SetConferences(conferences);
            service = std::make_shared<conference::test::FakeConferenceService>(
                "sip:engine@e.example.com", KDCST_CSTA, endpoint.get());
        });
    }
    // Undoes the setup: both collections are ended while the endpoint still exists, then detached
    // from it, and the endpoint is destroyed before the last references go. The collections hold
    // plain pointers to the endpoint, so it must not disappear ahead of Terminate.
    void TearDown() override {
        On([this] {
            conferences->Terminate();
            services->Terminate();
            endpoint->SetConferences(nullptr);
            endpoint->conferences.reset();
            endpoint->services.reset();
            endpoint->Destroy();
            service.reset();
            conferences.reset();
            services.reset();
            endpoint.reset();
        });
        facade::test::ContextTest::TearDown();
    }
    std::shared_ptr<conference::test::FakeConference> Listed(const std::string& id) {
        return On([&] {
            auto c = std::make_shared<conference::test::FakeConference>(
                endpoint.get(), service, id, "sip:" + id + "@focus.example.com");
            conferences->AddConference(c, false);
            return c;
        });
    }
    // Joins the object and the error into one text, such as "c2 ok" or "nil error 0", so a row
    // checks both and also shows when both or neither were given.
    static std::string Result(const C& c, const ZVMEErrorPtr& error) {
        return L(c) + " " + Describe(error);
    }

    // Holds the settings for both the endpoint and the services and is not reset in TearDown, so
    // it is still there when they are taken down.
    zor::base::SettingsIO store = zor::base::SettingsIO::CreateDummySettingsIO("collections");
    std::shared_ptr<conference::test::ConferenceTestEndpoint> endpoint;
    std::shared_ptr<conference::ConferenceServices> services;
    std::shared_ptr<conference::Conferences> conferences;
    std::shared_ptr<conference::test::FakeConferenceService> service;
};

// The rows run in the order written and build on each other: the lookups see two conferences, the
// creations add two more, and the last row removes the finished one. Moving a row can change what
// later rows expect.
TEST_F(CollectionsFacadeTest, ConferenceLookupsCreationAndJoin) {
    const auto facade = ZVMEConferencesImpl::CreateFromConferences(conferences, context);
    const auto events = std::make_shared<CollectionEvents>();
    // Added before the first conference is listed, so that "created c1" is the first line.
    facade->addEventHandler(events);
    const auto first = Listed("c1");
    const auto second = Listed("c2");
    std::shared_ptr<conference::Conference> made;
    {
        // Run before any service is listed: with a null service the facade looks for a first one,
        // finds none and answers with an error. Later the same call succeeds, because a service is
        // there by then.
        ZVMEErrorPtr e;
        const auto none = facade->createNewConference(nullptr, &e);
        EXPECT_EQ(Result(none, e),
                  "nil error -1 ZVMEConferences createNewConference:error: [1 SERVICE 12]");
    }
    On([&] {
        // Prepares the last row: c1 counts as finished and is the one that
        // removeFinishedConferences must take out.
        first->state = KDCCS_Finished;
        services->Add(service);
        // Replaces the fake service's way of making conferences. It keeps the latest one in
        // "made", so a row can check which engine object is behind the result, and gives each the
        // same ID, "made-1".
        service->factory->make = [&] {
            made = std::make_shared<conference::test::FakeConference>(endpoint.get(), service,
                                                                      "made-1");
            return made;
        };
    });
    const auto ours = ZVMEConferenceServiceImpl::CreateFromConferenceService(service, context);

    // An unnamed row type with a name, an action and an expected text. The lambdas capture by
    // reference and run within this function, so the locals they use are still alive.
    const struct {
        const char* name;
        std::function<std::string()> run;
        std::string expected;
    } rows[] = {
        {"count", [&] { return N(facade->count()); }, "2"},
        {"objectForKey: c2",
         [&] {
             // Preset to a failure, as in the other rows that expect "ok": the answer then proves
             // that the error was cleared. Rows that expect an error start from null for the same
             // reason.
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->objectForKey("c2", &e);
             return Result(c, e);
         },
         "c2 ok"},
        {"objectForKey: nobody's",
         [&] {
             // An unknown ID is a normal answer: no object and no error. An index out of range is
             // treated differently, as the row for the index equal to the count shows.
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->objectForKey("c9", &e);
             return Result(c, e);
         },
         "nil ok"},
        {"objectForKey: \"\"",
         [&] {
             // The empty key is handled like any unknown ID and gets no error of its own.
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->objectForKey("", &e);
             return Result(c, e);
         },
         "nil ok"},
        {"objectAtIndex: 1",
         [&] {
             // Indices start at 0 and follow the order of listing, so 1 is c2.
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->objectAtIndex(1, &e);
             return Result(c, e);
         },
         "c2 ok"},
        {"objectAtIndex: count",
         [&] {
             // With two conferences the valid indices are 0 and 1; 2 is the first one outside and
             // answers with an error.
             ZVMEErrorPtr e;
             auto c = facade->objectAtIndex(2, &e);
             return Result(c, e);
         },
         "nil error 0"},
        {"allObjects",
         [&] {
             Strings ids;
             // Walks the objects in the order the collection gives them, which must be the order
             // of listing.
             for (const auto& c : facade->allObjects()) {
                 ids.push_back(c->ID());
             }
             return Join(ids);
         },
         "c1,c2"},
        {"getConferenceByURI: c1's",
         [&] {
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->getConferenceByURI("sip:c1@focus.example.com", &e);
             return Result(c, e);
         },
         "c1 ok"},
        {"getConferenceByURI: nobody's",
         [&] {
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->getConferenceByURI("sip:c9@focus.example.com", &e);
             return Result(c, e);
         },
         "nil ok"},
        {"createNewConference: another kind of service",
         [&] {
             // The service is not null, but the facade did not make it, so the error is another
             // one than for a missing service: 8 and not 12 at the end.
             ZVMEErrorPtr e;
             auto c = facade->createNewConference(std::make_shared<OtherService>(), &e);
             return Result(c, e);
         },
         "nil error -1 ZVMEConferences createNewConference:error: [1 service 8]"},
        {"createNewConference: ours",
         [&] {
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->createNewConference(ours, &e);
             return Result(c, e);
         },
         "made-1 ok"},
        // No service serves it while the services are off.
        {"createNewConference: nil, on the first service",
         [&] {
             // Both created conferences are called "made-1", so the ID cannot tell them apart. The
             // address in "made", overwritten by this creation, shows that the result is the new
             // conference and not the one from the row before.
             ZVMEErrorPtr e = facade::MakeFailure();
             auto c = facade->createNewConference(nullptr, &e);
             return Result(c, e) + (c && c->isImplementedBy(made.get()) ? " made" : "");
         },
         "made-1 ok made"},
        {"join:conversationId:error: unserved",
         [&] {
             // Not an argument error: the request reaches the engine, whose refusal comes back as
             // the unsupported-service error with code 7.
             ZVMEErrorPtr e;
             auto c = facade->join("sip:room@e.example.com", "conv-1", &e);
             return Result(c, e);
         },
         "nil " + kUnsupported},
        {"join:conversationId:error: nil URI",
         [&] {
             // A missing URI is refused by the facade itself with an argument error, which differs
             // from the engine's error in the row above.
             ZVMEErrorPtr e;
             auto c = facade->join(std::nullopt, std::nullopt, &e);
             return Result(c, e);
         },
         "nil error -1 ZVMEConferences join:conversationId:error: [1 URI 0]"},
        {"removeFinishedConferences",
         [&] {
             // Four conferences are listed by now: c1, c2 and two called made-1. Only c1 was set
             // to finished, so three remain.
             const std::string result = Describe(facade->removeFinishedConferences());
             return result + " " + N(facade->count());
         },
         "ok 3"},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(row.run(), row.expected) << row.name;
    }
    // Neither of the two failed joins got as far as the service's factory.
    EXPECT_TRUE(On([&] { return service->factory->joins.empty(); }));
    // Five events are due: four creations and one removal. The drain that follows would bring out
    // a sixth.
    ASSERT_TRUE(queue->RunUntil([&] { return events->lines.size() == 5; }, kLimit));
    queue->RunPending();
    EXPECT_EQ(events->lines, (Strings{"created c1", "created c2", "created made-1",
                                      "created made-1", "removed c1"}));
    // The test's reference to the last conference is dropped on the dispatcher and not by the end
    // of the function on the test thread.
    On([&] { made.reset(); });
    facade->removeEventHandler(events);
    queue->RunPending();
    // With the handler removed and the queue drained, the test's own reference is the last one.
    EXPECT_EQ(events.use_count(), 1);
}

// The collection counterpart of the "no engine object" case: counts are 0, lists are empty,
// lookups and commands give "error 0", and nothing throws.
TEST_F(CollectionsFacadeTest, CollectionsWithoutEngineObject) {
    // Built through the constructors, because the three factories answer null for a null engine
    // object, as the end of this test checks.
    ZVMEConferencesImpl conferencesFacade(nullptr, context);
    ZVMEConferenceServicesImpl servicesFacade(nullptr, context);
    ZVMEConferenceServiceImpl serviceFacade(nullptr, context);
    ZVMEErrorPtr e;
    EXPECT_EQ(conferencesFacade.count(), 0u);
    // Result takes the error by reference, so it reads the value left by the call, whichever of
    // the two arguments is evaluated first. A parameter taken by value could be copied too early.
    EXPECT_EQ(Result(conferencesFacade.objectForKey("c1", &e), e), "nil error 0");
    EXPECT_EQ(Result(conferencesFacade.objectAtIndex(0, &e), e), "nil error 0");
    EXPECT_EQ(Result(conferencesFacade.join("sip:r@e.example.com", "x", &e), e), "nil error 0");
    // The missing engine object is noticed before the arguments are looked at: a null service
    // gives the plain "error 0" here and not the argument error that a working collection answers.
    EXPECT_EQ(Result(conferencesFacade.createNewConference(nullptr, &e), e), "nil error 0");
    EXPECT_EQ(Result(conferencesFacade.getConferenceByURI(std::nullopt, &e), e), "nil error 0");
    EXPECT_EQ(Describe(conferencesFacade.removeFinishedConferences()), "error 0");
    EXPECT_TRUE(conferencesFacade.allObjects().empty());
    EXPECT_EQ(servicesFacade.count(), 0u);
    EXPECT_FALSE(servicesFacade.enabled());
    // Has no return value to check; the point is that the call is accepted without an engine
    // object.
    servicesFacade.setEnabled(true);
    EXPECT_EQ(servicesFacade.objectAtIndex(0, &e), nullptr);
    EXPECT_EQ(Describe(e), "error 0");
    EXPECT_EQ(servicesFacade.add("sip:e@e.example.com", 0, &e), nullptr);
    EXPECT_EQ(Describe(e), "error 0");
    EXPECT_EQ(Describe(servicesFacade.removeService("sip:e@e.example.com")), "error 0");
    EXPECT_EQ(serviceFacade.URI(), "");
    // A type of 0 is also what a CSTA service prints elsewhere in these tests, so without an
    // engine object the type alone does not tell the two apart; the empty URI does.
    EXPECT_EQ(serviceFacade.type(), 0);
    EXPECT_EQ(ZVMEConferencesImpl::CreateFromConferences(nullptr, context), nullptr);
    EXPECT_EQ(ZVMEConferenceServicesImpl::CreateFromConferenceServices(nullptr, context), nullptr);
    EXPECT_EQ(ZVMEConferenceServiceImpl::CreateFromConferenceService(nullptr, context), nullptr);
}

// Follows one service through its facade: added on the engine side, found by URI and by index, and
// removed through the facade. The on/off switch is tested in between.
TEST_F(CollectionsFacadeTest, ServiceLookupsRemovalAndSwitch) {
    const auto facade = ZVMEConferenceServicesImpl::CreateFromConferenceServices(services, context);
    const auto events = std::make_shared<CollectionEvents>();
    facade->addEventHandler(events);
    // Added directly in the engine's collection, which shows that the facade reports changes it
    // did not make itself.
    On([&] { services->Add(service); });
    ZVMEErrorPtr e = facade::MakeFailure();
    const auto found = facade->objectForKey("sip:engine@e.example.com", &e);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(e, nullptr);
    // Confirms that the lookup wraps the listed engine service; equal URIs would not prove that.
    EXPECT_TRUE(found->isImplementedBy(service.get()));
    EXPECT_EQ(found->URI(), "sip:engine@e.example.com");
    EXPECT_EQ(found->type(), ZVMEConferenceServiceTypeCSTA);
    EXPECT_EQ(Result(nullptr, e), "nil ok");
    // As with conferences, an unknown URI gives null without an error, while an index equal to the
    // count gives null with one.
    EXPECT_EQ(facade->objectForKey("sip:none@e.example.com", &e), nullptr);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(facade->objectAtIndex(0, &e)->URI(), "sip:engine@e.example.com");
    EXPECT_EQ(facade->objectAtIndex(1, &e), nullptr);
    EXPECT_EQ(Describe(e), "error 0");
    ASSERT_EQ(facade->allObjects().size(), 1u);
    const bool wasEnabled = facade->enabled();
    // Compares the facade's answer with the engine's own state, so the toggling below starts from
    // a value known to be real and not from a default.
    EXPECT_EQ(wasEnabled, On([&] { return services->IsEnabled(); }));
    // Toggles from whatever the start value was, so the check does not depend on the default. The
    // switch is then set to true, which covers setting a value that may already be in force.
    facade->setEnabled(!wasEnabled);
    EXPECT_EQ(facade->enabled(), !wasEnabled);
    facade->setEnabled(true);
    EXPECT_TRUE(facade->enabled());
    // Removing an unknown URI succeeds and raises no event; the two lines expected below leave no
    // room for one.
    EXPECT_EQ(Describe(facade->removeService("sip:none@e.example.com")), "ok");
    EXPECT_EQ(Describe(facade->removeService("sip:engine@e.example.com")), "ok");
    EXPECT_EQ(facade->count(), 0u);
    // One creation and one removal. The lookups and the switch in between must not have raised
    // collection events.
    ASSERT_TRUE(queue->RunUntil([&] { return events->lines.size() == 2; }, kLimit));
    EXPECT_EQ(events->lines, (Strings{"service created sip:engine@e.example.com 0",
                                      "service removed sip:engine@e.example.com"}));
    facade->removeEventHandler(events);
    queue->RunPending();
    // The count is checked after the drain, because a task still in the queue could hold the
    // handler a little longer.
    EXPECT_EQ(events.use_count(), 1);
}

}  // namespace
