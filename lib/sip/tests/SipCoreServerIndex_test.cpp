// The core finds a request's server transaction by the Call-ID of the
// request each transaction was made for (a walk over every lingering
// transaction per request did not keep up under load, see
// bench/sip_tps_bench.cpp). The lookup must give what the walk gave.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "DispatcherFixture.h"
#include "SipCorePeer.h"
#include "SipCoreTestSupport.h"
#include "SipFramingHelpers.h"
#include "UdpPeer.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipCore.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"

namespace zor::sip::test {
namespace {

using namespace std::chrono_literals;
using zor::net::inet_address;

class SipCoreServerIndex : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        const std::uint16_t port = [] {
            zor::net::test::UdpPeer probe(inet_address::from_string("127.0.0.1:0"));
            return probe.Address().port();
        }();
        zor::sip::test::SipCoreOptions options;
        options.version = "1.0";
        options.port = port;
        ASSERT_TRUE(m_dispatcher->SyncCall(
            [&] { return zor::sip::test::InitSipCore(m_dispatcher.get(), options); }));
        m_hop = Hop(SipTransportType::UDP, m_peer.Address(),
                    inet_address::from_string("127.0.0.1:" + std::to_string(port)));
    }
    void TearDown() override {
        m_dispatcher->SyncCall([] { zor::sip::test::DeleteSipCore(); });
    }

    static std::string Text(const std::string& method, const std::string& callId, int cseq,
                            const std::string& branch, const std::string& toTag = "") {
        return method + " sip:bob@example.com SIP/2.0\r\n" +
               "Via: SIP/2.0/UDP client.example.com:5070;branch=" + branch +
               "\r\n"
               "To: <sip:bob@example.com>" +
               (toTag.empty() ? "" : ";tag=" + toTag) +
               "\r\n"
               "From: <sip:alice@example.com>;tag=1928301774\r\n"
               "Call-ID: " +
               callId + "\r\nCSeq: " + std::to_string(cseq) + " " + method +
               "\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n";
    }
    // The To tag of the core's answer, or "" when none came.
    std::string Exchange(const std::string& text) {
        auto request = FromWire<SipRequest>(text);
        if (!request) {
            return "";
        }
        m_dispatcher->SyncCall([&] { SipCore::g_pCore->onRequest(m_hop, request); });
        auto datagram = m_peer.Receive(5000);
        if (!datagram) {
            return "";
        }
        auto response = FromWire<SipResponse>(datagram->bytes);
        const auto* to = response ? static_cast<const SipHdrTo*>(
                                        SipHeader::Find(SipHeader::HDR_TO, response->m_Headers))
                                  : nullptr;
        return to != nullptr ? to->m_Address.GetTag() : "";
    }
    std::size_t Live() {
        return m_dispatcher->SyncCall([] { return SipCore::g_pCore->GetServerTransactionCount(); });
    }

    zor::net::test::UdpPeer m_peer{inet_address::from_string("127.0.0.1:0")};
    Hop m_hop;
};

// Many transactions, several per Call-ID (CSeq and branch tell them apart):
// a retransmission gets its own transaction's answer again, and nothing new
// is made.
TEST_F(SipCoreServerIndex, RetransmissionsFindTheirOwnTransactionAmongMany) {
    struct Sent {
        std::string text;
        std::string tag;
    };
    std::vector<Sent> sent;
    for (int i = 0; i < 120; ++i) {
        const std::string callId = "call-" + std::to_string(i / 3) + "@client";
        sent.push_back(
            {Text("OPTIONS", callId, i % 3 + 1, "z9hG4bK-" + std::to_string(i)), std::string()});
        sent.back().tag = Exchange(sent.back().text);
        ASSERT_FALSE(sent.back().tag.empty()) << i;
    }
    ASSERT_EQ(Live(), sent.size());
    for (std::size_t i : {0u, 1u, 2u, 59u, 60u, 119u}) {
        EXPECT_EQ(Exchange(sent[i].text), sent[i].tag) << i;
    }
    EXPECT_EQ(Live(), sent.size());
}

// The ACK of a negative answer matches its INVITE without comparing the
// branch; it still has the INVITE's Call-ID, and is absorbed.
TEST_F(SipCoreServerIndex, AckWithAnotherBranchIsAbsorbedByItsInvite) {
    const std::string tag = Exchange(Text("INVITE", "invite@client", 7, "z9hG4bK-invite"));
    ASSERT_FALSE(tag.empty());
    Exchange(Text("OPTIONS", "other@client", 7, "z9hG4bK-other"));
    ASSERT_EQ(Live(), 2u);
    auto ack = FromWire<SipRequest>(Text("ACK", "invite@client", 7, "z9hG4bK-ack", tag));
    ASSERT_TRUE(ack);
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->onRequest(m_hop, ack); });
    // Confirmed: no more resends of the 404 however long the wait.
    Advance(2000ms);
    EXPECT_FALSE(m_peer.Receive(100));
    EXPECT_EQ(Live(), 2u);
}

// A handler registered as a server transaction that names no request is
// offered every request, beside the filed ones.
TEST_F(SipCoreServerIndex, HandlersWithoutARequestAreOfferedEveryRequest) {
    Exchange(Text("OPTIONS", "filed@client", 1, "z9hG4bK-filed"));
    FakeRequestHandler unfiled(nullptr, "u", true);
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->AddServerTransaction(&unfiled); });
    auto request = FromWire<SipRequest>(Text("OPTIONS", "new@client", 1, "z9hG4bK-new"));
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->onRequest(m_hop, request); });
    EXPECT_EQ(unfiled.received.size(), 1u);
    m_dispatcher->SyncCall([&] { SipCore::g_pCore->RemoveServerTransaction(&unfiled); });
    EXPECT_EQ(Live(), 1u);
}

// An ended transaction leaves the index: the same request afterwards makes a
// new transaction with a new tag.
TEST_F(SipCoreServerIndex, EndedTransactionsLeaveTheIndex) {
    const std::string text = Text("OPTIONS", "again@client", 1, "z9hG4bK-again");
    const std::string first = Exchange(text);
    ASSERT_FALSE(first.empty());
    Advance(4000ms);  // the linger of a non-INVITE server transaction
    ASSERT_EQ(Live(), 0u);
    const std::string second = Exchange(text);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second, first);
    EXPECT_EQ(Live(), 1u);
}

}  // namespace
}  // namespace zor::sip::test
