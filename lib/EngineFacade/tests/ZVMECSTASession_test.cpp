// The CSTA session and session collection facades over the engine's objects
// of an engine root on a profile: the state table, every operation against
// the cases of its engine object, and the two bridges on the main queue.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMECSTASessionImpl.h"
#include "EngineFacade/ZVMECSTASessionsImpl.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "ForeignCall.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "ZVME/ZVME.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/sip/PointCall.h"

namespace {

using facade::test::Describe;
using Strings = std::vector<std::string>;
constexpr std::chrono::seconds kLimit{20};
constexpr const char* kCallID = "csta-facade-call";

template <class F>
decltype(auto) OnDefDisp(F&& work) {
    return MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
}

using facade::test::ForeignCall;

struct CSTAFacadeTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->initialize("CSTAFacade"), nullptr);
        endpoint = root->endpoint();
        ASSERT_NE(endpoint, nullptr);
        sessions = endpoint->CSTASessions();
        ASSERT_NE(sessions, nullptr);
        engineSessions = std::dynamic_pointer_cast<ZVMECSTASessionsImpl>(sessions)->Impl();
        Endpoint& engine = *std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl();
        call = OnDefDisp([&] {
            return std::dynamic_pointer_cast<endpoint::Calls>(engine.GetCalls())
                ->CreateCall(kCallID, zor::sip::SIP_STANDARD);
        });
        ASSERT_NE(call, nullptr);
        callObject = std::make_shared<ZVMECallImpl>(call, Context());
    }
    void TearDown() override {
        OnDefDisp([&] {
            for (std::size_t i = engineSessions->GetCount(); i > 0; --i) {
                EndpointCSTASessions::SessionPtr session;
                engineSessions->GetItem(static_cast<unsigned>(i - 1), session);
                session->Remove();
            }
        });
        callObject.reset();
        OnDefDisp([&] { call.reset(); });
        engineSessions.reset();
        sessions.reset();
        endpoint.reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    std::shared_ptr<const facade::FacadeContext> Context() const {
        return std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Context();
    }
    // The session on the test call, made through the facade.
    std::shared_ptr<ZVMECSTASession> SessionOnCall() {
        ZVMEErrorPtr error = facade::MakeFailure();
        auto session = sessions->createCSTASessionForCall(callObject, &error);
        EXPECT_EQ(error, nullptr);
        return session;
    }
    std::string Label(const std::shared_ptr<ZVMEObject>& object) const {
        if (!object) {
            return "nil";
        }
        if (object->isImplementedBy(call.get())) {
            return "call";
        }
        auto session = std::dynamic_pointer_cast<ZVMECSTASession>(object);
        return session ? "session " + session->callID() : "?";
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMECSTASessions> sessions;
    std::shared_ptr<EndpointCSTASessions> engineSessions;
    std::shared_ptr<EndpointCall> call;
    std::shared_ptr<ZVMECall> callObject;
};

TEST_F(CSTAFacadeTest, StateOfASessionOnACallMapsTheCallStates) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    std::vector<int> states;
    for (int state = 1; state <= 17; ++state) {
        OnDefDisp([&] { call->internalSetState(static_cast<zor::sip::KDCallState>(state)); });
        states.push_back(session->state());
    }
    EXPECT_EQ(states, (std::vector<int>{1, 0, 2, 2, 2, 0, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5}));
}

// ---- the session's operations

enum Case { Normal, NoEngine, EngineFalse, RootGone, kCases };
const char* const kCaseNames[kCases] = {"normal", "no engine object", "engine false", "root gone"};
#define GONE "error 0 \"engine terminated\""
#define RANGE(v) \
    "error -1 ZVMECSTASession rejectRequest:SIPResultCode: [2 SIPResultCode 6 " #v " 300-699]"

struct SessionRow {
    const char* name;
    std::string (*run)(ZVMECSTASession&, const CSTAFacadeTest&);
    const char* expected[kCases];
};

