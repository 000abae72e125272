/*
 * Checks which source address, netmask, gateway and interface the system's route reader picks,
 * against a real kernel routing table. Each test enters an isolated network, builds links,
 * addresses and routes with ip commands, and then asks through Choose. Where the kernel can answer
 * the same question, KernelRoute fetches its reply and ExpectField compares single fields of it.
 * Other tests cover what the kernel does not decide: ties between routes, the order of addresses
 * on an interface, and IPv6 destinations it calls unreachable.
 */
#include "zor/net/RouteInfo.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestFiles.h"
#include "TestLinks.h"
#include "zor/net/inet_address.h"

namespace zor::net {
namespace {

using test::AddTestLink;
using test::Ip;

// One lookup's result: the reader's return value together with the arguments it fills in, so that
// a test can look at the outputs after a failed lookup too.
struct Choice {
    bool found = false;
    inet_address source;
    inet_address netmask;
    inet_address gateway;
    std::string interfaceName;
};

// Asks the system reader with the outputs preset as callers preset them.
Choice Choose(const std::string& destination) {
    const inet_address d = inet_address::from_string(destination);
    Choice c;
    c.source = inet_address::any_from(d.family(), 0);
    c.netmask = c.source;
    c.gateway = c.source;
    c.found = RouteInfo::SystemReader()->getSourceIfAddr(c.source, c.netmask, c.interfaceName, d,
                                                         c.gateway);
    return c;
}

// The kernel's answer for a destination, as `ip -j route get` prints it.
std::string KernelRoute(const std::string& destination) {
    return Ip("-j route get " + destination);
}

void ExpectField(const std::string& json, const std::string& key, const std::string& value) {
    EXPECT_NE(json.find("\"" + key + "\":\"" + value + "\""), std::string::npos)
        << key << " " << value << " in " << json;
}

TEST(RouteInfoTest, Ipv4SubnetRouteBeatsTheDefaultAndMatchesTheKernel) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    Ip("addr add 10.1.0.2/24 dev vm0");
    Ip("route add default via 10.1.0.1");

    struct {
        const char* destination;
        const char* netmask;
        const char* gateway;
    } cases[] = {
        {"10.1.0.9", "255.255.255.0", "0.0.0.0"},
        {"203.0.113.5", "0.0.0.0", "10.1.0.1"},
        // An unspecified destination takes the default route.
        {"0.0.0.0", "0.0.0.0", "10.1.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const Choice choice = Choose(c.destination);
        ASSERT_TRUE(choice.found);
        EXPECT_EQ(choice.source.to_address_string(), "10.1.0.2");
        EXPECT_EQ(choice.netmask.to_address_string(), c.netmask);
        EXPECT_EQ(choice.gateway.to_address_string(), c.gateway);
        EXPECT_EQ(choice.interfaceName, "vm0");
        if (std::string(c.destination) != "0.0.0.0") {
            const std::string kernel = KernelRoute(c.destination);
            ExpectField(kernel, "prefsrc", "10.1.0.2");
            ExpectField(kernel, "dev", "vm0");
            // For a directly connected destination ip prints no gateway field, so there is nothing
            // to look for.
            if (std::string(c.gateway) != "0.0.0.0") {
                ExpectField(kernel, "gateway", c.gateway);
            }
        }
    }
}

TEST(RouteInfoTest, Ipv4LoopbackDestinationTakesTheLoopbackSource) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm4");
    Ip("addr add 10.4.0.2/24 dev vm4");
    Ip("route add default via 10.4.0.1");
    // Linux keeps 127/8 in its local table; the default route must not win.
    for (const char* destination : {"127.0.0.1", "127.3.4.5"}) {
        SCOPED_TRACE(destination);
        const Choice choice = Choose(destination);
        ASSERT_TRUE(choice.found);
        EXPECT_EQ(choice.source.to_address_string(), "127.0.0.1");
        EXPECT_EQ(choice.netmask.to_address_string(), "255.0.0.0");
        EXPECT_EQ(choice.interfaceName, "lo");
    }
    // An ordinary destination does take the default route here, so the loopback answers above were
    // chosen over a route that works.
    EXPECT_EQ(Choose("203.0.113.5").source.to_address_string(), "10.4.0.2");
}

TEST(RouteInfoTest, Ipv4SourceIsTheLastAddressListedForTheInterface) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm1");
    Ip("addr add 10.2.0.2/16 dev vm1");
    Ip("addr add 10.2.5.5/16 dev vm1");
    // The kernel itself would take the primary address; the order ip lists
    // is the order the interface list gives.
    const std::string listing = Ip("-j -4 addr show dev vm1");
    ASSERT_LT(listing.find("10.2.0.2"), listing.find("10.2.5.5")) << listing;

