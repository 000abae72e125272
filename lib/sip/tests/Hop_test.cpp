/*
 * Checks how a Hop turns a transport and two addresses into ports and URLs, when two hops are
 * equal, and how a hop adds, completes, annotates and verifies Via headers. Messages are parsed
 * from wire text, passed to the hop, and then read back through the topmost Via or the flattened
 * list of them. Two parameterized suites cover the default ports and the received parameter; the
 * plain tests cover the rest.
 */
#include "zor/sip/Hop.h"

#include <gtest/gtest.h>

#include "SipCoreTestSupport.h"
#include "SipFramingHelpers.h"
#include "zor/sip/SipAddressHeaders.h"
#include "zor/sip/SipRequest.h"
#include "zor/sip/SipResponse.h"
#include "zor/sip/SipURL.h"
#include "zor/sip/SipVia.h"

using zor::net::inet_address;
using zor::sip::Hop;
using zor::sip::test::FromWire;
using zor::sip::test::Request;

namespace {

inet_address Addr(const char* text) {
    return inet_address::from_string(text);
}

std::string Url(const SipURL& url) {
    return url.ToString();
}

// One Via header can hold several values, so counting headers could miss some. The values come out
// in message order, which makes index 0 the topmost Via.
std::vector<std::shared_ptr<SipVia>> Vias(const SipMessage& message) {
    std::vector<std::shared_ptr<SipVia>> out;
    for (const auto& header : message.m_Headers) {
        if (header->GetType() == SipHeader::HDR_VIA) {
            // The type check above is what makes this cast valid.
            for (const auto& via : static_cast<const SipHdrVia&>(*header).m_Vias) {
                out.push_back(via);
            }
        }
    }
    return out;
}

// An expectedPort of -1 means that the hop stores no port, and localUrl then shows none either.
struct PortCase {
    SipTransportType::Type transport;
    const char* local;
    int expectedPort;
    const char* localUrl;
};

class HopPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(HopPort, DefaultPortOfTheTransportStaysUnset) {
    const PortCase& c = GetParam();
    Hop hop(c.transport, Addr("10.0.0.1:5060"), Addr(c.local));
    EXPECT_EQ(hop.getLocalPort().GetPort(), c.expectedPort);
    EXPECT_EQ(Url(hop.getLocalUrl()), c.localUrl);
}

// What counts as default depends on the transport: 5060 is dropped for UDP but kept for TLS, where
// 5061 is dropped instead. Port 0 also counts as unset. The TCP row shows that its URL names the
// transport, unlike the UDP and TLS ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, HopPort,
    ::testing::Values(PortCase{SipTransportType::UDP, "192.0.2.1:5060", -1, "sip:192.0.2.1"},
                      PortCase{SipTransportType::UDP, "192.0.2.1:5070", 5070, "sip:192.0.2.1:5070"},
                      PortCase{SipTransportType::TLS, "192.0.2.1:5061", -1, "sip:192.0.2.1"},
                      PortCase{SipTransportType::TLS, "192.0.2.1:5060", 5060, "sip:192.0.2.1:5060"},
                      PortCase{SipTransportType::TCP, "192.0.2.1:5062", 5062,
                               "sip:192.0.2.1:5062;transport=tcp"},
                      PortCase{SipTransportType::UDP, "192.0.2.1:0", -1, "sip:192.0.2.1"}));

TEST(Hop, EqualityCountsAMissingPortAs5060) {
    const inet_address remote = Addr("10.0.0.1:5060");
    const inet_address local = Addr("10.0.0.2:5060");
    Hop a(SipTransportType::UDP, remote, local);
    Hop b = a;
    // Only the way the port is given changes: b states 5060, while a was built from an address
    // with UDP's default port.
    b.setRemote(a.getRemoteHost(), SipPort(5060), remote);
    EXPECT_TRUE(a == b);

    Hop tlsA(SipTransportType::TLS, remote, local);
    Hop tlsB = tlsA;
    tlsB.setRemote(tlsA.getRemoteHost(), SipPort(5061), remote);
    EXPECT_FALSE(tlsA == tlsB);

    Hop other(SipTransportType::TCP, remote, local);
    EXPECT_FALSE(a == other);
    // Transports given by name must be told apart by that name, even with both addresses the same.
    Hop ext1(SipTransportType(std::string("SCTP")), remote, local);
    Hop ext2(SipTransportType(std::string("WS")), remote, local);
    EXPECT_FALSE(ext1 == ext2);
    // Host names compare without regard to case; the port and address are copied from the same hop
    // so that nothing else can decide the result.
    Hop caseHost = a;
    caseHost.setLocal(SipHost(SipHost::HOSTNAME, "PC.Example.COM"), a.getLocalPort(),
                      a.getLocalAddress());
    Hop lowerHost = a;
    lowerHost.setLocal(SipHost(SipHost::HOSTNAME, "pc.example.com"), a.getLocalPort(),
                       a.getLocalAddress());
    EXPECT_TRUE(caseHost == lowerHost);
}

