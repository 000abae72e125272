// CSTA sessions on the simulated clock: the outgoing and incoming CSTA-only
// sessions and the sessions on an endpoint call, as transition tables of
// SIP events, user operations and events raised; requests and responses
// matched by their CSeq numbers, the 15000 ms answer of an unanswered
// request, resets, and the session collection.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CallFixture.h"
#include "CstaTestEndpointParts.h"
#include "EstablishedCallFixture.h"
#include "RecordingAppender.h"
#include "TestEndpoint.h"
#include "TestFiles.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointEventHandler.h"
#include "recording/EndpointView.h"
#include "zor/base/Exception.h"
#include "zor/log/Category.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipServer.h"

namespace zor::sip::test {
namespace {

using Strings = std::vector<std::string>;
using SessionPtr = std::shared_ptr<EndpointCSTASession>;

constexpr const char* kCstaType = "application/csta+xml";
constexpr const char* kMakeCall = "<MakeCall><callingDevice>alice</callingDevice></MakeCall>";
constexpr const char* kMakeCallAnswer = "<MakeCallResponse/>";

// Every session event as one line.
class SessionRecorder : public EndpointCSTASessionEventHandler {
public:
    void OnCSTASessionState(const EndpointCSTASessionPtr& session, CSTASessionState state,
                            KDCSTAReasonCode reason) override {
        Record(session, "state " + std::to_string(state) + " " + std::to_string(reason));
    }
    void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                           const std::string& request) override {
        Record(session, "request " + std::to_string(id) + " " + request);
        if (onRequest) {
            onRequest(session, id);
        }
    }
    void OnIncomingRequestTimeout(const EndpointCSTASessionPtr& session, long id,
                                  const std::string& request) override {
        Record(session, "timeout " + std::to_string(id) + " " + request);
    }
    void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                            const std::string& request, const std::string& response) override {
        // The response is readable while its event is delivered.
        Record(session, "response " + std::to_string(id) + " " + request + " -> " + response +
                            " next=" + std::to_string(session->GetNextIncomingResponseID()));
    }
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                   const std::string& request, long code) override {
        Record(session,
               "failure " + std::to_string(id) + " " + request + " " + std::to_string(code));
    }
    void OnError(const EndpointCSTASessionPtr& session, long error) override {
        Record(session, "error " + std::to_string(error));
    }
    void Release() override { ++released; }

    void Record(const EndpointCSTASessionPtr& session, std::string line) {
        if (!session) {
            line += " (no session)";
        }
        events.push_back(std::move(line));
    }
    Strings Take() {
        Strings taken;
        taken.swap(events);
        return taken;
    }

    Strings events;
    int released = 0;
    std::function<void(const EndpointCSTASessionPtr&, long)> onRequest;
};

class CollectionRecorder : public EndpointCSTASessionsEventHandlerDefaultImpl {
public:
    void OnCSTASessionCreated(const EndpointCSTASessionPtr& session) override {
        events.push_back("created " + session->getCallID());
    }
    void OnCSTASessionRemoved(const EndpointCSTASessionPtr& session) override {
        events.push_back("removed " + session->getCallID());
    }
    void OnCSTASettingsChanged(bool enabled) override {
        events.push_back(std::string("settings ") + (enabled ? "1" : "0"));
    }
    Strings events;
};

using CstaParts = endpoint::test::CstaTestEndpointParts;

// The endpoint's INVITE service as far as CSTA goes: a session per INVITE.
class CstaSessionInviteService : public SipInviteService {
public:
    CstaSessionInviteService(SipStandaloneServer& server, EndpointCSTASessions& sessions)
        : SipInviteService(server), m_sessions(sessions) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(100);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>& request) override {
        SessionPtr session = m_sessions.CreateCSTASessionForInvite(*this, request);
        if (onSession) {
            onSession(session);
        }
        return session->GetCall()->getInviteRequestAcceptorPtr();
    }
    std::function<void(const SessionPtr&)> onSession;

private:
    EndpointCSTASessions& m_sessions;
};

class CstaSessionTest : public EstablishedCallFixture {
protected:
    void SetUp() override {
        EstablishedCallFixture::SetUp();
        // Setting the endpoint's SIP server installs the process-wide SDP
        // factory; later tests get back the one found here.
        sdpFactory = zor::sip::GetSdpPayloadFactory();
        OnLoop([&] {
            parts = std::make_shared<CstaParts>();
            ep = std::make_shared<endpoint::test::TestEndpoint>(
                "csta", zor::base::SettingsIO::CreateDummySettingsIO("csta"), parts);
            ep->Create();
            sessions = parts->cstaSessions;
            ASSERT_TRUE(sessions);
            sessions->AddHandler(&collection);
            EXPECT_TRUE(sessions->SetCSTASettings(true));
            collection.events.clear();
        });
    }
    void TearDown() override {
        FinishTransactions();
        OnLoop([&] {
            for (std::size_t i = 0; i < sessions->GetCount(); ++i) {
                SessionPtr session;
                sessions->GetItem(static_cast<unsigned>(i), session);
                session->RemoveHandler(&recorder);
            }
            sessions->RemoveHandler(&collection);
            if (service != nullptr) {
                service->onSession = nullptr;
            }
            server.reset();
            sessions.reset();
            ep->Destroy();
            ep.reset();
            parts.reset();
        });
        EstablishedCallFixture::TearDown();
        zor::sip::SetSdpPayloadFactory(sdpFactory);
    }

