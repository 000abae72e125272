// The libre BFCP peer against itself, as floor server and floor client over
// UDP and TCP, before our floor control meets it: requests answered and
// released, FLOOR-STATUS acknowledged, transaction IDs echoed, libre's
// retransmission after a dropped datagram, TCP messages split and
// coalesced, and what tshark makes of the datagrams.

#include "BfcpPeerProcess.h"
#include "PeerProcess.h"
#include "ProbedCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace zor::mediaengine::test {
namespace {

constexpr std::uint16_t kUser = 2;
constexpr std::uint32_t kConference = 7;
constexpr std::uint16_t kFloor = 3;
constexpr std::size_t npos = BfcpPeerProcess::npos;

std::string Tid(const std::string& line) {
    return BfcpPeerProcess::Field(line, "tid").value_or("");
}

class BfcpPeerPair : public ::testing::Test {
protected:
    BfcpPeerOptions Options(const std::string& role, const std::string& transport) {
        BfcpPeerOptions o;
        o.role = role;
        o.transport = transport;
        o.conference = kConference;
        o.user = kUser;
        o.floor = kFloor;
        o.timeoutSeconds = 60;
        return o;
    }

    // The server on a port of its own (0: a free one), then the client aimed
    // at it; over TCP the client connects at once.
    void StartPair(const std::string& transport, std::vector<std::string> serverExtra = {},
                   std::vector<std::string> clientExtra = {}, std::uint16_t serverPort = 0) {
        auto so = Options("server", transport);
        so.port = serverPort;
        so.extra = std::move(serverExtra);
        server = std::make_unique<BfcpPeerProcess>(so);
        ASSERT_TRUE(server->Started());
        const std::uint16_t port = server->Port();
        ASSERT_NE(port, 0) << server->Transcript();
        auto co = Options("client", transport);
        co.remote = "127.0.0.1:" + std::to_string(port);
        co.extra = std::move(clientExtra);
        client = std::make_unique<BfcpPeerProcess>(co);
        ASSERT_TRUE(client->Started());
        ASSERT_NE(client->WaitFor("ready", {"role=client"}), npos) << client->Transcript();
        // Over UDP the server learns the client's address from its first
        // datagram; told here, it can also speak first.
        if (transport == "udp") {
            const std::size_t ready = client->WaitFor("ready", {});
            ASSERT_TRUE(
                server->Send("remote 127.0.0.1:" +
                             BfcpPeerProcess::Field(client->Line(ready), "port").value_or("0")));
        }
        if (transport == "tcp") {
            ASSERT_NE(server->WaitFor("tcp-connected", {}), npos) << server->Transcript();
            ASSERT_NE(client->WaitFor("tcp-connected", {}), npos) << client->Transcript();
        }
    }

    void TearDown() override {
        // Both end on the end of their input; a sanitizer report would end
        // them with another status.
        if (client) {
            EXPECT_EQ(client->Finish(), 0) << client->Transcript();
        }
        if (server) {
            EXPECT_EQ(server->Finish(), 0) << server->Transcript();
        }
    }

    std::string Both() const {
        return "server:\n" + (server ? server->Transcript() : "") + "client:\n" +
               (client ? client->Transcript() : "");
    }

    std::unique_ptr<BfcpPeerProcess> server;
    std::unique_ptr<BfcpPeerProcess> client;
};

class BfcpPeerRealPeer : public BfcpPeerPair, public ::testing::WithParamInterface<std::string> {};

TEST_P(BfcpPeerRealPeer, HelloRequestAnswersReleaseAndFloorStatus) {
    const std::string transport = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartPair(transport));

    ASSERT_TRUE(client->Send("hello"));
    const std::size_t hello = client->WaitFor("send", {"prim=11"});
    ASSERT_NE(hello, npos) << Both();
    // HELLO 11 for floor 3 of conference 7 from user 2, version 1, FLOOR-ID mandatory.
    EXPECT_EQ(BfcpPeerProcess::Field(client->Line(hello), "hex"),
              "200b0001000000070001000205040003");
    ASSERT_NE(client->WaitFor(
                  "txn", {"prim=11", "result=ok", "reply=12", "tid=" + Tid(client->Line(hello))}),
              npos)
        << Both();

