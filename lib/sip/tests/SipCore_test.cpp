#include "zor/sip/SipCore.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "DispatcherFixture.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "SipCorePeer.h"
#include "SipCoreTestSupport.h"
#include "SipFramingHelpers.h"
#include "TcpPeer.h"
#include "UdpPeer.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipListHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

using namespace std::chrono_literals;
using zor::net::inet_address;
using zor::sip::Hop;
using zor::sip::test::DeleteSipCore;
using zor::sip::test::FakeRequestHandler;
using zor::sip::test::FakeResponseHandler;
using zor::sip::test::FromWire;
using zor::sip::test::HandlerLog;
using zor::sip::test::InitSipCore;
using zor::sip::test::Request;
using zor::sip::test::SipCoreOptions;

namespace {

// ---------------------------------------------------------------- identifiers

// A core without dispatcher for the parts that need none.
struct PlainCore {
    PlainCore(const char* name = "Velmora", const char* version = "1.0") {
        SipCore::Init(nullptr, name, version, nullptr, nullptr);
        core = SipCore::g_pCore;
    }
    ~PlainCore() {
        delete SipCore::g_pCore;
        SipCore::g_pCore = nullptr;
    }
    SipCore* core;
};

bool IsLowerHex(const std::string& text) {
    return text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(SipCoreIdentifiers, RandomIsSixteenHexDigitsWithLeadingZeros) {
    EXPECT_EQ(SipCore::FormatRandom(0x1a, 0xbeef), "0000001a0000beef");
    EXPECT_EQ(SipCore::FormatRandom(0xffffffffU, 0), "ffffffff00000000");
    const std::string a = SipCore::GenerateRandom();
    const std::string b = SipCore::GenerateRandom();
    EXPECT_EQ(a.size(), 16U);
    EXPECT_TRUE(IsLowerHex(a)) << a;
    EXPECT_NE(a, b);
}

TEST(SipCoreIdentifiers, CallIdsShareTheInstanceSuffixOfTheirCore) {
    std::string suffix;
    {
        PlainCore plain;
        const std::string first = plain.core->GenerateCallID();
        const std::string second = plain.core->GenerateCallID();
        ASSERT_EQ(first.size(), 33U);
        EXPECT_EQ(first[16], '-');
        EXPECT_EQ(first.substr(17), second.substr(17));
        EXPECT_EQ(first.substr(17), plain.core->GetInstanceId());
        EXPECT_NE(first.substr(0, 16), second.substr(0, 16));
        EXPECT_EQ(plain.core->GenerateTag().size(), 16U);
        EXPECT_EQ(plain.core->GenerateCSeq(), 1U);
        suffix = first.substr(17);
    }
    PlainCore next;
    EXPECT_NE(next.core->GenerateCallID().substr(17), suffix);
}

TEST(SipCoreIdentifiers, SdpSessionIdCombinesTwoDrawsAndWraps) {
    PlainCore plain;
    std::srand(12345);
    const auto first = static_cast<std::uint32_t>(std::rand());
    const auto second = static_cast<std::uint32_t>(std::rand());
    std::srand(12345);
    EXPECT_EQ(plain.core->GenerateSDPSessionID(), first * 8192U + second);
}

TEST(SipCoreIdentifiers, ProductVersionIsSanitised) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"1.2 beta (x64)", "1.2-beta-x64"},
        {"1.0\t2", "1.02"},
        {"a@b:c/d=e{f}[g]?h;i,j<k>l\"m\\n", "abcdefghijklmn"},
        {"v\xc3\xa9", "v\xc3\xa9"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SipCore::SanitizeProductVersion(c.in), c.out) << c.in;
    }
    PlainCore plain("Velmora", "2.0 rc1");
    EXPECT_EQ(plain.core->m_sProductVersion, "2.0-rc1");
}

