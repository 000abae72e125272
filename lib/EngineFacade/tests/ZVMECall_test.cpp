// The call and call collection facades over the least concrete engine call
// (TestCall) of a test endpoint: argument checks, the per-operation cases,
// identity, and the collection's events on the main queue.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMECallsImpl.h"
#include "FacadeTestSupport.h"
#include "FakeUaCore.h"
#include "RegistrationTestSupport.h"
#include "TestCall.h"
#include "TestEndpoint.h"
#include "ZVME/ZVMECallInfo.h"
#include "ZVME/ZVMECertificate.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCallEvents.h"
#include "zor/base/Exception.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/PointCall.h"

namespace {

using namespace std::chrono_literals;
using facade::test::Describe;
using Text = std::optional<std::string>;

// What a scripted call does in its overridable operations.
enum class Script { Engine, ThrowsParameter, ThrowsOther };

// A TestCall that records what reached it and may throw instead.
class ScriptedCall : public endpoint::test::TestCall {
public:
    using TestCall::TestCall;

    // With Engine, an operation goes on to TestCall. Tests change this field on DefDisp, the
    // thread where Run reads it, so a change cannot race with a running operation.
    Script script = Script::Engine;
    // One line per overridden operation, appended before the script is consulted, so an operation
    // that throws still counts as having reached the engine.
    std::vector<std::string> reached;

    // Each override hands Run a label and a closure over the real operation. The closure names the
    // base class explicitly; a plain Invite() would dispatch virtually back to this override and
    // recurse without end.
    bool Invite() override { return Run("invite", [this] { return TestCall::Invite(); }); }
    bool Answer() override { return Run("answer", [this] { return TestCall::Answer(); }); }
    // The status code is part of the label, so a test can see that it arrived unchanged:
    // refuse(486) leaves "refuse 486".
    bool Refuse(const SipStatusCode& status) override {
        return Run("refuse " + std::to_string(status.GetCode()),
                   [&] { return TestCall::Refuse(status); });
    }
    bool Hangup() override { return Run("hangup", [this] { return TestCall::Hangup(); }); }
    bool Hold(zor::sip::KDCallState state) override {
        return Run("hold " + std::to_string(state), [&] { return TestCall::Hold(state); });
    }
    bool Resume() override { return Run("resume", [this] { return TestCall::Resume(); }); }
    // Unlike its neighbours this one calls PointCall's implementation directly, so any override in
    // a class between PointCall and this one is passed over.
    bool Reinvite() override {
        return Run("reinvite", [this] { return zor::sip::PointCall::Reinvite(); });
    }
    bool Remove() override { return Run("remove", [this] { return TestCall::Remove(); }); }
    // The angle brackets make empty arguments visible. A transfer to "" with a nil name is
    // recorded as "transfer <> <>", which also shows that nil arrives here as an empty string.
    bool Transfer(const std::string& target, const std::string& name) override {
        return Run("transfer <" + target + "> <" + name + ">",
                   [&] { return TestCall::Transfer(target, name); });
    }
    bool Redirect(const std::string& target, bool permanent) override {
        return Run("redirect <" + target + "> " + (permanent ? "permanent" : "temporary"),
                   [&] { return TestCall::Redirect(target, permanent); });
    }

private:
    // Records first, then throws or runs the engine closure. In the two throwing scripts the
    // closure is not run, so the call keeps its state and one call can serve a whole series of
    // operations. The 1 and "scripted" given to the exception come back in the facade's error text
    // as "[1 scripted 9]".
    bool Run(const std::string& what, const std::function<bool()>& engine) {
        reached.push_back(what);
        if (script == Script::ThrowsParameter) {
            throw zor::base::InvalidParameterException(
                zor::base::InvalidParameterException::InvalidValue, 1, "scripted");
        }
        // An exception from outside the engine's own hierarchy. The facade is expected to answer
        // it with code 0 and the exception's text, not with the -1 of a parameter error.
        if (script == Script::ThrowsOther) {
            throw std::runtime_error("scripted failure");
        }
        return engine();
    }
};

// Replaces the factory behind the collection, so that calls made through engineCalls are
// ScriptedCall objects. The using-declaration for CreateCallObject keeps the base's other
// overloads visible, which the override below would otherwise hide.
class ScriptedEndpoint : public endpoint::test::TestEndpoint {
public:
    using TestEndpoint::CreateCallObject;
    using TestEndpoint::TestEndpoint;