    const Choice choice = Choose("10.2.77.1");
    ASSERT_TRUE(choice.found);
    EXPECT_EQ(choice.source.to_address_string(), "10.2.5.5");
    EXPECT_EQ(choice.netmask.to_address_string(), "255.255.0.0");
}

// In the first case the gateway route has the better metric, 10 against 20, and the direct route
// on vm1 still wins. Only when both go through a gateway, as in the third case, does the first one
// listed decide.
TEST(RouteInfoTest, EqualMasksPreferTheDirectRouteElseTheFirst) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    AddTestLink("vm1");
    Ip("addr add 10.1.0.2/24 dev vm0");
    Ip("addr add 10.2.0.2/24 dev vm1");

    // Routes of one prefix are listed by metric, lowest first.
    struct {
        const char* first;
        const char* second;
        const char* interfaceName;
        const char* gateway;
    } cases[] = {
        {"via 10.1.0.1 dev vm0", "dev vm1", "vm1", "0.0.0.0"},
        {"dev vm1", "via 10.1.0.1 dev vm0", "vm1", "0.0.0.0"},
        {"via 10.1.0.1 dev vm0", "via 10.2.0.1 dev vm1", "vm0", "10.1.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        // The two routes have the same prefix and can stand side by side because their metrics
        // differ.
        Ip(std::string("route add 10.9.0.0/16 ") + c.first + " metric 10");
        Ip(std::string("route add 10.9.0.0/16 ") + c.second + " metric 20");
        const Choice choice = Choose("10.9.1.1");
        ASSERT_TRUE(choice.found);
        EXPECT_EQ(choice.interfaceName, c.interfaceName);
        EXPECT_EQ(choice.gateway.to_address_string(), c.gateway);
        EXPECT_EQ(choice.netmask.to_address_string(), "255.255.0.0");
        // Removes both routes, since the next case adds the same prefix with the same metrics
        // again.
        Ip("route flush 10.9.0.0/16");
    }
}

TEST(RouteInfoTest, NoUsableRouteFailsAndLeavesTheOutputs) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    Ip("addr add 10.1.0.2/24 dev vm0");
    for (const char* destination : {"10.50.0.1", "2001:db8::1", "::"}) {
        SCOPED_TRACE(destination);
        // A fresh capture for each destination, so that the count of one below holds per lookup
        // and not for the whole loop.
        test::LogCapture log("net.RouteInfo");
        const Choice choice = Choose(destination);
        EXPECT_FALSE(choice.found);
        EXPECT_FALSE(choice.source.is_address_specified());
        EXPECT_TRUE(choice.interfaceName.empty());
        EXPECT_EQ(log.Count("Failed to match a route"), 1u);
    }
}

