// The SIPp conference engine against our CSTA session in a network
// namespace of the test's own (veth pair, SIP on 127.0.0.1): the CSTA-only
// INVITE's RequestSystemStatus answered "normal", the INFO requests answered
// by their documents, the engine's events reaching the session's handler and
// answered with our empty 200s (another request of the engine with a CSTA
// error); on the loopback capture every document dissected as XML where it
// belongs, and nothing malformed.

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "CstaTestEndpointParts.h"
#include "IsolatedNetwork.h"
#include "SipCorePeer.h"
#include "SippConferenceEngine.h"
#include "SippPeer.h"
#include "SippPeerFixture.h"
#include "UaFixture.h"
#include "UdpPeer.h"
#include "WireCapture.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessions.h"

namespace conference::test {
namespace {

using namespace std::chrono_literals;
using SessionPtr = std::shared_ptr<EndpointCSTASession>;
using Strings = std::vector<std::string>;

// The error travels as the body of a SIP 200, not as a SIP failure: in the wire rows of the first
// test it shows up as "200 INFO" with the tag CSTAErrorCode.
const std::string kNotSupported =
    CstaDocument("CSTAErrorCode", "<operation>serviceNotSupported</operation>");

// Records the session's reports; answers the engine's events with an empty
// 200 and any other request of it with a CSTA error.
class EngineReports : public EndpointCSTASessionEventHandlerDefaultImpl {
public:
    // Each call adds one entry to both `requests` and `answered`, so answered[i] is what
    // SendResponse returned for requests[i]. The request is stored before it is answered.
    void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                           const std::string& request) override {
        requests.push_back(request);
        // Tells an event by the end of its root tag: "<HeldEvent xmlns=" matches and gets the
        // empty body, "<SnapshotDevice xmlns=" does not and gets kNotSupported. This relies on
        // xmlns directly following the root's name in the document.
        const bool event = request.find("Event xmlns=") != std::string::npos;
        answered.push_back(session->SendResponse(id, event ? "" : kNotSupported));
    }
    // Keeps the request beside its response, so a test can check that the session paired them
    // rightly. `responses` and `responseIds` grow together and share their index.
    void OnIncomingResponse(const EndpointCSTASessionPtr&, long id, const std::string& request,
                            const std::string& response) override {
        responses.push_back({request, response});
        responseIds.push_back(id);
    }
    // Joins document and code into one string, so that a comparison with an empty `Strings{}`
    // prints which request failed and how.
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr&, long, const std::string& request,
                                   long code) override {
        failures.push_back(request + " " + std::to_string(code));
    }

    std::vector<std::pair<std::string, std::string>> responses;
    std::vector<long> responseIds;
    Strings requests;
    std::vector<bool> answered;
    Strings failures;
};

// Sent by the engine and later compared whole with what the handler received, so any change to the
// text on its way fails the test. Its cross reference is the one the MonitorStart answer is
// expected to give.
const std::string kHeld = CstaDocument(
    "HeldEvent", std::string("<monitorCrossRefID>") + kMonitorCrossRefId +
                     "</monitorCrossRefID><heldConnection><callID>c-1</callID>"
                     "<deviceID>sip:bob@example.com</deviceID></heldConnection>"
                     "<holdingDevice><deviceIdentifier>sip:bob@example.com</deviceIdentifier>"
                     "</holdingDevice><cause>normal</cause>");
const std::string kRetrieved = CstaDocument(
    "RetrievedEvent", std::string("<monitorCrossRefID>") + kMonitorCrossRefId +
                          "</monitorCrossRefID><retrievedConnection><callID>c-1</callID>"
                          "<deviceID>sip:bob@example.com</deviceID></retrievedConnection>"
                          "<cause>normal</cause>");