    // The call is built with a reference to this endpoint, so the endpoint has to outlive the use
    // of its calls. The new call is also entered in callObjects.
    std::shared_ptr<EndpointCall> CreateCallObject(const std::string& id,
                                                   zor::sip::SIPSubType subType) override {
        auto call = std::make_shared<ScriptedCall>(*this, id, subType);
        callObjects.push_back(call);
        return call;
    }
};

// Every call event as a line, each checked to arrive on the main thread.
struct CallJournal : ZVMECallEvents {
    // The numbers are written in parameter order: state, mode, next mode, reason, SIP code. An
    // established, active call heading for local hold with reason 4 and SIP 200 reads "state 10 2
    // 3 4 200".
    void OnCallState(const std::shared_ptr<ZVMECall>& call, std::int32_t state, std::int32_t mode,
                     std::int32_t next, std::int32_t reason, std::int64_t sip) override {
        Note(call, "state " + std::to_string(state) + " " + std::to_string(mode) + " " +
                       std::to_string(next) + " " + std::to_string(reason) + " " +
                       std::to_string(sip));
    }
    // Notes just whether a record came with the event; the event test raises it with a null one.
    void OnUpdatedInfo(const std::shared_ptr<ZVMECall>& call,
                       const std::shared_ptr<ZVMECallInfo>& info) override {
        Note(call, std::string("info ") + (info ? "record" : "none"));
    }
    void OnTransferOffered(const std::shared_ptr<ZVMECall>& call, const std::string& url,
                           const std::string& name) override {
        Note(call, "offered " + url + " " + name);
    }
    void OnTransferNegativeResponse(const std::shared_ptr<ZVMECall>& call) override {
        Note(call, "negative");
    }
    void OnOutgoingPresentationState(const std::shared_ptr<ZVMECall>& call, std::int32_t state,
                                     std::int32_t reason) override {
        Note(call, "outgoing " + std::to_string(state) + " " + std::to_string(reason));
    }
    // seen and calls grow together, so the same index in both belongs to the same event. Keeping
    // the facade objects alive also makes comparing their addresses meaningful: two live objects
    // cannot share one, whereas a freed address could be reused.
    void Note(const std::shared_ptr<ZVMECall>& call, const std::string& line) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        seen.push_back(call->callID() + ":" + line);
        calls.push_back(call);
    }
    // Taken when the journal is constructed, so a journal has to be created on the thread that
    // later runs the queue.
    std::thread::id mainThread = std::this_thread::get_id();
    std::vector<std::string> seen;
    std::vector<std::shared_ptr<ZVMECall>> calls;
};

// Implements only the state event.
struct StateOnly : ZVMECallEvents {
    // The remaining callbacks fall to the defaults in ZVMECallEvents, so raising all five events
    // at this handler also shows that a partial implementation is enough.
    void OnCallState(const std::shared_ptr<ZVMECall>&, std::int32_t state, std::int32_t,
                     std::int32_t, std::int32_t, std::int64_t) override {
        states.push_back(state);
    }
    std::vector<int> states;
};

// Creations and removals go into one list, so a test can check their order relative to each other,
// not just within each kind.
struct CallsJournal : ZVMECallsEvents {
    void OnCallCreated(const std::shared_ptr<ZVMECall>& call) override {
        seen.push_back("created " + call->callID());
    }
    void OnCallRemoved(const std::shared_ptr<ZVMECall>& call) override {
        seen.push_back("removed " + call->callID());
    }
    std::vector<std::string> seen;
};

// The engine objects live on "DefDisp", where the facade runs their work.
class CallFacadeTest : public facade::test::ContextTest {
protected:
    // Builds from the bottom up: the networking scope, then the parts, the endpoint that takes
    // them, and the collection over the endpoint. OnDefDisp has finished its work when it returns,
    // which is why engineCalls can be wrapped right after it.
    void SetUp() override {
        OnDefDisp([&] {
            networking = std::make_unique<zor::sip::test::ScopedNetworking>();
            // The core has to be ACTIVE for calls to be created; the collection test sets it to
            // DOWN and gets engine error 50001 instead.
            networking->core().state = zor::sip::INetworkingCore::ACTIVE;
            parts = std::make_shared<endpoint::test::TestEndpointParts>();
            engineEndpoint = std::make_shared<ScriptedEndpoint>(
                "callfacade", zor::base::SettingsIO::CreateDummySettingsIO("callfacade"), parts);
            // The collection receives a raw pointer, which does not keep the endpoint alive;
            // engineEndpoint does that and has to be released later than engineCalls.
            engineCalls = std::make_shared<endpoint::Calls>(engineEndpoint.get());
        });
        calls = ZVMECallsImpl::CreateFromCalls(engineCalls, context);
    }
    // Releases in the reverse order of SetUp. The facade goes first, then the engine collection
    // before the endpoint it points to, on the same dispatcher where they were built. Calls and
    // facades held by a test body are already gone, since its locals end before TearDown runs.
    void TearDown() override {
        calls.reset();
        OnDefDisp([&] {
            engineCalls.reset();
            engineEndpoint.reset();
            parts.reset();
            networking.reset();
        });
        facade::test::ContextTest::TearDown();
    }