    // An outgoing CSTA-only session to bob, with our recorder.
    SessionPtr Outgoing() {
        return OnLoop([&] {
            SessionPtr session = sessions->CreateNewCSTASession("sip:bob@192.0.2.2");
            EXPECT_TRUE(session);
            CSTACall* call = session->GetCSTACall().get();
            call->setLocalAddress(MakeAddress("sip:alice@192.0.2.1"));
            call->localContact = MakeContact("sip:alice@192.0.2.1:5070");
            session->AddHandler(&recorder);
            return session;
        });
    }
    // Bob's final or provisional answer to `request`, with a CSTA body unless empty.
    static std::shared_ptr<SipResponse> Answer(const std::shared_ptr<SipRequest>& request, int code,
                                               const std::string& body = "") {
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
    // An outgoing session whose INVITE bob answered 200.
    SessionPtr EstablishedOutgoing() {
        SessionPtr session = Outgoing();
        OnLoop([&] { EXPECT_TRUE(session->SendRequest(kMakeCall)); });
        EXPECT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 200, kMakeCallAnswer)));
        OnLoop([&] { recorder.Take(); });
        return session;
    }
    // Our call to bob, which bob answered 200; empty unless established.
    std::shared_ptr<EndpointCall> EstablishedCall() {
        return EstablishedCallFixture::EstablishedCall(*ep);
    }

    static std::string CstaInviteText(const std::string& callId, int cseq, const std::string& body,
                                      const std::string& method = "INVITE") {
        std::string text = method + " sip:alice@192.0.2.1 SIP/2.0\r\n" +
                           "Via: SIP/2.0/UDP 192.0.2.2:5060;branch=z9hG4bKcs-" + callId + "\r\n" +
                           "From: <sip:bob@192.0.2.2>;tag=bobtag\r\nTo: <sip:alice@192.0.2.1>\r\n" +
                           "Call-ID: " + callId + "\r\nCSeq: " + std::to_string(cseq) + " " +
                           method + "\r\nContact: <sip:bob@192.0.2.2>\r\nMax-Forwards: 70\r\n";
        if (!body.empty()) {
            text += std::string("Content-Type: ") + kCstaType + "\r\n";
        }
        return text + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    // An incoming CSTA-only session made by bob's INVITE (CSeq `cseq`).
    SessionPtr Incoming(const std::string& callId = "csta-in", int cseq = 7) {
        OnLoop([&] {
            if (!server) {
                server = std::make_shared<SipStandaloneServer>(
                    &endpoint, MakeContact("sip:alice@192.0.2.1:5070"), false);
                server->AddIdentity(MakeAddress("sip:alice@192.0.2.1"));
                service = new CstaSessionInviteService(*server, *sessions);
            }
            service->onSession = [this](const SessionPtr& session) {
                session->AddHandler(&recorder);
            };
        });
        EXPECT_TRUE(
            DeliverRequest(PeerHop(), RequestFromWire(CstaInviteText(callId, cseq, kMakeCall))));
        return OnLoop([&] { return sessions->GetCSTASessionByID(callId); });
    }
    std::shared_ptr<SipRequest> FromBobIn(const SessionPtr& session, const std::string& method,
                                          int cseq, const std::string& type = "",
                                          const std::string& body = "") {
        return OnLoop([&] {
            return PeerRequest(method, *session->GetCall()->activeDialog->GetContext(), cseq,
                               type.empty() ? "" : "Content-Type: " + type + "\r\n", body);
        });
    }
    SessionPtr EstablishedIncoming() {
        SessionPtr session = Incoming();
        EXPECT_TRUE(session);
        OnLoop([&] { EXPECT_TRUE(session->SendResponse(7, kMakeCallAnswer)); });
        EXPECT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "ACK", 7)));
        OnLoop([&] { recorder.Take(); });
        return session;
    }

    std::shared_ptr<CstaParts> parts;
    std::shared_ptr<endpoint::test::TestEndpoint> ep;
    std::shared_ptr<EndpointCSTASessions> sessions;
    SessionRecorder recorder;
    CollectionRecorder collection;
    // Owned by the server.
    CstaSessionInviteService* service = nullptr;
    zor::sip::SdpPayloadFactory sdpFactory = nullptr;
};

long CSeqOf(const std::shared_ptr<SipMessage>& message) {
    return EndpointCSTASession::GetCSeq(*message);
}

// ---- outgoing CSTA-only session

TEST_F(CstaSessionTest, OutgoingSessionMachine) {
    SessionPtr session = Outgoing();
    OnLoop([&] {
        EXPECT_EQ(collection.events, Strings{"created " + session->getCallID()});
        EXPECT_EQ(session->GetState(), CSTASessionState_Idle);
        EXPECT_EQ(session->GetReasonCode(), KDCSTARC_None);
        EXPECT_EQ(session->GetFailedRequestSIPResultCode(), 200);
        EXPECT_EQ(session->GetFailedRequestID(), 0);
        EXPECT_TRUE(session->isCSTAOnlySession());
        ASSERT_EQ(parts->networking->setUp.size(), 1U);
        EXPECT_EQ(parts->networking->setUp[0], session->GetCall());
    });
    EXPECT_EQ(Sent("INVITE"), 0U);

    OnLoop([&] {
        EXPECT_TRUE(session->SendRequest(kMakeCall));
        EXPECT_EQ(recorder.Take(), Strings{"state 2 1"});
    });
    auto invite = LastSent("INVITE");
    ASSERT_TRUE(invite);
    EXPECT_EQ(Body(invite), kMakeCall);
    const long inviteId = CSeqOf(invite);

    ASSERT_TRUE(DeliverResponse(Answer(invite, 200, kMakeCallAnswer)));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(),
                  (Strings{"state 4 1", "response " + std::to_string(inviteId) + " " + kMakeCall +
                                            " -> " + kMakeCallAnswer +
                                            " next=" + std::to_string(inviteId)}));
        // Consumed once its event was delivered.
        EXPECT_EQ(session->GetNextIncomingResponseID(), 0);
        EXPECT_TRUE(session->SendRequest("<SnapshotDevice/>"));
    });
    auto info = LastSent("INFO");
    ASSERT_TRUE(info);
    EXPECT_EQ(Body(info), "<SnapshotDevice/>");
    const long infoId = CSeqOf(info);
    EXPECT_NE(infoId, inviteId);
    ASSERT_TRUE(DeliverResponse(Answer(info, 200, "<SnapshotDeviceResponse/>")));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{"response " + std::to_string(infoId) +
                                           " <SnapshotDevice/> -> <SnapshotDeviceResponse/> next=" +
                                           std::to_string(infoId)});
        EXPECT_TRUE(session->SendRequest("<Bad/>"));
    });
    RunForMs(100);
    info = LastSent("INFO");
    ASSERT_TRUE(DeliverResponse(Answer(info, 486)));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(),
                  Strings{"failure " + std::to_string(CSeqOf(info)) + " <Bad/> 486"});
        EXPECT_EQ(session->GetFailedRequestID(), CSeqOf(info));
        EXPECT_EQ(session->GetFailedRequest(), "<Bad/>");
        EXPECT_EQ(session->GetFailedRequestSIPResultCode(), 486);
        EXPECT_EQ(session->GetState(), CSTASessionState_Established);

        EXPECT_TRUE(session->Hangup());
        EXPECT_EQ(recorder.Take(), (Strings{"error 0", "state 5 0"}));
        EXPECT_EQ(session->GetReasonCode(), KDCSTARC_Finished);
        EXPECT_EQ(session->getPrevSessionState(), CSTASessionState_Established);
    });
    EXPECT_EQ(Sent("BYE"), 1U);
    AnswerLast("BYE", 200);
}

