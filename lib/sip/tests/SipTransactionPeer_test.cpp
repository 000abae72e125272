// The transactions against SIPp on loopback, through the real core and
// channels, on short protocol timers: the retransmission schedules and the
// transactions' ends as the peer sees them, counted in T1, and CANCEL and
// ACK matching.

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "SipCorePeer.h"
#include "SipFramingHelpers.h"
#include "SippPeer.h"
#include "zor/sip/SipClientTransactions.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipServerTransactions.h"
#include "zor/sip/SipTCPChannel.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// RFC 3261's default proportions at a fifth of their length: T2 = 8 T1, the
// transaction time-out (timers B, F and H) 64 T1. Half a T1 is the slack a
// late timer or a slow peer gets on a loaded machine.
constexpr unsigned kT1 = 100;
constexpr unsigned kT2 = 8 * kT1;
constexpr unsigned kLife = 64;  // in T1

// A time in T1.
double Units(double ms) {
    return ms / kT1;
}
// How far, in T1, a send may lie from the schedule once the schedule is laid
// over the sends as a whole: a timer never fires early; a late timer, or
// sipp reading late on a loaded machine, moves one send by a fraction of
// that. A wrong interval moves every later send by a whole T1 or more.
constexpr double kEarly = 0.6;
constexpr double kLate = 2.5;

// The times in ms, from the first, at which sipp received the messages
// starting with `startLine`.
std::vector<double> ReceiveTimes(const std::string& traceFile, const std::string& startLine) {
    std::vector<double> out;
    for (const SippTraceEntry& entry : ReadSippTrace(traceFile)) {
        if (entry.received && entry.startLine.rfind(startLine, 0) == 0) {
            out.push_back(entry.seconds);
        }
    }
    const double first = out.empty() ? 0 : out.front();
    for (double& t : out) {
        t = (t - first) * 1000;
    }
    return out;
}

// The sends against the schedule, both in T1 from the first: the schedule
// is placed at the median offset, so one send seen late (the first too)
// moves no other.
void ExpectSchedule(const std::vector<double>& actual, const std::vector<unsigned>& expected) {
    ASSERT_EQ(actual.size(), expected.size()) << ::testing::PrintToString(actual);
    std::vector<double> offsets;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        offsets.push_back(Units(actual[i]) - expected[i]);
    }
    std::vector<double> sorted = offsets;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_GT(offsets[i] - median, -kEarly)
            << "send " << i << " early in " << ::testing::PrintToString(actual);
        EXPECT_LT(offsets[i] - median, kLate)
            << "send " << i << " late in " << ::testing::PrintToString(actual);
    }
}

class SipTransactionPeerTest : public SipCorePeerFixture {
protected:
    void SetUp() override {
        if (!HaveSipp()) {
            GTEST_SKIP() << kSippMissing;
        }
        m_peerPort = FreeSipPort();
        ASSERT_NE(m_peerPort, 0);
        SipCoreOptions options;
        options.transports = 3;  // UDP and TCP
        ASSERT_TRUE(StartCore(options));
    }

    // The timers of the transactions made from now on.
    void UseShortTimers() {
        OnLoop([] {
            SipTimeout& timeout = SipCore::g_pCore->m_defaultTimeout;
            timeout.T1 = kT1;
            timeout.T2 = kT2;
            timeout.TransactionTimeout = kLife * kT1;
        });
    }

    std::string TracePath(const std::string& name) const {
        return m_dir.Path() + "/" + name + ".log";
    }
    SippOptions PeerOptions(const std::string& name, const std::string& body,
                            SipTransportType::Type transport, int seconds) const {
        SippOptions options;
        options.directory = m_dir.Path();
        options.name = name;
        options.scenario = SippScenario(body, name);
        options.port = m_peerPort;
        options.transport = transport == SipTransportType::UDP ? "u1" : "t1";
        options.seconds = seconds;
        options.waitListening = false;  // WaitForPeer
        return options;
    }
    // sipp answering on its own port.
    std::unique_ptr<SippPeer> StartServer(const std::string& body, SipTransportType::Type transport,
                                          int seconds) {
        return std::make_unique<SippPeer>(PeerOptions("server", body, transport, seconds));
    }
    // sipp calling the core.
    std::unique_ptr<SippPeer> StartClient(const std::string& body, SipTransportType::Type transport,
                                          int seconds) {
        auto options = PeerOptions("client", body, transport, seconds);
        options.target = Me();
        options.extra = {"-nr"};
        return std::make_unique<SippPeer>(std::move(options));
    }
    // Waits until sipp is listening (its UDP or TCP port is taken).
    void WaitForPeer(SipTransportType::Type transport) {
        WaitBound(transport == SipTransportType::UDP ? SOCK_DGRAM : SOCK_STREAM, m_peerPort, 5s);
    }

