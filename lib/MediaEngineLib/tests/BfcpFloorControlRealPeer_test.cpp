// Our BFCP floor control against libre (the bfcp_peer program) over UDP and
// TCP on loopback, in both roles, and what tshark makes of our messages.

#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BfcpPeerProcess.h"
#include "CallFakes.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "ProbedCapture.h"
#include "bfcp/BfcpTokenControl.h"
#include "bfcp/BfcpTransport.h"
#include "presentation/BfcpPresentationMediaControl.h"
#include "zor/endpoint/BfcpApplicationStream.h"
#include "zor/endpoint/StreamTransportChannels.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/SocketHelpers.h"
#include "zor/net/TcpPacketIO.h"
#include "zor/net/UdpIOChannel.h"
#include "zor/net/UdpPacketIO.h"

namespace presentation {
namespace {

using namespace std::chrono_literals;
using zor::mediaengine::test::BfcpPeerOptions;
using zor::mediaengine::test::BfcpPeerProcess;
using zor::mediaengine::test::ProbedCapture;
using zor::net::inet_address;
using zor::net::test::LogCapture;
constexpr std::size_t npos = BfcpPeerProcess::npos;

std::string Tid(const std::string& line) {
    return BfcpPeerProcess::Field(line, "tid").value_or("");
}

// What the floor control reports, waited for from the test's thread.
class Reports : public TokenControlListener {
public:
    void OnReceiveTokenControlRequest() override { Add("Request"); }
    void OnReceiveTokenControlRelease() override { Add("Release"); }
    void OnReceiveTokenControlGranted() override { Add("Granted"); }
    void OnReceiveTokenControlReleased() override { Add("Released"); }
    void OnReceiveTokenControlRejected() override { Add("Rejected"); }
    void OnReceiveTokenControlOwner() override { Add("Owner"); }
    void OnReceiveTokenControlOwnerResponse() override { Add("OwnerResponse"); }

    // Waits for the `count`-th report in all (1-based) and answers it.
    std::string WaitNth(std::size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 20s, [&] { return m_events.size() >= count; });
        return m_events.size() >= count ? m_events[count - 1] : std::string("<none>");
    }
    void Clear() {
        std::lock_guard lock(m_mutex);
        m_events.clear();
    }
    std::vector<std::string> All() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void Add(const char* event) {
        {
            std::lock_guard lock(m_mutex);
            m_events.emplace_back(event);
        }
        m_changed.notify_all();
    }
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_events;
};

class BfcpFloorControlRealPeer : public ::testing::Test {
protected:
    static constexpr std::uint32_t kConference = 1;
    static constexpr std::uint16_t kUser = 2;
    static constexpr std::uint16_t kFloor = 1;

    template <class F>
    auto OnLoop(F f) {
        return m_dispatcher->SyncCall(std::move(f));
    }

    void TearDown() override {
        if (m_control) {
            OnLoop([&] {
                m_control->Stop();
                m_control.reset();
            });
        }
        OnLoop([&] {
            m_udp.reset();
            m_tcp.reset();
            m_sockets.clear();
        });
        if (peer) {
            EXPECT_EQ(peer->Finish(), 0) << peer->Transcript();
        }
    }

    inet_address MakeUdp() {
        const inet_address any = inet_address::from_string("127.0.0.1:0");
        auto socket = std::make_shared<boost::asio::ip::udp::socket>(*m_dispatcher);
        EXPECT_TRUE(zor::net::configure_socket(*socket, static_cast<std::uint16_t>(any.family())));
        EXPECT_TRUE(zor::net::bind(*socket, any, false));
        m_sockets.push_back(socket);
        return OnLoop([&] {
            auto channel = std::make_unique<zor::net::UdpIOChannel>(
                "bfcp", socket, static_cast<std::uint16_t>(any.family()), 65535);
            m_udp = std::make_shared<zor::net::UdpPacketIO>(std::move(channel), nullptr,
                                                            m_dispatcher.get());
            return m_udp->getLocalIPv4Address();
        });
    }