// The header line `name` ("From:") of a message as sent.
std::string HeaderLine(const std::shared_ptr<SipMessage>& message, const std::string& name) {
    const std::string text = message ? message->ToString() : std::string();
    const std::size_t at = text.find("\r\n" + name);
    if (at == std::string::npos) {
        return "";
    }
    return text.substr(at + 2, text.find("\r\n", at + 2) - at - 2);
}

TEST_F(CstaSessionTest, AnOutgoingSessionSpeaksAsTheEndpointsSipServer) {
    const struct {
        const char* name;
        const char* identity;  // the registration's address of record, if any
        const char* from;
    } cases[] = {
        {"registered", "sip:alice@example.com", "From: <sip:alice@example.com>;tag="},
        {"not registered", "", "From: <sip:alice@192.0.2.1:5070>;tag="},
    };
    for (const auto& c : cases) {
        std::unique_ptr<SipStandaloneServer> own;
        OnLoop([&] {
            own = std::make_unique<SipStandaloneServer>(
                ep.get(), MakeContact("sip:alice@192.0.2.1:5070"), false);
            ep->SetSipServer(own.get());
            if (*c.identity != '\0') {
                ep->SetServerIdentity(MakeAddress(c.identity));
            }
            SessionPtr session = sessions->CreateNewCSTASession("sip:bob@192.0.2.2");
            ASSERT_TRUE(session);
            EXPECT_TRUE(session->SendRequest(kMakeCall));
        });
        const auto invite = LastSent("INVITE");
        ASSERT_TRUE(invite) << c.name;
        EXPECT_EQ(HeaderLine(invite, "From:").rfind(c.from, 0), 0U)
            << c.name << ": " << HeaderLine(invite, "From:");
        EXPECT_EQ(HeaderLine(invite, "Contact:").rfind("Contact: <sip:alice@192.0.2.1:5070>", 0),
                  0U)
            << c.name << ": " << HeaderLine(invite, "Contact:");
        OnLoop([&] {
            sessions->TerminateCSTASessions(KDTError(80009));
            ep->SetSipServer(nullptr);
            own.reset();
        });
    }
}

TEST_F(CstaSessionTest, SecondRequestBeforeTheDialogFailsWithWrongState) {
    SessionPtr session = Outgoing();
    OnLoop([&] {
        EXPECT_TRUE(session->SendRequest(kMakeCall));
        recorder.Take();
        EXPECT_FALSE(session->SendRequest("<Early/>"));
        EXPECT_EQ(recorder.Take(), Strings{"error 10002"});
        EXPECT_EQ(session->GetReasonCode(), KDCSTARC_WrongState);
        EXPECT_FALSE(session->ConsumeResponse(1));
    });
    EXPECT_EQ(Sent("INVITE"), 1U);
    EXPECT_EQ(Sent("INFO"), 0U);
    ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 486)));
}

TEST_F(CstaSessionTest, RefusedInviteGivesTheReasonOfItsCode) {
    struct Case {
        int code;
        int error;
        KDCSTAReasonCode reason;
    };
    const Case cases[] = {{603, 20003, KDCSTARC_Declined},
                          {408, 20001, KDCSTARC_NoResponse},
                          {486, 20004, KDCSTARC_NegativeReply},
                          {500, 20004, KDCSTARC_NegativeReply}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        SessionPtr session = Outgoing();
        OnLoop([&] {
            EXPECT_TRUE(session->SendRequest(kMakeCall));
            recorder.Take();
        });
        const long inviteId = CSeqOf(LastSent("INVITE"));
        ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), c.code)));
        OnLoop([&] {
            // The failure names the INVITE's request, by its CSeq and its text.
            EXPECT_EQ(recorder.Take(), (Strings{"failure " + std::to_string(inviteId) + " " +
                                                    kMakeCall + " " + std::to_string(c.code),
                                                "error " + std::to_string(c.error),
                                                "state 5 " + std::to_string(c.reason)}));
            EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
            EXPECT_EQ(session->GetReasonCode(), c.reason);
            EXPECT_EQ(session->GetFailedRequestSIPResultCode(), c.code);
            EXPECT_EQ(session->GetFailedRequestID(), inviteId);
            EXPECT_EQ(session->GetFailedRequest(), kMakeCall);
            session->RemoveHandler(&recorder);
        });
    }
}

TEST_F(CstaSessionTest, ResetKeepsItsError) {
    SessionPtr session = EstablishedOutgoing();
    OnLoop([&] {
        sessions->TerminateCSTASessions(KDTError::ResetNetworkLoss);
        EXPECT_EQ(recorder.Take(), Strings{"state 5 9"});
        EXPECT_EQ(session->GetLastErrorCode().GetCode(), KDTError::ResetNetworkLoss);
        EXPECT_EQ(session->GetReasonCode(), KDCSTARC_Other);
        // Ended, not removed.
        EXPECT_EQ(sessions->GetCount(), 1U);
    });
    EXPECT_EQ(Sent("BYE"), 1U);
    AnswerLast("BYE", 200);
}

// ---- incoming CSTA-only session

