// The conference-state subscription against SIPp playing the focus as the
// outbound proxy on loopback, one scenario per row: SIPp checks the
// SUBSCRIBE's Event and Accept and answers, and in the dialog sends the
// document again by NOTIFY and by BENOTIFY; the handler notes what the
// client raises.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "ConfServiceTestSupport.h"
#include "SippPeer.h"
#include "UcPeerFixture.h"
#include "WireCapture.h"
#include "zor/msproto/ConfInfoSubscribeClient.h"

namespace zor::msproto {
namespace {

using namespace std::chrono_literals;
using test::NotingProtoHandler;

// The same string is sent by the focus and expected from the handler, so any change on the way
// breaks the comparison.
const std::string kDocument =
    R"(<conference-info xmlns="urn:ietf:params:xml:ns:conference-info" entity="sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7" state="full" version="1"/>)";
const char kInfoType[] = "application/conference-info+xml";

// With check_it="true" SIPp fails the call when the pattern does not match; from and contact are
// only captured, for the requests InDialog builds. The Reference element names every variable
// because SIPp rejects a scenario that assigns one and never uses it.
const char kChecks[] = R"(  <recv request="SUBSCRIBE">
    <action>
      <ereg regexp="^ *conference$" search_in="hdr" header="Event:" check_it="true" assign_to="event"/>
      <ereg regexp="^ *application/conference-info\+xml$" search_in="hdr" header="Accept:" check_it="true" assign_to="accept"/>
      <ereg regexp="Proxy-Require: ms-benotify" search_in="msg" check_it="true" assign_to="require"/>
      <ereg regexp=".*" search_in="hdr" header="From:" assign_to="from"/>
      <ereg regexp="sip:[^&gt;]*" search_in="hdr" header="Contact:" assign_to="contact"/>
    </action>
  </recv>
  <Reference variables="event,accept,require,from,contact"/>
)";

// A request of the focus in the subscription's dialog.
std::string InDialog(const std::string& method, int cseq, const std::string& body) {
    // To: repeats the client's own From value, tag included, so that the request belongs to the
    // client's dialog. No space follows "To:" because the capture starts right after the colon.
    // cseq has to rise within one dialog, hence 1 for the NOTIFY and 2 for the BENOTIFY after it.
    // SIPp works out [len] from the body, so an empty body gives a length of 0.
    return "  <send><![CDATA[\n" + method + " [$contact] SIP/2.0\n" +
           "Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]\n"
           "From: <sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7>;tag=uc1\nTo:[$from]\n"
           "Call-ID: [call_id]\nCSeq: " +
           std::to_string(cseq) + " " + method +
           "\nContact: <sip:focus@[local_ip]:[local_port]>\nMax-Forwards: 70\n"
           "Event: conference\nSubscription-State: active;expires=3600\n"
           "Content-Type: " + kInfoType + "\nContent-Length: [len]\n\n" + body + "]]></send>\n";
}

class ConfInfoSubscribePeer : public test::UcPeerFixture {
protected:
    ConfInfoSubscribePeer() : UcPeerFixture("focus", kChecks) {}
    void Release() override { Drop(); }
    // Does not enter the loop itself, so the tests wrap it in OnLoop. Clearing the events matters
    // in tests with several rows: a leftover event from one row would satisfy Raised(1) in the
    // next before its answer had come.
    void Drop() {
        test::ReleaseClient(m_client, &m_handler);
        m_handler.events.clear();
    }

    // Makes a new client for each call and adds the handler before sending, so that the first
    // event is not lost. An expires of 0 goes through Unsubscribe on a client that never
    // subscribed; other values, including -1 for no stated duration, go to Subscribe.
    void Subscribe(int expires) {
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            m_client = std::make_shared<ConfInfoSubscribeClient>(
                &m_endpoint, Address("<sip:alice@example.com>"), OurContact(),
                Address("<sip:alice@example.com;gruu;opaque=app:conf:focus:id:K7>"), &proxy,
                nullptr);
            m_client->AddHandler(&m_handler);
            if (expires == 0) {
                m_client->Unsubscribe();
            } else {
                m_client->Subscribe(expires);
            }
        });
    }
    // The lambda returns by value, so the caller compares a snapshot taken on the loop and not a
    // list that may still grow.
    std::vector<std::string> Events() {
        return OnLoop([&] { return m_handler.events; });
    }
    // Waits for at least count events, not exactly that many; tests that care about surplus events
    // compare the whole list from Events afterwards.
    bool Raised(std::size_t count) {
        return WaitFor([&] { return m_handler.events.size() >= count; }, 20s);
    }

    // Declared before m_client so that it is destroyed after the client that was given its
    // address.
    NotingProtoHandler m_handler;
    std::shared_ptr<ConfInfoSubscribeClient> m_client;
};