    // The peer in `role` over UDP, aimed at our socket; our floor control in
    // the other role.
    void StartUdp(const std::string& role, std::vector<std::string> extra = {},
                  bfcp::BfcpNumbering numbering = bfcp::BfcpNumbering::Default,
                  std::uint16_t peerPort = 0) {
        const inet_address local = MakeUdp();
        m_local = local;
        BfcpPeerOptions o;
        o.role = role;
        o.transport = "udp";
        o.port = peerPort;
        o.remote = "127.0.0.1:" + std::to_string(local.port());
        o.conference = kConference;
        o.user = kUser;
        o.floor = kFloor;
        o.extra = std::move(extra);
        peer = std::make_unique<BfcpPeerProcess>(o);
        ASSERT_TRUE(peer->Started());
        const std::uint16_t port = peer->Port();
        ASSERT_NE(port, 0) << peer->Transcript();
        const inet_address remote = inet_address::from_string("127.0.0.1:" + std::to_string(port));
        Make(role != "server", std::make_shared<UdpBfcpTransport>(m_udp, local, remote), numbering);
    }

    // The peer as passive TCP floor server; our client connects.
    void StartTcp(std::vector<std::string> extra = {}, std::uint16_t peerPort = 0) {
        BfcpPeerOptions o;
        o.role = "server";
        o.transport = "tcp";
        o.port = peerPort;
        o.conference = kConference;
        o.user = kUser;
        o.floor = kFloor;
        o.extra = std::move(extra);
        peer = std::make_unique<BfcpPeerProcess>(o);
        ASSERT_TRUE(peer->Started());
        const std::uint16_t port = peer->Port();
        ASSERT_NE(port, 0) << peer->Transcript();
        const inet_address local = OnLoop([&] {
            m_tcp = std::make_shared<zor::net::TcpPacketIO>("bfcp-tcp", m_dispatcher.get());
            m_tcp->listen_v4(inet_address::from_string("127.0.0.1:0"));
            return m_tcp->getLocalIPv4Address();
        });
        const inet_address remote = inet_address::from_string("127.0.0.1:" + std::to_string(port));
        Make(false,
             std::make_shared<TcpBfcpTransport>(
                 zor::net::ITT_TCP_ACTIVE, m_tcp, local, remote,
                 std::shared_ptr<zor::net::IOChannelDispatcher>(m_dispatcher.get(), [](auto*) {})),
             bfcp::BfcpNumbering::Default);
    }

    void Make(bool server, std::shared_ptr<BfcpTransport> transport,
              bfcp::BfcpNumbering numbering) {
        OnLoop([&] {
            m_control = std::make_unique<BfcpTokenControl>(server, std::move(transport), numbering);
            m_control->SetFloorId(kFloor);
            m_control->SetConferenceId(kConference);
            m_control->SetUserId(kUser);
            m_control->SetTokenControlListener(&reports);
            m_control->Start();
        });
    }

    // HELLO from us, HELLO-ACK from libre with the same transaction ID.
    void Confirmed() {
        const std::size_t hello = peer->WaitFor("recv", {"prim=11"});
        ASSERT_NE(hello, npos) << peer->Transcript();
        EXPECT_EQ(BfcpPeerProcess::Field(peer->Line(hello), "attrs"), "2m=1");
        ASSERT_NE(peer->WaitFor("send", {"prim=12", "tid=" + Tid(peer->Line(hello))}, hello), npos)
            << peer->Transcript();
        ASSERT_TRUE(WaitUntil([&] { return m_control->IsConnectionConfirmed(); }));
    }