TEST_F(CstaSessionTest, IncomingSessionAnsweredThenInfoBothWays) {
    SessionPtr session = Incoming();
    ASSERT_TRUE(session);
    EXPECT_EQ(SentCodes(), (std::vector<int>{100}));
    OnLoop([&] {
        EXPECT_EQ(session->GetState(), CSTASessionState_Receiving);
        // The constructor raised nothing; the INVITE's request is queued.
        EXPECT_EQ(recorder.Take(), Strings{});
        EXPECT_EQ(session->GetNextIncomingRequestID(), 7);
        EXPECT_EQ(session->GetNextIncomingRequest(), kMakeCall);
        EXPECT_FALSE(session->SendResponse(8, "<x/>"));
        EXPECT_FALSE(session->RejectRequest(8, 486));
        EXPECT_EQ(recorder.Take(), Strings{});
        EXPECT_EQ(session->GetNextIncomingRequestID(), 7);
        EXPECT_TRUE(session->SendResponse(7, kMakeCallAnswer));
        EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
    });
    EXPECT_EQ(Body(LastResponse(200)), kMakeCallAnswer);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "ACK", 7)));
    OnLoop([&] { EXPECT_EQ(recorder.Take(), Strings{"state 4 1"}); });

    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 8, kCstaType, "<Event/>")));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{"request 8 <Event/>"});
        EXPECT_TRUE(session->SendResponse(8, "<EventResponse/>"));
    });
    EXPECT_EQ(Body(LastResponse(200)), "<EventResponse/>");

    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 9, kCstaType, "<No/>")));
    OnLoop([&] { EXPECT_TRUE(session->RejectRequest(9, 488)); });
    EXPECT_EQ(SentCodes().back(), 488);

    // An answer that can no longer be sent is reported as such.
    OnLoop([&] { EXPECT_FALSE(session->SendResponse(9, "<late/>")); });
    OnLoop([&] { recorder.Take(); });
}

TEST_F(CstaSessionTest, InfoIntakeByBody) {
    struct Case {
        const char* name;
        const char* type;
        const char* body;
        bool enabled;
        std::vector<int> codes;
        Strings events;
    };
    const Case cases[] = {
        {"csta", kCstaType, "<E/>", true, {100}, {"request 11 <E/>"}},
        {"cstaSwitchedOff", kCstaType, "<E/>", false, {415}, {}},
        {"plainText", "text/plain", "hello", true, {415}, {}},
        {"noBody", "", "", true, {200}, {}},
    };
    SessionPtr session = EstablishedIncoming();
    int cseq = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OnLoop([&] { sessions->SetCSTASettings(c.enabled); });
        const std::size_t start = SentCodes().size();
        ++cseq;
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", cseq, c.type, c.body)));
        auto codes = SentCodes();
        EXPECT_EQ(std::vector<int>(codes.begin() + static_cast<long>(start), codes.end()), c.codes);
        OnLoop([&] {
            EXPECT_EQ(recorder.Take(), c.events);
            if (!c.events.empty()) {
                EXPECT_TRUE(session->SendResponse(cseq, ""));
            }
        });
    }
}

TEST_F(CstaSessionTest, UnsupportedInDialogRequestsAre488AndByeFinishes) {
    SessionPtr session = EstablishedIncoming();
    int cseq = 20;
    for (const char* method : {"OPTIONS", "INVITE"}) {
        SCOPED_TRACE(method);
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, method, ++cseq)));
        EXPECT_EQ(SentCodes().back(), 488);
        OnLoop([&] { EXPECT_EQ(session->GetState(), CSTASessionState_Established); });
        if (std::string(method) == "INVITE") {
            ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "ACK", cseq)));
        }
    }
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "BYE", ++cseq)));
    EXPECT_EQ(SentCodes().back(), 200);
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), (Strings{"error 0", "state 5 0"}));
        EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
    });
}

TEST_F(CstaSessionTest, UnansweredInfoIsAnswered408After15Seconds) {
    SessionPtr session = EstablishedIncoming();
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 30, kCstaType, "<A/>")));
    RunForMs(5000);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 31, kCstaType, "<B/>")));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), (Strings{"request 30 <A/>", "request 31 <B/>"}));
        // The later one answered: the first stays queued.
        EXPECT_TRUE(session->SendResponse(31, "<ok/>"));
    });
    RunForMs(9900);
    OnLoop([&] { EXPECT_EQ(recorder.Take(), Strings{}); });
    EXPECT_EQ(Count(408), 0U);
    RunForMs(200);
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{"timeout 30 <A/>"});
        EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
        EXPECT_EQ(session->GetState(), CSTASessionState_Established);
    });
    EXPECT_EQ(SentCodes().back(), 408);
}

TEST_F(CstaSessionTest, EachUnansweredRequestTimesOutOnItsOwnClock) {
    SessionPtr session = EstablishedIncoming();
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 40, kCstaType, "<A/>")));
    RunForMs(1000);
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 41, kCstaType, "<B/>")));
    OnLoop([&] {
        recorder.Take();
        EXPECT_EQ(session->GetNextIncomingRequestID(), 40);
    });
    RunForMs(14100);
    OnLoop([&] { EXPECT_EQ(recorder.Take(), Strings{"timeout 40 <A/>"}); });
    RunForMs(1000);
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{"timeout 41 <B/>"});
        EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
    });
    EXPECT_EQ(Count(408), 2U);
}

TEST_F(CstaSessionTest, UnansweredInviteIsRefused408After15Seconds) {
    SessionPtr session = Incoming("csta-late");
    ASSERT_TRUE(session);
    RunForMs(14900);
    OnLoop([&] { EXPECT_EQ(session->GetState(), CSTASessionState_Receiving); });
    RunForMs(200);
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(),
                  (Strings{std::string("timeout 7 ") + kMakeCall, "error 0", "state 5 0"}));
        EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
    });
    EXPECT_EQ(SentCodes().back(), 408);
}

TEST_F(CstaSessionTest, RejectOrHangupOfTheIncomingInvite) {
    struct Case {
        const char* name;
        bool hangup;
        int code;
        Strings events;
    };
    // A rejection gives the INVITE the user's code; a hang-up declines it
    // (the hang-up and the refusal each report success).
    const Case cases[] = {{"reject", false, 486, {"error 0", "state 5 0"}},
                          {"hangup", true, 603, {"error 0", "error 0", "state 5 0"}}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionPtr session = Incoming("csta-refused-" + std::to_string(++n));
        ASSERT_TRUE(session);
        OnLoop([&] {
            if (c.hangup) {
                EXPECT_TRUE(session->Hangup());
            } else {
                EXPECT_TRUE(session->RejectRequest(7, c.code));
            }
            EXPECT_EQ(recorder.Take(), c.events);
            EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
        });
        EXPECT_EQ(SentCodes().back(), c.code);
    }
}

