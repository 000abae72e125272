// The endpoint's dispatch of the CSTA traffic of its calls on the simulated
// clock: what reaches the CSTA session on a call, what the peer is answered
// when no session takes a request, what is logged, and that a session on a
// call outside the endpoint's collection gets nothing.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "CstaTestEndpointParts.h"
#include "EstablishedCallFixture.h"
#include "RecordingAppender.h"
#include "TestEndpoint.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/log/Category.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;
using SessionPtr = std::shared_ptr<EndpointCSTASession>;

constexpr const char* kCstaType = "application/csta+xml";

// The CSTA traffic a session's handlers see, one line each.
class TrafficRecorder : public EndpointCSTASessionEventHandler {
public:
    void OnCSTASessionState(const EndpointCSTASessionPtr&, CSTASessionState,
                            KDCSTAReasonCode) override {}
    void OnIncomingRequest(const EndpointCSTASessionPtr&, long id,
                           const std::string& request) override {
        events.push_back("request " + std::to_string(id) + " " + request);
    }
    void OnIncomingRequestTimeout(const EndpointCSTASessionPtr&, long id,
                                  const std::string& request) override {
        events.push_back("timeout " + std::to_string(id) + " " + request);
    }
    void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                            const std::string& request, const std::string& response) override {
        events.push_back("response " + std::to_string(id) + " " + request + " -> '" + response +
                         "' " + std::to_string(session->GetNextIncomingResponseSIPResultCode()));
    }
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr&, long id,
                                   const std::string& request, long code) override {
        events.push_back("failure " + std::to_string(id) + " " + request + " " +
                         std::to_string(code));
    }
    void OnError(const EndpointCSTASessionPtr&, long error) override {
        events.push_back("error " + std::to_string(error));
    }
    void Release() override {}

    Strings Take() {
        Strings taken;
        taken.swap(events);
        return taken;
    }
    Strings events;
};

using DispatchParts = endpoint::test::CstaTestEndpointParts;

class EndpointCstaDispatchTest : public EstablishedCallFixture {
protected:
    void SetUp() override {
        EstablishedCallFixture::SetUp();
        OnLoop([&] {
            parts = std::make_shared<DispatchParts>();
            ep = std::make_shared<endpoint::test::TestEndpoint>(
                "dispatch", zor::base::SettingsIO::CreateDummySettingsIO("dispatch"), parts);
            ep->Create();
            sessions = parts->cstaSessions;
            ASSERT_TRUE(sessions);
            EXPECT_TRUE(sessions->SetCSTASettings(true));
            logPriority = ep->GetLog().GetPriority();
            ep->GetLog().SetPriority(zor::log::Priority::Debug);
            auto appender = std::make_unique<zor::log::test::RecordingAppender>();
            log = appender.get();
            ep->GetLog().AddAppender(std::move(appender));
        });
    }
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            for (const SessionPtr& session : watched) {
                session->RemoveHandler(&recorder);
            }
            watched.clear();
            ep->GetLog().remove_appender_by_type("recording");
            ep->GetLog().SetPriority(logPriority);
            calls.clear();
            sessions.reset();
            if (!destroyed) {
                ep->Destroy();
            }
            ep.reset();
            parts.reset();
        });
        EstablishedCallFixture::TearDown();
    }

    SessionPtr Watch(const SessionPtr& session) {
        session->AddHandler(&recorder);
        watched.push_back(session);
        return session;
    }
    // The endpoint's log lines about CSTA dispatch since the last look.
    Strings Dispatched() {
        Strings lines;
        for (const std::string& line : log->Messages()) {
            if (line.find("DispatchCSTA") != std::string::npos) {
                lines.push_back(line);
            }
        }
        Strings fresh(lines.begin() + static_cast<long>(seenLog), lines.end());
        seenLog = lines.size();
        return fresh;
    }
    // Bob's answer to `request`, with a CSTA body unless empty.
    static std::shared_ptr<SipResponse> Answer(const std::shared_ptr<SipRequest>& request, int code,
                                               const std::string& body) {
        std::string text = Reply(request, code, "b1")->ToString();
        const std::size_t length = text.find("Content-Length:");
        text.erase(length, text.find("\r\n", length) + 2 - length);
        std::string extra;
        if (!body.empty()) {
            extra += std::string("Content-Type: ") + kCstaType + "\r\n";
        }
        extra += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return FromWire<SipResponse>(WithHeaders(text, extra) + body);
    }
    // An outgoing call of the endpoint that bob answered; empty unless established.
    std::shared_ptr<EndpointCall> EstablishedCall() {
        return EstablishedCallFixture::EstablishedCall(*ep);
    }
    std::shared_ptr<SipRequest> BobsInfo(const std::shared_ptr<EndpointCall>& call, int cseq,
                                         const std::string& body) {
        return OnLoop([&] {
            return PeerRequest("INFO", *call->activeDialog->GetContext(), cseq,
                               std::string("Content-Type: ") + kCstaType + "\r\n", body);
        });
    }

    std::shared_ptr<DispatchParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> ep;
    std::shared_ptr<EndpointCSTASessions> sessions;
    std::vector<std::shared_ptr<EndpointCall>> calls;
    std::vector<SessionPtr> watched;
    TrafficRecorder recorder;
    zor::log::test::RecordingAppender* log = nullptr;
    std::size_t seenLog = 0;
    zor::log::Priority logPriority = zor::log::Priority::NotSet;
    bool destroyed = false;
};