TEST(SipCoreIdentifiers, ProductStringAndUserAgent) {
    PlainCore plain;
    EXPECT_EQ(plain.core->GetSipProductString(), "Velmora/1.0");
    plain.core->AddSipProduct(new SipProduct("A", "1"));
    plain.core->AddSipProduct(new SipProduct("B", ""));
    EXPECT_EQ(plain.core->GetSipProductString(), "A/1 B Velmora/1.0");
    std::unique_ptr<SipHdrUserAgent> agent(SipHdrUserAgent::Me());
    ASSERT_EQ(agent->m_Products.size(), 3U);
    EXPECT_EQ(agent->m_Products[0]->ToString(), "A/1");
    EXPECT_EQ(agent->m_Products[2]->ToString(), "Velmora/1.0");
}

TEST(SipCoreLife, SecondInitKeepsTheFirstCore) {
    PlainCore plain;
    plain.core->m_nTransports = 3;
    SipCore::Init(nullptr, "Other", "9", nullptr, nullptr);
    EXPECT_EQ(SipCore::g_pCore, plain.core);
    EXPECT_EQ(plain.core->m_sProductName, "Velmora");
    EXPECT_EQ(plain.core->m_nTransports, 3);
}

// ---------------------------------------------------------------- registries

// Unregisters itself from its destructor as the real handlers do, and tells
// the shared log when the core shuts it down.
class Listener : public sipcore::events::SipCoreEventHandler {
public:
    Listener(HandlerLog* log, std::string name) : m_log(log), m_name(std::move(name)) {}
    void OnShutdown() override { m_log->events.push_back("shutdown " + m_name); }

private:
    HandlerLog* m_log;
    std::string m_name;
};

TEST(SipCoreRegistries, AddingTwiceKeepsOneEntry) {
    PlainCore plain;
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Debug);
    FakeRequestHandler server(nullptr, "s", true);
    plain.core->AddServer(&server);
    plain.core->AddServer(&server);
    EXPECT_EQ(plain.core->m_servers.size(), 1U);
    const auto messages = log.Messages(zor::log::Priority::Debug);
    ASSERT_EQ(messages.size(), 2U);
    EXPECT_EQ(messages[0], messages[1]);
    EXPECT_NE(messages[0].find("added: 0/1 servers, 0 server and 0 client transactions"),
              std::string::npos)
        << messages[0];
    plain.core->RemoveServer(&server);
}

TEST(SipCoreRegistries, RemoveServerLeavesNoRegistryHoldingIt) {
    PlainCore plain;
    FakeRequestHandler server(nullptr, "s", true);
    plain.core->AddDialogServer(&server);
    plain.core->AddDialogSetupServer(&server);
    plain.core->AddServer(&server);
    plain.core->RemoveServer(&server);
    EXPECT_TRUE(plain.core->m_dialogServers.empty());
    EXPECT_TRUE(plain.core->m_dialogSetupServers.empty());
    EXPECT_TRUE(plain.core->m_servers.empty());
}

TEST(SipCoreRegistries, DestructionShutsHandlersDownServerTransactionsFirst) {
    HandlerLog log;
    Listener l1(&log, "st1"), l2(&log, "st2"), l3(&log, "ct"), l4(&log, "srv");
    {
        PlainCore plain;
        auto* st1 = new FakeRequestHandler(&log, "st1", false);
        auto* st2 = new FakeRequestHandler(&log, "st2", false);
        auto* ct = new FakeResponseHandler(&log, "ct", false);
        auto* srv = new FakeRequestHandler(&log, "srv", false);
        st1->m_coreEvents.AddHandler(&l1);
        st2->m_coreEvents.AddHandler(&l2);
        ct->m_coreEvents.AddHandler(&l3);
        srv->m_coreEvents.AddHandler(&l4);
        plain.core->AddClientTransaction(ct);
        plain.core->AddServer(srv);
        plain.core->AddServerTransaction(st1);
        plain.core->AddServerTransaction(st2);
    }
    ASSERT_EQ(log.events.size(), 8U);
    // The two server transactions (set order) come before the server, the
    // client transaction last; each is told before it is deleted.
    for (std::size_t i = 0; i < 8; i += 2) {
        EXPECT_EQ(log.events[i].substr(0, 9), "shutdown ");
        EXPECT_EQ(log.events[i + 1], "deleted " + log.events[i].substr(9));
    }
    EXPECT_EQ(log.events[4], "shutdown srv");
    EXPECT_EQ(log.events[6], "shutdown ct");
}

