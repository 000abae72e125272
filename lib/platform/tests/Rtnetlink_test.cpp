/*
 * Checks the encoding and parsing of rtnetlink messages, first on bytes built in memory and then
 * against the running kernel. Most tests fill a value, encode it, parse the bytes and compare the
 * whole value, so a field lost on either side shows up. Others use hand-written or deliberately
 * damaged bytes to fix the wire layout and the refusal of bad lengths. The last test queries the
 * loopback interface and changes nothing.
 */
#include "zor/platform/Rtnetlink.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <cstring>
#include <string>
#include <vector>

namespace zor::platform::rtnetlink {
namespace {

// A colon in the text selects IPv6. Text that inet_pton cannot read is reported as a failure, but
// the address is still returned, since a fatal assertion is not possible in a function with a
// result.
IpAddress Address(const char* text) {
    IpAddress a;
    a.family = std::strchr(text, ':') != nullptr ? AF_INET6 : AF_INET;
    EXPECT_EQ(inet_pton(a.family, text, a.bytes.data()), 1) << text;
    return a;
}

Route RouteOf(std::uint8_t family) {
    Route r;
    r.messageType = RTM_NEWROUTE;
    r.family = family;
    r.table = RT_TABLE_MAIN;
    r.protocol = RTPROT_KERNEL;
    r.type = RTN_UNICAST;
    return r;
}

TEST(RtnetlinkTest, RouteValuesSurviveEncodeAndParse) {
    std::vector<Route> routes;
    Route v4 = RouteOf(AF_INET);
    v4.destinationLength = 24;
    v4.destination = Address("10.1.0.0");
    v4.gateway = Address("10.1.0.1");
    v4.preferredSource = Address("10.1.0.2");
    v4.outputInterface = 3;
    v4.priority = 100;
    routes.push_back(v4);
    Route v6 = RouteOf(AF_INET6);
    v6.destinationLength = 64;
    v6.destination = Address("2001:db8::");
    v6.gateway = Address("fe80::1");
    v6.outputInterface = 7;
    // Cut down to the header's single byte, 1000 would come back as 232.
    v6.table = 1000;  // beyond the header's byte: RTA_TABLE
    routes.push_back(v6);
    Route via = RouteOf(AF_INET);
    // RTA_GATEWAY has no family field and is read in the route's own family, while RTA_VIA carries
    // the next hop's family with the address.
    via.gateway = Address("fe80::2");  // an IPv4 route through an IPv6 next hop: RTA_VIA
    via.outputInterface = 2;
    routes.push_back(via);
    for (const Route& r : routes) {
        const auto bytes = EncodeRoute(r, NLM_F_REQUEST, 9);
        const auto parsed = ParseRoute(bytes);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, r);
    }
}

// Written by hand because the encoder is not used for several hops. The sizes add up to 72 bytes:
// 16 of netlink header, 12 of route header, 8 for the destination and 36 for RTA_MULTIPATH, which
// is a 4-byte attribute header and two 16-byte hops. Lengths and interface indexes are in
// little-endian host order, addresses in network order.
TEST(RtnetlinkTest, MultipathRouteTakesTheFirstHop) {
    // RTM_NEWROUTE 10.9.0.0/16 nexthop via 10.1.0.1 dev 4, nexthop via 10.2.0.1 dev 5
    std::vector<std::uint8_t> m = {
        0,
        0,
        0,
        0,
        RTM_NEWROUTE,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,
        0,  // header, length below
        AF_INET,
        16,
        0,
        0,
        RT_TABLE_MAIN,
        RTPROT_BOOT,
        RT_SCOPE_UNIVERSE,
        RTN_UNICAST,
        0,
        0,
        0,
        0,
        8,
        0,
        RTA_DST,
        0,
        10,
        9,
        0,
        0,  //
        36,
        0,
        RTA_MULTIPATH,
        0,  //
        16,
        0,
        0,
        0,
        4,
        0,
        0,
        0,
        8,
        0,
        RTA_GATEWAY,
        0,
        10,
        1,
        0,
        1,  // first hop
        16,
        0,
        0,
        0,
        5,
        0,
        0,
        0,
        8,
        0,
        RTA_GATEWAY,
        0,
        10,
        2,
        0,
        1,  // second hop
    };
    // The size, 72, fits in the lowest length byte; the other three stay zero.
    m[0] = static_cast<std::uint8_t>(m.size());
    const auto r = ParseRoute(m);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->destination, Address("10.9.0.0"));
    EXPECT_EQ(r->gateway, Address("10.1.0.1"));
    EXPECT_EQ(r->outputInterface, 4u);
    EXPECT_EQ(r->destinationLength, 16);
}