class SippConferenceEngineRealPeer
    : public SippPeerFixture<endpoint::test::TestEndpoint, endpoint::test::CstaTestEndpointParts> {
protected:
    // The session holds a pointer to m_reports, so the handler is removed before the session is
    // let go, and the session goes before the collection that made it. m_session is null in a test
    // that never called OpenSession, such as the one with the bare UA.
    void Drop() override {
        if (m_session) {
            m_session->RemoveHandler(&m_reports);
            m_session.reset();
        }
        m_sessions.reset();
    }

    // Takes the endpoint's CSTA sessions and switches CSTA on in the start callback, so this has
    // to run before OpenSession, which uses m_sessions.
    void Begin() {
        StartEndpoint([&](const zor::base::SettingsIO&) {
            m_sessions = m_parts->cstaSessions;
            ASSERT_TRUE(m_sessions->SetCSTASettings(true));
        });
    }

    // Our CSTA-only session to the engine.
    void OpenSession(const std::string& uri) {
        // Creating the session sends no document; the first SendRequest does, in the INVITE. With
        // the handler added here, before any request, no answer can be missed.
        OnLoop([&] {
            m_session = m_sessions->CreateNewCSTASession(uri);
            ASSERT_TRUE(m_session);
            m_session->AddHandler(&m_reports);
        });
    }

    // Members are destroyed in reverse order, so m_reports goes first, while m_session would still
    // point to it. Drop has to have run by then.
    std::shared_ptr<EndpointCSTASessions> m_sessions;
    SessionPtr m_session;
    EngineReports m_reports;
};

TEST_F(SippConferenceEngineRealPeer, EngineAnswersTheSessionAndItsEventsGetOurEmpty200s) {
    VELMORA_NET_ISOLATED(.veth = true);
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap missing";
    }
    endpoint::test::WireCapture capture(m_dir);
    // The capture must be running before the endpoint and the engine exchange anything, because
    // the expected rows begin with the very first INVITE.
    ASSERT_TRUE(capture.Seen(1)) << "the capture did not start";
    Begin();
    EngineOptions options;
    const std::string snapshot = CstaDocument("SnapshotDevice");
    // The third entry is a request, not an event, and so takes the handler's other branch: the
    // engine must get the CSTA error for it instead of an empty 200.
    options.events = {kHeld, kRetrieved, {snapshot, "serviceNotSupported"}};
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    OpenSession(engine.Uri());

    // `inner` is the content placed in the request's root element. The order of the rows is also
    // the order on the wire, so a changed row needs the same change in `expected` below.
    const struct {
        const char* root;
        std::string inner;
        std::string answered;  // a text the answer holds
    } requests[] = {
        {"RequestSystemStatus", "", "<systemStatus>normal</systemStatus>"},
        {"GetCSTAFeatures", "",
         "<callControlServList><clearConnection/><holdCall/><makeCall/><retrieveCall/>"
         "</callControlServList><logicalServList><setDoNotDisturb/></logicalServList>"
         "<monitoringServList><monitorStop/></monitoringServList><physDevServList>"
         "<getDisplay/><setDisplay/><setSpeakerMute/></physDevServList>"},
        {"MakeConnection",
         "<initiatingDevice>sip:conf@example.com</initiatingDevice><autoOriginate>doNotPrompt"
         "</autoOriginate><maxDevices>1</maxDevices>",
         "<initiatingDevice><deviceID>" + FocusUri(engine.Port()) + "</deviceID>"},
        {"SnapshotDevice", "", "<operation>serviceNotSupported</operation>"},
        // Last: the engine's events follow its answer.
        {"MonitorStart",
         "<monitorObject><deviceObject>" + FocusUri(engine.Port()) +
             "</deviceObject></monitorObject>",
         std::string("<monitorCrossRefID>") + kMonitorCrossRefId + "</monitorCrossRefID>"},
    };
    std::size_t sent = 0;
    // One request at a time: the next goes out after the previous one was answered, which keeps
    // the wire order fixed. After MakeConnection, for example, `sent` is 3 and the loop waits for
    // exactly three responses, the last of which must be its own.
    for (const auto& r : requests) {
        SCOPED_TRACE(r.root);
        const std::string document = CstaDocument(r.root, r.inner);
        OnLoop([&] { EXPECT_TRUE(m_session->SendRequest(document)); });
        ++sent;
        ASSERT_TRUE(WaitFor([&] { return m_reports.responses.size() == sent; }))
            << engine.Failure();
        // The handler's records are read on the loop, where the session is also used, and not
        // directly from the test's thread.
        OnLoop([&] {
            EXPECT_EQ(m_reports.responses.back().first, document);
            EXPECT_NE(m_reports.responses.back().second.find(r.answered), std::string::npos)
                << m_reports.responses.back().second;
        });
    }
    ASSERT_TRUE(WaitFor([&] { return m_reports.requests.size() == 3; })) << engine.Failure();
    // Hanging up comes after the three requests were recorded with their answers, so the BYE
    // cannot overtake them. The error answer counts as true here as well: `answered` tells whether
    // the response was sent, not what it said.
    OnLoop([&] {
        EXPECT_EQ(m_reports.requests, (Strings{kHeld, kRetrieved, snapshot}));
        EXPECT_EQ(m_reports.answered, (std::vector<bool>{true, true, true}));
        EXPECT_EQ(m_reports.failures, Strings{});
        EXPECT_TRUE(m_session->Hangup());
    });
    // Waiting for the engine to end before the capture is stopped gets the BYE and its 200 into
    // the capture; they are the last two expected rows.
    ASSERT_EQ(engine.Wait(20s), 0) << engine.Failure();
    ASSERT_TRUE(capture.Seen(2)) << "the capture did not catch up";
    capture.Stop();

    // On the wire: the first document in the INVITE, the later ones in
    // INFO, dissected as XML; the events' answers without a body. Rows:
    // start, CSeq method, Content-Type, first XML tag, or the length of a
    // message without a body.
    Strings seen;
    // A CSeq of "1 INVITE" is cut after its space to "INVITE", so a 200 to it reads "200 INVITE
    // application/csta+xml RequestSystemStatusResponse". Without a body the Content-Type is empty,
    // which leaves two spaces, as in "ACK ACK  length 0".
    for (const WireMessage& m : CstaWireMessages(capture)) {
        seen.push_back((m.method.empty() ? std::to_string(m.status) : m.method) + " " +
                       m.cseq.substr(m.cseq.find(' ') + 1) + " " + m.contentType + " " +
                       (m.tags.empty() ? "length " + m.length : m.tags[0]));
        // Checks that the dissection went below the root: the nested elements must appear as tags
        // of their own, in document order, with nothing after them.
        if (!m.tags.empty() && m.tags[0] == "MakeConnection") {
            EXPECT_EQ(m.tags, (Strings{"MakeConnection", "initiatingDevice", "autoOriginate",
                                       "maxDevices"}));
        }
    }
    const std::string csta = "application/csta+xml ";
    // Compared as a whole, so a retransmission or an extra message fails the test too. The "100
    // INFO" rows follow the engine's own INFOs: our endpoint sends a provisional answer before the
    // final one, while the engine answers ours with the 200 directly.
    const Strings expected = {
        "INVITE INVITE " + csta + "RequestSystemStatus",
        "200 INVITE " + csta + "RequestSystemStatusResponse",
        "ACK ACK  length 0",
        "INFO INFO " + csta + "GetCSTAFeatures",
        "200 INFO " + csta + "GetCSTAFeaturesResponse",
        "INFO INFO " + csta + "MakeConnection",
        "200 INFO " + csta + "MakeConnectionResponse",
        "INFO INFO " + csta + "SnapshotDevice",
        "200 INFO " + csta + "CSTAErrorCode",
        "INFO INFO " + csta + "MonitorStart",
        "200 INFO " + csta + "MonitorStartResponse",
        "INFO INFO " + csta + "HeldEvent",
        "100 INFO  length 0",
        "200 INFO  length 0",
        "INFO INFO " + csta + "RetrievedEvent",
        "100 INFO  length 0",
        "200 INFO  length 0",
        "INFO INFO " + csta + "SnapshotDevice",
        "100 INFO  length 0",
        "200 INFO " + csta + "CSTAErrorCode",
        "BYE BYE  length 0",
        "200 BYE  length 0",
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(MalformedOrExpert(capture), "");
}