TEST(Hop, StatesAndReset) {
    Hop hop;
    EXPECT_TRUE(hop.isUndefined());
    EXPECT_FALSE(hop.isRemoteDefined());
    EXPECT_FALSE(hop.isLocalDefined());
    hop = Hop(SipTransportType::TCP, Addr("10.0.0.1:5070"), Addr("0.0.0.0:5090"));
    EXPECT_TRUE(hop.isReliable());
    EXPECT_TRUE(hop.isRemoteDefined());
    EXPECT_TRUE(hop.isLocalDefined());
    hop.reset();
    EXPECT_TRUE(hop == Hop());
    EXPECT_FALSE(Hop(SipTransportType::UDP, Addr("10.0.0.1:5070"), Addr("0.0.0.0:0")).isReliable());
}

TEST(Hop, RemoteUrlUsesTheAddressAndTheTransport) {
    Hop hop(SipTransportType::UDP, Addr("10.0.0.1:5070"), Addr("10.0.0.2:5060"));
    hop.setRemote(SipHost(SipHost::HOSTNAME, "proxy.example.com"), SipPort(5070),
                  Addr("10.0.0.1:5070"));
    EXPECT_EQ(Url(hop.getRemoteUrl()), "sip:10.0.0.1:5070;transport=udp");
    Hop tls(SipTransportType::TLS, Addr("10.0.0.1:5061"), Addr("10.0.0.2:5061"));
    EXPECT_EQ(Url(tls.getLocalUrl()), "sip:10.0.0.2");
}

TEST(Hop, OutgoingViaIsAddedOnceAndKeepsItsBranch) {
    Hop hop(SipTransportType::UDP, Addr("10.0.0.1:5060"), Addr("10.0.0.2:5070"));
    auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com", "", ""));
    ASSERT_TRUE(request);
    hop.addOutgoingRequestVia(*request);
    ASSERT_EQ(Vias(*request).size(), 1U);
    // The new Via has to be the first header, since the topmost one steers the response back.
    EXPECT_EQ(request->m_Headers.front()->GetType(), SipHeader::HDR_VIA);
    const std::string branch = request->GetTopmostVia()->GetBranch();
    // RFC 3261 branches start with this prefix; what follows varies, so the test reads the branch
    // back before comparing the whole Via.
    EXPECT_EQ(branch.rfind("z9hG4bK", 0), 0U);
    EXPECT_EQ(request->GetTopmostVia()->ToString(), "SIP/2.0/UDP 10.0.0.2:5070;branch=" + branch);

    // A second call finds the hop's own Via and changes nothing. A new branch here would make the
    // same request look like a new transaction.
    hop.addOutgoingRequestVia(*request);
    EXPECT_EQ(Vias(*request).size(), 1U);
    EXPECT_EQ(request->GetTopmostVia()->GetBranch(), branch);

    // Another hop's Via gets ours on top.
    Hop other(SipTransportType::UDP, Addr("10.0.0.1:5060"), Addr("10.0.0.2:5080"));
    // This hop differs from the first in its local port alone, 5080 against 5070, and that is
    // enough for the existing Via to count as another's.
    other.addOutgoingRequestVia(*request);
    auto vias = Vias(*request);
    ASSERT_EQ(vias.size(), 2U);
    EXPECT_EQ(vias[0]->GetPort().GetPort(), 5080);
    EXPECT_NE(vias[0]->GetBranch(), branch);
}

