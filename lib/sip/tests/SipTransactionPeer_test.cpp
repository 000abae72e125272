// The transactions against SIPp on loopback, through the real core and
// channels, in real time: retransmission schedules and time-outs as the peer
// sees them (within 100 ms), and CANCEL and ACK matching.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "SipFramingHelpers.h"
#include "SippPeer.h"
#include "TestFiles.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipTCPChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr long long kTolerance = 100;

// The times (ms since the first) at which sipp received messages starting
// with `startLine`, read from its -trace_msg file.
std::vector<long long> ReceiveTimes(const std::string& traceFile, const std::string& startLine) {
    // Each entry: a dashed line ending in "date hh:mm:ss.micro", a line
    // telling "message received" or "message sent", an empty line, the message.
    std::ifstream in(traceFile);
    std::string line;
    std::vector<double> seconds;
    double stamp = -1;
    bool received = false;
    while (std::getline(in, line)) {
        if (line.rfind("-----", 0) == 0) {
            const auto space = line.find_last_of(' ');
            int h = 0, m = 0;
            double sec = 0;
            stamp = std::sscanf(line.c_str() + space + 1, "%d:%d:%lf", &h, &m, &sec) == 3
                        ? h * 3600.0 + m * 60.0 + sec
                        : -1;
            received = false;
        } else if (stamp >= 0 && line.find("message received") != std::string::npos) {
            received = true;
        } else if (stamp >= 0 && received && !line.empty() && line != "\r") {
            if (line.rfind(startLine, 0) == 0) {
                seconds.push_back(stamp);
            }
            stamp = -1;
        }
    }
    std::vector<long long> out;
    for (double s : seconds) {
        out.push_back(std::llround((s - seconds.front()) * 1000));
    }
    return out;
}

// Each resend is timed from the one before it, so the gaps are what the
// schedule fixes; a late timer under load shifts the later sends with it.
void ExpectSchedule(const std::vector<long long>& actual, const std::vector<long long>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    for (std::size_t i = 1; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i] - actual[i - 1], expected[i] - expected[i - 1], kTolerance)
            << "gap before send " << i << " of " << ::testing::PrintToString(actual);
    }
}

class SipTransactionPeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_port = FreeSipPort();
        m_peerPort = FreeSipPort();
        ASSERT_NE(m_port, 0);
        ASSERT_NE(m_peerPort, 0);
        ASSERT_TRUE(m_dispatcher->SyncCall([&] {
            SipCore::Init(m_dispatcher.get(), "Velmora", "test", nullptr, nullptr);
            SipCore::g_pCore->m_nTransports = 3;  // UDP and TCP
            const auto local =
                zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_port));
            return SipCore::g_pCore->addChannels(SipHost(), SipPort(), SipPort(), local, local,
                                                 true);
        }));
    }
    void TearDown() override {
        m_dispatcher->SyncCall([] {
            delete SipCore::g_pCore;
            SipCore::g_pCore = nullptr;
        });
    }

    std::string Scenario(const std::string& name, const std::string& body) {
        return SippScenario(body, name);
    }
    std::string TracePath(const std::string& name) const {
        return m_dir.Path() + "/" + name + ".log";
    }
    SippOptions PeerOptions(const std::string& name, const std::string& scenario,
                            const std::string& transport, int seconds) const {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = name;
        options.scenario = scenario;
        options.port = m_peerPort;
        options.transport = transport;
        options.seconds = seconds;
        options.waitListening = false;  // WaitForPeer
        return options;
    }
    // sipp answering on its own port.
    std::unique_ptr<SippPeer> StartServer(const std::string& scenario, const std::string& transport,
                                          int seconds) {
        return std::make_unique<SippPeer>(PeerOptions("server", scenario, transport, seconds));
    }
    // sipp calling the core.
    std::unique_ptr<SippPeer> StartClient(const std::string& scenario, const std::string& transport,
                                          int seconds) {
        auto options = PeerOptions("client", scenario, transport, seconds);
        options.target = "127.0.0.1:" + std::to_string(m_port);
        options.extra = {"-nr"};
        return std::make_unique<SippPeer>(std::move(options));
    }

    Hop PeerHop(SipTransportType::Type transport) const {
        return Hop(transport,
                   zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort)),
                   zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_port)));
    }
    std::shared_ptr<SipRequest> OutgoingRequest(const std::string& method) const {
        Framer framer(true);
        framer.Feed(method + " sip:peer@127.0.0.1:" + std::to_string(m_peerPort) +
                    " SIP/2.0\r\n"
                    "To: <sip:peer@127.0.0.1>\r\n"
                    "From: <sip:core@127.0.0.1>;tag=c1\r\n"
                    "Call-ID: peer-test-" +
                    std::to_string(m_port) +
                    "@127.0.0.1\r\n"
                    "CSeq: 1 " +
                    method +
                    "\r\n"
                    "Max-Forwards: 70\r\n"
                    "Content-Length: 0\r\n\r\n");
        auto messages = framer.listener.Messages();
        return messages.empty() ? nullptr : std::dynamic_pointer_cast<SipRequest>(messages[0]);
    }
    // Waits until sipp is listening (its UDP or TCP port is taken).
    void WaitForPeer(int type) { WaitBound(type, m_peerPort, 5s); }
    long long SinceMs(Clock::time_point start) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    }

    void ExpectNegativeResends(const std::string& transport,
                               const std::vector<long long>& schedule);

    zor::test::TempDir m_dir;
    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("sip", zor::base::Thread::Normal);
    unsigned short m_port = 0;
    unsigned short m_peerPort = 0;
};