// The conference's two dialogs: the CSTA-only one gives the focus URI; the
// conference call to it is answered with SDP and carries a session of its
// own, which the engine's events then reach once the CSTA-only dialog ended.
TEST_F(SippConferenceEngineRealPeer, ConferenceCallCarriesTheSessionOnceTheCstaOnlyDialogEnds) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    EngineOptions options;
    options.events = {kHeld};
    // One dialog for the CSTA-only session and one for the conference call; both are hung up below
    // before the engine is expected to end.
    options.dialogs = 2;
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    OpenSession(engine.Uri());
    const std::string status = CstaDocument("RequestSystemStatus");
    OnLoop([&] { EXPECT_TRUE(m_session->SendRequest(status)); });
    ASSERT_TRUE(WaitFor([&] { return m_reports.responses.size() == 1; })) << engine.Failure();
    OnLoop([&] { EXPECT_TRUE(m_session->SendRequest(CstaDocument("MakeConnection"))); });
    ASSERT_TRUE(WaitFor([&] { return m_reports.responses.size() == 2; })) << engine.Failure();
    // The URI is worked out from the engine's port and then checked against the MakeConnection
    // answer, which is responses[1] as RequestSystemStatus was answered first.
    const std::string focus = FocusUri(engine.Port());
    OnLoop([&] {
        EXPECT_NE(m_reports.responses[1].second.find("<deviceID>" + focus + "</deviceID>"),
                  std::string::npos)
            << m_reports.responses[1].second;
    });

    std::shared_ptr<EndpointCall> call;
    OnLoop([&] {
        call = m_ep->CreateCall(focus, zor::sip::SIP_STANDARD);
        ASSERT_TRUE(call);
        EXPECT_TRUE(call->Invite());
        call->onActiveStateSuccess();
    });
    // The call has to be established before a CSTA session is created on it, since that session's
    // requests travel in the call's dialog.
    ASSERT_TRUE(WaitFor([&] { return call->GetState() == zor::sip::ESTABLISHED; }))
        << engine.Failure();
    // A recorder of its own for the call's session, so that the reports of the two sessions can be
    // told apart: at the end the event must be here and m_reports.requests must be empty.
    EngineReports onCall;
    SessionPtr callSession;
    OnLoop([&] {
        callSession = m_sessions->CreateCSTASessionForCall(call);
        ASSERT_TRUE(callSession);
        callSession->AddHandler(&onCall);
        EXPECT_TRUE(callSession->SendRequest(status));
    });
    ASSERT_TRUE(WaitFor([&] { return onCall.responses.size() == 1; })) << engine.Failure();
    OnLoop([&] {
        EXPECT_NE(onCall.responses[0].second.find("<systemStatus>normal</systemStatus>"),
                  std::string::npos);
        EXPECT_TRUE(m_session->Hangup());
    });
    // MonitorStart sets off the engine's events, so it is held back until the CSTA-only session
    // has finished. The event can then arrive through the call's dialog alone.
    ASSERT_TRUE(WaitFor([&] { return m_session->GetState() == CSTASessionState_Finished; }));
    OnLoop([&] { EXPECT_TRUE(callSession->SendRequest(CstaDocument("MonitorStart"))); });
    ASSERT_TRUE(WaitFor([&] { return onCall.requests.size() == 1; })) << engine.Failure();
    OnLoop([&] {
        EXPECT_EQ(onCall.requests, Strings{kHeld});
        EXPECT_EQ(onCall.answered, std::vector<bool>{true});
        EXPECT_EQ(m_reports.requests, Strings{});
        EXPECT_EQ(onCall.failures, Strings{});
        EXPECT_TRUE(call->Hangup());
    });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();

    // The engine answered the conference call's INVITE with SDP.
    bool sdpAnswer = false;
    for (const auto& entry : engine.Trace()) {
        // rfind with position 0 tests for a prefix. The CSTA-only INVITE also gets a 200, but with
        // a CSTA body, so the Content-Type is what singles out the call's answer; the newline
        // before "m=audio " ties the match to the start of a line.
        if (!entry.received && entry.startLine.rfind("SIP/2.0 200", 0) == 0 &&
            entry.text.find("CSeq: ") != std::string::npos &&
            entry.text.find(" INVITE") != std::string::npos &&
            entry.text.find("Content-Type: application/sdp") != std::string::npos &&
            entry.text.find("\nm=audio ") != std::string::npos) {
            sdpAnswer = true;
        }
    }
    EXPECT_TRUE(sdpAnswer);

    // Both INVITEs, the CSTA-only one and the conference call's, came from
    // the endpoint's local user with a Contact the engine can reach.
    Strings invites;
    // Gives one entry per received INVITE, "from contact" when both headers match and "-" in place
    // of one that does not. Since the tag must follow the closing bracket at once and the Contact
    // must close right after the URI, extra URI parameters would show as a mismatch. A third
    // INVITE would fail the comparison as well.
    for (const auto& entry : engine.Trace()) {
        if (entry.received && entry.startLine.rfind("INVITE ", 0) == 0) {
            const std::string from = "\nFrom: <" + LocalUri() + ">;tag=";
            const std::string contact = "\nContact: <" + LocalUri() + ">";
            invites.push_back(std::string(entry.text.find(from) != std::string::npos ? "from" : "-") +
                              (entry.text.find(contact) != std::string::npos ? " contact" : " -"));
        }
    }
    EXPECT_EQ(invites, (Strings{"from contact", "from contact"}));
    // `onCall` is a local, so its handler is removed before the test returns. The session is
    // released ahead of the call it runs on.
    OnLoop([&] {
        callSession->RemoveHandler(&onCall);
        callSession.reset();
        call.reset();
    });
}