// ---- sessions on an endpoint call

TEST(CstaSessionStates, EndpointCallStatesMapped) {
    const int expected[] = {0, 1, 0, 2, 2, 2, 0, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 5, 0};
    for (int state = 0; state <= 18; ++state) {
        EXPECT_EQ(EndpointCSTASession::TranslateState(static_cast<KDCallState>(state)),
                  expected[state])
            << state;
    }
}

TEST_F(CstaSessionTest, SessionOnAnEndpointCall) {
    OnLoop([&] {
        auto call = std::dynamic_pointer_cast<endpoint::test::TestCall>(
            ep->CreateCall("sip:bob@192.0.2.2", SIP_STANDARD));
        ASSERT_TRUE(call);
        SessionPtr session = sessions->CreateCSTASessionForCall(call->GetCallId());
        ASSERT_TRUE(session);
        // One session per call.
        EXPECT_EQ(sessions->CreateCSTASessionForCall(call), session);
        EXPECT_FALSE(sessions->CreateCSTASessionForCall("no-such-call"));
        EXPECT_EQ(collection.events, Strings{"created " + call->GetCallId()});
        EXPECT_FALSE(session->isCSTAOnlySession());
        session->AddHandler(&recorder);

        EXPECT_EQ(session->GetState(), CSTASessionState_Idle);
        EXPECT_FALSE(session->SendRequest("<x/>"));
        EXPECT_EQ(recorder.Take(), Strings{});
        call->internalSetState(CALL_INVITING);
        EXPECT_EQ(session->GetState(), CSTASessionState_Inviting);
        EXPECT_FALSE(session->SendRequest("<x/>"));
        EXPECT_EQ(recorder.Take(), Strings{"error 10002"});

        EXPECT_TRUE(session->Hangup());
        EXPECT_EQ(call->GetState(), FINISHED);
        EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
        session->RemoveHandler(&recorder);
    });
}

// ---- the collection

TEST_F(CstaSessionTest, CollectionFindsValidatesAndRemoves) {
    OnLoop([&] {
        try {
            sessions->CreateNewCSTASession("not a url");
            ADD_FAILURE() << "no exception";
        } catch (const zor::base::InvalidStringParameterException& e) {
            EXPECT_EQ(e.GetCode(), 2);
            EXPECT_EQ(e.GetPosition(), 1U);
            EXPECT_STREQ(e.GetName(), "remoteURL");
            EXPECT_EQ(e.GetValue(), "not a url");
        }
        EXPECT_EQ(sessions->GetCount(), 0U);
        EXPECT_EQ(collection.events, Strings{});
    });
    SessionPtr a = Outgoing();
    SessionPtr b = Outgoing();
    SessionPtr c = Outgoing();
    OnLoop([&] {
        SessionRecorder onA;
        SessionRecorder onC;
        a->AddHandler(&onA);
        c->AddHandler(&onC);
        EXPECT_EQ(sessions->GetCSTASessionByID(b->getCallID()), b);
        EXPECT_TRUE(sessions->HasItemWithKey(c->getCallID()));
        try {
            SessionPtr out;
            sessions->GetItem(3, out);
            ADD_FAILURE() << "no exception";
        } catch (const zor::base::InvalidIntegerParameterException& e) {
            EXPECT_EQ(e.GetCode(), 6);
            EXPECT_EQ(e.GetPosition(), 1U);
            EXPECT_STREQ(e.GetName(), "INDEX");
            EXPECT_EQ(e.GetValue(), 3U);
            EXPECT_EQ(e.GetMinimum(), 0U);
            EXPECT_EQ(e.GetMaximum(), 2U);
        }
        a->Hangup();
        c->Hangup();
        collection.events.clear();
        EXPECT_TRUE(sessions->RemoveTerminatedCSTASessions());
        EXPECT_EQ(collection.events,
                  (Strings{"removed " + a->getCallID(), "removed " + c->getCallID()}));
        EXPECT_EQ(onA.released, 1);
        EXPECT_EQ(onC.released, 1);
        ASSERT_EQ(sessions->GetCount(), 1U);
        SessionPtr first;
        sessions->GetItem(0, first);
        EXPECT_EQ(first, b);
        // Once out of the collection a session's events reach nobody.
        EXPECT_FALSE(a->FindSelf());
        EXPECT_FALSE(a->Remove());
        EXPECT_TRUE(b->Remove());
        EXPECT_EQ(sessions->GetCount(), 0U);
    });
}

TEST_F(CstaSessionTest, SwitchIsStoredAndAnnounced) {
    OnLoop([&] {
        EXPECT_TRUE(sessions->IsEnabled());
        EXPECT_TRUE(ep->IsCSTAEnabled());
        EXPECT_TRUE(sessions->SetCSTASettings(false));
        EXPECT_FALSE(ep->IsCSTAEnabled());
        EXPECT_EQ(collection.events, Strings{"settings 0"});

        // Stored: a new collection over the same store reads it back.
        zor::test::TempDir dir;
        const auto store = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
        {
            EndpointCSTASessions first(ep.get(), store);
            EXPECT_FALSE(first.IsEnabled());
            EXPECT_TRUE(first.SetCSTASettings(true));
        }
        EndpointCSTASessions again(ep.get(), store);
        EXPECT_TRUE(again.IsEnabled());
    });
}

// ---- logs

TEST_F(CstaSessionTest, PayloadsNeverReachTheLog) {
    auto& category = zor::log::Category::GetInstance("endpoint.cstasession");
    const auto before = category.GetPriority();
    category.SetPriority(zor::log::Priority::Trace);
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    zor::log::test::RecordingAppender* log = appender.get();
    category.AddAppender(std::move(appender));

    SessionPtr session = EstablishedIncoming();
    ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "INFO", 50, kCstaType, "<Secret/>")));
    OnLoop([&] {
        EXPECT_TRUE(session->SendResponse(50, "<AlsoSecret/>"));
        EXPECT_TRUE(session->SendRequest("<Third/>"));
    });
    const Strings messages = log->Messages();
    category.remove_appender_by_type("recording");
    category.SetPriority(before);
    EXPECT_FALSE(messages.empty());
    for (const std::string& line : messages) {
        for (const char* xml : {"<Secret/>", "<AlsoSecret/>", "<Third/>", "MakeCall"}) {
            EXPECT_EQ(line.find(xml), std::string::npos) << line;
        }
    }
    AnswerLast("INFO", 200);
}