struct InviteOwner : SipClientInviteTransaction::Callback {
    void OnProvisional(const std::shared_ptr<SipResponse>&) override {}
    void OnNegative(const std::shared_ptr<SipResponse>& r) override {
        negative = r->GetStatus().GetCode();
    }
    void OnTransactionTimeout() override { timeoutAt = Clock::now(); }
    void OnPositive(const std::shared_ptr<SipResponse>&) override {}
    void OnTransactionFinished() override {}
    std::atomic<int> negative{0};
    std::optional<Clock::time_point> timeoutAt;
};

struct GenericOwner : SipClientGenericTransaction::Callback {
    void OnFinalResponse(const std::shared_ptr<SipResponse>&) override {}
    void OnFailed() override { failedAt = Clock::now(); }
    std::optional<Clock::time_point> failedAt;
};

template <class T>
std::shared_ptr<SipTransaction::Callback> Unowned(T& owner) {
    return std::shared_ptr<SipTransaction::Callback>(&owner, empty_deleter());
}

const char* const kSilentServer = R"(
  <recv request="%s"/>
  <pause milliseconds="33500"/>
)";

std::string Format(const char* pattern, const std::string& word) {
    std::string out = pattern;
    out.replace(out.find("%s"), 2, word);
    return out;
}

TEST_F(SipTransactionPeerTest, ClientInviteOverUdpRetransmitsToASilentPeerAndTimesOut) {
    auto peer = StartServer(Scenario("server", Format(kSilentServer, "INVITE")), "u1", 60);
    WaitForPeer(SOCK_DGRAM);
    InviteOwner owner;
    const auto start = Clock::now();
    m_dispatcher->SyncCall([&] {
        (new SipClientInviteTransaction(OutgoingRequest("INVITE"), PeerHop(SipTransportType::UDP),
                                        nullptr, Unowned(owner)))
            ->Start();
    });
    std::this_thread::sleep_for(32500ms);
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(owner.timeoutAt.has_value());
        EXPECT_NEAR(
            std::chrono::duration_cast<std::chrono::milliseconds>(*owner.timeoutAt - start).count(),
            32000, kTolerance);
        EXPECT_EQ(SipCore::g_pCore->GetClientTransactionCount(), 0u);
    });
    peer->Wait(5s);
    ExpectSchedule(ReceiveTimes(TracePath("server"), "INVITE"),
                   {0, 500, 1500, 3500, 7500, 15500, 31500});
}

TEST_F(SipTransactionPeerTest, ClientNonInviteOverUdpRetransmitsCappedAndFails) {
    auto peer = StartServer(Scenario("server", Format(kSilentServer, "OPTIONS")), "u1", 60);
    WaitForPeer(SOCK_DGRAM);
    GenericOwner owner;
    const auto start = Clock::now();
    m_dispatcher->SyncCall([&] {
        (new SipClientGenericTransaction(OutgoingRequest("OPTIONS"), PeerHop(SipTransportType::UDP),
                                         nullptr, Unowned(owner)))
            ->Start();
    });
    std::this_thread::sleep_for(32500ms);
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(owner.failedAt.has_value());
        EXPECT_NEAR(
            std::chrono::duration_cast<std::chrono::milliseconds>(*owner.failedAt - start).count(),
            32000, kTolerance);
    });
    peer->Wait(5s);
    ExpectSchedule(ReceiveTimes(TracePath("server"), "OPTIONS"),
                   {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500});
}