TEST_F(ConfInfoSubscribePeer, TheRequestedDurationGoesOutAsExpires) {
    struct Case {
        const char* name;
        int expires;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"server-chooses", -1, {}},
        {"hour", 3600, {"Expires: 3600"}},
        {"unsubscribe", 0, {"Expires: 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, test::SippAnswer("200 OK", kInfoType, kDocument));
        Subscribe(c.expires);
        ASSERT_TRUE(Raised(1)) << peer->Failure();
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        // Compares the list of all Expires lines, so the -1 row proves that the header is absent
        // and the others that it occurs once with the right value.
        EXPECT_EQ(HeaderLines(ReceivedRequest(c.name, "SUBSCRIBE"), {"Expires:"}), c.lines);
        OnLoop([&] { Drop(); });
    }
}

// The document of the 200, of a NOTIFY and of a BENOTIFY reaches the
// handler each time, unchanged.
TEST_F(ConfInfoSubscribePeer, EveryDocumentOfTheFocusReachesTheHandler) {
    // The NOTIFY is followed by a wait for its 200, the BENOTIFY is not, since that method takes
    // no response. The pause keeps the call open for 200 ms so that an answer sent by mistake
    // would still reach SIPp and fail it.
    auto peer = Server("documents", test::SippAnswer("200 OK", kInfoType, kDocument) +
                                        InDialog("NOTIFY", 1, kDocument) +
                                        "  <recv response=\"200\"/>\n" +
                                        InDialog("BENOTIFY", 2, kDocument) +
                                        "  <pause milliseconds=\"200\"/>\n");
    Subscribe(-1);
    ASSERT_TRUE(Raised(3)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    const std::string text = "text " + kDocument;
    EXPECT_EQ(Events(), (std::vector<std::string>{text, text, text}));
}

// tshark finds nothing malformed and no expert item in the exchange.
TEST_F(ConfInfoSubscribePeer, TheExchangeDissectsWithoutErrors) {
    if (!endpoint::test::WireCapture::Available()) {
        GTEST_SKIP() << "tshark or dumpcap is not installed";
    }
    auto peer = Server("wire", test::SippAnswer("200 OK", kInfoType, kDocument) +
                                   InDialog("NOTIFY", 1, kDocument) +
                                   "  <recv response=\"200\"/>\n" +
                                   InDialog("BENOTIFY", 2, kDocument) +
                                   "  <pause milliseconds=\"200\"/>\n");
    endpoint::test::WireCapture wire(m_dir, "udp port " + std::to_string(m_peerPort));
    // Has to hold before Subscribe: the first message expected below is the SUBSCRIBE, which a
    // capture that started late would miss.
    ASSERT_TRUE(wire.Seen(1));
    Subscribe(3600);
    ASSERT_TRUE(Raised(3)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    // Five is the number of messages listed below; stopping the capture earlier could lose the
    // closing BENOTIFY, which nothing answers.
    ASSERT_TRUE(wire.Seen(5));
    wire.Stop();
    // A request fills only the method column and a response only the status column, hence the
    // empty string in each pair.
    const auto messages = wire.Fields("sip", {"sip.Method", "sip.Status-Code"});
    EXPECT_EQ(messages, (std::vector<std::vector<std::string>>{{"SUBSCRIBE", ""},
                                                               {"", "200"},
                                                               {"NOTIFY", ""},
                                                               {"", "200"},
                                                               {"BENOTIFY", ""}}));
    EXPECT_TRUE(wire.Fields("_ws.malformed || _ws.expert", {"frame.number"}).empty())
        << wire.Decoded("sip");
}

TEST_F(ConfInfoSubscribePeer, AnAnswerWithoutADocumentIsAnError) {
    struct Case {
        const char* name;
        const char* status;
        std::string expected;
    };
    // A refusal reaches the handler with its status line, while a success without a document is
    // reported as the plain code 10003.
    const Case cases[] = {
        {"not-found", "404 Not Found", "error status 404 Not Found"},
        {"accepted-without-body", "202 Accepted", "error 10003"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = Server(c.name, test::SippAnswer(c.status, kInfoType, ""));
        Subscribe(-1);
        ASSERT_TRUE(Raised(1)) << peer->Failure();
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        EXPECT_EQ(Events(), (std::vector<std::string>{c.expected}));
        OnLoop([&] { Drop(); });
    }
}

// A NOTIFY whose body is empty carries no payload: it is answered and is a
// failure of the subscription.
TEST_F(ConfInfoSubscribePeer, ANotifyWithoutABodyIsMessageFailed) {
    auto peer = Server("empty", test::SippAnswer("200 OK", kInfoType, kDocument) +
                                    InDialog("NOTIFY", 1, "") + "  <recv response=\"200\"/>\n");
    Subscribe(-1);
    ASSERT_TRUE(Raised(2)) << peer->Failure();
    EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
    // The document of the 200 was delivered before the empty NOTIFY came, so the error follows it
    // and does not replace it.
    EXPECT_EQ(Events(), (std::vector<std::string>{"text " + kDocument, "error 10003"}));
}

// A focus that never answers: the SUBSCRIBE's transaction gives up after
// 64 * T1 on the simulated clock, and only then 10003 is raised.
TEST_F(ConfInfoSubscribePeer, ASilentFocusEndsInMessageFailedAfterTheTransactionTimeOut) {
    // With the default T1 of 500 ms the wait is 32 s, which the simulated clock spares the test
    // run.
    ExpectTransactionTimeOut("SUBSCRIBE sip:", [&] { Subscribe(-1); }, [&] { return Events(); },
                             {"error 10003"});
}

}  // namespace
}  // namespace zor::msproto

namespace zor::msproto {
namespace {

// A handler that lets the client go from inside its first event.
class DroppingHandler : public test::NotingProtoHandler {
public:
    void OnResponse(const std::string& text) override {
        // Noting comes first, as Drop lets go of the client whose call is still on the stack. The
        // client must therefore not rely on this handler's reference to stay alive once it has
        // raised an event.
        NotingProtoHandler::OnResponse(text);
        Drop();
    }
    void OnError(const SipStatusCode& status) override {
        NotingProtoHandler::OnError(status);
        Drop();
    }
    void Drop() { test::ReleaseClient(client, this); }
    // Drop is what makes this null, so the test reads a null pointer as the sign that an event has
    // arrived.
    std::shared_ptr<ConfInfoSubscribeClient> client;
};

class ConfInfoDropPeer : public ConfInfoSubscribePeer {
protected:
    // Puts the client into the handler and not into m_client, so that the handler can release it
    // from within an event.
    void Start(DroppingHandler& handler) {
        OnLoop([&] {
            SipURL proxy = PeerProxy();
            handler.client = std::make_shared<ConfInfoSubscribeClient>(
                &m_endpoint, Address("<sip:alice@example.com>"), OurContact(),
                Address("<sip:conf@example.com>"), &proxy, nullptr);
            handler.client->AddHandler(&handler);
            handler.client->Subscribe(-1);
        });
    }
};

TEST_F(ConfInfoDropPeer, AHandlerMayReleaseTheClientFromItsEvent) {
    struct Case {
        const char* name;
        std::string rest;
    };
    // In the first row the 202 brings no document but the NOTIFY does, and SIPp still insists on a
    // 200 for that NOTIFY although the handler lets the client go. The second row takes the error
    // route, through the 404.
    const Case cases[] = {
        {"notify", test::SippAnswer("202 Accepted", kInfoType, "") +
                       InDialog("NOTIFY", 1, kDocument) + "  <recv response=\"200\"/>\n"},
        {"not-found", test::SippAnswer("404 Not Found", kInfoType, "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DroppingHandler handler;
        auto peer = Server(c.name, c.rest);
        Start(handler);
        ASSERT_TRUE(WaitFor([&] { return handler.client == nullptr; }, 20s)) << peer->Failure();
        EXPECT_EQ(peer->Wait(20s), 0) << peer->Failure();
        // The pointer can already be null while the event that cleared it is still returning on
        // the loop. This empty call waits its turn behind it, so handler does not go out of scope
        // under a running callback.
        OnLoop([] {});
    }
}

}  // namespace
}  // namespace zor::msproto