// Two identical mutes pending at once: the engine answers each (its answer
// names the CSeq it answers), and each answer is reported with the number
// its request's form told.
TEST_F(SippConferenceEngineRealPeer, IdenticalPendingRequestsEachGetTheirOwnAnswer) {
    VELMORA_NET_ISOLATED(.veth = true);
    Begin();
    EngineOptions options;
    // SIPp replaces the bracketed variable when it sends, so the answer to a request with CSeq 3
    // holds "<!--answers 3-->". As an XML comment it leaves the document's elements unchanged.
    options.answers.push_back(
        {"SetSpeakerMute", 200,
         CstaDocument("SetSpeakerMuteResponse", "<!--answers [$request_cseq]-->")});
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    OpenSession(engine.Uri());
    // Opens the dialog first, so that both mutes go out inside it. Its answer takes index 0 of the
    // records, hence the `1 + i` further down.
    OnLoop([&] { EXPECT_TRUE(m_session->SendRequest(CstaDocument("RequestSystemStatus"))); });
    ASSERT_TRUE(WaitFor([&] { return m_reports.responses.size() == 1; })) << engine.Failure();
    const std::string mute =
        CstaDocument("SetSpeakerMute", "<device>" + FocusUri(engine.Port()) +
                                           "</device><auditoryApparatus>0</auditoryApparatus>"
                                           "<speakerMuteOn>true</speakerMuteOn>");
    // Starts at -1 so that a callback that never ran fails the check for a number above 0.
    long told[2] = {-1, -1};
    // Both go out in one task on the loop, so the answer to the first cannot be handled before the
    // second is sent. The documents are the same, which leaves the CSeq as the one thing to tell
    // them apart.
    OnLoop([&] {
        EXPECT_TRUE(m_session->SendRequest(mute, [&told](long cseq) { told[0] = cseq; }));
        EXPECT_TRUE(m_session->SendRequest(mute, [&told](long cseq) { told[1] = cseq; }));
    });
    ASSERT_TRUE(WaitFor([&] { return m_reports.responses.size() == 3; })) << engine.Failure();
    // Checked on the test's thread: a trace scope on the loop's thread would
    // outlive the test framework's thread-local store.
    std::vector<std::pair<std::string, std::string>> responses;
    std::vector<long> ids;
    OnLoop([&] {
        responses = m_reports.responses;
        ids = m_reports.responseIds;
    });
    EXPECT_GT(told[0], 0);
    EXPECT_GT(told[1], told[0]);
    // For i = 0 the second recorded response must carry told[0] both as its reported id and inside
    // the engine's comment; for i = 1 the third must carry told[1]. Swapped answers would fail
    // here even though the request texts are equal.
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ids[1 + i], told[i]);
        EXPECT_EQ(responses[1 + i].first, mute);
        EXPECT_NE(responses[1 + i].second.find("<!--answers " + std::to_string(told[i]) + "-->"),
                  std::string::npos)
            << responses[1 + i].second;
    }
    OnLoop([&] { EXPECT_TRUE(m_session->Hangup()); });
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
}