// Over TCP the INVITE goes out once; the time-out is the same.
TEST_F(SipTransactionPeerTest, ClientInviteOverTcpIsSentOnceAndTimesOut) {
    auto peer = StartServer(Scenario("server", Format(kSilentServer, "INVITE")), "t1", 60);
    WaitForPeer(SOCK_STREAM);
    Hop hop(SipTransportType::TCP,
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort)),
            zor::net::inet_address::from_string("127.0.0.1:0"));
    ASSERT_TRUE(m_dispatcher->SyncCall([&] {
        bool created = false;
        return SipCore::g_pCore->GetChannel(nullptr, hop, created, true);
    }));
    bool connected = false;
    for (int i = 0; i < 250 && !connected; ++i) {
        std::this_thread::sleep_for(20ms);
        connected = m_dispatcher->SyncCall([] {
            auto& channels = SipCore::g_pCore->m_tcpChannels;
            return !channels.empty() && channels.front()->IsConnected();
        });
    }
    ASSERT_TRUE(connected);
    InviteOwner owner;
    const auto start = Clock::now();
    m_dispatcher->SyncCall([&] {
        (new SipClientInviteTransaction(OutgoingRequest("INVITE"), hop, nullptr, Unowned(owner)))
            ->Start();
    });
    std::this_thread::sleep_for(32500ms);
    m_dispatcher->SyncCall([&] {
        ASSERT_TRUE(owner.timeoutAt.has_value());
        EXPECT_NEAR(
            std::chrono::duration_cast<std::chrono::milliseconds>(*owner.timeoutAt - start).count(),
            32000, kTolerance);
        EXPECT_EQ(SipCore::g_pCore->GetClientTransactionCount(), 0u);
    });
    peer->Wait(5s);
    EXPECT_EQ(ReceiveTimes(TracePath("server"), "INVITE"), std::vector<long long>{0});
}