    // A call of the collection in `state`, and its facade.
    std::shared_ptr<ScriptedCall> Make(const std::string& id, zor::sip::KDCallState state,
                                       zor::sip::SIPSubType subType = zor::sip::SIP_STANDARD) {
        // The static cast is valid because ScriptedEndpoint's factory makes nothing but
        // ScriptedCall. The state is set directly rather than reached through operations, so a
        // test can begin in any state, and reached starts out empty.
        return OnDefDisp([&] {
            auto call =
                std::static_pointer_cast<ScriptedCall>(engineCalls->CreateCall(id, subType));
            call->internalSetState(state);
            return call;
        });
    }
    // Gives a new facade object on every request. Tests use that to show that handlers and
    // identity belong to the engine call and not to one facade.
    std::shared_ptr<ZVMECall> Facade(const std::shared_ptr<ScriptedCall>& call) {
        return ZVMECallImpl::CreateFromCall(call, context);
    }

    std::unique_ptr<zor::sip::test::ScopedNetworking> networking;
    std::shared_ptr<endpoint::test::TestEndpointParts> parts;
    std::shared_ptr<ScriptedEndpoint> engineEndpoint;
    std::shared_ptr<endpoint::Calls> engineCalls;
    std::shared_ptr<ZVMECalls> calls;
};

// The tables cover the gaps at 2 and 6 as well as the values just outside each range, -1 and 18
// for states and -1 and 7 for modes. All of these have to read "<unknown>" instead of running off
// a table.
TEST(CallStateTextsTest, StatesAndModesReadAsTheEngineLogsThem) {
    const std::vector<std::pair<int, const char*>> states = {
        {0, "INVALID"},         {1, "IDLE"},
        {2, "<unknown>"},       {3, "CALL_PREPARING"},
        {4, "CALL_INVITING"},   {5, "CALL_RINGING"},
        {6, "<unknown>"},       {7, "RECV_RINGING"},
        {8, "RECV_PREPARING"},  {9, "RECV_ACCEPTING"},
        {10, "ESTABLISHED"},    {11, "MODE_PREPARING"},
        {12, "MODE_OFFERING"},  {13, "MODE_REPLYING"},
        {14, "TRANSFER_IN_PROGRESS"}, {15, "TRANSFER_OFFERED"},
        {16, "TRANSFER_ACCEPTED"},    {17, "FINISHED"},
        {18, "<unknown>"},      {-1, "<unknown>"}};
    for (const auto& [value, text] : states) {
        EXPECT_STREQ(KDCallStateName(value), text) << value;
    }
    const std::vector<std::pair<int, const char*>> modes = {
        {0, "Invalid"},   {1, "Idle"},          {2, "Active"},   {3, "LocalHold"},
        {4, "RemoteHold"}, {5, "ActiveNoMedia"}, {6, "Loopback"}, {7, "<unknown>"},
        {-1, "<unknown>"}};
    for (const auto& [value, text] : modes) {
        EXPECT_STREQ(KDCallModeName(value), text) << value;
    }
}

// The function returns the zero-based byte index of the first offending character, or nullopt for
// a valid Call-ID, which is a word optionally followed by "@" and a second word.
TEST(CallIDRuleTest, CallIDsAreRfc3261Words) {
    // "abc@" gives 4, the length, because the word after the "@" is missing, and "@host" gives 0
    // because the first word is. In "a@b@c" the second "@" at 3 is the bad one. The last row gives
    // 3, the first byte of a two-byte UTF-8 character: non-ASCII text is refused and the index
    // counts bytes.
    const std::vector<std::pair<std::string, std::optional<std::size_t>>> cases = {
        {"a84b4c76e66710", std::nullopt},
        {"f81d4fae-7dec@192.0.2.4", std::nullopt},
        {"x.!%*_+`'~()<>:\\\"/[]?{}@h", std::nullopt},
        {"", 0},
        {"@host", 0},
        {"abc@", 4},
        {"a@b@c", 3},
        {"with space", 4},
        {"line\r\nbreak", 4},
        {"semi;colon", 4},
        {"caf\xc3\xa9", 3},
    };
    for (const auto& [text, bad] : cases) {
        EXPECT_EQ(facade::FirstBadCallIDCharacter(text), bad) << text;
    }
}