    // Whether `done`, run on the loop, holds within 20 s.
    bool WaitUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!OnLoop(done)) {
            if (std::chrono::steady_clock::now() > end) {
                return false;
            }
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::unique_ptr<zor::net::IOChannelDispatcher> m_dispatcher =
        zor::net::IOChannelDispatcher::Create("bfcp-real", zor::base::Thread::Normal);
    std::vector<std::shared_ptr<boost::asio::ip::udp::socket>> m_sockets;
    std::shared_ptr<zor::net::UdpPacketIO> m_udp;
    inet_address m_local;
    std::shared_ptr<zor::net::TcpPacketIO> m_tcp;
    std::unique_ptr<BfcpTokenControl> m_control;
    Reports reports;
    std::unique_ptr<BfcpPeerProcess> peer;
};

// libre serves the floor; we request, are granted, denied, and release.
TEST_F(BfcpFloorControlRealPeer, UdpClientAgainstLibreServer) {
    ASSERT_NO_FATAL_FAILURE(StartUdp("server"));
    ASSERT_NO_FATAL_FAILURE(Confirmed());

    struct Case {
        const char* answer;
        const char* report;
        const char* frid;
        const char* status;
    };
    std::size_t from = 0;
    std::size_t nth = 0;
    for (const Case& c :
         {Case{"grant", "Granted", "1", "3/0"}, Case{"deny", "Rejected", "2", "4/0"}}) {
        SCOPED_TRACE(c.answer);
        OnLoop([&] { m_control->SendRequestTokenControl(); });
        const std::size_t assigned =
            peer->WaitFor("assigned", {std::string("frid=") + c.frid}, from);
        ASSERT_NE(assigned, npos) << peer->Transcript();
        const std::string tid = Tid(peer->Line(assigned));
        const std::size_t request = peer->WaitFor("recv", {"prim=1", "tid=" + tid}, from);
        ASSERT_NE(request, npos);
        EXPECT_EQ(BfcpPeerProcess::Field(peer->Line(request), "attrs"), "2m=1");
        ASSERT_TRUE(peer->Send(c.answer));
        // The answer echoes our transaction ID; no second copy was needed.
        const std::size_t answer = peer->WaitFor("send", {"prim=4", "tid=" + tid}, assigned);
        ASSERT_NE(answer, npos) << peer->Transcript();
        EXPECT_EQ(BfcpPeerProcess::Field(peer->Line(answer), "attrs"),
                  std::string("15m=") + c.frid + "{18m=" + c.frid + "{5m=" + c.status + ",17m=1}}");
        EXPECT_EQ(reports.WaitNth(++nth), c.report);
        from = answer + 1;
    }

    // Granted again, then released with the floor request ID libre gave.
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    const std::size_t third = peer->WaitFor("assigned", {"frid=3"}, from);
    ASSERT_NE(third, npos) << peer->Transcript();
    ASSERT_TRUE(peer->Send("grant"));
    EXPECT_EQ(reports.WaitNth(++nth), "Granted");
    OnLoop([&] { m_control->SendReleaseTokenControl(); });
    const std::size_t release = peer->WaitFor("recv", {"prim=2", "attrs=3m=3"}, third);
    ASSERT_NE(release, npos) << peer->Transcript();
    ASSERT_NE(peer->WaitFor(
                  "send",
                  {"prim=4", "tid=" + Tid(peer->Line(release)), "attrs=15m=3{18m=3{5m=6/0,17m=1}}"},
                  release),
              npos)
        << peer->Transcript();
    // Our transactions never use 0 and each one is new.
    for (const auto& line : peer->Lines()) {
        if (BfcpPeerProcess::Matches(line, "recv", {})) {
            EXPECT_NE(Tid(line), "0") << line;
        }
    }
}

// libre's FLOOR-STATUS to us: GRANTED is the far end presenting, RELEASED
// its end. Our acknowledgement echoes its transaction ID; with RFC 8855
// numbering it is 15 and completes libre's transaction; with the older
// numbering it is 16, which libre also takes as the answer (any message with
// the transaction's ID completes it).
TEST_F(BfcpFloorControlRealPeer, UdpFloorStatusFromLibreIsAcknowledged) {
    struct Case {
        bfcp::BfcpNumbering numbering;
        const char* ack;
    };
    for (const Case c :
         {Case{bfcp::BfcpNumbering::Rfc8855, "15"}, Case{bfcp::BfcpNumbering::Default, "16"}}) {
        SCOPED_TRACE(c.ack);
        ASSERT_NO_FATAL_FAILURE(StartUdp("server", {}, c.numbering));
        ASSERT_NO_FATAL_FAILURE(Confirmed());
        std::size_t from = 0;
        std::size_t nth = 0;
        for (const auto& [status, report] :
             {std::pair{"granted", "Request"}, std::pair{"released", "Release"}}) {
            ASSERT_TRUE(peer->Send(std::string("status ") + status + " 1"));
            const std::size_t sent = peer->WaitFor("send", {"prim=8"}, from);
            ASSERT_NE(sent, npos) << peer->Transcript();
            const std::string tid = Tid(peer->Line(sent));
            ASSERT_NE(peer->WaitFor("recv", {std::string("prim=") + c.ack, "tid=" + tid}, sent),
                      npos)
                << peer->Transcript();
            const std::size_t done = peer->WaitFor(
                "txn", {"prim=8", "tid=" + tid, "result=ok", std::string("reply=") + c.ack}, sent);
            ASSERT_NE(done, npos) << peer->Transcript();
            EXPECT_EQ(reports.WaitNth(++nth), report);
            from = done + 1;
        }
        TearDown();
        m_control.reset();
        peer.reset();
        reports.Clear();
    }
}

// A request whose datagram libre drops goes out again with the same
// transaction ID after the retransmission timer.
TEST_F(BfcpFloorControlRealPeer, UdpDroppedRequestIsRetransmitted) {
    ASSERT_NO_FATAL_FAILURE(StartUdp("server", {"--answer", "granted"}));
    ASSERT_NO_FATAL_FAILURE(Confirmed());
    const std::size_t armedFrom = peer->Lines().size();
    ASSERT_TRUE(peer->Send("drop-next"));
    // The peer reads its commands and the network in one loop: the request
    // goes once the drop is armed, not before.
    ASSERT_NE(peer->WaitFor("armed", {}, armedFrom), npos) << peer->Transcript();
    const std::size_t before = peer->Lines().size();
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    const std::size_t dropped = peer->WaitFor("drop", {"prim=1"}, before);
    ASSERT_NE(dropped, npos) << peer->Transcript();
    const std::string tid = Tid(peer->Line(dropped));
    ASSERT_NE(peer->WaitFor("recv", {"prim=1", "tid=" + tid}, dropped), npos) << peer->Transcript();
    ASSERT_NE(peer->WaitFor("send", {"prim=4", "tid=" + tid}, dropped), npos) << peer->Transcript();
    EXPECT_EQ(reports.WaitNth(1), "Granted");
    EXPECT_EQ(OnLoop([&] { return m_control->GetOutstandingCount(); }), 0u);
}

// libre as client: it says HELLO, requests, and we answer; our grant and
// refusal echo its transaction IDs and complete its transactions.
TEST_F(BfcpFloorControlRealPeer, UdpServerAgainstLibreClient) {
    LogCapture log("presentation.BFCPTokenControl", zor::log::Priority::Debug);
    ASSERT_NO_FATAL_FAILURE(StartUdp("client"));
    ASSERT_NO_FATAL_FAILURE(Confirmed());
    ASSERT_TRUE(peer->Send("hello"));
    ASSERT_NE(peer->WaitFor("txn", {"prim=11", "result=ok", "reply=12"}), npos)
        << peer->Transcript();

    struct Case {
        const char* status;  // REQUEST-STATUS as printed
        bool grant;
    };
    std::size_t from = 0;
    std::size_t nth = 0;
    for (const Case& c : {Case{"3/0", true}, Case{"4/0", false}}) {
        SCOPED_TRACE(c.status);
        ASSERT_TRUE(peer->Send("request"));
        const std::size_t sent = peer->WaitFor("send", {"prim=1"}, from);
        ASSERT_NE(sent, npos) << peer->Transcript();
        const std::string tid = Tid(peer->Line(sent));
        ASSERT_EQ(reports.WaitNth(++nth), "Request");
        OnLoop([&] {
            if (c.grant) {
                m_control->SendGrantTokenControl();
            } else {
                m_control->SendRejectTokenControl();
            }
        });
        const std::size_t answer = peer->WaitFor("recv", {"prim=4", "tid=" + tid}, sent);
        ASSERT_NE(answer, npos) << peer->Transcript();
        const std::string attrs = BfcpPeerProcess::Field(peer->Line(answer), "attrs").value_or("");
        EXPECT_NE(attrs.find(std::string("{5m=") + c.status), std::string::npos) << attrs;
        const std::size_t done =
            peer->WaitFor("txn", {"prim=1", "tid=" + tid, "result=ok", "reply=4"}, sent);
        ASSERT_NE(done, npos) << peer->Transcript();
        from = done + 1;
    }

    // libre releases; we report it and answer RELEASED.
    ASSERT_TRUE(peer->Send("release"));
    const std::size_t release = peer->WaitFor("send", {"prim=2"}, from);
    ASSERT_NE(release, npos) << peer->Transcript();
    EXPECT_EQ(reports.WaitNth(++nth), "Release");
    const std::size_t released =
        peer->WaitFor("recv", {"prim=4", "tid=" + Tid(peer->Line(release))}, release);
    ASSERT_NE(released, npos) << peer->Transcript();
    EXPECT_NE(BfcpPeerProcess::Field(peer->Line(released), "attrs").value_or("").find("{5m=6/0"),
              std::string::npos);

    // Our own presentation while libre still holds the floor it was granted
    // (its release named the denied request): FLOOR-STATUS REVOKED, then
    // GRANTED, both for floor request ID 0, each acknowledged with its own
    // transaction ID. libre numbers the acknowledgement 15 (RFC 8855), our
    // ERROR-ACK, and it completes our transaction all the same.
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    std::size_t at = released;
    for (const char* attrs :
         {"2m=1,15m=0{18m=0{5m=7/0,17m=1}}", "2m=1,15m=0{18m=0{5m=3/0,17m=1}}"}) {
        at = peer->WaitFor("recv", {"prim=8", std::string("attrs=") + attrs}, at + 1);
        ASSERT_NE(at, npos) << peer->Transcript();
        const std::string tid = Tid(peer->Line(at));
        ASSERT_NE(peer->WaitFor("send", {"prim=15", "tid=" + tid}, at), npos) << peer->Transcript();
        const std::string taken =
            "OnReceived: ERROR-ACK taken as FLOOR-STATUS-ACK, TransactionId = " + tid;
        EXPECT_TRUE(WaitUntil([&] { return log.Count(taken) == 1; })) << taken;
    }
    EXPECT_EQ(reports.WaitNth(++nth), "Granted");
    EXPECT_EQ(OnLoop([&] { return m_control->GetOutstandingCount(); }), 0u);
}

// Over TCP (libre's codec over a plain socket): split and coalesced messages
// from libre are taken whole and in order.
TEST_F(BfcpFloorControlRealPeer, TcpClientTakesSplitAndCoalescedMessages) {
    ASSERT_NO_FATAL_FAILURE(StartTcp({"--answer", "granted"}));
    ASSERT_NO_FATAL_FAILURE(Confirmed());
    ASSERT_TRUE(peer->Send("split 3"));
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    const std::size_t first = peer->WaitFor("send", {"prim=4"});
    ASSERT_NE(first, npos) << peer->Transcript();
    EXPECT_EQ(reports.WaitNth(1), "Granted");

    // Two FLOOR-STATUS messages in one write: both acknowledged, in order.
    ASSERT_TRUE(peer->Send("coalesce 2"));
    ASSERT_TRUE(peer->Send("status granted 1"));
    ASSERT_TRUE(peer->Send("status released 1"));
    std::size_t at = first;
    std::vector<std::string> tids;
    for (int i = 0; i < 2; ++i) {
        at = peer->WaitFor("send", {"prim=8"}, at + 1);
        ASSERT_NE(at, npos) << peer->Transcript();
        tids.push_back(Tid(peer->Line(at)));
    }
    std::size_t ack = first;
    for (const auto& tid : tids) {
        ack = peer->WaitFor("recv", {"prim=16", "tid=" + tid}, ack + 1);
        ASSERT_NE(ack, npos) << peer->Transcript();
    }
    EXPECT_EQ(reports.WaitNth(2), "Request");
    EXPECT_EQ(reports.WaitNth(3), "Release");
    for (const auto& line : peer->Lines()) {
        EXPECT_NE(line.rfind("bad ", 0), 0u) << line;
    }
}

// tshark's heuristic BFCP dissector reads our HELLO, HELLO-ACK and
// FLOOR-REQUEST-STATUS (nested groups, padded lists) with no malformed or
// expert flags.
TEST_F(BfcpFloorControlRealPeer, UdpMessagesDissectAsBfcp) {
    if (!ProbedCapture::Available()) {
        GTEST_SKIP() << "dumpcap or tshark missing";
    }
    ProbedCapture capture("udp");
    ASSERT_TRUE(capture.Live()) << "the capture did not start";
    const std::uint16_t port = capture.Port();

    // libre as client on `port`; we serve the floor and grant its request.
    ASSERT_NO_FATAL_FAILURE(
        StartUdp("client", {"--floor-status-ack", "16"}, bfcp::BfcpNumbering::Default, port));
    ASSERT_NO_FATAL_FAILURE(Confirmed());
    ASSERT_TRUE(peer->Send("hello"));
    ASSERT_NE(peer->WaitFor("txn", {"prim=11", "result=ok", "reply=12"}), npos)
        << peer->Transcript();
    ASSERT_TRUE(peer->Send("request"));
    ASSERT_EQ(reports.WaitNth(1), "Request");
    OnLoop([&] { m_control->SendGrantTokenControl(); });
    ASSERT_NE(peer->WaitFor("txn", {"prim=1", "result=ok", "reply=4"}), npos) << peer->Transcript();
    ASSERT_TRUE(capture.CaughtUp()) << "the capture did not catch up";
    capture.Stop();

    // Heuristics first: a free port another protocol registered would win.
    const std::string heuristic = "--enable-heuristic bfcp_udp -o udp.try_heuristic_first:TRUE";
    const std::string only = heuristic + " -Y 'udp.port == " + std::to_string(port) + " && ";
    // Our HELLO and libre's HELLO-ACK, its HELLO and our HELLO-ACK, its
    // FLOOR-REQUEST and our FLOOR-REQUEST-STATUS.
    EXPECT_EQ(capture.Read(only + "bfcp' -T fields -e bfcp.primitive"), "11\n12\n11\n12\n1\n4\n")
        << capture.Read(heuristic + " -V");
    EXPECT_EQ(capture.Read(only + "(_ws.malformed || _ws.expert)'"), "");
    const std::string ours =
        heuristic + " -Y 'udp.srcport == " + std::to_string(m_local.port()) + " && ";
    const std::string status = capture.Read(ours + "bfcp.primitive == 4' -V");
    for (const char* text :
         {"FloorRequestInformation (15)", "OverallRequestStatus (18)", "RequestStatus (5)",
          "Request Status: Granted (3)", "FloorRequestStatus (17)", "FLOOR-ID: 1"}) {
        EXPECT_NE(status.find(text), std::string::npos) << text << '\n' << status;
    }
    // The supported lists of our HELLO-ACK end in padding.
    const std::string helloAck = capture.Read(ours + "bfcp.primitive == 12' -V");
    EXPECT_NE(helloAck.find("Padding"), std::string::npos) << helloAck;
}

// The same over TCP, with tshark's heuristic TCP dissector: our HELLO,
// FLOOR-REQUEST and FLOOR-STATUS-ACK and libre's answers.
TEST_F(BfcpFloorControlRealPeer, TcpMessagesDissectAsBfcp) {
    if (!ProbedCapture::Available()) {
        GTEST_SKIP() << "dumpcap or tshark missing";
    }
    ProbedCapture capture("tcp");
    ASSERT_TRUE(capture.Live()) << "the capture did not start";
    const std::uint16_t port = capture.Port();
    ASSERT_NO_FATAL_FAILURE(StartTcp({"--answer", "granted"}, port));
    ASSERT_NO_FATAL_FAILURE(Confirmed());
    OnLoop([&] { m_control->SendRequestTokenControl(); });
    ASSERT_EQ(reports.WaitNth(1), "Granted");
    ASSERT_TRUE(peer->Send("status released 1"));
    ASSERT_NE(peer->WaitFor("recv", {"prim=16"}), npos) << peer->Transcript();
    ASSERT_TRUE(capture.CaughtUp()) << "the capture did not catch up";
    capture.Stop();

    const std::string heuristic = "--enable-heuristic bfcp_tcp -o tcp.try_heuristic_first:TRUE";
    const std::string only = heuristic + " -Y 'tcp.port == " + std::to_string(port) + " && ";
    EXPECT_EQ(capture.Read(only + "bfcp' -T fields -e bfcp.primitive"), "11\n12\n1\n4\n8\n16\n")
        << capture.Read(heuristic + " -V");
    // TCP's own notes (SYN, ACK) aside, nothing is flagged.
    EXPECT_EQ(capture.Read(only + "(_ws.malformed || (bfcp && _ws.expert))'"), "");
}

// The whole presentation control of a call with a UDP BFCP stream against
// libre's floor server: our presentation starts on the grant and ends with
// the release; libre's FLOOR-STATUS starts and ends the far end's.
TEST_F(BfcpFloorControlRealPeer, PresentationControlAgainstLibreServer) {
    const inet_address local = MakeUdp();
    BfcpPeerOptions o;
    o.role = "server";
    o.remote = "127.0.0.1:" + std::to_string(local.port());
    o.conference = 5;
    o.user = 9;
    o.floor = 4;
    peer = std::make_unique<BfcpPeerProcess>(o);
    ASSERT_TRUE(peer->Started());
    const std::uint16_t port = peer->Port();
    ASSERT_NE(port, 0) << peer->Transcript();

    // The stream as negotiated with an "s-only" peer that announced its IDs.
    auto channels = std::make_shared<endpoint::StreamTransportChannels>(zor::net::ITT_UDP, nullptr,
                                                                        m_udp, nullptr);
    endpoint::BfcpApplicationStream stream(channels, "UDP/BFCP");
    stream.SetRemoteRtpAddress(inet_address::from_string("127.0.0.1:" + std::to_string(port)));
    stream.SetFloorControlRole(endpoint::BfcpApplicationStream::C_ONLY);
    stream.SetConferenceId(5);
    stream.SetUserId(9);
    stream.SetFloorId(4);
    zor::mediaengine::test::FakePresentationCallControl call;
    auto presentation = std::make_shared<zor::mediaengine::test::ScriptedPresentationStream>();
    call.session = zor::mediaengine::test::SessionWith(presentation);
    std::unique_ptr<BfcpPresentationMediaControl> control;
    int requests = 0;
    OnLoop([&] {
        control = std::make_unique<BfcpPresentationMediaControl>(
            call, stream,
            std::shared_ptr<zor::net::IOChannelDispatcher>(m_dispatcher.get(), [](auto*) {}));
        control->IncomingPresentationRequest.connect([&] { ++requests; });
        control->init();
    });
    const std::size_t hello = peer->WaitFor("recv", {"prim=11", "conf=5", "user=9", "attrs=2m=4"});
    ASSERT_NE(hello, npos) << peer->Transcript();
    ASSERT_NE(peer->WaitFor("send", {"prim=12"}, hello), npos) << peer->Transcript();

    OnLoop([&] { EXPECT_TRUE(control->StartOutgouingPresentation()); });
    const std::size_t assigned = peer->WaitFor("assigned", {"frid=1"});
    ASSERT_NE(assigned, npos) << peer->Transcript();
    ASSERT_TRUE(peer->Send("grant"));
    ASSERT_TRUE(WaitUntil([&] { return control->GetOutgoingPresentationState() == KDPS_ACTIVE; }))
        << peer->Transcript();
    EXPECT_FALSE(presentation->IsSendingPaused());
    EXPECT_TRUE(presentation->IsReceivingPaused());

    OnLoop([&] { EXPECT_TRUE(control->StopOutgoingPresentation(KDPR_Success)); });
    ASSERT_NE(peer->WaitFor("recv", {"prim=2", "attrs=3m=1"}, assigned), npos)
        << peer->Transcript();
    OnLoop([&] { EXPECT_EQ(control->GetOutgoingPresentationState(), KDPS_INACTIVE); });
    EXPECT_TRUE(presentation->IsSendingPaused());

    ASSERT_TRUE(peer->Send("status granted 7"));
    ASSERT_TRUE(WaitUntil([&] { return requests == 1; })) << peer->Transcript();
    OnLoop([&] { EXPECT_TRUE(control->StartIncomingPresentation()); });
    OnLoop([&] { EXPECT_EQ(control->GetIncomingPresentationState(), KDPS_ACTIVE); });
    EXPECT_FALSE(presentation->IsReceivingPaused());
    ASSERT_TRUE(peer->Send("status released 7"));
    ASSERT_TRUE(WaitUntil([&] { return control->GetIncomingPresentationState() == KDPS_INACTIVE; }))
        << peer->Transcript();
    EXPECT_TRUE(presentation->IsReceivingPaused());
    EXPECT_EQ(call.mediaSessionUpdates, 4);
    EXPECT_EQ(call.reallocations, 2);

    OnLoop([&] {
        control->deinit();
        control.reset();
    });
}

}  // namespace
}  // namespace presentation