// Normal: an idle session on the test call, in the collection, both queues
// empty; engine false: the same once removed and its call finished; no
// engine operation of a session throws.
const SessionRow kSessionRows[] = {
    {"callID",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return s.callID(); },
     {kCallID, "", kCallID, ""}},
    {"call",
     [](ZVMECSTASession& s, const CSTAFacadeTest& t) { return t.Label(s.call()); },
     {"call", "nil", "call", "nil"}},
    {"state",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return std::to_string(s.state()); },
     {"1", "0", "5", "0"}},
    {"reasonCode",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return std::to_string(s.reasonCode()); },
     {"1", "0", "0", "0"}},
    {"nextIncomingRequestID",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) {
         return std::to_string(s.nextIncomingRequestID()) + " \"" + s.nextIncomingRequest() + "\"";
     },
     {"0 \"\"", "0 \"\"", "0 \"\"", "0 \"\""}},
    {"nextIncomingResponseID",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) {
         return std::to_string(s.nextIncomingResponseID()) + " " +
                std::to_string(s.nextIncomingResponseSIPResultCode()) + " \"" +
                s.nextIncomingResponse() + "\"";
     },
     {"0 0 \"\"", "0 0 \"\"", "0 0 \"\"", "0 0 \"\""}},
    {"sendRequest:",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.sendRequest("<x/>")); },
     {"error 0", "error 0", "error 0", GONE}},
    {"sendRequest: nil",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) {
         return Describe(s.sendRequest(std::nullopt));
     },
     {"error 0", "error 0", "error 0", GONE}},
    {"sendResponse:response:",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.sendResponse(1, "<a/>")); },
     {"error 0", "error 0", "error 0", GONE}},
    {"rejectRequest:SIPResultCode: 300",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.rejectRequest(1, 300)); },
     {"error 0", "error 0", "error 0", GONE}},
    {"rejectRequest:SIPResultCode: 699",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.rejectRequest(1, 699)); },
     {"error 0", "error 0", "error 0", GONE}},
    {"rejectRequest:SIPResultCode: 299",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.rejectRequest(1, 299)); },
     {RANGE(299), RANGE(299), RANGE(299), RANGE(299)}},
    {"rejectRequest:SIPResultCode: 700",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.rejectRequest(1, 700)); },
     {RANGE(700), RANGE(700), RANGE(700), RANGE(700)}},
    {"consumeResponse:",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.consumeResponse(1)); },
     {"error 0", "error 0", "error 0", GONE}},
    {"remove",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.remove()); },
     {"ok", "error 0", "error 0", GONE}},
    {"hangup",
     [](ZVMECSTASession& s, const CSTAFacadeTest&) { return Describe(s.hangup()); },
     {"ok", "error 0", "ok", GONE}},
};

// The rows in order: "remove" and "hangup" come last, in the normal case
// they end the session.
void CheckSessionRows(ZVMECSTASession& session, const CSTAFacadeTest& test, Case c) {
    for (const SessionRow& row : kSessionRows) {
        EXPECT_EQ(row.run(session, test), row.expected[c]) << row.name << ", " << kCaseNames[c];
    }
}

TEST_F(CSTAFacadeTest, SessionOperationsOnAnIdleSession) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    CheckSessionRows(*session, *this, Normal);
}

TEST_F(CSTAFacadeTest, SessionOperationsWithoutEngineObject) {
    ZVMECSTASessionImpl session(nullptr, Context());
    CheckSessionRows(session, *this, NoEngine);
    EXPECT_EQ(ZVMECSTASessionImpl::CreateFromCSTASession(nullptr, Context()), nullptr);
}

TEST_F(CSTAFacadeTest, SessionOperationsOnARemovedFinishedSession) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    ASSERT_EQ(session->remove(), nullptr);
    OnDefDisp([&] { call->internalSetState(zor::sip::FINISHED); });
    CheckSessionRows(*session, *this, EngineFalse);
}

TEST_F(CSTAFacadeTest, SessionOperationsOnceTheRootIsGone) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    root.reset();
    CheckSessionRows(*session, *this, RootGone);
    auto handler = std::make_shared<ZVMECSTASessionEvents>();
    session->addEventHandler(handler);
    EXPECT_EQ(handler.use_count(), 1);  // never registered
}

// ---- the collection's operations

struct CollectionRow {
    const char* name;
    std::string (*run)(ZVMECSTASessions&, CSTAFacadeTest&);
    const char* expected[kCases];
};

template <class T>
std::string Out(const T& value, const ZVMEErrorPtr& error, const CSTAFacadeTest& test) {
    return test.Label(value) + " " + Describe(error);
}

#define FOR_CALL(args) "nil error -1 ZVMECSTASessions createCSTASessionForCall:error: " args
#define BAD_URL                                                               \
    "nil error -1 ZVMECSTASessions createNewCSTASession:error: [1 remoteURL " \
    "2 \"not a url\" at 0]"