// The test's go-ahead (Release) that comes while the engine waits for
// something else, here the ACK of the conference call a bare UA holds back,
// is dropped by SIPp as unexpected: it goes again once the engine takes
// requests, and the batch follows it.
TEST_F(SippConferenceEngineRealPeer, AGoAheadTheEngineDroppedGoesAgainOnceItTakesRequests) {
    VELMORA_NET_ISOLATED(.veth = true);
    EngineOptions options;
    // A single batch of one event, which the engine holds until Release. The endpoint is not
    // started in this test: the UA below writes its SIP messages by hand, so it can delay the ACK.
    options.staged = {{kHeld}};
    SippConferenceEngine engine(m_dir, options);
    ASSERT_TRUE(engine.Started()) << engine.Failure();
    const std::array<std::uint8_t, 4> loopback = {127, 0, 0, 1};
    // Port 0 lets the system choose a free one; `me` reads the chosen port back for the Via, From
    // and Contact headers.
    const zor::net::test::UdpPeer ua(zor::net::inet_address(loopback, 0));
    const zor::net::inet_address to(loopback, engine.Port());
    const std::string me = "127.0.0.1:" + std::to_string(ua.Address().port());
    // The next datagram that begins with `start` and holds `holding`.
    const auto next = [&](const std::string& start, const std::string& holding) {
        while (const auto datagram = ua.Receive()) {
            if (datagram->bytes.rfind(start, 0) == 0 &&
                datagram->bytes.find(holding) != std::string::npos) {
                return datagram->bytes;
            }
        }
        return std::string();
    };
    // Returns the whole header line with its line break, or an empty string if there is none. With
    // the match at 10, the line starts at 12; for "To: x" the next break is at 17, and the length
    // 17 - 10 = 7 covers the five characters and the two of the break.
    const auto line = [](const std::string& message, const std::string& name) {
        const std::size_t at = message.find("\r\n" + name + ":");
        return at == std::string::npos ? std::string()
                                       : message.substr(at + 2, message.find("\r\n", at + 2) - at);
    };
    // `send` captures this by reference. The INVITE goes without a To tag; once the answer's To
    // line is stored here, the ACK and the BYE carry the engine's tag and belong to the dialog.
    std::string toLine = "To: <" + engine.Uri() + ">\r\n";
    const auto send = [&](const std::string& method, int cseq, const std::string& body) {
        ua.SendTo(to, method + " " + engine.Uri() + " SIP/2.0\r\nVia: SIP/2.0/UDP " + me +
                          ";branch=z9hG4bK-ua-" + std::to_string(cseq) + "\r\nFrom: <sip:alice@" +
                          me + ">;tag=ua\r\n" + toLine +
                          "Call-ID: go-ahead\r\nCSeq: " + std::to_string(cseq) + " " + method +
                          "\r\nContact: <sip:alice@" + me + ">\r\nMax-Forwards: 70\r\n" +
                          (body.empty() ? "" : "Content-Type: application/sdp\r\n") +
                          "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    send("INVITE", 1,
         "v=0\r\no=alice 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
         "m=audio 7000 RTP/AVP 0\r\n");
    // From here the engine waits for an ACK, which is left unsent until the go-ahead has been
    // dropped.
    const std::string answer = next("SIP/2.0 200", "CSeq: 1 INVITE");
    ASSERT_FALSE(answer.empty()) << engine.Failure();
    toLine = line(answer, "To");

    // Release runs on another thread because it finishes only after the engine has taken the
    // go-ahead, which needs the ACK that this thread sends below.
    auto released = std::async(std::launch::async, [&] { return engine.Release(); });
    // The go-ahead is a MESSAGE; the drop is recognised by SIPp's own wording in the trace entry
    // of that message.
    const auto dropped = [&] {
        for (const auto& entry : engine.Trace()) {
            if (entry.received && entry.startLine.rfind("MESSAGE ", 0) == 0 &&
                entry.text.find("Unexpected UDP message received:") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    // The result is kept and checked after the ACK. Leaving the test before it would destroy the
    // future from std::async, and that waits for Release, which would still be without its ACK.
    const bool wasDropped = WaitFor(dropped);
    send("ACK", 1, "");
    ASSERT_TRUE(wasDropped) << engine.Failure();
    const std::string held = next("INFO ", "");
    ASSERT_NE(held.find("<HeldEvent"), std::string::npos) << held << engine.Failure();
    EXPECT_TRUE(released.get()) << engine.Failure();
    // A SIP response repeats these headers of its request, and each copied line already ends with
    // its break. The To line needs no added tag, since the INFO is sent within the dialog.
    ua.SendTo(to, "SIP/2.0 200 OK\r\n" + line(held, "Via") + line(held, "From") + line(held, "To") +
                      line(held, "Call-ID") + line(held, "CSeq") + "Content-Length: 0\r\n\r\n");
    send("BYE", 2, "");
    EXPECT_FALSE(next("SIP/2.0 200", "CSeq: 2 BYE").empty()) << engine.Failure();
    EXPECT_EQ(engine.Wait(20s), 0) << engine.Failure();
    // The dropped go-ahead, then the one the batch followed (one more
    // dropped when it went again before the ACK came).
    int messages = 0;
    for (const auto& entry : engine.Trace()) {
        messages += entry.received && entry.startLine.rfind("MESSAGE ", 0) == 0;
    }
    EXPECT_GE(messages, 2);
}

}  // namespace
}  // namespace conference::test