    // Each answer of the server to a FLOOR-REQUEST, with its floor request ID.
    struct Case {
        const char* command;
        const char* status;  // REQUEST-STATUS as printed: status/queue position
        const char* frid;
    };
    const Case cases[] = {{"pending", "1/0", "1"}, {"deny", "4/0", "2"}, {"grant", "3/0", "3"}};
    std::size_t cFrom = 0;
    std::size_t sFrom = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_TRUE(client->Send("request"));
        const std::size_t sent = client->WaitFor("send", {"prim=1"}, cFrom);
        ASSERT_NE(sent, npos) << Both();
        const std::string tid = Tid(client->Line(sent));
        EXPECT_EQ(BfcpPeerProcess::Field(client->Line(sent), "attrs"), "2m=3");
        sFrom = server->WaitFor("assigned", {std::string("frid=") + c.frid, "tid=" + tid}, sFrom);
        ASSERT_NE(sFrom, npos) << Both();
        ASSERT_TRUE(server->Send(c.command));
        // The answer echoes the request's transaction ID and completes it.
        const std::size_t answer =
            client->WaitFor("recv", {"prim=4", "tid=" + tid, "conf=7", "user=2"}, sent);
        ASSERT_NE(answer, npos) << Both();
        EXPECT_EQ(BfcpPeerProcess::Field(client->Line(answer), "attrs"),
                  std::string("15m=") + c.frid + "{18m=" + c.frid + "{5m=" + c.status + ",17m=3}}");
        cFrom = client->WaitFor("txn", {"prim=1", "result=ok", "reply=4", "tid=" + tid}, sent);
        ASSERT_NE(cFrom, npos) << Both();
    }

    // FLOOR-STATUS from the server, acknowledged with the same transaction ID.
    ASSERT_TRUE(server->Send("status granted"));
    const std::size_t status = server->WaitFor("send", {"prim=8"}, sFrom);
    ASSERT_NE(status, npos) << Both();
    const std::string statusTid = Tid(server->Line(status));
    const std::size_t got = client->WaitFor("recv", {"prim=8", "tid=" + statusTid}, cFrom);
    ASSERT_NE(got, npos) << Both();
    EXPECT_EQ(BfcpPeerProcess::Field(client->Line(got), "attrs"),
              "2m=3,15m=3{18m=3{5m=3/0,17m=3}}");
    ASSERT_NE(client->WaitFor("send", {"prim=15", "tid=" + statusTid}, got), npos) << Both();
    ASSERT_NE(
        server->WaitFor("txn", {"prim=8", "result=ok", "reply=15", "tid=" + statusTid}, status),
        npos)
        << Both();

    // FLOOR-RELEASE carries the floor request ID the client learnt (3); the
    // server answers RELEASED for it.
    ASSERT_TRUE(client->Send("release"));
    const std::size_t release = client->WaitFor("send", {"prim=2", "attrs=3m=3"}, cFrom);
    ASSERT_NE(release, npos) << Both();
    const std::string releaseTid = Tid(client->Line(release));
    ASSERT_NE(server->WaitFor("recv", {"prim=2", "tid=" + releaseTid, "attrs=3m=3"}, sFrom), npos)
        << Both();
    ASSERT_NE(
        client->WaitFor("recv", {"prim=4", "tid=" + releaseTid, "attrs=15m=3{18m=3{5m=6/0,17m=3}}"},
                        release),
        npos)
        << Both();

    // The client sends FLOOR-STATUS too (the server acknowledges it).
    ASSERT_TRUE(client->Send("status released 3"));
    const std::size_t back = client->WaitFor("send", {"prim=8"}, release);
    ASSERT_NE(back, npos) << Both();
    ASSERT_NE(server->WaitFor("send", {"prim=15", "tid=" + Tid(client->Line(back))}, sFrom), npos)
        << Both();
}