TEST(Hop, OutgoingViaWithoutBranchGetsOne) {
    Hop hop(SipTransportType::TCP, Addr("10.0.0.1:5060"), Addr("10.0.0.2:5070"));
    auto request = FromWire<SipRequest>(
        Request("OPTIONS", "sip:bob@example.com", "", "Via: SIP/2.0/TCP 10.0.0.2:5070\r\n"));
    ASSERT_TRUE(request);
    // The Via already names this hop's local end, so it is completed in place: the count stays at
    // 1 and only the branch is added.
    hop.addOutgoingRequestVia(*request);
    ASSERT_EQ(Vias(*request).size(), 1U);
    EXPECT_EQ(request->GetTopmostVia()->GetBranch().rfind("z9hG4bK", 0), 0U);
}

// An empty expectedReceived means that the Via must be left without a received host.
struct ReceivedCase {
    const char* via;
    const char* expectedReceived;
};

class HopIncomingVia : public ::testing::TestWithParam<ReceivedCase> {};

TEST_P(HopIncomingVia, ReceivedOnlyWhenTheSentByHostDiffers) {
    Hop hop(SipTransportType::UDP, Addr("10.0.0.1:6000"), Addr("10.0.0.2:5060"));
    auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com", "",
                                                std::string("Via: ") + GetParam().via + "\r\n"));
    ASSERT_TRUE(request);
    hop.updateIncomingRequestVia(*request);
    EXPECT_EQ(request->GetTopmostVia()->m_Received.GetHost(), GetParam().expectedReceived);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HopIncomingVia,
    ::testing::Values(ReceivedCase{"SIP/2.0/UDP pc.example.com:5060;branch=z9hG4bK1", "10.0.0.1"},
                      ReceivedCase{"SIP/2.0/UDP 10.0.0.1:5999;branch=z9hG4bK1", ""},
                      ReceivedCase{"SIP/2.0/UDP 10.0.0.1;rport;branch=z9hG4bK1", ""},
                      ReceivedCase{"SIP/2.0/UDP 10.0.0.9;rport;branch=z9hG4bK1", "10.0.0.1"}));

TEST(Hop, RequestWithoutViaGetsOneFromTheRemoteEnd) {
    Hop hop(SipTransportType::UDP, Addr("10.0.0.1:6000"), Addr("10.0.0.2:5060"));
    auto request = FromWire<SipRequest>(Request("OPTIONS", "sip:bob@example.com", "", ""));
    ASSERT_TRUE(request);
    hop.updateIncomingRequestVia(*request);
    ASSERT_NE(request->GetTopmostVia(), nullptr);
    // Comparing the whole text also shows that no branch is made up: the Via holds just the
    // transport and the sender's address and port.
    EXPECT_EQ(request->GetTopmostVia()->ToString(), "SIP/2.0/UDP 10.0.0.1:6000");
}

TEST(Hop, IncomingResponseViaMustBeOurs) {
    Hop hop(SipTransportType::UDP, Addr("10.0.0.1:5060"), Addr("10.0.0.2:5070"));
    const std::string tail =
        "To: <sip:bob@example.com>;tag=x\r\nFrom: <sip:alice@example.com>;tag=y\r\n"
        "Call-ID: c1\r\nCSeq: 1 OPTIONS\r\nContent-Length: 0\r\n\r\n";
    // Matches the hop in transport and in local address and port. The next response differs in the
    // transport alone and the last has no Via at all, and both must be refused.
    auto ours = FromWire<SipResponse>(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/UDP 10.0.0.2:5070;branch=z9hG4bKa\r\n" + tail);
    auto tcp = FromWire<SipResponse>(
        "SIP/2.0 200 OK\r\nVia: SIP/2.0/TCP 10.0.0.2:5070;branch=z9hG4bKa\r\n" + tail);
    auto none = FromWire<SipResponse>("SIP/2.0 200 OK\r\n" + tail);
    // Stops the test if any text failed to parse, because the checks below dereference all three.
    ASSERT_TRUE(ours && tcp && none);
    EXPECT_TRUE(hop.checkIncomingResponseVia(*ours));
    EXPECT_FALSE(hop.checkIncomingResponseVia(*tcp));
    EXPECT_FALSE(hop.checkIncomingResponseVia(*none));
}

}  // namespace