TEST(SipCoreRegistries, HopsOfRegisteredHandlers) {
    PlainCore plain;
    const Hop tcpHop(SipTransportType::TCP, inet_address::from_string("10.0.0.1:5060"),
                     inet_address::from_string("10.0.0.2:40000"));
    const Hop udpHop(SipTransportType::UDP, inet_address::from_string("10.0.0.1:5060"),
                     inet_address::from_string("10.0.0.2:40000"));
    FakeRequestHandler server(nullptr, "s", false, tcpHop);
    FakeResponseHandler client(nullptr, "c", false, udpHop);
    FakeResponseHandler other(nullptr, "o", false, tcpHop);
    plain.core->AddDialogServer(&server);
    plain.core->AddClientTransaction(&client);
    plain.core->AddClientTransaction(&other);

    EXPECT_TRUE(plain.core->IsUsingChannel(tcpHop));
    EXPECT_TRUE(plain.core->IsUsingChannel(udpHop));

    plain.core->update_transactions_local_port(0, 40001);
    EXPECT_EQ(server.getHop().getLocalAddress().port(), 40000);
    plain.core->update_transactions_local_port(40000, 40001);
    EXPECT_EQ(server.getHop().getLocalAddress().port(), 40001);
    EXPECT_EQ(client.getHop().getLocalAddress().port(), 40001);
    EXPECT_EQ(client.getHop().getLocalPort().GetPort(), 40001);

    plain.core->RemoveClientTransactions(client.getHop());
    EXPECT_EQ(plain.core->m_clientTransactions.count(&client), 0U);
    EXPECT_EQ(plain.core->m_clientTransactions.count(&other), 1U);
    plain.core->RemoveServer(&server);
    plain.core->RemoveClientTransaction(&other);
}

// ---------------------------------------------------------------- routing over a UDP channel

class CountingOwner : public SipCoreEventHandler {
public:
    void OnSipFatalNetworkError() override { ++reports; }
    int reports = 0;
};

// Not from the ephemeral range: a socket bound to port 0 elsewhere could take
// it before the core binds it.
std::uint16_t FreeUdpPort() {
    return zor::sip::test::FreeSipPort();
}

class SipCoreRouting : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        m_port = FreeUdpPort();
        SipCoreOptions options;
        options.version = "1.0";
        options.address = "0.0.0.0";
        options.port = m_port;
        ASSERT_TRUE(m_dispatcher->SyncCall([&] {
            return InitSipCore(m_dispatcher.get(), options, [&](SipCore& core) {
                m_core = &core;
                core.m_pEventHandler = &m_owner;
            });
        }));
        // Messages arrive on the loopback address of the wildcard channel.
        inet_address local = inet_address::from_string("127.0.0.1:0");
        local.port(m_port);
        m_hop = Hop(SipTransportType::UDP, m_peer.Address(), local);
    }
    void TearDown() override {
        m_dispatcher->SyncCall([] { DeleteSipCore(); });
    }

    void Receive(const std::string& text) {
        auto request = FromWire<SipRequest>(text);
        ASSERT_TRUE(request);
        m_dispatcher->SyncCall([&] { m_core->onRequest(m_hop, request); });
    }
    std::shared_ptr<SipResponse> Answer(int timeoutMs = 5000) {
        auto datagram = m_peer.Receive(timeoutMs);
        if (!datagram) {
            return nullptr;
        }
        return FromWire<SipResponse>(datagram->bytes);
    }
    static std::string ToTag(const SipResponse& response) {
        const auto* to =
            static_cast<const SipHdrTo*>(SipHeader::Find(SipHeader::HDR_TO, response.m_Headers));
        return to != nullptr ? to->m_Address.GetTag() : std::string("<no To>");
    }

    CountingOwner m_owner;
    zor::net::test::UdpPeer m_peer{inet_address::from_string("127.0.0.1:0")};
    std::uint16_t m_port = 0;
    SipCore* m_core = nullptr;
    Hop m_hop;
};