// Normal: the collection with the session on the test call; engine false:
// the same collection with no session. Every row's error out-pointer starts
// set, so "ok" means the operation cleared it.
const CollectionRow kCollectionRows[] = {
    {"count",
     [](ZVMECSTASessions& s, CSTAFacadeTest&) { return std::to_string(s.count()); },
     {"1", "0", "0", "0"}},
    {"objectForKey:error:",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error = facade::MakeFailure();
         auto found = s.objectForKey(kCallID, &error);
         return Out(found, error, t);
     },
     {"session csta-facade-call ok", "nil error 0", "nil ok", "nil " GONE}},
    {"objectForKey:error: other key",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error = facade::MakeFailure();
         auto found = s.objectForKey("CSTA-FACADE-CALL", &error);
         return Out(found, error, t);
     },
     {"nil ok", "nil error 0", "nil ok", "nil " GONE}},
    {"objectAtIndex:error: 0",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error = facade::MakeFailure();
         auto found = s.objectAtIndex(0, &error);
         return Out(found, error, t);
     },
     {"session csta-facade-call ok", "nil error 0", "nil error 0", "nil " GONE}},
    {"objectAtIndex:error: 1",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error;
         auto found = s.objectAtIndex(1, &error);
         return Out(found, error, t);
     },
     {"nil error 0", "nil error 0", "nil error 0", "nil " GONE}},
    {"allObjects",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         std::string text;
         for (const auto& session : s.allObjects()) {
             text += t.Label(session) + ";";
         }
         return text;
     },
     {"session csta-facade-call;", "", "", ""}},
    {"setCSTASettings:",
     [](ZVMECSTASessions& s, CSTAFacadeTest&) {
         std::string text;
         for (const bool enable : {false, true}) {
             text += Describe(s.setCSTASettings(enable));
             text += s.CSTAEnabled() ? " YES;" : " NO;";
         }
         return text;
     },
     {"ok NO;ok YES;", "error 0 NO;error 0 NO;", "ok NO;ok YES;", GONE " NO;" GONE " NO;"}},
    {"createNewCSTASession:error: not a URL",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error;
         auto made = s.createNewCSTASession("not a url", &error);
         return Out(made, error, t);
     },
     {BAD_URL, "nil error 0", BAD_URL, "nil " GONE}},
    {"createCSTASessionForCall:error: nil",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error;
         auto made = s.createCSTASessionForCall(nullptr, &error);
         return Out(made, error, t);
     },
     {FOR_CALL("[1 call 12]"), FOR_CALL("[1 call 12]"), FOR_CALL("[1 call 12]"),
      FOR_CALL("[1 call 12]")}},
    {"createCSTASessionForCall:error: foreign",
     [](ZVMECSTASessions& s, CSTAFacadeTest& t) {
         ZVMEErrorPtr error;
         auto made = s.createCSTASessionForCall(std::make_shared<ForeignCall>(), &error);
         return Out(made, error, t);
     },
     {FOR_CALL("[1 call 8]"), FOR_CALL("[1 call 8]"), FOR_CALL("[1 call 8]"),
      FOR_CALL("[1 call 8]")}},
    {"removeTerminatedCSTASessions",
     [](ZVMECSTASessions& s, CSTAFacadeTest&) {
         std::string text = Describe(s.removeTerminatedCSTASessions());
         return text + " " + std::to_string(s.count());
     },
     {"ok 1", "error 0 0", "ok 0", GONE " 0"}},
};

void CheckCollectionRows(ZVMECSTASessions& sessions, CSTAFacadeTest& test, Case c) {
    for (const CollectionRow& row : kCollectionRows) {
        EXPECT_EQ(row.run(sessions, test), row.expected[c]) << row.name << ", " << kCaseNames[c];
    }
}

TEST_F(CSTAFacadeTest, CollectionOperationsWithASession) {
    ASSERT_NE(SessionOnCall(), nullptr);
    CheckCollectionRows(*sessions, *this, Normal);
}

TEST_F(CSTAFacadeTest, CollectionOperationsWithoutEngineObject) {
    ZVMECSTASessionsImpl empty(nullptr, Context());
    CheckCollectionRows(empty, *this, NoEngine);
}

TEST_F(CSTAFacadeTest, CollectionOperationsWithNoSession) {
    CheckCollectionRows(*sessions, *this, EngineFalse);
}

TEST_F(CSTAFacadeTest, CollectionOperationsOnceTheRootIsGone) {
    ASSERT_NE(SessionOnCall(), nullptr);
    root.reset();
    CheckCollectionRows(*sessions, *this, RootGone);
}

