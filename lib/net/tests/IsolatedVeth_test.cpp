/*
 * Checks a pair of linked virtual interfaces in an isolated network: how they are listed, which
 * source address is picked for a destination, and whether UDP passes both ways. Each test enters
 * its own network with VELMORA_NET_ISOLATED before it makes any network call, and the pair exists
 * only where .veth = true is given. Expected addresses come from the constants of IsolatedVeth, so
 * the tests hold no copies of them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "UdpPeer.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/net/inet_address.h"

namespace zor::net {
namespace {

using test::IsolatedVeth;

std::vector<std::string> Texts(const std::vector<inet_address>& addresses) {
    std::vector<std::string> texts;
    for (const auto& a : addresses) {
        texts.push_back(a.to_address_string());
    }
    return texts;
}

// The list keeps ownership: the pointer is good only while the list lives and still holds that
// record. No match gives nullptr, so callers check before they dereference.
const NetworkInterfaceInfo* Find(const NetworkInterfaceList& list, const std::string& name) {
    const auto i = std::find_if(list.begin(), list.end(),
                                [&](const auto& record) { return record->name == name; });
    return i == list.end() ? nullptr : i->get();
}

TEST(IsolatedVethTest, BothEndsAreListedWithTheirAddresses) {
    VELMORA_NET_ISOLATED(.veth = true);
    NetworkInterfaceList list;
    ASSERT_EQ(GetCurrentNetworkInterfaces(list, ip_address_family::any), 0);
    // Loopback does not count here, so two records are exactly the two ends.
    ASSERT_EQ(list.size(), 2u);
    const NetworkInterfaceInfo* local = Find(list, IsolatedVeth::kName);
    const NetworkInterfaceInfo* peer = Find(list, IsolatedVeth::kPeerName);
    ASSERT_NE(local, nullptr);
    ASSERT_NE(peer, nullptr);
    // Whole vectors are compared, so the order matters too: IPv4 first, then IPv6.
    EXPECT_EQ(Texts(local->addresses),
              (std::vector<std::string>{IsolatedVeth::kAddress, IsolatedVeth::kAddress6}));
    EXPECT_EQ(Texts(peer->addresses),
              (std::vector<std::string>{IsolatedVeth::kPeerAddress, IsolatedVeth::kPeerAddress6}));
    EXPECT_EQ(local->netmask.to_address_string(), "255.255.255.0");
    EXPECT_FALSE(local->hardwareAddress.empty());
}

TEST(IsolatedVethTest, TheDefaultRoutesLeaveFromTheLocalEnd) {
    VELMORA_NET_ISOLATED(.veth = true);
    const struct {
        inet_address probe;
        const char* source;
    } cases[] = {
        {inet_address::v4_any(0), IsolatedVeth::kAddress},
        {inet_address::v6_any(0), IsolatedVeth::kAddress6},
        {inet_address::from_string("203.0.113.9"), IsolatedVeth::kAddress},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.probe.to_string());
        inet_address best;
        find_best_ip(best, c.probe);
        EXPECT_EQ(best.to_address_string(), c.source);
    }
}

TEST(IsolatedVethTest, UdpRoundTripBetweenTheEnds) {
    VELMORA_NET_ISOLATED(.veth = true);
    const struct {
        const char* local;
        const char* peer;
    } cases[] = {
        {IsolatedVeth::kAddress, IsolatedVeth::kPeerAddress},
        {IsolatedVeth::kAddress6, IsolatedVeth::kPeerAddress6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.local);
        test::UdpPeer local(inet_address::from_string(c.local));
        test::UdpPeer peer(inet_address::from_string(c.peer));
        local.SendTo(peer.Address(), "ping");
        const auto ping = peer.Receive();
        // Ends the test before an empty result is dereferenced below.
        ASSERT_TRUE(ping.has_value());
        EXPECT_EQ(ping->bytes, "ping");
        EXPECT_EQ(ping->from, local.Address());
        // Answers to the sender as received, so the reported source must also work as a
        // destination.
        peer.SendTo(ping->from, "pong");
        const auto pong = local.Receive();
        ASSERT_TRUE(pong.has_value());
        EXPECT_EQ(pong->bytes, "pong");
        EXPECT_EQ(pong->from, peer.Address());
    }
}

TEST(IsolatedVethTest, WithoutTheOptionOnlyLoopbackIsThere) {
    VELMORA_NET_ISOLATED();
    NetworkInterfaceList list;
    EXPECT_EQ(GetCurrentNetworkInterfaces(list, ip_address_family::any), 0);
    // Finding no interface is a success with an empty list, not an error code.
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace zor::net