// The peer answers 486 and insists on the ACK of the transaction.
TEST_F(SipTransactionPeerTest, ClientInviteAcksANegativeAnswerThePeerMatches) {
    auto peer = StartServer(Scenario("server", R"(
  <recv request="INVITE"/>
  <send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=peer[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
  <recv request="ACK" timeout="5000"/>
)"),
                            "u1", 30);
    WaitForPeer(SOCK_DGRAM);
    InviteOwner owner;
    m_dispatcher->SyncCall([&] {
        (new SipClientInviteTransaction(OutgoingRequest("INVITE"), PeerHop(SipTransportType::UDP),
                                        nullptr, Unowned(owner)))
            ->Start();
    });
    EXPECT_EQ(peer->Wait(15s), 0);  // sipp ends well only when the ACK matched
    EXPECT_EQ(owner.negative.load(), 486);
}

// Nobody handles the INVITE, so the core answers 404 through a server INVITE
// transaction; the peer never ACKs. The transaction ends with its ACK wait.
void SipTransactionPeerTest::ExpectNegativeResends(const std::string& transport,
                                                   const std::vector<long long>& schedule) {
    const std::string invite = R"(
  <send><![CDATA[
INVITE sip:nobody@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]>;tag=[call_number]
To: <sip:nobody@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:sipp@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="404"/>
  <label id="again"/>
  <recv response="404" timeout="6000" ontimeout="done" next="again"/>
  <label id="done"/>
)";
    auto peer = StartClient(Scenario("client", invite), transport, 60);
    const auto start = Clock::now();
    // The transaction's life is measured from when it is first seen: sipp's
    // own start-up takes a varying time on a loaded machine. Each poll can be
    // late, so the start lies between the last poll that saw none and the
    // first that saw one, and the end likewise: the life lies between the
    // shortest and the longest span those allow.
    long long lastNoneAt = 0;
    long long seenAt = -1;
    long long lastSeenAt = -1;
    long long endedAt = -1;
    while (SinceMs(start) < 36000 && endedAt < 0) {
        std::this_thread::sleep_for(20ms);
        const long long before = SinceMs(start);
        const bool any = m_dispatcher->SyncCall(
            [] { return SipCore::g_pCore->GetServerTransactionCount() != 0; });
        const long long after = SinceMs(start);
        // A poll reads the count somewhere between `before` and `after`.
        if (!any && seenAt < 0) {
            lastNoneAt = before;
        } else if (any) {
            if (seenAt < 0) {
                seenAt = after;
            }
            lastSeenAt = before;
        } else {
            endedAt = after;
        }
    }
    // sipp counts the end of its last wait as a failed call; the trace tells.
    EXPECT_GE(peer->Wait(10s), 0);
    ExpectSchedule(ReceiveTimes(TracePath("client"), "SIP/2.0 404"), schedule);
    ASSERT_GE(seenAt, 0);
    ASSERT_GE(endedAt, 0) << "the transaction did not end";
    EXPECT_LE(lastSeenAt - seenAt, 32000 + kTolerance) << "shortest life the polls allow";
    EXPECT_GE(endedAt - lastNoneAt, 32000 - kTolerance) << "longest life the polls allow";
}

TEST_F(SipTransactionPeerTest, ServerResendsItsNegativeAnswerOverUdpToAPeerThatNeverAcks) {
    ExpectNegativeResends("u1",
                          {0, 500, 1500, 3500, 7500, 11500, 15500, 19500, 23500, 27500, 31500});
}

TEST_F(SipTransactionPeerTest, ServerSendsItsNegativeAnswerOnceOverTcp) {
    ExpectNegativeResends("t1", {0});
}

// A server that keeps the INVITE ringing until it is cancelled.
class RingingServer : public SipRequestHandler, public SipServerInviteTransaction::Callback {
public:
    RingingServer() { SipCore::g_pCore->AddServer(this); }
    ~RingingServer() override {
        if (SipCore::g_pCore) {
            SipCore::g_pCore->RemoveServer(this);
        }
    }
    Hop getHop() const override { return Hop(); }
    void setHop(const Hop&) override {}
    bool MatchRequest(const std::shared_ptr<SipRequest>& request) override {
        return request->GetMethod().GetMethod() == SipMethod::INVITE;
    }
    void OnRequest(const Hop& hop, const std::shared_ptr<SipRequest>& request) override {
        m_pInvite = request;
        m_pTransaction = new SipServerInviteTransaction(
            request, hop, "ringing", nullptr,
            std::shared_ptr<SipTransaction::Callback>(this, empty_deleter()));
        m_pTransaction->Start();
        m_pTransaction->TransmitProvisionalResponse(
            std::make_shared<SipResponse>(SipStatusCode(180), request, SipToken("ringing")), false);
    }
    void OnCancelRequest() override {
        ++m_nCancels;
        m_pTransaction->TransmitNegativeResponse(
            std::make_shared<SipResponse>(SipStatusCode(487), m_pInvite, SipToken("ringing")));
    }

    std::shared_ptr<SipRequest> m_pInvite;
    SipServerInviteTransaction* m_pTransaction = nullptr;
    int m_nCancels = 0;
};

TEST_F(SipTransactionPeerTest, CancelAndAckReachTheServerTransaction) {
    auto* server = m_dispatcher->SyncCall([] { return new RingingServer; });
    auto peer = StartClient(Scenario("client", R"(
  <send><![CDATA[
INVITE sip:ringing@[remote_ip]:[remote_port] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From: <sip:sipp@[local_ip]>;tag=[call_number]
To: <sip:ringing@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 INVITE
Contact: <sip:sipp@[local_ip]:[local_port]>
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="180"/>
  <send><![CDATA[
CANCEL sip:ringing@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:sipp@[local_ip]>;tag=[call_number]
To: <sip:ringing@[remote_ip]>
Call-ID: [call_id]
CSeq: 1 CANCEL
Max-Forwards: 70
Content-Length: 0

]]></send>
  <recv response="200"/>
  <recv response="487"/>
  <send><![CDATA[
ACK sip:ringing@[remote_ip]:[remote_port] SIP/2.0
[last_Via:]
From: <sip:sipp@[local_ip]>;tag=[call_number]
[last_To:]
Call-ID: [call_id]
CSeq: 1 ACK
Max-Forwards: 70
Content-Length: 0

]]></send>
  <pause milliseconds="2500"/>
)"),
                            "u1", 30);
    EXPECT_EQ(peer->Wait(15s), 0);
    m_dispatcher->SyncCall([&] {
        EXPECT_EQ(server->m_nCancels, 1);
        ASSERT_EQ(SipCore::g_pCore->GetServerTransactionCount(), 1u);
        EXPECT_EQ(server->m_pTransaction->GetState(), SipServerInviteTransaction::Confirmed);
        delete server;
    });
    // The ACK stopped the resends of the 487.
    EXPECT_EQ(ReceiveTimes(TracePath("client"), "SIP/2.0 487").size(), 1u);
}

}  // namespace
}  // namespace zor::sip::test