// A CSTA INFO in both directions of an established call, step by step:
// the events the session's handlers see, the responses sent to bob and the
// endpoint's dispatch log lines.
TEST_F(EndpointCstaDispatchTest, CstaInfoTrafficOfACall) {
    std::shared_ptr<EndpointCall> call = EstablishedCall();
    ASSERT_TRUE(call);
    SessionPtr session;
    auto send = [&](const char* xml) {
        OnLoop([&] { EXPECT_TRUE(session->SendRequest(xml)); });
        ASSERT_TRUE(LastSent("INFO"));
        EXPECT_EQ(Body(LastSent("INFO")), xml);
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        Strings events;
        std::vector<int> codes;
        Strings logs;
    };
    const Step steps[] = {
        {"INFO without a session is refused",
         [&] { ASSERT_TRUE(DeliverRequest(PeerHop(), BobsInfo(call, 5, "<Event/>"))); },
         {},
         {100, 503},
         {}},
        {"INFO reaches the call's session and waits for its answer",
         [&] {
             session = OnLoop([&] { return Watch(sessions->CreateCSTASessionForCall(call)); });
             ASSERT_TRUE(DeliverRequest(PeerHop(), BobsInfo(call, 6, "<Event/>")));
         },
         {"request 6 <Event/>"},
         {100},
         {}},
        {"the session answers it",
         [&] { OnLoop([&] { EXPECT_TRUE(session->SendResponse(6, "<EventAck/>")); }); },
         {},
         {200},
         {}},
        {"our INFO answered with a CSTA body",
         [&] {
             send("<Query/>");
             ASSERT_TRUE(DeliverResponse(Answer(LastSent("INFO"), 200, "<Result/>")));
         },
         {"response 2 <Query/> -> '<Result/>' 200"},
         {},
         {}},
        {"our INFO answered without a body",
         [&] {
             send("<Start/>");
             ASSERT_TRUE(DeliverResponse(Answer(LastSent("INFO"), 200, "")));
         },
         {"response 3 <Start/> -> '' 200"},
         {},
         {"DispatchCSTAResponse. Clean SIP response was received"}},
        {"our INFO refused",
         [&] {
             send("<Stop/>");
             ASSERT_TRUE(DeliverResponse(Answer(LastSent("INFO"), 403, "")));
         },
         {"response 4 <Stop/> -> '' 403"},
         {},
         {"DispatchCSTAResponse. Clean SIP response was received"}},
        {"our INFO never answered",
         [&] {
             send("<Ping/>");
             RunForMs(33000);
         },
         {"failure 5 <Ping/> 408"},
         {},
         {}},
        {"INFO after the endpoint is destroyed is refused",
         [&] {
             OnLoop([&] { ep->Destroy(); });
             destroyed = true;
             ASSERT_TRUE(DeliverRequest(PeerHop(), BobsInfo(call, 7, "<Event/>")));
         },
         {},
         {100, 503},
         {}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const std::size_t before = SentCodes().size();
        step.act();
        const std::vector<int> all = SentCodes();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), step.codes);
        OnLoop([&] {
            EXPECT_EQ(recorder.Take(), step.events);
            EXPECT_EQ(Dispatched(), step.logs);
        });
    }
    OnLoop([&] { call->Hangup(); });
}