TEST(RtnetlinkTest, MalformedMessagesAreRejectedWhole) {
    Route v4 = RouteOf(AF_INET);
    v4.destination = Address("10.1.0.0");
    v4.outputInterface = 3;
    const auto good = EncodeRoute(v4, 0, 1);

    auto pastEnd = good;
    // Offset 28 is the first attribute, after the 16-byte netlink header and the 12-byte route
    // header.
    pastEnd[28] = 200;  // the first attribute's length runs past the message
    EXPECT_FALSE(ParseRoute(pastEnd).has_value());

    auto wrongSize = good;
    // 7 is the 4-byte attribute header plus 3. Attributes are aligned to 4 bytes, so the next one
    // is still found at its place and the size alone is wrong.
    wrongSize[28] = 7;  // RTA_DST of 3 bytes for an IPv4 route
    EXPECT_FALSE(ParseRoute(wrongSize).has_value());

    EXPECT_FALSE(ParseRoute(std::span(good).first(good.size() - 1)).has_value());
    EXPECT_FALSE(ParseLink(good).has_value());  // another kind

    // Two messages, then a header claiming more than is left.
    std::vector<std::uint8_t> buffer = good;
    buffer.insert(buffer.end(), good.begin(), good.end());
    auto broken = good;
    // Claims 4 bytes more than the buffer has left. The split then fails, but the two whole
    // messages before it stay in the output.
    broken[0] = static_cast<std::uint8_t>(good.size() + 4);
    buffer.insert(buffer.end(), broken.begin(), broken.end());
    std::vector<Message> messages;
    EXPECT_FALSE(SplitMessages(buffer, messages));
    EXPECT_EQ(messages.size(), 2u);

    // Padding shorter than a header after the last message is no error.
    buffer = good;
    // Eight bytes cannot hold the 16-byte netlink header.
    buffer.resize(buffer.size() + 8, 0);
    messages.clear();
    EXPECT_TRUE(SplitMessages(buffer, messages));
    EXPECT_EQ(messages.size(), 1u);
}

TEST(RtnetlinkTest, ChangesAreNumberedAsRoutingSocketMessages) {
    const struct {
        std::uint16_t type;
        std::optional<ChangeKind> kind;
    } cases[] = {
        {RTM_NEWROUTE, ChangeKind::RouteAdded},
        {RTM_DELROUTE, ChangeKind::RouteDeleted},
        {RTM_NEWADDR, ChangeKind::AddressAdded},
        {RTM_DELADDR, ChangeKind::AddressDeleted},
        {RTM_NEWLINK, std::nullopt},
        {RTM_NEWNEIGH, std::nullopt},
    };
    for (const auto& c : cases) {
        // A link body carries even the route and address types, which shows that the
        // classification depends on the message type and not on what follows it.
        Link header;
        header.messageType = c.type;
        EXPECT_EQ(ClassifyChange(EncodeLink(header, 0, 0)), c.kind) << c.type;
    }
    // The numbers themselves are fixed here and are not those of the Linux RTM_ constants above,
    // so reordering the enumerators must not change them.
    EXPECT_EQ(static_cast<int>(ChangeKind::AddressAdded), 0xc);
    EXPECT_EQ(static_cast<int>(ChangeKind::RouteDeleted), 0x2);
}

TEST(RtnetlinkTest, NeighbourAndLinkValuesSurviveEncodeAndParse) {
    Neighbour n;
    n.messageType = RTM_NEWNEIGH;
    n.family = AF_INET;
    n.interfaceIndex = 4;
    n.state = NUD_PERMANENT;
    n.destination = Address("10.1.0.1");
    n.linkAddress = {2, 0, 0x5e, 0x10, 0, 1};
    // An empty optional never equals a value, so a failed parse fails this comparison too.
    EXPECT_EQ(ParseNeighbour(EncodeNeighbour(n, 0, 3)), n);
    Link l;
    l.messageType = RTM_NEWLINK;
    l.deviceType = ARPHRD_ETHER;
    l.index = 9;
    l.flags = IFF_UP;
    l.name = "vm0";
    l.address = {2, 1, 2, 3, 4, 5};
    EXPECT_EQ(ParseLink(EncodeLink(l, 0, 3)), l);
}

TEST(RtnetlinkTest, KernelAnswersForLoopback) {
    const int lo = static_cast<int>(if_nametoindex("lo"));
    // if_nametoindex returns 0 when there is no such interface.
    ASSERT_GT(lo, 0);
    Link link;
    std::string error;
    ASSERT_TRUE(GetLink(lo, link, error)) << error;
    EXPECT_EQ(link.name, "lo");
    EXPECT_EQ(link.deviceType, ARPHRD_LOOPBACK);
    EXPECT_EQ(link.index, lo);

    EXPECT_FALSE(GetLink(999999, link, error));
    EXPECT_NE(error.find("No such device"), std::string::npos) << error;

    std::vector<Route> routes;
    ASSERT_TRUE(DumpRoutes(AF_UNSPEC, routes, error)) << error;
    bool local = false;
    for (const Route& r : routes) {
        local = local || (r.type == RTN_LOCAL && r.destination == Address("127.0.0.1"));
    }
    // Up or not, lo's address has its local route only when lo is up.
    if ((link.flags & IFF_UP) != 0) {
        EXPECT_TRUE(local);
        Route answer;
        ASSERT_TRUE(GetRoute(Address("127.0.0.1"), answer, error)) << error;
        EXPECT_EQ(answer.type, RTN_LOCAL);
        EXPECT_EQ(answer.outputInterface, static_cast<std::uint32_t>(lo));
    }
}

}  // namespace
}  // namespace zor::platform::rtnetlink