TEST_F(SipCoreRouting, ServerTransactionComesBeforeEveryServer) {
    FakeRequestHandler transaction(nullptr, "t", true);
    FakeRequestHandler dialog(nullptr, "d", true);
    m_dispatcher->SyncCall([&] {
        m_core->AddDialogServer(&dialog);
        m_core->AddServerTransaction(&transaction);
    });
    Receive(Request("INVITE", "sip:bob@example.com"));
    EXPECT_EQ(transaction.received.size(), 1U);
    EXPECT_TRUE(dialog.received.empty());
    m_dispatcher->SyncCall([&] {
        m_core->RemoveServerTransaction(&transaction);
        m_core->RemoveServer(&dialog);
    });
}

TEST_F(SipCoreRouting, StrayAckIsDroppedEvenWhenADialogServerWouldTakeIt) {
    FakeRequestHandler dialog(nullptr, "d", true);
    FakeRequestHandler refusing(nullptr, "t", false);
    m_dispatcher->SyncCall([&] {
        m_core->AddDialogServer(&dialog);
        m_core->AddServerTransaction(&refusing);
    });
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Info);
    Receive(Request("ACK", "sip:bob@example.com"));
    EXPECT_TRUE(dialog.received.empty());
    EXPECT_EQ(log.Count("Stray or duplicate ACK ignored"), 1U);
    EXPECT_FALSE(m_peer.Receive(200));
    m_dispatcher->SyncCall([&] {
        m_core->RemoveServer(&dialog);
        m_core->RemoveServerTransaction(&refusing);
    });
}

// RFC 3261 9.2: only a server transaction can take a CANCEL; when none
// matches, no server is asked and the CANCEL is answered 481.
TEST_F(SipCoreRouting, CancelWithoutItsTransactionIsAnswered481BeforeAnyServer) {
    FakeRequestHandler dialog(nullptr, "d", true);
    FakeRequestHandler setup(nullptr, "s", true);
    FakeRequestHandler standalone(nullptr, "a", true);
    m_dispatcher->SyncCall([&] {
        m_core->AddServer(&standalone);
        m_core->AddDialogSetupServer(&setup);
        m_core->AddDialogServer(&dialog);
    });
    Receive(Request("CANCEL", "sip:bob@example.com"));
    auto response = Answer(1000);
    // A retransmission is answered by the transaction the first one made.
    Receive(Request("CANCEL", "sip:bob@example.com"));
    auto again = Answer(1000);
    m_dispatcher->SyncCall([&] {
        m_core->RemoveServer(&standalone);
        m_core->RemoveServer(&setup);
        m_core->RemoveServer(&dialog);
    });
    EXPECT_TRUE(dialog.received.empty());
    EXPECT_TRUE(setup.received.empty());
    EXPECT_TRUE(standalone.received.empty());
    ASSERT_TRUE(response) << "no answer";
    EXPECT_EQ(response->GetStatus().GetCode(), 481);
    ASSERT_TRUE(again) << "no answer to the retransmission";
    EXPECT_EQ(again->GetStatus().GetCode(), 481);
    EXPECT_EQ(ToTag(*again), ToTag(*response));
}

TEST_F(SipCoreRouting, DialogThenSetupThenStandaloneServers) {
    FakeRequestHandler dialog(nullptr, "d", false);
    FakeRequestHandler setup(nullptr, "s", true);
    FakeRequestHandler standalone(nullptr, "a", true);
    m_dispatcher->SyncCall([&] {
        m_core->AddServer(&standalone);
        m_core->AddDialogSetupServer(&setup);
        m_core->AddDialogServer(&dialog);
    });
    Receive(Request("MESSAGE", "sip:bob@example.com"));
    EXPECT_EQ(setup.received.size(), 1U);
    EXPECT_TRUE(standalone.received.empty());
    m_dispatcher->SyncCall([&] {
        m_core->RemoveServer(&standalone);
        m_core->RemoveServer(&setup);
        m_core->RemoveServer(&dialog);
    });
}

struct AnswerCase {
    const char* name;
    std::string request;
    int status;
};