// The endpoint's entries called as a call would call them, for this
// endpoint's call with and without a session and for a call outside the
// endpoint's collection that has a session of its own.
TEST_F(EndpointCstaDispatchTest, EntriesReachOnlyTheSessionOfTheEndpointsCall) {
    const std::string info =
        "INFO sip:bob@192.0.2.2 SIP/2.0\r\n"
        "Via: SIP/2.0/UDP 192.0.2.1:5070;branch=z9hG4bKd1\r\n"
        "From: <sip:alice@192.0.2.1>;tag=a1\r\nTo: <sip:bob@192.0.2.2>;tag=b1\r\n"
        "Call-ID: x\r\nCSeq: 9 INFO\r\nMax-Forwards: 70\r\n";
    auto request = [&](const std::string& type, const std::string& body) {
        return RequestFromWire(info + (type.empty() ? "" : "Content-Type: " + type + "\r\n") +
                               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                               body);
    };
    OnLoop([&] {
        std::shared_ptr<EndpointCall> withSession =
            ep->CreateCall("sip:bob@192.0.2.2", SIP_STANDARD);
        std::shared_ptr<EndpointCall> withoutSession =
            ep->CreateCall("sip:carol@192.0.2.3", SIP_STANDARD);
        std::shared_ptr<EndpointCall> stray =
            std::make_shared<endpoint::test::TestCall>(*ep, "stray-call", SIP_STANDARD);
        calls = {withSession, withoutSession, stray};
        Watch(sessions->CreateCSTASessionForCall(withSession));
        Watch(sessions->CreateCSTASessionForCall(stray));

        const std::shared_ptr<SipRequest> csta = request(kCstaType, "<Query/>");
        const std::shared_ptr<SipResponse> answer = Answer(csta, 200, "<Result/>");
        const std::shared_ptr<SipResponse> bare = Answer(csta, 200, "");
        const std::shared_ptr<SipRequest> plain = request("text/plain", "hello");
        const std::string missing =
            "DispatchCSTAResponse. CSTA session not found for call with ID = ";
        const std::string clean = "DispatchCSTAResponse. Clean SIP response was received";
        struct Case {
            const char* name;
            EndpointCall* call;
            std::function<void(EndpointCall*)> entry;
            Strings events;
            Strings logs;
        };
        const Case cases[] = {
            {"request, session",
             withSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTARequest(c, csta); },
             {"request 9 <Query/>"},
             {}},
            {"response, session",
             withSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponse(c, csta, answer); },
             {"response 9 <Query/> -> '<Result/>' 200"},
             {}},
            {"bare response, session",
             withSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponse(c, csta, bare); },
             {"response 9 <Query/> -> '' 200"},
             {clean}},
            {"failure, session",
             withSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponseFailed(c, csta); },
             {"failure 9 <Query/> 408"},
             {}},
            {"failure of a plain request, session",
             withSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponseFailed(c, plain); },
             {},
             {}},
            {"request, no session",
             withoutSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTARequest(c, csta); },
             {},
             {}},
            {"response, no session",
             withoutSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponse(c, csta, answer); },
             {},
             {missing + withoutSession->GetCallId()}},
            {"failure, no session",
             withoutSession.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponseFailed(c, csta); },
             {},
             {}},
            {"request, call outside the collection",
             stray.get(),
             [&](EndpointCall* c) { ep->DispatchCSTARequest(c, csta); },
             {},
             {}},
            {"response, call outside the collection",
             stray.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponse(c, csta, answer); },
             {},
             {missing + "stray-call"}},
            {"failure, call outside the collection",
             stray.get(),
             [&](EndpointCall* c) { ep->DispatchCSTAResponseFailed(c, csta); },
             {},
             {}},
            {"request, no call",
             nullptr,
             [&](EndpointCall* c) { ep->DispatchCSTARequest(c, csta); },
             {},
             {}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            c.entry(c.call);
            EXPECT_EQ(recorder.Take(), c.events);
            EXPECT_EQ(Dispatched(), c.logs);
        }

        // A new CSTA-only session's call takes the endpoint's SIP networking.
        SessionPtr own = sessions->CreateNewCSTASession("sip:dave@192.0.2.4");
        ASSERT_TRUE(own);
        EXPECT_EQ(parts->networking->setUp.back(), own->GetCall());
        // The stray call outlives the endpoint in its session.
        stray->DetachEndpoint();
    });
}

}  // namespace
}  // namespace zor::sip::test