TEST_F(CstaSessionTest, UnansweredOutgoingInviteEndsTheSession) {
    struct Case {
        const char* name;
        bool ringing;  // a 180 came first
        Strings events;
    };
    const Case cases[] = {
        // Nobody answers at all: the INVITE client could not reach the peer.
        {"silent", false, {"error 20000", "state 5 5"}},
        // The early dialog is up, the final answer never comes.
        {"ringing", true, {"state 4 1", "error 20001", "state 5 3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SessionPtr session = Outgoing();
        OnLoop([&] {
            EXPECT_TRUE(session->SendRequest(kMakeCall));
            recorder.Take();
        });
        if (c.ringing) {
            ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 180)));
        }
        RunForMs(200000, 1000);
        OnLoop([&] {
            EXPECT_EQ(recorder.Take(), c.events);
            EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
            session->RemoveHandler(&recorder);
        });
    }
}

// Throws from every event; the handlers after it still get theirs.
class ThrowingHandler : public EndpointCSTASessionEventHandlerDefaultImpl {
public:
    void OnError(const EndpointCSTASessionPtr&, long) override {
        ++calls;
        throw std::runtime_error("handler failed");
    }
    int calls = 0;
};

TEST_F(CstaSessionTest, ThrowingHandlerKeepsNobodyFromTheEvent) {
    auto& category = zor::log::Category::GetInstance("cstasession::events");
    auto appender = std::make_unique<zor::log::test::RecordingAppender>();
    zor::log::test::RecordingAppender* log = appender.get();
    category.AddAppender(std::move(appender));
    SessionPtr session = Outgoing();
    ThrowingHandler first;
    ThrowingHandler second;
    OnLoop([&] {
        session->AddHandler(&first);
        session->AddHandler(&second);
        EXPECT_TRUE(session->SendRequest(kMakeCall));
        recorder.Take();
        EXPECT_FALSE(session->SendRequest(kMakeCall));
        EXPECT_EQ(first.calls, 1);
        EXPECT_EQ(second.calls, 1);
        EXPECT_EQ(recorder.Take(), Strings{"error 10002"});
        session->RemoveHandler(&first);
        session->RemoveHandler(&second);
    });
    const Strings messages = log->Messages();
    category.remove_appender_by_type("recording");
    EXPECT_EQ(std::count(messages.begin(), messages.end(), "Failed: Failed to raise OnError event"),
              2);
    ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 486)));
}

TEST_F(CstaSessionTest, ShutdownResetsLiveSessionsAndDropsRetiredDialogs) {
    SessionPtr live = EstablishedOutgoing();
    SessionPtr ended = EstablishedOutgoing();
    OnLoop([&] {
        ended->Hangup();
        recorder.Take();
        EXPECT_FALSE(ended->GetCall()->inactiveDialogs.empty() &&
                     ended->GetCall()->retiredClients.empty());
        sessions->TerminateCSTASessions(KDTError::MediaEngineShutdown);
        // Only the live one was reset; both calls let go of what they retired.
        EXPECT_EQ(recorder.Take(), Strings{"state 5 9"});
        EXPECT_EQ(live->GetLastErrorCode().GetCode(), KDTError::MediaEngineShutdown);
        EXPECT_EQ(ended->GetLastErrorCode().GetCode(), KDTError::OK);
        for (const SessionPtr& session : {live, ended}) {
            EXPECT_TRUE(session->GetCall()->inactiveDialogs.empty());
            EXPECT_TRUE(session->GetCall()->retiredClients.empty());
        }
        EXPECT_EQ(sessions->GetCount(), 2U);
    });
    FinishTransactions();
}

TEST_F(CstaSessionTest, SessionOnAnEstablishedEndpointCallUsesItsDialog) {
    std::shared_ptr<EndpointCall> call = EstablishedCall();
    ASSERT_TRUE(call);
    SessionPtr session;
    OnLoop([&] {
        session = sessions->CreateCSTASessionForCall(call);
        session->AddHandler(&recorder);
        EXPECT_EQ(session->GetState(), CSTASessionState_Established);
        EXPECT_TRUE(session->SendRequest("<MonitorStart/>"));
    });
    auto info = LastSent("INFO");
    ASSERT_TRUE(info);
    EXPECT_EQ(Body(info), "<MonitorStart/>");
    AnswerLast("INFO", 200);

    // A CSTA INFO of the peer reaches the session through the endpoint.
    auto request = OnLoop([&] {
        return PeerRequest("INFO", *call->activeDialog->GetContext(), 5,
                           std::string("Content-Type: ") + kCstaType + "\r\n", "<Event/>");
    });
    ASSERT_TRUE(DeliverRequest(PeerHop(), request));
    // The call waits for the endpoint's answer.
    EXPECT_EQ(SentCodes().back(), 100);
    OnLoop([&] {
        // The peer's 200 to our INFO came first, without a body.
        EXPECT_EQ(recorder.Take(),
                  (Strings{"response 2 <MonitorStart/> ->  next=2", "request 5 <Event/>"}));
        EXPECT_TRUE(session->SendResponse(5, "<EventAck/>"));
        EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
    });
    EXPECT_EQ(Body(LastResponse(200)), "<EventAck/>");
    OnLoop([&] {
        EXPECT_TRUE(session->Hangup());
        EXPECT_EQ(call->GetState(), FINISHED);
        EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
        session->RemoveHandler(&recorder);
    });
    AnswerLast("BYE", 200);
}