TEST_F(CSTAFacadeTest, OneSessionPerCallAndEachHandOutIsANewObject) {
    auto first = SessionOnCall();
    auto second = SessionOnCall();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(sessions->count(), 1u);
    OnDefDisp([&] {
        EXPECT_TRUE(first->isImplementedBy(engineSessions->GetCSTASessionByID(kCallID).get()));
    });
    EXPECT_NE(first->call(), first->call());
    EXPECT_EQ(first->description().rfind("Class: ZVMECSTASessionImpl, Superclass: ZVMEObject, "
                                         "Implementor: name=EndpointCSTASession, ptr=",
                                         0),
              0u);
    EXPECT_EQ(sessions->description().rfind("Class: ZVMECSTASessionsImpl, Superclass: ZVMEObject, "
                                            "Implementor: name=EndpointCSTASessions, ptr=",
                                            0),
              0u);
}

// ---- the bridges

struct SessionEvents : ZVMECSTASessionEvents {
    explicit SessionEvents(const CSTAFacadeTest& test) : test(test) {}
    void Add(std::string line) {
        EXPECT_EQ(std::this_thread::get_id(), mainThread);
        lines.push_back(std::move(line));
    }
    void OnCSTASessionState(const std::shared_ptr<ZVMECSTASession>& s, std::int32_t state,
                            std::int32_t reason) override {
        Add("state " + test.Label(s) + " " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnIncomingRequest(const std::shared_ptr<ZVMECSTASession>& s, std::int64_t id,
                           const std::string& request) override {
        Add("request " + test.Label(s) + " " + std::to_string(id) + " " + request);
    }
    void OnIncomingRequestTimeout(const std::shared_ptr<ZVMECSTASession>& s, std::int64_t id,
                                  const std::string& request) override {
        Add("timeout " + test.Label(s) + " " + std::to_string(id) + " " + request);
    }
    void OnIncomingResponse(const std::shared_ptr<ZVMECSTASession>& s, std::int64_t id,
                            const std::string& request, const std::string& response) override {
        Add("response " + test.Label(s) + " " + std::to_string(id) + " " + request + " " +
            response);
    }
    void OnIncomingResponseFailure(const std::shared_ptr<ZVMECSTASession>& s, std::int64_t id,
                                   const std::string& request, std::int64_t code) override {
        Add("failure " + test.Label(s) + " " + std::to_string(id) + " " + request + " " +
            std::to_string(code));
    }
    void OnError(const std::shared_ptr<ZVMECSTASession>& s, std::int64_t code) override {
        Add("error " + test.Label(s) + " " + std::to_string(code));
    }
    const CSTAFacadeTest& test;
    std::thread::id mainThread = std::this_thread::get_id();
    Strings lines;
};

TEST_F(CSTAFacadeTest, SessionEventsReachTheHandlerInRaiseOrderWithTheirArguments) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    auto handler = std::make_shared<SessionEvents>(*this);
    auto twice = std::make_shared<SessionEvents>(*this);
    session->addEventHandler(handler);
    session->addEventHandler(twice);
    session->addEventHandler(twice);
    auto engine = std::dynamic_pointer_cast<ZVMECSTASessionImpl>(session)->impl();
    auto raiseAll = [&] {
        OnDefDisp([&] {
            using namespace cstasession::events;
            engine->RaiseEvent(SessionStateChangedEvent(), engine, CSTASessionState_Established,
                               KDCSTARC_None);
            engine->RaiseEvent(IncomingRequestEvent(), engine, 7L, std::string("<q/>"));
            engine->RaiseEvent(IncomingRequestTimeoutEvent(), engine, 8L, std::string("<t/>"));
            engine->RaiseEvent(IncomingResponseEvent(), engine, 9L, std::string("<req/>"),
                               std::string("<resp \xff/>"));
            engine->RaiseEvent(IncomingResponseFailureEvent(), engine, 10L, std::string("<f/>"),
                               486L);
            engine->RaiseEvent(ErrorEvent(), engine, 20001L);
        });
    };
    raiseAll();
    const Strings all = {
        "state session csta-facade-call 4 1",
        "request session csta-facade-call 7 <q/>",
        "timeout session csta-facade-call 8 <t/>",
        "response session csta-facade-call 9 <req/> <resp \xEF\xBF\xBD/>",
        "failure session csta-facade-call 10 <f/> 486",
        "error session csta-facade-call 20001",
    };
    // The source may deliver to its handlers in any order: wait for both.
    EXPECT_TRUE(queue->RunUntil(
        [&] {
            return handler->lines.size() == all.size() && twice->lines.size() == 2 * all.size();
        },
        kLimit));
    EXPECT_EQ(handler->lines, all);
    // Each registration hears every event; they are raised one by one.
    EXPECT_EQ(twice->lines.size(), 2 * all.size());

    // One removal takes one registration; a handler gone hears nothing.
    session->removeEventHandler(twice);
    session->removeEventHandler(handler);
    handler->lines.clear();
    twice->lines.clear();
    raiseAll();
    EXPECT_TRUE(queue->RunUntil([&] { return twice->lines.size() == all.size(); }, kLimit));
    queue->RunPending();
    EXPECT_EQ(twice->lines, all);
    EXPECT_EQ(handler->lines, Strings{});
}

struct CollectionEvents : ZVMECSTASessionsEvents {
    explicit CollectionEvents(const CSTAFacadeTest& test) : test(test) {}
    void OnCSTASessionCreated(const std::shared_ptr<ZVMECSTASession>& s) override {
        lines.push_back("created " + test.Label(s));
        objects.push_back(s);
    }
    void OnCSTASessionRemoved(const std::shared_ptr<ZVMECSTASession>& s) override {
        lines.push_back("removed " + test.Label(s));
    }
    const CSTAFacadeTest& test;
    Strings lines;
    std::vector<std::shared_ptr<ZVMECSTASession>> objects;
};

TEST_F(CSTAFacadeTest, CollectionEventsCarryNewObjectsOfTheSession) {
    auto handler = std::make_shared<CollectionEvents>(*this);
    sessions->addEventHandler(handler);
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    // The switch's change is not forwarded.
    ASSERT_EQ(sessions->setCSTASettings(false), nullptr);
    ASSERT_EQ(session->remove(), nullptr);
    EXPECT_TRUE(queue->RunUntil([&] { return handler->lines.size() == 2; }, kLimit));
    queue->RunPending();
    EXPECT_EQ(handler->lines,
              (Strings{"created session csta-facade-call", "removed session csta-facade-call"}));
    ASSERT_EQ(handler->objects.size(), 1u);
    EXPECT_NE(handler->objects[0], session);
    sessions->removeEventHandler(handler);
    ASSERT_NE(SessionOnCall(), nullptr);
    queue->RunPending();
    EXPECT_EQ(handler->lines.size(), 2u);
}

TEST_F(CSTAFacadeTest, RemoveTerminatedTakesOutOnlyTheFinishedSessions) {
    auto handler = std::make_shared<CollectionEvents>(*this);
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    sessions->addEventHandler(handler);
    OnDefDisp([&] { call->internalSetState(zor::sip::ESTABLISHED); });
    EXPECT_EQ(sessions->removeTerminatedCSTASessions(), nullptr);
    EXPECT_EQ(sessions->count(), 1u);
    OnDefDisp([&] { call->internalSetState(zor::sip::FINISHED); });
    EXPECT_EQ(session->state(), 5);
    EXPECT_EQ(sessions->removeTerminatedCSTASessions(), nullptr);
    EXPECT_EQ(sessions->count(), 0u);
    EXPECT_TRUE(queue->RunUntil([&] { return handler->lines.size() == 1; }, kLimit));
    EXPECT_EQ(handler->lines, Strings{"removed session csta-facade-call"});
    sessions->removeEventHandler(handler);
}

}  // namespace