class SipCoreAnswers : public SipCoreRouting, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(SipCoreAnswers, UnansweredRequestsGetTheirAnswerWithAFreshTag) {
    Receive(GetParam().request);
    auto response = Answer();
    ASSERT_TRUE(response) << "no answer";
    EXPECT_EQ(response->GetStatus().GetCode(), GetParam().status);
    const std::string tag = ToTag(*response);
    if (GetParam().request.find(";tag=abc") != std::string::npos) {
        EXPECT_EQ(tag, "abc");
    } else {
        EXPECT_EQ(tag.size(), 16U) << tag;
    }
    // Sent back where the request came from, carrying its Via.
    ASSERT_NE(response->GetTopmostVia(), nullptr);
    EXPECT_EQ(response->GetTopmostVia()->GetBranch(), "z9hG4bK776asdhds");
}

const std::string kNoCallId =
    "OPTIONS sip:bob@example.com SIP/2.0\r\n"
    "Via: SIP/2.0/UDP client.example.com:5070;branch=z9hG4bK776asdhds\r\n"
    "To: <sip:bob@example.com>\r\nFrom: <sip:alice@example.com>;tag=1\r\n"
    "CSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
const std::string kBadHeader = Request("OPTIONS", "sip:bob@example.com", "Expires: soon\r\n");

// The request with its CSeq method replaced.
std::string WithCSeqMethod(const std::string& method, const std::string& cseqMethod) {
    std::string text = Request(method, "sip:bob@example.com");
    const std::string cseq = "CSeq: 314159 " + method;
    return text.replace(text.find(cseq), cseq.size(), "CSeq: 314159 " + cseqMethod);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SipCoreAnswers,
    ::testing::Values(
        AnswerCase{"options", Request("OPTIONS", "sip:bob@example.com"), 404},
        AnswerCase{"invite", Request("INVITE", "sip:bob@example.com"), 404},
        AnswerCase{"bye_in_unknown_dialog", Request("BYE", "sip:bob@example.com", "TOTAG"), 481},
        AnswerCase{"cancel_of_unknown_transaction", Request("CANCEL", "sip:bob@example.com"), 481},
        AnswerCase{"cancel_in_unknown_dialog", Request("CANCEL", "sip:bob@example.com", "TOTAG"),
                   481},
        AnswerCase{"tel_uri", Request("OPTIONS", "tel:+15551234"), 416},
        AnswerCase{"no_call_id", kNoCallId, 400}, AnswerCase{"parsing_error", kBadHeader, 400},
        AnswerCase{"cseq_method_mismatch", WithCSeqMethod("OPTIONS", "INVITE"), 400},
        AnswerCase{"invite_with_bye_cseq", WithCSeqMethod("INVITE", "BYE"), 400},
        AnswerCase{"cancel_with_invite_cseq", WithCSeqMethod("CANCEL", "INVITE"), 400}),
    [](const auto& info) { return std::string(info.param.name); });

// RFC 4475's mismatch01: an OPTIONS whose CSeq says INVITE reaches no
// handler and is answered 400.
TEST_F(SipCoreRouting, TortureRequestWithCSeqMethodMismatchIsAnswered400) {
    FakeRequestHandler server(nullptr, "s", true);
    m_dispatcher->SyncCall([&] { m_core->AddServer(&server); });
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Info);
    Receive(zor::sip::test::TortureFile("mismatch01"));
    auto response = Answer();
    ASSERT_TRUE(response) << "no answer";
    EXPECT_EQ(response->GetStatus().GetCode(), 400);
    EXPECT_TRUE(server.received.empty());
    EXPECT_EQ(log.Count("Request CSeq method does not match its method"), 1U);
    m_dispatcher->SyncCall([&] { m_core->RemoveServer(&server); });
}

// An ACK is never answered, not even one whose CSeq names the INVITE.
TEST_F(SipCoreRouting, AckWithCSeqMethodMismatchIsDroppedUnanswered) {
    FakeRequestHandler transaction(nullptr, "t", true);
    m_dispatcher->SyncCall([&] { m_core->AddServerTransaction(&transaction); });
    Receive(WithCSeqMethod("ACK", "INVITE"));
    EXPECT_TRUE(transaction.received.empty());
    EXPECT_FALSE(m_peer.Receive(200));
    // With its own CSeq method it reaches the transaction.
    Receive(Request("ACK", "sip:bob@example.com"));
    EXPECT_EQ(transaction.received.size(), 1U);
    m_dispatcher->SyncCall([&] { m_core->RemoveServerTransaction(&transaction); });
}