// The recording notices' view of a call's session: a call has one CSTA
// session, so the view may share it with a conference. Removing it through
// the view leaves a session someone else still listens to (collection and
// handlers as they were), and removes one nobody else listens to.
TEST_F(CstaSessionTest, TheRecordingViewRemovesOnlyASessionNobodyElseListensTo) {
    std::shared_ptr<EndpointCall> call = EstablishedCall();
    ASSERT_TRUE(call);
    SessionPtr session;
    std::shared_ptr<recording::CstaSessionView> view;
    recording::CstaSessionViewEventHandler notices;
    OnLoop([&] {
        session = sessions->CreateCSTASessionForCall(call);
        session->AddHandler(&recorder);
        view = sessions->CreateSessionForCall(call);
        ASSERT_TRUE(view);
        view->AddSessionHandler(&notices);
        view->RemoveSessionHandler(&notices);
        EXPECT_FALSE(view->Remove());
        EXPECT_EQ(sessions->GetCount(), 1U);
    });
    auto request = OnLoop([&] {
        return PeerRequest("INFO", *call->activeDialog->GetContext(), 5,
                           std::string("Content-Type: ") + kCstaType + "\r\n", "<Event/>");
    });
    ASSERT_TRUE(DeliverRequest(PeerHop(), request));
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{"request 5 <Event/>"});
        EXPECT_TRUE(session->SendResponse(5, ""));
        session->RemoveHandler(&recorder);
        EXPECT_TRUE(view->Remove());
        EXPECT_EQ(sessions->GetCount(), 0U);
        EXPECT_TRUE(session->Hangup());
    });
    AnswerLast("BYE", 200);
}

TEST_F(CstaSessionTest, InfoOnARetiredDialogIs481) {
    SessionPtr session = EstablishedIncoming();
    auto info = FromBobIn(session, "INFO", 60, kCstaType, "<Old/>");
    OnLoop([&] { session->GetCall()->inactivateDialog(); });
    ASSERT_TRUE(DeliverRequest(PeerHop(), info));
    EXPECT_EQ(SentCodes().back(), 481);
    OnLoop([&] {
        EXPECT_EQ(recorder.Take(), Strings{});
        EXPECT_EQ(session->GetNextIncomingRequestID(), 0);
    });
}

// The incoming CSTA-only session step by step: what happens, the state it
// leaves, the events raised and the last status code sent.
TEST_F(CstaSessionTest, IncomingSessionTransitionTable) {
    SessionPtr session = Incoming("csta-table", 3);
    ASSERT_TRUE(session);
    struct Step {
        const char* what;
        std::function<void()> run;
        CSTASessionState state;
        Strings events;
        int lastCode;
    };
    auto onLoop = [this](std::function<void()> f) { return [this, f] { OnLoop(f); }; };
    auto peer = [this, &session](const char* method, int cseq, const char* type, const char* body) {
        return [=, this, &session] {
            ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, method, cseq, type, body)));
        };
    };
    const Step steps[] = {
        {"INVITE received", [] {}, CSTASessionState_Receiving, {}, 100},
        {"unknown ID answered",
         onLoop([&] { EXPECT_FALSE(session->SendResponse(4, "<x/>")); }),
         CSTASessionState_Receiving,
         {},
         100},
        {"INVITE request answered",
         onLoop([&] { EXPECT_TRUE(session->SendResponse(3, kMakeCallAnswer)); }),
         CSTASessionState_Receiving,
         {},
         200},
        {"ACK", peer("ACK", 3, "", ""), CSTASessionState_Established, {"state 4 1"}, 200},
        {"CSTA INFO",
         peer("INFO", 4, kCstaType, "<A/>"),
         CSTASessionState_Established,
         {"request 4 <A/>"},
         100},
        {"14.9 s later", [this] { RunForMs(14900); }, CSTASessionState_Established, {}, 100},
        {"15 s after the INFO",
         [this] { RunForMs(200); },
         CSTASessionState_Established,
         {"timeout 4 <A/>"},
         408},
        {"CSTA INFO",
         peer("INFO", 5, kCstaType, "<B/>"),
         CSTASessionState_Established,
         {"request 5 <B/>"},
         100},
        {"rejected",
         onLoop([&] { EXPECT_TRUE(session->RejectRequest(5, 486)); }),
         CSTASessionState_Established,
         {},
         486},
        {"unknown response consumed",
         onLoop([&] { EXPECT_FALSE(session->ConsumeResponse(9)); }),
         CSTASessionState_Established,
         {},
         486},
        {"BYE", peer("BYE", 6, "", ""), CSTASessionState_Finished, {"error 0", "state 5 0"}, 200},
        {"answer after the end",
         onLoop([&] { EXPECT_FALSE(session->SendResponse(5, "")); }),
         CSTASessionState_Finished,
         {},
         200},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.run();
        OnLoop([&] {
            EXPECT_EQ(session->GetState(), step.state);
            EXPECT_EQ(recorder.Take(), step.events);
        });
        EXPECT_EQ(SentCodes().back(), step.lastCode);
    }
}

// The endpoint's handlers hear of each incoming session once, after its
// INVITE was found not to come from the endpoint itself; one that does is
// refused 486 and not reported.
class EndpointSessionReports : public EndpointEventHandlerDefaultImpl {
public:
    void OnIncomingCSTASession(const std::shared_ptr<EndpointCSTASession>& session) override {
        got.push_back(session ? session->getCallID() : std::string("(none)"));
    }
    Strings got;
};

TEST_F(CstaSessionTest, IncomingSessionIsReportedOnceAndOneToSelfIsRefused486) {
    EndpointSessionReports reports;
    OnLoop([&] { static_cast<EndpointBase::EndpointEvents&>(*ep).AddHandler(&reports); });

    SessionPtr session = Incoming("csta-other");
    ASSERT_TRUE(session);
    EXPECT_EQ(SentCodes(), (std::vector<int>{100}));
    OnLoop([&] {
        EXPECT_EQ(reports.got, Strings{"csta-other"});
        EXPECT_FALSE(ep->IsCSTASessionToSelf(session.get()));
    });

    // Bob's INVITE with our own contact: a call to self.
    std::string text = CstaInviteText("csta-self", 3, kMakeCall);
    const std::string bobContact = "Contact: <sip:bob@192.0.2.2>";
    text.replace(text.find(bobContact), bobContact.size(), "Contact: <sip:alice@192.0.2.1:5070>");
    ASSERT_TRUE(DeliverRequest(PeerHop(), RequestFromWire(text)));
    EXPECT_EQ(SentCodes().back(), 486);
    OnLoop([&] {
        EXPECT_EQ(reports.got, Strings{"csta-other"});
        static_cast<EndpointBase::EndpointEvents&>(*ep).RemoveHandler(&reports);
    });
}