// Each row pairs a facade operation with its full error text and with the lines the engine call
// recorded. An empty list proves that the facade refused the arguments itself. The refuse rows
// test both edges of 300-699: 299 and 700 stop in the facade, while 300 and 699 pass it and get
// the engine's plain "error 0".
TEST_F(CallFacadeTest, ArgumentsAreCheckedBeforeTheEngine) {
    std::shared_ptr<ScriptedCall> engine = Make("checked", zor::sip::ESTABLISHED);
    std::shared_ptr<ZVMECall> call = Facade(engine);
    struct Case {
        const char* name;
        std::function<ZVMEErrorPtr()> run;
        std::string result;
        std::vector<std::string> reached;
    };
    // Shared by the creation rows. The facade call is an argument of created, so it has run and
    // filled out before created's body returns it.
    ZVMEErrorPtr out;
    const auto created = [&](std::shared_ptr<ZVMECall> made) {
        EXPECT_EQ(made, nullptr);
        return out;
    };
    const std::string transferSel = " ZVMECall transfer:targetDisplayName:";
    const std::string dualSel =
        " ZVMECall dualTransfer:targetDisplayName:theirTargetURL:theirTargetDisplayName:error:";
    const std::string exSel =
        " ZVMECalls createNewCallEx:remoteURL:remoteDisplayName:remoteContact:error:";
    // A bracket holds the parameter's position, its name and a reason, then details. In these rows
    // nil gives 12, a bad URL gives 2 with the text and offset, a bad Call-ID 3, and an
    // out-of-range code 6. The transfer rows differ in who objects: "" and "h323:1234" get as far
    // as the engine call, while "H323:1234" is stopped before it, so the prefix test is
    // case-sensitive.
    const Case cases[] = {
        {"nil target",
         [&] { return call->transfer(std::nullopt, Text("Bob")); },
         "error -1" + transferSel + " [1 targetURL 12]",
         {}},
        {"empty target, nil name",
         [&] { return call->transfer(Text(""), std::nullopt); },
         "error -1" + transferSel + " [1 targetURL 2 \"\" at 0]",
         {"transfer <> <>"}},
        {"h323: unparsed",
         [&] { return call->transfer(Text("h323:1234"), std::nullopt); },
         "error -1" + transferSel + " [1 targetURL 2 \"h323:1234\" at 0]",
         {"transfer <h323:1234> <>"}},
        {"H323: parsed",
         [&] { return call->transfer(Text("H323:1234"), std::nullopt); },
         "error -1" + transferSel + " [1 targetURL 2 \"H323:1234\" at 0]",
         {}},
        {"two bad dual-transfer URLs",
         [&] {
             // Checking does not stop at the first bad argument; both end up in one error. The
             // URLs are parameters 1 and 3 because each is followed by its display name. "sip:"
             // fails at 4, just past its last character.
             return created(
                 call->dualTransfer(Text("x y"), std::nullopt, Text("sip:"), std::nullopt, &out));
         },
         "error -1" + dualSel + " [1 targetURL 2 \"x y\" at 0] [3 theirTargetURL 2 \"sip:\" at 4]",
         {}},
        {"nil dual-transfer targets",
         [&] {
             return created(
                 call->dualTransfer(std::nullopt, std::nullopt, std::nullopt, std::nullopt, &out));
         },
         "error -1" + dualSel + " [1 targetURL 12] [3 theirTargetURL 12]",
         {}},
        {"refuse 299",
         [&] { return call->refuse(299); },
         "error -1 ZVMECall refuse: [1 SIPResultCode 6 299 300-699]",
         {}},
        {"refuse 700",
         [&] { return call->refuse(700); },
         "error -1 ZVMECall refuse: [1 SIPResultCode 6 700 300-699]",
         {}},
        {"refuse 486 reaches the engine",
         [&] { return call->refuse(486); },
         "error 0",
         {"refuse 486"}},
        {"refuse 300 reaches the engine",
         [&] { return call->refuse(300); },
         "error 0",
         {"refuse 300"}},
        {"refuse 699 reaches the engine",
         [&] { return call->refuse(699); },
         "error 0",
         {"refuse 699"}},
        {"createNewCall to nil",
         [&] { return created(calls->createNewCall(std::nullopt, std::nullopt, &out)); },
         "error -1 ZVMECalls createNewCall:remoteDisplayName:error: [1 remoteURL 12]",
         {}},
        {"createNewCallEx's URL is parameter 2",
         [&] {
             // The Call-ID takes position 1 in this method, so the same URL argument that
             // createNewCall reports as 1 is reported as 2 here.
             return created(calls->createNewCallEx(Text("id-1"), Text("not a url"), std::nullopt,
                                                   std::nullopt, &out));
         },
         "error -1" + exSel + " [2 remoteURL 2 \"not a url\" at 0]",
         {}},
        {"createNewCallEx's Call-ID with CR LF",
         [&] {
             // The "a" at 0 is fine and the carriage return at 1 is the first bad character. The
             // URL is valid, so the error names the Call-ID alone.
             return created(calls->createNewCallEx(Text("a\r\nVia: x"), Text("sip:b@example.com"),
                                                   std::nullopt, std::nullopt, &out));
         },
         "error -1" + exSel + " [1 callID 3 \"a\r\nVia: x\" at 1]",
         {}},
        {"both createNewCallEx arguments",
         [&] {
             // "@" fails at 0 because no word stands before it. The missing URL is still reported
             // beside it.
             return created(calls->createNewCallEx(Text("@"), std::nullopt, std::nullopt,
                                                   std::nullopt, &out));
         },
         "error -1" + exSel + " [1 callID 3 \"@\" at 0] [2 remoteURL 12]",
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without the clear, a row would also see what earlier rows had recorded. The list is
        // touched on DefDisp because that is where the operations append to it.
        OnDefDisp([&] { engine->reached.clear(); });
        EXPECT_EQ(Describe(c.run()), c.result);
        EXPECT_EQ(OnDefDisp([&] { return engine->reached; }), c.reached);
    }
    // The one call counted is "checked", made at the top of the test.
    EXPECT_EQ(calls->count(), 1u);  // no refused creation made a call
}

// Each operation against each case: the shape's answer, and whether the
// engine was reached.
TEST_F(CallFacadeTest, EachOperationAnswersEachCase) {
    struct Operation {
        const char* name;
        // Takes the facade as a parameter so that one entry can be run on the call without an
        // engine object, the finished call and the throwing call.
        std::function<ZVMEErrorPtr(ZVMECall&)> run;
        // The engine's answer in a finished call ("" for none reached).
        std::string engineFalse;
        bool throws;  // the operation is one the scripted call overrides
    };
    // The result column is for the finished call, where most operations fail but hangup succeeds
    // and so can be repeated. The nil second argument of redirect is accepted and yields no
    // parameter error.
    const Operation operations[] = {
        {"invite", [](ZVMECall& c) { return c.invite(); }, "error 0", true},
        {"answer", [](ZVMECall& c) { return c.answer(); }, "error 0", true},
        {"refuse:", [](ZVMECall& c) { return c.refuse(486); }, "error 0", true},
        {"hold", [](ZVMECall& c) { return c.hold(); }, "error 0", true},
        {"resume", [](ZVMECall& c) { return c.resume(); }, "error 0", true},
        // The engine keeps a re-INVITE it cannot send yet for later.
        {"reinvite", [](ZVMECall& c) { return c.reinvite(); }, "ok", true},
        {"sendDTMFTone:", [](ZVMECall& c) { return c.sendDTMFTone(11); }, "error 0", false},
        {"transfer:", [](ZVMECall& c) { return c.transfer(Text("sip:x@example.com"), Text("X")); },
         "error 0", true},
        {"rejectTransfer", [](ZVMECall& c) { return c.rejectTransfer(); }, "error 0", false},
        {"redirect:permanent:",
         [](ZVMECall& c) { return c.redirect(Text("sip:x@example.com"), std::nullopt); }, "error 0",
         true},
        {"hangup", [](ZVMECall& c) { return c.hangup(); }, "ok", true},
    };
    // A facade over no engine call at all. Each operation has to answer "error 0" instead of
    // dereferencing the null pointer.
    std::shared_ptr<ZVMECall> gone = std::make_shared<ZVMECallImpl>(nullptr, context);
    std::shared_ptr<ScriptedCall> finished = Make("finished", zor::sip::FINISHED);
    // It remains ESTABLISHED through the loop, since the scripts throw before any engine code
    // runs.
    std::shared_ptr<ScriptedCall> throwing = Make("throwing", zor::sip::ESTABLISHED);
    std::shared_ptr<ZVMECall> finishedCall = Facade(finished);
    std::shared_ptr<ZVMECall> throwingCall = Facade(throwing);
    for (const Operation& op : operations) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(Describe(op.run(*gone)), "error 0");
        EXPECT_EQ(Describe(op.run(*finishedCall)), op.engineFalse);
        // sendDTMFTone and rejectTransfer have no override in ScriptedCall, so the script could
        // not make them throw.
        if (!op.throws) {
            continue;
        }
        OnDefDisp([&] { throwing->script = Script::ThrowsParameter; });
        const std::string selector = facade::test::Describe(op.run(*throwingCall));
        // rfind with position 0 is a starts-with test. The selector after the prefix differs for
        // each operation, so just the code and the class name are compared here.
        EXPECT_EQ(selector.rfind("error -1 ZVMECall ", 0), 0u) << selector;
        // The parameter's position and name come from the exception thrown in Run; 9 is how its
        // InvalidValue reason arrives in the facade's error.
        EXPECT_NE(selector.find("[1 scripted 9]"), std::string::npos) << selector;
        OnDefDisp([&] { throwing->script = Script::ThrowsOther; });
        EXPECT_EQ(Describe(op.run(*throwingCall)), "error 0 \"scripted failure\"");
        OnDefDisp([&] { throwing->script = Script::Engine; });
    }
    // remove: only a finished call; an idle one stays.
    std::shared_ptr<ScriptedCall> idle = Make("idle", zor::sip::IDLE);
    EXPECT_EQ(Describe(Facade(idle)->remove()), "error 0");
    EXPECT_EQ(Describe(gone->remove()), "error 0");
    // hold on an RDP call.
    EXPECT_EQ(Describe(Facade(Make("rdp", zor::sip::ESTABLISHED, zor::sip::SIP_RDP))->hold()),
              "error 0");
    // acceptTransfer: a null out-argument never reaches the engine; outside a
    // transfer offer no call and no error.
    EXPECT_EQ(Describe(finishedCall->acceptTransfer(nullptr)), "error 0");
    // Preset to a non-null call, so the null found afterwards proves that acceptTransfer cleared
    // the argument rather than left it alone.
    std::shared_ptr<ZVMECall> accepted = gone;
    EXPECT_EQ(Describe(finishedCall->acceptTransfer(&accepted)), "ok");
    EXPECT_EQ(accepted, nullptr);
    EXPECT_EQ(Describe(gone->acceptTransfer(&accepted)), "error 0");
    // Getters without an engine object.
    EXPECT_EQ(gone->callID(), "");
    // 0 is the state that reads "INVALID", so a facade without an engine call cannot be mistaken
    // for an idle one, which is 1.
    EXPECT_EQ(gone->state(), 0);
    EXPECT_EQ(gone->previousCall(), nullptr);
    EXPECT_FALSE(gone->H323Call());
    EXPECT_EQ(gone->callInfo(), nullptr);
    EXPECT_EQ(gone->remoteCertificate(), nullptr);
}