TEST_F(SipCoreRouting, UnhandledInviteWaitsForItsAckInAServerTransaction) {
    Receive(Request("INVITE", "sip:bob@example.com"));
    ASSERT_TRUE(Answer());
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_core->GetServerTransactionCount(); }), 1U);
    // The retransmitted INVITE is absorbed by that transaction, which
    // resends its answer; no second transaction appears.
    Receive(Request("INVITE", "sip:bob@example.com"));
    auto again = Answer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetStatus().GetCode(), 404);
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_core->GetServerTransactionCount(); }), 1U);
}

TEST_F(SipCoreRouting, ResponsesReachTheirClientTransactionWithOneViaOnly) {
    FakeResponseHandler refusing(nullptr, "r", false);
    FakeResponseHandler taking(nullptr, "t", true);
    m_dispatcher->SyncCall([&] {
        m_core->AddClientTransaction(&refusing);
        m_core->AddClientTransaction(&taking);
    });
    const std::string tail =
        "To: <sip:bob@example.com>;tag=x\r\nFrom: <sip:alice@example.com>;tag=y\r\n"
        "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    auto one = FromWire<SipResponse>(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKa\r\n" + tail);
    auto two = FromWire<SipResponse>(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 127.0.0.1;branch=z9hG4bKa\r\n"
        "Via: SIP/2.0/UDP 10.0.0.1;branch=z9hG4bKb\r\n" +
        tail);
    ASSERT_TRUE(one && two);
    m_dispatcher->SyncCall([&] {
        m_core->onResponse(m_hop, two);
        m_core->onResponse(m_hop, one);
    });
    ASSERT_EQ(taking.received.size(), 1U);
    EXPECT_EQ(taking.received[0], one);
    EXPECT_TRUE(refusing.received.empty());
    m_dispatcher->SyncCall([&] {
        m_core->RemoveClientTransaction(&refusing);
        m_core->RemoveClientTransaction(&taking);
    });
}

TEST_F(SipCoreRouting, FailedSendsGiveOneFatalReportAfterTheLast) {
    const Hop nowhere(SipTransportType::TCP, inet_address::from_string("10.0.0.9:5060"),
                      inet_address::from_string("10.0.0.2:40000"));
    FakeResponseHandler client(nullptr, "c", false, nowhere);
    m_dispatcher->SyncCall([&] { m_core->AddClientTransaction(&client); });
    auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com"));
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(
            m_dispatcher->SyncCall([&] { return m_core->Transmit(nowhere, request, true); }));
        Advance(10ms);
    }
    EXPECT_EQ(m_dispatcher->SyncCall([&] { return m_core->GetClientTransactionCount(); }), 0U);
    Advance(39ms);
    EXPECT_EQ(m_owner.reports, 0);
    Advance(2ms);
    EXPECT_EQ(m_owner.reports, 1);
    Advance(200ms);
    EXPECT_EQ(m_owner.reports, 1);
}

TEST_F(SipCoreRouting, AnswerIsTracedBeforeItIsSent) {
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Trace);
    Receive(Request("OPTIONS", "sip:bob@example.com"));
    ASSERT_TRUE(Answer());
    // Status, the table's reason phrase, then the hop and the message.
    const std::string expected =
        " from 127.0.0.1:" + std::to_string(m_port) +
        " to 127.0.0.1:" + std::to_string(m_peer.Address().port()) +
        " (UDP), call id: a84b4c76e66710@pc33.example.com, payload: , user agent:  Velmora, 1.0";
    bool found = false;
    for (const auto& line : log.Messages()) {
        found =
            found || (line.rfind("--> 404 ", 0) == 0 && line.find(expected) != std::string::npos);
    }
    std::string all;
    for (const auto& line : log.Messages()) {
        all += line + "\n";
    }
    EXPECT_TRUE(found) << expected << "\n" << all;
}

