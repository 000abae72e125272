// The servers against SIPp on loopback, through the real core and channels,
// in real time: an incoming call answered, confirmed, probed, referred and
// hung up inside its dialog, one whose answer is never acknowledged, and one
// cancelled while ringing.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "FakeEndpointInfo.h"
#include "SipCorePeer.h"
#include "SipFramingHelpers.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/IEndpointInfo.h"
#include "zor/sip/SipAddressParser.h"
#include "zor/sip/SipByeService.h"
#include "zor/sip/SipCallContext.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipInviteService.h"
#include "zor/sip/SipOptionsService.h"
#include "zor/sip/SipPayloadFactory.h"
#include "zor/sip/SipReferService.h"
#include "zor/sip/SipURL.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;

// One incoming call: its own copy of the context, a dialog server with BYE,
// OPTIONS and REFER services, and the acceptors. Like a dialog, it lets go
// of its server when the core's shut-down ends it.
class PeerCall : public sipcore::events::SipCoreEventHandler {
public:
    explicit PeerCall(const CallElement& service, bool answer, std::vector<std::string>* events)
        : m_element(std::make_shared<SipCallContext>(*service.GetContext(), false)),
          m_events(events) {
        acceptor = std::make_shared<Acceptor>(m_element, this, answer);
        referAcceptor = std::make_shared<ReferAcceptor>(m_element, this);
        server = std::make_unique<SipDialogServer>(m_element);
        new Bye(*server, this);
        new Options(*server, this);
        new Refer(*server, this);
        server->m_coreEvents.AddHandler(this);
    }
    ~PeerCall() override {
        if (server) {
            server->m_coreEvents.RemoveHandler(this);
        }
    }
    void OnShutdown() override {
        server->m_coreEvents.RemoveHandler(this);
        (void)server.release();  // deleting itself
    }

    void Note(const std::string& event) { m_events->push_back(event); }

    class Acceptor : public SipInviteRequestAcceptor {
    public:
        Acceptor(const CallElement& element, PeerCall* call, bool answer)
            : SipInviteRequestAcceptor(element, nullptr), m_call(call), m_answer(answer) {}
        void OnSrvContextInitialized() override {}
        void OnSrvInvite() override {
            m_call->Note("invite");
            InviteNotify(SipStatusCode(180), false, nullptr);
            if (m_answer) {
                InviteAccept(std::make_shared<SdpTextPayload>(
                    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
                    "m=audio 4000 RTP/AVP 0\r\n",
                    SipMediaType::SUBTYPE_SDP));
            }
        }
        void OnSrvInviteCancelled() override {
            m_call->Note("cancelled");
            InviteReject(SipStatusCode(487), nullptr);
        }
        void OnSrvAck() override { m_call->Note("ack"); }
        void OnSrvAckTimeout() override { m_call->Note("ack timeout"); }

    private:
        PeerCall* m_call;
        bool m_answer;
    };

    class Bye : public SipByeService {
    public:
        Bye(SipServer& server, PeerCall* call) : SipByeService(server), m_call(call) {}
        void OnBye(const std::shared_ptr<SipRequest>&) override {
            m_call->Note("bye");
            ReplyResponse(SipStatusCode(200));
        }

    private:
        PeerCall* m_call;
    };

    class Options : public SipOptionsService {
    public:
        Options(SipServer& server, PeerCall* call) : SipOptionsService(server), m_call(call) {}
        void OnOptions() override {
            m_call->Note("options");
            ReplyResponse(SipStatusCode(200));
        }

    private:
        PeerCall* m_call;
    };

    class ReferAcceptor : public SipReferRequestAcceptor {
    public:
        ReferAcceptor(const CallElement& element, PeerCall* call)
            : SipReferRequestAcceptor(element), m_call(call) {}
        void OnReferContextInitialized() override {}
        void OnRefer() override {
            m_call->Note("refer to " + GetTarget().ToString() +
                         (IsSubscription() ? "" : " without subscription"));
            ReferAccept();
        }

    private:
        PeerCall* m_call;
    };

    class Refer : public SipReferService {
    public:
        Refer(SipServer& server, PeerCall* call) : SipReferService(server), m_call(call) {}
        std::shared_ptr<SipReferRequestAcceptor> GetOrCreateReferAcceptor() override {
            return m_call->referAcceptor;
        }

    private:
        PeerCall* m_call;
    };

    std::shared_ptr<Acceptor> acceptor;
    std::shared_ptr<ReferAcceptor> referAcceptor;
    std::unique_ptr<SipDialogServer> server;

private:
    CallElement m_element;
    std::vector<std::string>* m_events;
};