// hold before set-up is a request kept for it: the call is offered or
// answered on hold. Once under way or ended, hold fails and changes nothing.
TEST_F(CallFacadeTest, HoldIsKeptForSetUpAndRefusedOnceUnderWayOrEnded) {
    struct Case {
        zor::sip::KDCallState state;
        bool kept;  // answered OK and held at set-up
    };
    const Case cases[] = {
        {zor::sip::IDLE, true},
        {zor::sip::RECV_RINGING, true},
        {zor::sip::CALL_INVITING, false},
        {zor::sip::CALL_RINGING, false},
        {zor::sip::RECV_ACCEPTING, false},
        {zor::sip::FINISHED, false},
    };
    // Gives every case a Call-ID of its own ("hold-1", "hold-2" and so on), since all the calls
    // share one collection.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(KDCallStateName(c.state));
        std::shared_ptr<ScriptedCall> engine = Make("hold-" + std::to_string(++n), c.state);
        std::shared_ptr<ZVMECall> call = Facade(engine);
        // Read beforehand because the refused cases have to leave the next mode as it was,
        // whatever value a call in that state starts with.
        const std::int32_t before = call->nextMode();
        EXPECT_EQ(Describe(call->hold()), c.kept ? "ok" : "error 0");
        EXPECT_EQ(call->state(), c.state);
        // A kept request shows up as the next mode, while the state checked above stays the same
        // in every case.
        EXPECT_EQ(call->nextMode(), c.kept ? zor::sip::KDCallMode_LocalHold : before);
    }
}