TEST(RouteInfoTest, Ipv6SourceIsTheKernelsChoice) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    AddTestLink("vm1");
    // nodad skips duplicate address detection. Without it the address would stay tentative for a
    // while, and the kernel would not pick it as a source.
    Ip("-6 addr add 2001:db8:1::2/64 dev vm0 nodad");
    Ip("-6 addr add 2001:db8:2::2/64 dev vm1 nodad");
    Ip("-6 route add default via 2001:db8:1::1 dev vm0");

    struct {
        const char* destination;
        const char* source;
        const char* interfaceName;
        const char* gateway;
    } cases[] = {
        {"2001:db8:2::7", "2001:db8:2::2", "vm1", "::"},
        {"2001:db8:99::1", "2001:db8:1::2", "vm0", "2001:db8:1::1"},
        // An unspecified destination asks for a global route.
        {"::", "2001:db8:1::2", "vm0", "2001:db8:1::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const Choice choice = Choose(c.destination);
        ASSERT_TRUE(choice.found);
        EXPECT_EQ(choice.source.to_address_string(), c.source);
        EXPECT_EQ(choice.interfaceName, c.interfaceName);
        EXPECT_EQ(choice.gateway.to_address_string(), c.gateway);
        // The IPv6 choice leaves the netmask alone.
        EXPECT_FALSE(choice.netmask.is_address_specified());
        if (std::string(c.destination) != "::") {
            const std::string kernel = KernelRoute(c.destination);
            ExpectField(kernel, "prefsrc", c.source);
            ExpectField(kernel, "dev", c.interfaceName);
        }
    }
}

// The fallback compares leading bits. 2001:db8:2:8000::1 shares 48 bits with 2001:db8:2::2 but
// only 46 with 2001:db8:1::2, so vm1 wins. fd00:8::1 shares 28 bits with fd00:7::2 and none with
// the others.
TEST(RouteInfoTest, Ipv6WithoutAKernelRouteTakesTheLongestCommonPrefix) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    AddTestLink("vm1");
    AddTestLink("vm2");
    Ip("-6 addr add 2001:db8:1::2/64 dev vm0 nodad");
    Ip("-6 addr add 2001:db8:2::2/64 dev vm1 nodad");
    Ip("-6 addr add fd00:7::2/64 dev vm2 nodad");
    // The fallback is reached only if the kernel has no route. The group 8000 puts the destination
    // outside the /64 of vm1, and there is no default route; the assertion makes sure of it.
    const auto unreachable = zor::test::RunTool("ip -6 route get 2001:db8:2:8000::1 2>&1", 20);
    ASSERT_NE(unreachable.status, 0) << unreachable.output;

    struct {
        const char* destination;
        const char* source;
        const char* interfaceName;
    } cases[] = {
        {"2001:db8:2:8000::1", "2001:db8:2::2", "vm1"},
        {"2001:db8:1:ffff::1", "2001:db8:1::2", "vm0"},
        {"fd00:8::1", "fd00:7::2", "vm2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        const Choice choice = Choose(c.destination);
        ASSERT_TRUE(choice.found);
        EXPECT_EQ(choice.source.to_address_string(), c.source);
        EXPECT_EQ(choice.interfaceName, c.interfaceName);
    }
}

TEST(RouteInfoTest, Ipv6TableTieGoesToTheFirstRouteWithAGateway) {
    VELMORA_NET_ISOLATED();
    AddTestLink("vm0");
    Ip("-6 addr add 2001:db8:1::2/64 dev vm0 nodad");
    // Same interface, same address: the two routes score alike.
    Ip("-6 route add 2001:db8:7::/48 via 2001:db8:1::1");
    Ip("-6 route add 2001:db8:8::/48 via 2001:db8:1::8");
    // 2001:db8:9::1 is in neither /48 and not in the /64 of vm0, so the kernel refuses it and the
    // table scan has to choose.
    const auto unreachable = zor::test::RunTool("ip -6 route get 2001:db8:9::1 2>&1", 20);
    ASSERT_NE(unreachable.status, 0) << unreachable.output;

    const Choice choice = Choose("2001:db8:9::1");
    ASSERT_TRUE(choice.found);
    EXPECT_EQ(choice.source.to_address_string(), "2001:db8:1::2");
    EXPECT_EQ(choice.gateway.to_address_string(), "2001:db8:1::1");
    EXPECT_EQ(choice.interfaceName, "vm0");
}

}  // namespace
}  // namespace zor::net