class PeerInviteService : public SipInviteService {
public:
    PeerInviteService(SipStandaloneServer& server, bool answer, std::vector<std::string>* events)
        : SipInviteService(server), m_answer(answer), m_events(events) {}
    SipStatusCode AcceptRequest(const Hop&, const std::shared_ptr<SipRequest>&) override {
        return SipStatusCode(180);
    }
    std::shared_ptr<SipInviteRequestAcceptor> CreateInviteRequestAcceptor(
        const Hop&, const std::shared_ptr<SipRequest>&) override {
        call = std::make_unique<PeerCall>(*this, m_answer, m_events);
        return call->acceptor;
    }
    std::unique_ptr<PeerCall> call;

private:
    bool m_answer;
    std::vector<std::string>* m_events;
};

const char* const kHead = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="uac">
  <send retrans="500"><![CDATA[
INVITE sip:bob@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:alice@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Type: application/sdp
Content-Length: [len]

v=0
o=- 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [local_ip]
t=0 0
m=audio 6000 RTP/AVP 0
]]></send>
  <recv response="100" optional="true"/>
  <recv response="180"/>
)";

// `expect`: a regular expression the answer must match (SIPp fails the call
// otherwise).
std::string InDialog(const std::string& method, int cseq, const std::string& extra = "",
                     int answer = 200, const std::string& expect = "") {
    const std::string check =
        expect.empty() ? std::string("/>")
                       : R"(><action><ereg regexp=")" + expect +
                             R"(" search_in="msg" check_it="true" assign_to="seen"/></action></recv>
  <Reference variables="seen"/>)";
    return R"(  <send retrans="500"><![CDATA[
)" + method +
           R"( [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: )" + std::to_string(cseq) +
           " " + method + R"(
Contact: <sip:alice@[local_ip]:[local_port]>
Max-Forwards: 70
)" + extra +
           R"(Content-Length: 0

]]></send>
  <recv response="100" optional="true"/>
  <recv response=")" +
           std::to_string(answer) + "\"" + check + "\n";
}

const char* const kAnswered = R"(  <recv response="200" rrs="true"/>
  <send><![CDATA[
ACK [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Contact: <sip:alice@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="300"/>
)";

const char* const kCancelled = R"(  <send><![CDATA[
CANCEL sip:bob@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:bob@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="300"/>
)";

class ServersPeerTest : public SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_port = FreeSipPort();
        m_peerPort = FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        ASSERT_TRUE(StartCore());
    }
    void TearDown() override {
        OnLoop([&] {
            service = nullptr;
            server.reset();
        });
        SipCorePeerFixture::TearDown();
    }

    void StartServer(bool answer) {
        m_dispatcher->SyncCall([&] {
            SipURL contact;
            contact.FromString("sip:bob@127.0.0.1:" + std::to_string(m_port));
            server = std::make_unique<SipStandaloneServer>(&m_endpoint,
                                                           SipContact(SipAddress(contact)), false);
            service = new PeerInviteService(*server, answer, &events);
        });
    }
    int Run(const std::string& body) { return RunScenario(kHead + body + "</scenario>\n"); }
    int RunScenario(const std::string& scenario) {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = "uac";
        options.scenario = scenario;
        options.port = m_peerPort;
        options.target = "127.0.0.1:" + std::to_string(m_port);
        options.seconds = 20;
        options.extra = {"-s", "bob", "-nr"};
        options.waitListening = false;
        SippPeer peer(std::move(options));
        const int status = peer.Wait(std::chrono::seconds(30));
        if (status != 0 && ::access(peer.ErrorPath().c_str(), R_OK) == 0) {
            ADD_FAILURE() << peer.Failure();
        }
        return status;
    }
    std::vector<std::string> Events() {
        return m_dispatcher->SyncCall([&] { return events; });
    }
    // Waits (real time, bounded) until `event` was heard.
    bool WaitForEvent(const std::string& event) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const auto heard = Events();
            if (std::find(heard.begin(), heard.end(), event) != heard.end()) {
                return true;
            }
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    CallDialogState State() {
        return m_dispatcher->SyncCall(
            [&] { return service->call->acceptor->GetContext()->dialogState; });
    }

    FakeEndpointInfo m_endpoint;
    unsigned short m_peerPort = 0;
    std::unique_ptr<SipStandaloneServer> server;
    PeerInviteService* service = nullptr;
    std::vector<std::string> events;
};

TEST_F(ServersPeerTest, CallIsAnsweredProbedAndHungUpInItsDialog) {
    StartServer(true);
    EXPECT_EQ(Run(std::string(kAnswered) + InDialog("OPTIONS", 2) + InDialog("BYE", 3)), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"invite", "ack", "options", "bye"}));
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

TEST_F(ServersPeerTest, ReferWithoutSubscriptionIsAccepted) {
    StartServer(true);
    const std::string refer = InDialog("REFER", 2,
                                       "Refer-To: <sip:carol@127.0.0.1:5999>\n"
                                       "Supported: norefersub\nRefer-Sub: false\n",
                                       202, "Refer-Sub: false");
    EXPECT_EQ(Run(std::string(kAnswered) + refer + InDialog("BYE", 3)), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{
                            "invite", "ack",
                            "refer to <sip:carol@127.0.0.1:5999> without subscription", "bye"}));
}