// Two pending requests of the same text: each one's answer or failure is
// known by the CSeq number its form told, on either carrier (the endpoint
// call reports a refusal as a body-less answer, the CSTA-only call as a
// failure).
TEST_F(CstaSessionTest, IdenticalPendingRequestsAreKnownByTheirToldCSeq) {
    constexpr const char* kMute =
        "<SetSpeakerMute><speakerMuteOn>true</speakerMuteOn></SetSpeakerMute>";
    struct Case {
        const char* carrier;
        bool cstaOnly;
        int secondCode;
        bool refusalIsAnswer;
    };
    const Case cases[] = {{"CSTA-only call, answered", true, 200, false},
                          {"CSTA-only call, refused", true, 486, false},
                          {"endpoint call, answered", false, 200, true},
                          {"endpoint call, refused", false, 486, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier);
        SessionPtr session;
        std::shared_ptr<EndpointCall> call;
        if (c.cstaOnly) {
            session = Outgoing();
            long invite = -1;
            OnLoop([&] {
                EXPECT_TRUE(session->SendRequest(kMakeCall, [&](long cseq) { invite = cseq; }));
            });
            ASSERT_TRUE(LastSent("INVITE"));
            EXPECT_EQ(invite, CSeqOf(LastSent("INVITE")));
            ASSERT_TRUE(DeliverResponse(Answer(LastSent("INVITE"), 200, kMakeCallAnswer)));
            OnLoop([&] {
                EXPECT_EQ(recorder.Take().back(), "response " + std::to_string(invite) + " " +
                                                      kMakeCall + " -> " + kMakeCallAnswer +
                                                      " next=" + std::to_string(invite));
            });
        } else {
            call = EstablishedCall();
            ASSERT_TRUE(call);
            OnLoop([&] {
                session = sessions->CreateCSTASessionForCall(call);
                session->AddHandler(&recorder);
            });
        }
        const std::size_t infosBefore = Sent("INFO");
        long first = -1;
        long second = -1;
        OnLoop([&] {
            EXPECT_TRUE(session->SendRequest(kMute, [&](long cseq) { first = cseq; }));
            EXPECT_TRUE(session->SendRequest(kMute, [&](long cseq) { second = cseq; }));
            // The second waits behind the first: its number is not known yet.
            EXPECT_EQ(second, -1);
        });
        ASSERT_EQ(Sent("INFO"), infosBefore + 1);
        auto info = LastSent("INFO");
        EXPECT_EQ(first, CSeqOf(info));
        ASSERT_TRUE(DeliverResponse(Answer(info, 200, "<First/>")));
        RunForMs(100);
        ASSERT_EQ(Sent("INFO"), infosBefore + 2);
        info = LastSent("INFO");
        EXPECT_EQ(Body(info), kMute);
        EXPECT_EQ(second, CSeqOf(info));
        EXPECT_GT(second, first);
        ASSERT_TRUE(DeliverResponse(c.secondCode == 200 ? Answer(info, 200, "<Second/>")
                                                        : Answer(info, c.secondCode)));
        const std::string mute = kMute;
        std::string secondLine;
        if (c.secondCode == 200) {
            secondLine = "response " + std::to_string(second) + " " + mute +
                         " -> <Second/> next=" + std::to_string(second);
        } else if (c.refusalIsAnswer) {
            secondLine = "response " + std::to_string(second) + " " + mute +
                         " ->  next=" + std::to_string(second);
        } else {
            secondLine = "failure " + std::to_string(second) + " " + mute + " " +
                         std::to_string(c.secondCode);
        }
        OnLoop([&] {
            EXPECT_EQ(recorder.Take(), (Strings{"response " + std::to_string(first) + " " + mute +
                                                    " -> <First/> next=" + std::to_string(first),
                                                secondLine}));
            session->RemoveHandler(&recorder);
            EXPECT_TRUE(session->Hangup());
        });
        AnswerLast("BYE", 200);
    }
}

// A request waiting behind another when the peer ends the dialog is never
// sent, and its sender hears of it: the same on a CSTA-only call and on an
// endpoint call.
TEST_F(CstaSessionTest, ARequestLeftUnsentByTheDialogsEndFails) {
    struct Case {
        const char* carrier;
        std::function<SessionPtr()> session;
    };
    std::shared_ptr<EndpointCall> endpointCall;
    const Case cases[] = {
        {"CSTA-only call", [&] { return EstablishedIncoming(); }},
        {"endpoint call",
         [&] {
             endpointCall = EstablishedCall();
             return OnLoop([&] {
                 SessionPtr session =
                     endpointCall ? sessions->CreateCSTASessionForCall(endpointCall) : nullptr;
                 if (session) {
                     session->AddHandler(&recorder);
                 }
                 return session;
             });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.carrier);
        SessionPtr session = c.session();
        ASSERT_TRUE(session);
        const std::size_t infosBefore = Sent("INFO");
        long told = -1;
        OnLoop([&] {
            recorder.Take();
            EXPECT_TRUE(session->SendRequest("<First/>"));
            EXPECT_TRUE(session->SendRequest("<Second/>", [&](long cseq) { told = cseq; }));
        });
        ASSERT_EQ(Sent("INFO"), infosBefore + 1);
        ASSERT_TRUE(DeliverRequest(PeerHop(), FromBobIn(session, "BYE", 50)));
        RunForMs(100);
        OnLoop([&] {
            const Strings events = recorder.Take();
            EXPECT_NE(std::find(events.begin(), events.end(), "failure 0 <Second/> 408"),
                      events.end())
                << ::testing::PrintToString(events);
            EXPECT_EQ(session->GetState(), CSTASessionState_Finished);
            session->RemoveHandler(&recorder);
        });
        EXPECT_EQ(told, -1);
        EXPECT_EQ(Sent("INFO"), infosBefore + 1);
    }
}

}  // namespace
}  // namespace zor::sip::test