TEST_P(BfcpPeerRealPeer, RfcNestingPutsFloorRequestStatusInTheInformationGroup) {
    ASSERT_NO_FATAL_FAILURE(StartPair(GetParam(), {"--nesting", "rfc", "--answer", "granted"}));
    ASSERT_TRUE(client->Send("request"));
    ASSERT_NE(client->WaitFor("recv", {"prim=4", "attrs=15m=1{18m=1{5m=3/0},17m=3}"}), npos)
        << Both();
}

INSTANTIATE_TEST_SUITE_P(Transports, BfcpPeerRealPeer, ::testing::Values("udp", "tcp"));

class BfcpPeerUdpRealPeer : public BfcpPeerPair {};

// A dropped request is sent again by libre with the same transaction ID; a
// dropped answer makes the client repeat its request, which the server
// answers from its cache without seeing a second request.
TEST_F(BfcpPeerUdpRealPeer, DroppedDatagramsAreRetransmitted) {
    ASSERT_NO_FATAL_FAILURE(StartPair("udp", {"--answer", "granted"}));

    // Each drop is armed before the message it drops is asked for.
    ASSERT_TRUE(server->Send("drop-next"));
    ASSERT_NE(server->WaitFor("armed", {}), npos) << Both();
    ASSERT_TRUE(client->Send("request"));
    const std::size_t dropped = server->WaitFor("drop", {"prim=1"});
    ASSERT_NE(dropped, npos) << Both();
    const std::string tid = Tid(server->Line(dropped));
    ASSERT_NE(server->WaitFor("recv", {"prim=1", "tid=" + tid}, dropped), npos) << Both();
    ASSERT_NE(client->WaitFor("send", {"prim=1", "tid=" + tid, "copy=2"}), npos) << Both();
    std::size_t done = client->WaitFor("txn", {"prim=1", "tid=" + tid, "result=ok", "reply=4"});
    ASSERT_NE(done, npos) << Both();

    ASSERT_TRUE(client->Send("drop-next"));
    ASSERT_NE(client->WaitFor("armed", {}, done), npos) << Both();
    ASSERT_TRUE(client->Send("request"));
    const std::size_t lost = client->WaitFor("drop", {"prim=4"}, done);
    ASSERT_NE(lost, npos) << Both();
    const std::string tid2 = Tid(client->Line(lost));
    ASSERT_NE(client->WaitFor("send", {"prim=1", "tid=" + tid2, "copy=2"}, done), npos) << Both();
    ASSERT_NE(server->WaitFor("send", {"prim=4", "tid=" + tid2, "copy=2"}), npos) << Both();
    done = client->WaitFor("txn", {"prim=1", "tid=" + tid2, "result=ok", "reply=4"}, lost);
    ASSERT_NE(done, npos) << Both();
    std::size_t assigned = 0;
    for (const auto& line : server->Lines()) {
        assigned += line.rfind("assigned ", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(assigned, 2U) << Both();
}

// An unanswered request is repeated by libre; the server takes the repeat as
// the same request.
TEST_F(BfcpPeerUdpRealPeer, UnansweredRequestIsRepeatedAndTakenOnce) {
    ASSERT_NO_FATAL_FAILURE(StartPair("udp"));
    ASSERT_TRUE(client->Send("request"));
    const std::size_t first = server->WaitFor("assigned", {"frid=1"});
    ASSERT_NE(first, npos) << Both();
    const std::string tid = Tid(server->Line(first));
    const std::size_t repeat = server->WaitFor("duplicate", {"tid=" + tid}, first);
    ASSERT_NE(repeat, npos) << Both();
    ASSERT_TRUE(server->Send("grant"));
    ASSERT_NE(client->WaitFor("txn", {"prim=1", "tid=" + tid, "result=ok", "reply=4"}), npos)
        << Both();
    EXPECT_EQ(server->WaitFor("assigned", {}, first + 1, std::chrono::milliseconds(0)), npos)
        << Both();
}

// A PENDING answer first, then the grant as a request of the server's own,
// which the client acknowledges with FLOOR-REQUEST-STATUS-ACK (14).
TEST_F(BfcpPeerUdpRealPeer, LaterGrantIsAcknowledged) {
    ASSERT_NO_FATAL_FAILURE(StartPair("udp", {"--answer", "pending"}));
    ASSERT_TRUE(client->Send("request"));
    ASSERT_NE(client->WaitFor("txn", {"prim=1", "result=ok", "reply=4"}), npos) << Both();
    ASSERT_TRUE(server->Send("grant"));
    const std::size_t grant = server->WaitFor("send", {"prim=4", "r=0"});
    ASSERT_NE(grant, npos) << Both();
    const std::string tid = Tid(server->Line(grant));
    ASSERT_NE(client->WaitFor("recv", {"prim=4", "tid=" + tid, "attrs=15m=1{18m=1{5m=3/0,17m=3}}"}),
              npos)
        << Both();
    ASSERT_NE(client->WaitFor("send", {"prim=14", "tid=" + tid}), npos) << Both();
    ASSERT_NE(server->WaitFor("txn", {"prim=4", "tid=" + tid, "result=ok", "reply=14"}), npos)
        << Both();
}

// libre completes its FLOOR-STATUS transaction on any message with the
// transaction's ID, conference and user: the acknowledgement numbered 15
// (RFC 8855) as well as 16 (FLOOR-STATUS-ACK in the older numbering, GOODBYE
// to libre). Without an acknowledgement it sends the FLOOR-STATUS again.
TEST_F(BfcpPeerUdpRealPeer, FloorStatusTransactionAndItsAcknowledgement) {
    struct Case {
        const char* ack;
        bool completes;
    };
    for (const Case c : {Case{"15", true}, Case{"16", true}, Case{"0", false}}) {
        SCOPED_TRACE(c.ack);
        ASSERT_NO_FATAL_FAILURE(StartPair("udp", {}, {"--floor-status-ack", c.ack}));
        ASSERT_TRUE(server->Send("status granted 1"));
        const std::size_t sent = server->WaitFor("send", {"prim=8"});
        ASSERT_NE(sent, npos) << Both();
        const std::string tid = Tid(server->Line(sent));
        if (c.completes) {
            ASSERT_NE(client->WaitFor("send", {std::string("prim=") + c.ack, "tid=" + tid}), npos)
                << Both();
            ASSERT_NE(server->WaitFor("txn", {"prim=8", "tid=" + tid, "result=ok",
                                              std::string("reply=") + c.ack}),
                      npos)
                << Both();
        } else {
            ASSERT_NE(server->WaitFor("send", {"prim=8", "tid=" + tid, "copy=2"}, sent), npos)
                << Both();
            ASSERT_NE(client->WaitFor("recv", {"prim=8", "tid=" + tid}, 0), npos) << Both();
        }
        TearDown();
        server.reset();
        client.reset();
    }
}

class BfcpPeerTcpRealPeer : public BfcpPeerPair {};

// Split messages are reassembled by their length; coalesced ones are taken
// one by one, in order.
TEST_F(BfcpPeerTcpRealPeer, SplitAndCoalescedMessages) {
    ASSERT_NO_FATAL_FAILURE(StartPair("tcp", {"--answer", "granted"}));

    ASSERT_TRUE(client->Send("split 5"));
    ASSERT_TRUE(client->Send("request"));
    std::size_t at = client->WaitFor("txn", {"prim=1", "result=ok", "reply=4"});
    ASSERT_NE(at, npos) << Both();

    ASSERT_TRUE(client->Send("coalesce 3"));
    ASSERT_TRUE(client->Send("hello"));
    ASSERT_TRUE(client->Send("query"));
    ASSERT_TRUE(client->Send("request"));
    std::size_t s = 0;
    for (const char* prim : {"prim=1", "prim=11", "prim=7", "prim=1"}) {
        s = server->WaitFor("recv", {prim}, s);
        ASSERT_NE(s, npos) << prim << '\n' << Both();
        ++s;
    }
    ASSERT_NE(client->WaitFor("txn", {"prim=7", "result=ok", "reply=8"}, at), npos) << Both();

    ASSERT_TRUE(server->Send("split 3"));
    ASSERT_TRUE(server->Send("status revoked 2"));
    ASSERT_NE(client->WaitFor("recv", {"prim=8", "attrs=2m=3,15m=2{18m=2{5m=7/0,17m=3}}"}), npos)
        << Both();
    for (const auto& line : server->Lines()) {
        EXPECT_NE(line.rfind("bad ", 0), 0U) << line;
    }
    for (const auto& line : client->Lines()) {
        EXPECT_NE(line.rfind("bad ", 0), 0U) << line;
    }
}

// tshark's heuristic BFCP dissector takes every datagram of a floor flow,
// with nested groups and padding, and flags none as malformed.
TEST_F(BfcpPeerUdpRealPeer, DatagramsDissectAsBfcp) {
    if (!ProbedCapture::Available()) {
        GTEST_SKIP() << "dumpcap or tshark missing";
    }
    ProbedCapture capture("udp");
    ASSERT_TRUE(capture.Live()) << "the capture did not start";
    const std::uint16_t port = capture.Port();

    ASSERT_NO_FATAL_FAILURE(StartPair("udp", {}, {}, port));
    ASSERT_TRUE(client->Send("hello"));
    ASSERT_NE(client->WaitFor("txn", {"prim=11", "result=ok"}), npos) << Both();
    ASSERT_TRUE(client->Send("request"));
    ASSERT_NE(server->WaitFor("assigned", {}), npos) << Both();
    ASSERT_TRUE(server->Send("grant"));
    ASSERT_NE(client->WaitFor("txn", {"prim=1", "result=ok"}), npos) << Both();
    ASSERT_TRUE(server->Send("status granted"));
    ASSERT_NE(server->WaitFor("txn", {"prim=8", "result=ok"}), npos) << Both();
    ASSERT_TRUE(client->Send("release"));
    const std::size_t released = client->WaitFor("txn", {"prim=2", "result=ok"});
    ASSERT_NE(released, npos) << Both();
    // The server's line of its last answer may still be on its way to us.
    ASSERT_NE(server->WaitFor("send", {"prim=4", "tid=" + Tid(client->Line(released))}), npos)
        << Both();
    std::size_t datagrams = 0;
    for (const auto* peer : {server.get(), client.get()}) {
        for (const auto& line : peer->Lines()) {
            datagrams += line.rfind("send ", 0) == 0 ? 1 : 0;
        }
    }
    EXPECT_EQ(datagrams, 8U) << Both();
    ASSERT_TRUE(capture.CaughtUp()) << "the capture did not catch up";
    capture.Stop();

    // Heuristics first: either side's free port may be another protocol's
    // registered one (37008 is TZSP's), whose dissector would win otherwise.
    const std::string heuristic = "--enable-heuristic bfcp_udp -o udp.try_heuristic_first:TRUE";
    const std::string only = heuristic + " -Y 'udp.port == " + std::to_string(port) + " && ";
    // Hello, HelloAck, FloorRequest, FloorRequestStatus, FloorStatus, 15 (the
    // RFC 8855 FloorStatusAck, which tshark 4.0 names ErrorAck), FloorRelease,
    // FloorRequestStatus.
    EXPECT_EQ(capture.Read(only + "bfcp' -T fields -e bfcp.primitive"),
              "11\n12\n1\n4\n8\n15\n2\n4\n")
        << capture.Read(heuristic);
    EXPECT_EQ(capture.Read(only + "(_ws.malformed || _ws.expert)'"), "");
    EXPECT_NE(capture.Read(heuristic + " -V").find("Padding"), std::string::npos);
}

}  // namespace
}  // namespace zor::mediaengine::test