    // The hop to sipp; over TCP the core connects first and the hop takes
    // the connection's local end.
    std::optional<Hop> PeerHop(SipTransportType::Type transport) {
        const auto peer =
            zor::net::inet_address::from_string("127.0.0.1:" + std::to_string(m_peerPort));
        if (transport == SipTransportType::UDP) {
            return Hop(transport, peer, zor::net::inet_address::from_string(Me()));
        }
        Hop hop(transport, peer, zor::net::inet_address::from_string("127.0.0.1:0"));
        if (!OnLoop([&] {
                bool created = false;
                return SipCore::g_pCore->GetChannel(nullptr, hop, created, true);
            })) {
            return std::nullopt;
        }
        if (!WaitFor(
                [] {
                    auto& channels = SipCore::g_pCore->m_tcpChannels;
                    return !channels.empty() && channels.front()->IsConnected();
                },
                5s)) {
            return std::nullopt;
        }
        return hop;
    }
    std::shared_ptr<SipRequest> OutgoingRequest(const std::string& method) const {
        return FromWire<SipRequest>(method + " sip:peer@127.0.0.1:" + std::to_string(m_peerPort) +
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
    }

    std::uint16_t m_peerPort = 0;
};

// The owner of a client transaction: its final answer, or when it ended
// without one.
struct ClientOwner : SipClientInviteTransaction::Callback, SipClientGenericTransaction::Callback {
    void OnProvisional(const std::shared_ptr<SipResponse>&) override {}
    void OnNegative(const std::shared_ptr<SipResponse>& r) override {
        negative = r->GetStatus().GetCode();
    }
    void OnTransactionTimeout() override { endedAt = Clock::now(); }
    void OnPositive(const std::shared_ptr<SipResponse>&) override {}
    void OnTransactionFinished() override {}
    void OnFinalResponse(const std::shared_ptr<SipResponse>&) override {}
    void OnFailed() override { endedAt = Clock::now(); }

    std::shared_ptr<SipTransaction::Callback> Unowned(bool invite) {
        SipTransaction::Callback* self =
            invite ? static_cast<SipTransaction::Callback*>(
                         static_cast<SipClientInviteTransaction::Callback*>(this))
                   : static_cast<SipClientGenericTransaction::Callback*>(this);
        return std::shared_ptr<SipTransaction::Callback>(self, empty_deleter());
    }