namespace {

// Application threads read, enumerate and add or remove handlers while
// "DefDisp" raises session events and the main queue delivers them.
TEST_F(CSTAFacadeTest, ApplicationThreadsMeetEventsRaisedOnTheEngineThread) {
    auto session = SessionOnCall();
    ASSERT_NE(session, nullptr);
    auto engine = std::dynamic_pointer_cast<ZVMECSTASessionImpl>(session)->impl();
    auto listener = std::make_shared<SessionEvents>(*this);
    session->addEventHandler(listener);
    constexpr int kThreads = 4;
    constexpr int kRounds = 100;
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            auto handler = std::make_shared<ZVMECSTASessionEvents>();
            for (int i = 0; i < kRounds; ++i) {
                session->addEventHandler(handler);
                if (session->callID() != kCallID || session->state() != 1) {
                    ++wrong;
                }
                for (const auto& each : sessions->allObjects()) {
                    if (each == nullptr || each->callID() != kCallID) {
                        ++wrong;
                    }
                }
                session->removeEventHandler(handler);
            }
            ++finished;
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; i < kRounds; ++i) {
            OnDefDisp([&] { engine->RaiseEvent(cstasession::events::ErrorEvent(), engine, 1L); });
        }
        ++finished;
    });
    // Deliveries run on this thread alone (the listener checks it).
    EXPECT_TRUE(facade::test::RunUntilFinished(*queue, finished, kThreads + 1, threads, kLimit));
    EXPECT_TRUE(queue->RunUntil([&] { return listener->lines.size() == kRounds; }, kLimit));
    EXPECT_EQ(wrong.load(), 0);
    session->removeEventHandler(listener);
}

}  // namespace