TEST_F(SipCoreRouting, RequestWithoutCallIdIsTracedAsUndefined) {
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Trace);
    Receive(kNoCallId);
    bool found = false;
    for (const auto& line : log.Messages()) {
        found = found || (line.find("<-- OPTIONS to 127.0.0.1:") != std::string::npos &&
                          line.find("call id: undefined, payload: ") != std::string::npos);
    }
    EXPECT_TRUE(found);
    ASSERT_TRUE(Answer());
}

// ---------------------------------------------------------------- TCP framing into the core

class SipCoreTcp : public zor::net::test::DispatcherFixture {
protected:
    void TearDown() override {
        m_dispatcher->SyncCall([] { DeleteSipCore(); });
    }
};

TEST_F(SipCoreTcp, SeveralMessagesInOneSegmentReachTheCoreInOrder) {
    const std::uint16_t port = zor::sip::test::FreeSipPort();
    ASSERT_NE(port, 0);
    FakeRequestHandler server(nullptr, "s", true);
    SipCoreOptions options;
    options.version = "1.0";
    options.transports = 1;
    options.port = port;
    bool added = m_dispatcher->SyncCall([&] {
        return InitSipCore(m_dispatcher.get(), options,
                           [&](SipCore& core) { core.AddServer(&server); });
    });
    ASSERT_TRUE(added);
    auto client = zor::net::test::ConnectTo(port);
    zor::net::test::SendAll(client.get(), Request("OPTIONS", "sip:bob@example.com") +
                                              Request("MESSAGE", "sip:bob@example.com"));
    std::size_t count = 0;
    for (int i = 0; i < 500 && count < 2; ++i) {
        std::this_thread::sleep_for(10ms);
        count = m_dispatcher->SyncCall([&] { return server.received.size(); });
    }
    ASSERT_EQ(count, 2U);
    EXPECT_EQ(server.received[0]->GetMethod().GetMethod(), SipMethod::OPTIONS);
    EXPECT_EQ(server.received[1]->GetMethod().GetMethod(), SipMethod::MESSAGE);
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->RemoveServer(&server); });
}

}  // namespace

namespace {

// A client transaction whose request lost its Call-ID.
class BrokenClient : public FakeResponseHandler {
public:
    explicit BrokenClient(std::shared_ptr<SipRequest> request)
        : FakeResponseHandler(nullptr, "broken", false), m_request(std::move(request)) {}
    const SipRequest* GetHandledRequest() const override { return m_request.get(); }

private:
    std::shared_ptr<SipRequest> m_request;
};

TEST(SipCoreValidation, BrokenClientRequestIsLoggedWithoutCredentials) {
    PlainCore plain;
    auto request = FromWire<SipRequest>(
        Request("REGISTER", "sip:example.com",
                "Authorization: Digest username=\"bob\", realm=\"x\", nonce=\"n\", uri=\"sip:x\", "
                "response=\"6629fae49393a05397450978507c4ef1\"\r\n"));
    ASSERT_TRUE(request);
    request->RemoveAllHeaders(SipHeader::HDR_CALL_ID);
    BrokenClient client(request);
    plain.core->AddClientTransaction(&client);
    zor::net::test::LogCapture log("sip.core", zor::log::Priority::Debug);
    plain.core->ValidateClientTransactions();
    plain.core->RemoveClientTransaction(&client);

    const auto lines = log.Messages();
    std::string all;
    for (const auto& line : lines) {
        all += line + "\n";
    }
    EXPECT_NE(all.find("ValidateClientTransactions: strange, but wrong request in "
                       "ClientTransaction detected"),
              std::string::npos);
    EXPECT_NE(all.find("ValidateClientTransactions: SipHdrCallID::Find() = null"),
              std::string::npos);
    EXPECT_NE(all.find("ValidateClientTransactions: SipHdrTo::Find() = valid"), std::string::npos);
    EXPECT_NE(all.find("REGISTER sip:example.com SIP/2.0"), std::string::npos);
    EXPECT_EQ(all.find("6629fae49393a05397450978507c4ef1"), std::string::npos) << all;
    EXPECT_EQ(all.find("username"), std::string::npos) << all;
}

}  // namespace