TEST_F(ServersPeerTest, AnswerNeverAcknowledgedIsReportedAfter64T1) {
    // A short T1 keeps the wait for the ACK (64 * T1) at 3.2 s.
    m_dispatcher->SyncCall([] { SipCore::g_pCore->m_defaultTimeout.T1 = 50; });
    StartServer(true);
    const auto start = std::chrono::steady_clock::now();
    // Every resent 200 is taken until none came for two seconds (the gaps
    // grow to 1.6 s before the wait ends).
    EXPECT_EQ(Run(R"(  <label id="1"/>
  <recv response="200" timeout="2000" ontimeout="2" next="1"/>
  <label id="2"/>
  <pause milliseconds="100"/>
)"),
              0);
    // A resend late on a loaded machine ends sipp's wait early; the report
    // still comes once 64 * T1 have passed.
    ASSERT_TRUE(WaitForEvent("ack timeout")) << ::testing::PrintToString(Events());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 3200ms);
    EXPECT_EQ(Events(), (std::vector<std::string>{"invite", "ack timeout"}));
    EXPECT_EQ(State(), CallDialogState::SERVER_TIMED_OUT);
}

TEST_F(ServersPeerTest, CallCancelledWhileRingingIsAnswered487) {
    StartServer(false);
    EXPECT_EQ(Run(kCancelled), 0);
    EXPECT_EQ(Events(), (std::vector<std::string>{"invite", "cancelled"}));
    EXPECT_EQ(State(), CallDialogState::FINISHED);
}

// A CANCEL whose INVITE the server never saw, sent where the standalone
// server would take any request without a To tag.
const char* const kLoneCancel = R"(<?xml version="1.0" encoding="ISO-8859-1" ?>
<scenario name="uac">
  <send retrans="500"><![CDATA[
CANCEL sip:bob@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:alice@[local_ip]:[local_port]>;tag=[pid]SIPpTag[call_number]
To: <sip:bob@[remote_ip]:[remote_port]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="481"/>
</scenario>
)";

TEST_F(ServersPeerTest, CancelOfAnUnknownTransactionIsAnswered481) {
    StartServer(false);
    EXPECT_EQ(RunScenario(kLoneCancel), 0);
    EXPECT_TRUE(Events().empty()) << ::testing::PrintToString(Events());
}

}  // namespace
}  // namespace zor::sip::test

namespace zor::sip::test {
namespace {

class ShutdownWatcher : public sipcore::events::SipCoreEventHandler {
public:
    void OnShutdown() override { ++calls; }
    int calls = 0;
};

// The core going away with calls in progress: server transactions first,
// then the servers, whose services send nothing on their way out.
TEST(ServersCoreShutdown, EndsServersWithWorkInProgress) {
    auto dispatcher = zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    std::vector<std::string> events;
    ShutdownWatcher watcher;
    FakeEndpointInfo endpoint;
    dispatcher->SyncCall([&] {
        SipCoreOptions options;
        options.channels = false;
        InitSipCore(dispatcher.get(), options);
        SipURL contact;
        contact.FromString("sip:bob@127.0.0.1:5999");
        // Owned by the core from here: its shut-down ends it.
        auto* server = new SipStandaloneServer(&endpoint, SipContact(SipAddress(contact)), false);
        auto* service = new PeerInviteService(*server, false, &events);
        const Hop hop(SipTransportType::UDP, zor::net::inet_address::from_string("127.0.0.1:5998"),
                      zor::net::inet_address::from_string("127.0.0.1:5999"));
        const auto invite = RequestFromWire(
            "INVITE sip:bob@127.0.0.1:5999 SIP/2.0\r\n"
            "Via: SIP/2.0/UDP 127.0.0.1:5998;branch=z9hG4bKs1\r\n"
            "To: <sip:bob@127.0.0.1:5999>\r\nFrom: <sip:alice@127.0.0.1>;tag=a1\r\n"
            "Call-ID: shutdown@127.0.0.1\r\nCSeq: 1 INVITE\r\n"
            "Contact: <sip:alice@127.0.0.1:5998>\r\nMax-Forwards: 70\r\n"
            "Content-Length: 0\r\n\r\n");
        SipCore::g_pCore->onRequest(hop, invite);
        ASSERT_TRUE(service->call);
        service->call->server->m_coreEvents.AddHandler(&watcher);
        EXPECT_TRUE(service->call->acceptor->IsAnswerPending());
        DeleteSipCore();
    });
    EXPECT_EQ(watcher.calls, 1);
    EXPECT_EQ(events, std::vector<std::string>{"invite"});
}

}  // namespace
}  // namespace zor::sip::test