TEST_F(CallFacadeTest, GettersReadTheEngineCallAndObjectsAreNotCached) {
    std::shared_ptr<ScriptedCall> engine = Make("id-42", zor::sip::RECV_RINGING,
                                                zor::sip::SIP_H323);
    // Mode and next mode get different values so that a getter reading the wrong one would be
    // noticed.
    OnDefDisp([&] {
        engine->setMode(zor::sip::KDCallMode_LocalHold);
        engine->nextMode = zor::sip::KDCallMode_Active;
        // The length is passed explicitly: four letters and the byte 0xff, which cannot occur in
        // UTF-8. The getter is expected to replace that byte with U+FFFD, whose encoding is EF BF
        // BD.
        engine->conversationId = std::string("conv\xff", 5);
    });
    std::shared_ptr<ZVMECall> one = Facade(engine);
    std::shared_ptr<ZVMECall> two = Facade(engine);
    EXPECT_NE(one, two);
    // Identity is that of the engine call: two facades that differ as objects still answer for the
    // same pointer, and a null pointer matches neither.
    EXPECT_TRUE(two->isImplementedBy(engine.get()));
    EXPECT_FALSE(two->isImplementedBy(nullptr));
    EXPECT_EQ(one->callID(), "id-42");
    EXPECT_EQ(one->conversationID(), "conv\xef\xbf\xbd");  // lossy UTF-8
    EXPECT_EQ(one->state(), 7);
    EXPECT_EQ(one->mode(), 3);
    EXPECT_EQ(one->nextMode(), 2);
    EXPECT_EQ(one->subType(), 1);
    EXPECT_TRUE(one->H323Call());
    // Each request: a new object over the call's own record.
    const void* record = nullptr;
    // Just the address is kept, for comparison; it stays meaningful because engine holds the call
    // for the whole test.
    OnDefDisp([&] { record = engine->GetCallInfoPtr().get(); });
    std::shared_ptr<ZVMECallInfo> info = one->callInfo();
    ASSERT_NE(info, nullptr);
    // info is still held while the second record is requested, so the differing addresses prove
    // that there are two objects.
    EXPECT_NE(info, one->callInfo());
    EXPECT_TRUE(info->isImplementedBy(record));
    EXPECT_TRUE(two->callInfo()->isImplementedBy(record));
    EXPECT_EQ(info->callID(), "id-42");
    // A call without a secured transport has no peer certificate.
    EXPECT_EQ(one->remoteCertificate(), nullptr);
    // Compares the beginning only, because the pointer printed next changes from run to run.
    EXPECT_EQ(one->description().rfind("Class: ZVMECallImpl, Superclass: ZVMEObject, "
                                       "Implementor: name=EndpointCall, ptr=",
                                       0),
              0u);
}