    std::atomic<int> negative{0};
    std::optional<Clock::time_point> endedAt;
};

// --- the schedules ---

enum class Side { ClientInvite, ClientNonInvite, ServerNegative };

struct ScheduleCase {
    const char* name;
    Side side;
    SipTransportType::Type transport;
    std::vector<unsigned> sends;  // in T1 from the first
};

void PrintTo(const ScheduleCase& c, std::ostream* os) {
    *os << c.name;
}

// Timer A doubles without bound, timer E and the resends of a negative
// answer (timer G) stop doubling at T2; over TCP nothing is resent. Every
// transaction ends 64 T1 after it began.
const ScheduleCase kSchedules[] = {
    {"ClientInviteOverUdp", Side::ClientInvite, SipTransportType::UDP, {0, 1, 3, 7, 15, 31, 63}},
    {"ClientInviteOverTcp", Side::ClientInvite, SipTransportType::TCP, {0}},
    {"ClientNonInviteOverUdp",
     Side::ClientNonInvite,
     SipTransportType::UDP,
     {0, 1, 3, 7, 15, 23, 31, 39, 47, 55, 63}},
    {"ServerNegativeAnswerOverUdp",
     Side::ServerNegative,
     SipTransportType::UDP,
     {0, 1, 3, 7, 15, 23, 31, 39, 47, 55, 63}},
    {"ServerNegativeAnswerOverTcp", Side::ServerNegative, SipTransportType::TCP, {0}},
};

class SipTransactionScheduleTest : public SipTransactionPeerTest,
                                   public ::testing::WithParamInterface<ScheduleCase> {
protected:
    // A client transaction to a sipp that never answers; its life in T1.
    double RunClient(const ScheduleCase& c, const std::string& method) {
        auto peer = StartServer("  <recv request=\"" + method + "\"/>\n  <pause milliseconds=\"" +
                                    std::to_string((kLife + 16) * kT1) + "\"/>\n",
                                c.transport, 30);
        WaitForPeer(c.transport);
        const auto hop = PeerHop(c.transport);
        EXPECT_TRUE(hop) << "no connection to the peer";
        if (!hop) {
            return 0;
        }
        ClientOwner owner;
        const bool invite = c.side == Side::ClientInvite;
        const Clock::time_point start = OnLoop([&] {
            const auto request = OutgoingRequest(method);
            const auto now = Clock::now();
            if (invite) {
                (new SipClientInviteTransaction(request, *hop, nullptr, owner.Unowned(true)))
                    ->Start();
            } else {
                (new SipClientGenericTransaction(request, *hop, nullptr, owner.Unowned(false)))
                    ->Start();
            }
            return now;
        });
        EXPECT_TRUE(WaitFor([&] { return owner.endedAt.has_value(); }, 10s));
        OnLoop([] { EXPECT_EQ(SipCore::g_pCore->GetClientTransactionCount(), 0u); });
        peer->Wait(10s);
        ExpectSchedule(ReceiveTimes(TracePath("server"), method), c.sends);
        return OnLoop([&] {
            return owner.endedAt
                       ? Units(std::chrono::duration<double, std::milli>(*owner.endedAt - start)
                                   .count())
                       : 0;
        });
    }

    // Nobody handles sipp's INVITE, so the core answers 404 through a
    // server INVITE transaction; sipp never ACKs. The transaction's life
    // in T1, the shortest and the longest the polls allow.
    std::pair<double, double> RunServer(const ScheduleCase& c) {
        auto peer = StartClient(R"(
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
  <recv response="404" timeout=")" + std::to_string(2 * kT2) +
                                    R"(" ontimeout="done" next="again"/>
  <label id="done"/>
)",
                                c.transport, 30);
        // Each poll reads the count somewhere between its `before` and
        // `after`, so the start lies between the last poll that saw none and
        // the first that saw one, and the end likewise.
        const auto start = Clock::now();
        const auto since = [&] {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        double lastNoneAt = 0;
        double seenAt = -1;
        double lastSeenAt = -1;
        double endedAt = -1;
        while (since() < 20000 && endedAt < 0) {
            std::this_thread::sleep_for(2ms);
            const double before = since();
            const bool any =
                OnLoop([] { return SipCore::g_pCore->GetServerTransactionCount() != 0; });
            const double after = since();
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
        // sipp counts the end of its last wait as a failed call; the trace
        // tells.
        EXPECT_GE(peer->Wait(10s), 0);
        ExpectSchedule(ReceiveTimes(TracePath("client"), "SIP/2.0 404"), c.sends);
        EXPECT_GE(seenAt, 0) << "no transaction";
        EXPECT_GE(endedAt, 0) << "the transaction did not end";
        return {Units(lastSeenAt - seenAt), Units(endedAt - lastNoneAt)};
    }
};

TEST_P(SipTransactionScheduleTest, ResendsAndEndAsTheTimersSay) {
    const ScheduleCase& c = GetParam();
    UseShortTimers();
    if (c.side == Side::ServerNegative) {
        const auto [shortest, longest] = RunServer(c);
        EXPECT_LT(shortest, kLife + kLate) << "shortest life the polls allow";
        EXPECT_GE(longest, kLife) << "longest life the polls allow";
        return;
    }
    const double life = RunClient(c, c.side == Side::ClientInvite ? "INVITE" : "OPTIONS");
    // A timer never fires early.
    EXPECT_GE(life, kLife);
    EXPECT_LT(life, kLife + kLate);
}

INSTANTIATE_TEST_SUITE_P(Schedules, SipTransactionScheduleTest, ::testing::ValuesIn(kSchedules),
                         [](const auto& info) { return std::string(info.param.name); });

// --- matching, on the default timers ---

// The peer answers 486 and insists on the ACK of the transaction.
TEST_F(SipTransactionPeerTest, ClientInviteAcksANegativeAnswerThePeerMatches) {
    auto peer = StartServer(R"(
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
)",
                            SipTransportType::UDP, 30);
    WaitForPeer(SipTransportType::UDP);
    ClientOwner owner;
    const auto hop = PeerHop(SipTransportType::UDP);
    OnLoop([&] {
        (new SipClientInviteTransaction(OutgoingRequest("INVITE"), *hop, nullptr,
                                        owner.Unowned(true)))
            ->Start();
    });
    EXPECT_EQ(peer->Wait(15s), 0);  // sipp ends well only when the ACK matched
    EXPECT_EQ(owner.negative.load(), 486);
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
    auto* server = OnLoop([] { return new RingingServer; });
    auto peer = StartClient(R"(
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
)",
                            SipTransportType::UDP, 30);
    EXPECT_EQ(peer->Wait(15s), 0);
    OnLoop([&] {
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