TEST_F(CallFacadeTest, CollectionLooksUpEnumeratesAndReportsCalls) {
    auto journal = std::make_shared<CallsJournal>();
    calls->addEventHandler(journal);
    // Starts as a failure so that the null check after the first successful creation proves that
    // success clears the out-argument.
    ZVMEErrorPtr error = facade::MakeFailure();
    std::vector<std::shared_ptr<ZVMECall>> none = calls->allObjects();
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");

    std::shared_ptr<ZVMECall> made =
        calls->createNewCallEx(Text("given@host"), Text("sip:bob@example.com"), Text("Bob"),
                               std::nullopt, &error);
    ASSERT_NE(made, nullptr) << Describe(error);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(made->callID(), "given@host");
    // An empty Call-ID is a request to generate one, not an argument error, although
    // FirstBadCallIDCharacter refuses "".
    std::shared_ptr<ZVMECall> generated =
        calls->createNewCallEx(Text(""), Text("sip:carol@example.com"), std::nullopt,
                               std::nullopt, &error);
    ASSERT_NE(generated, nullptr) << Describe(error);
    EXPECT_FALSE(generated->callID().empty());
    // A contact the call refuses: it leaves the collection again.
    EXPECT_EQ(calls->createNewCallEx(Text("zombie"), Text("sip:dave@example.com"), std::nullopt,
                                     Text("not a contact"), &error),
              nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    // The engine's own refusals come with their error.
    networking->core().state = zor::sip::INetworkingCore::DOWN;
    EXPECT_EQ(calls->createNewCall(Text("sip:eve@example.com"), std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(error->engineCode(), 50001);
    networking->core().state = zor::sip::INetworkingCore::ACTIVE;
    // With an IPv4 local address, the IPv6 target below is refused by the engine with 80022.
    parts->networking->ipAddress = "198.18.0.1";
    EXPECT_EQ(calls->createNewCall(Text("sip:eve@[2001:db8::1]"), std::nullopt, &error), nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->engineCode(), 80022);
    // In Lync mode too a tel: URL, which the engine's conversion would make a
    // host-less sip: URL, is refused with an error.
    parts->networking->ipAddress = "198.18.0.1";
    parts->networking->mode = KDCM_LyncServer;
    // The second form has trailing blanks, which must not let a tel: URL slip past the check.
    for (const char* url : {"tel:+15551234", "tel:+15551234  "}) {
        SCOPED_TRACE(url);
        // Clears the error of the previous pass, which would otherwise satisfy the checks below
        // without a new one being set.
        error.reset();
        EXPECT_EQ(calls->createNewCall(Text(url), std::nullopt, &error), nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -1);
        EXPECT_EQ(
            calls->createNewCallEx(Text("tel-call"), Text(url), std::nullopt, std::nullopt, &error),
            nullptr);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->code(), -1);
        // Position 2 shows that the error comes from createNewCallEx; createNewCall reports its
        // URL as parameter 1.
        EXPECT_NE(Describe(error).find("[2 remoteURL "), std::string::npos) << Describe(error);
    }
    parts->networking->mode = KDCM_Standard;

    // "given@host" and the generated one. None of the refused creations left a call behind.
    EXPECT_EQ(calls->count(), 2u);
    // The comma operator runs the lookup first and then yields the error it set. Index 2 equals
    // the count, so it is the first one out of range.
    EXPECT_EQ(Describe((calls->objectAtIndex(2, &error), error)), "error 0");
    std::shared_ptr<ZVMECall> last = calls->objectAtIndex(1, &error);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(last->callID(), generated->callID());
    // A nil key is an error, whereas a key that matches nothing gives null with the error cleared.
    // The upper-case lookup also shows that Call-IDs are compared case-sensitively.
    EXPECT_EQ(calls->objectForKey(std::nullopt, &error), nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(calls->objectForKey(Text("GIVEN@HOST"), &error), nullptr);
    EXPECT_EQ(error, nullptr);
    ASSERT_NE(calls->objectForKey(Text("given@host"), &error), nullptr);
    std::vector<std::string> ids;
    for (const auto& call : calls->allObjects()) {
        ids.push_back(call->callID());
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"given@host", generated->callID()}));

    EXPECT_EQ(Describe(made->hangup()), "ok");
    // 17 is FINISHED, which is what makes this call one that removeTerminatedCalls takes out; the
    // generated call stays.
    EXPECT_EQ(made->state(), 17);
    EXPECT_EQ(Describe(calls->removeTerminatedCalls()), "ok");
    EXPECT_EQ(calls->count(), 1u);
    // The events are delivered through the main queue, so it has to be run before the journal can
    // be compared. "zombie" appears as created and removed because its contact was refused after
    // the call existed; the creations refused earlier leave no line at all.
    ASSERT_TRUE(queue->RunUntil([&] { return journal->seen.size() == 5; }, 5s));
    EXPECT_EQ(journal->seen,
              (std::vector<std::string>{"created given@host", "created " + generated->callID(),
                                        "created zombie", "removed zombie",
                                        "removed given@host"}));
    EXPECT_TRUE(calls->isImplementedBy(engineCalls.get()));
    calls->removeEventHandler(journal);
    std::shared_ptr<ZVMECalls> gone = std::make_shared<ZVMECallsImpl>(nullptr, context);
    EXPECT_EQ(gone->count(), 0u);
    EXPECT_TRUE(gone->allObjects().empty());
    // The URL is well formed, so "error 0" comes from the missing engine collection and not from
    // the argument check.
    EXPECT_EQ(gone->createNewCall(Text("sip:a@b"), std::nullopt, &error), nullptr);
    EXPECT_EQ(Describe(error), "error 0");
    EXPECT_EQ(Describe(gone->removeTerminatedCalls()), "error 0");
}

TEST_F(CallFacadeTest, CallEventsReachEachHandlerInRaiseOrder) {
    std::shared_ptr<ScriptedCall> engine = Make("evt-1", zor::sip::ESTABLISHED);
    std::shared_ptr<ZVMECall> call = Facade(engine);
    auto first = std::make_shared<CallJournal>();
    auto second = std::make_shared<CallJournal>();
    auto stateOnly = std::make_shared<StateOnly>();
    call->addEventHandler(first);
    // This facade is destroyed at the end of the statement, yet second keeps receiving events, and
    // it is later removed through call. Registration therefore belongs to the engine call.
    Facade(engine)->addEventHandler(second);  // reached through every facade object
    call->addEventHandler(stateOnly);
    call->removeEventHandler(std::make_shared<CallJournal>());  // never added: nothing
    // Raises the five events in a single DefDisp block, so each use adds exactly five lines, in
    // this order, to every journal still registered.
    const auto raiseAll = [&] {
        OnDefDisp([&] {
            std::shared_ptr<EndpointCall> self = engine;
            engine->RaiseEvent(endpointcall::events::CallStateChangedEvent(), self,
                               zor::sip::ESTABLISHED, zor::sip::KDCallMode_Active,
                               zor::sip::KDCallMode_LocalHold, static_cast<KDCallReasonCode>(4),
                               200L);
            // The event carries a null record, but the expected line is "info record": the handler
            // is still given an info object.
            engine->RaiseEvent(endpointcall::events::CallInfoUpdatedEvent(), self,
                               std::shared_ptr<EndpointObject::CallInfo>());
            // The byte 0xc3 opens a two-byte UTF-8 sequence, but the "o" after it cannot continue
            // one. Just that byte is replaced, and "ol" survives.
            engine->RaiseEvent(endpointcall::events::TransferOfferedEvent(), self,
                               std::string("sip:carol@example.com"), std::string("Car\xc3ol"));
            engine->RaiseEvent(endpointcall::events::TransferNegativeResponseEvent(), self);
            engine->RaiseEvent(endpointcall::events::OutgoingPresentationStateChangedEvent(), self,
                               static_cast<KDPresentationState>(3),
                               static_cast<KDPresentationReasonCode>(0));
        });
    };
    raiseAll();
    const std::vector<std::string> expected = {
        "evt-1:state 10 2 3 4 200", "evt-1:info record",
        "evt-1:offered sip:carol@example.com Car\xef\xbf\xbdol", "evt-1:negative",
        "evt-1:outgoing 3 0"};
    ASSERT_TRUE(
        queue->RunUntil([&] { return first->seen.size() == 5 && second->seen.size() == 5; }, 5s));
    EXPECT_EQ(first->seen, expected);
    EXPECT_EQ(second->seen, expected);
    // No separate wait is needed: the state event is raised first, and the later events have
    // already reached the other two handlers.
    EXPECT_EQ(stateOnly->states, (std::vector<int>{10}));
    // Each event's call is a new object over the same engine call.
    EXPECT_NE(first->calls[0], first->calls[1]);
    EXPECT_TRUE(first->calls[1]->isImplementedBy(engine.get()));

    // Queued before the removal: still delivered to a handler the
    // application keeps; the removed one hears nothing after.
    raiseAll();
    call->removeEventHandler(first);
    raiseAll();
    ASSERT_TRUE(queue->RunUntil([&] { return second->seen.size() == 15; }, 5s));
    // Empties the queue once second is complete, so a stray late delivery to first would show in
    // the count below.
    queue->RunPending();
    EXPECT_EQ(first->seen.size(), 10u);
    // Queued, then the application lets its handler go: dropped.
    std::weak_ptr<CallJournal> weakSecond = second;
    raiseAll();
    call->removeEventHandler(second);
    second.reset();
    queue->RunPending();
    EXPECT_TRUE(weakSecond.expired());
    call->removeEventHandler(stateOnly);
}

}  // namespace
