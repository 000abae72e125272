/*
 * Tests how find_best_ip chooses a local address for a destination, using a routing table held in
 * memory. The fixture installs that table with RouteInfo::SetReader before a test and puts the
 * earlier reader back afterwards, because the reader is shared state that outlives a single test.
 * find_best_ip writes into its first argument: the address comes from the matching route, while
 * the port already there stays. The reader also records the source value it was handed, so a test
 * can check what goes into a lookup as well as what comes out.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "zor/log/LogInterface.h"
#include "zor/net/RouteInfo.h"
#include "zor/net/inet_address.h"

namespace zor::net {
namespace {

// A routing table in memory that answers as the system reader must: the
// longest matching prefix wins; IPv4 fills source, name, netmask and
// gateway, IPv6 source, name and gateway; no match logs and changes nothing.
class StandInRoutes : public RouteInfo::Reader {
public:
    struct Route {
        std::string prefix;
        unsigned length;
        std::string source;
        std::string interfaceName;
        std::string netmask;
        std::string gateway;
    };

    explicit StandInRoutes(std::vector<Route> routes) : m_routes(std::move(routes)) {}

    bool getSourceIfAddr(inet_address& source, inet_address& netmask, std::string& interfaceName,
                         const inet_address& destination, inet_address& gateway) override {
        // Copied before the match, since source is overwritten on success; a lookup that fails is
        // recorded too.
        m_seenSources.push_back(source);
        const Route* best = nullptr;
        for (const Route& r : m_routes) {
            if (Matches(r, destination) && (best == nullptr || r.length > best->length)) {
                best = &r;
            }
        }
        if (best == nullptr) {
            LogError("net.RouteInfo", "Failed to match a route");
            return false;
        }
        source = inet_address::from_string(best->source);
        interfaceName = best->interfaceName;
        gateway = inet_address::from_string(best->gateway);
        if (destination.is_v4()) {
            netmask = inet_address::from_string(best->netmask);
        }
        return true;
    }

    // What each lookup found in its source output when it was called.
    const std::vector<inet_address>& SeenSources() const { return m_seenSources; }

private:
    static bool Matches(const Route& r, const inet_address& destination) {
        const inet_address prefix = inet_address::from_string(r.prefix);
        // Needed for prefixes of length 0: they compare no bits, so without this check the IPv4
        // default route would match IPv6 destinations as well.
        if (prefix.family() != destination.family()) {
            return false;
        }
        const auto a = prefix.ip_address().bytes();
        const auto b = destination.ip_address().bytes();
        for (unsigned bit = 0; bit < r.length; ++bit) {
            // Bits count from the most significant one of byte 0: bit 10 is in byte 1 with mask
            // 0x80 >> 2 = 0x20.
            const unsigned mask = 0x80u >> (bit % 8);
            if ((a[bit / 8] & mask) != (b[bit / 8] & mask)) {
                return false;
            }
        }
        return true;
    }

    std::vector<Route> m_routes;
    std::vector<inet_address> m_seenSources;
};

class FindBestIpTest : public ::testing::Test {
protected:
    void SetUp() override {
        // There is a default route for IPv4 but none for IPv6, so an IPv6 destination outside
        // 2001:db8:1::/48 finds no route.
        m_routes = std::make_shared<StandInRoutes>(std::vector<StandInRoutes::Route>{
            {"0.0.0.0", 0, "192.0.2.2", "eth0", "0.0.0.0", "192.0.2.1"},
            {"198.51.100.0", 24, "198.51.100.2", "eth1", "255.255.255.0", "0.0.0.0"},
            {"2001:db8:1::", 48, "2001:db8:1::2", "eth1", "::", "fe80::1"},
        });
        m_previous = RouteInfo::SetReader(m_routes);
    }
    void TearDown() override { RouteInfo::SetReader(m_previous); }

    std::shared_ptr<StandInRoutes> m_routes;
    std::shared_ptr<RouteInfo::Reader> m_previous;
};

TEST_F(FindBestIpTest, TakesTheSourceOfTheChosenRouteAndKeepsThePort) {
    struct {
        const char* before;
        const char* destination;
        const char* after;
    } cases[] = {
        {"0.0.0.0:5060", "198.51.100.7:5060", "198.51.100.2:5060"},
        {"0.0.0.0:0", "203.0.113.9:80", "192.0.2.2:0"},
        // the result takes the destination's family
        {"[::]:5061", "198.51.100.7:1", "198.51.100.2:5061"},
        {"192.0.2.99:7", "[2001:db8:1::5]:5060", "[2001:db8:1::2]:7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.destination);
        inet_address result = inet_address::from_string(c.before);
        find_best_ip(result, inet_address::from_string(c.destination));
        EXPECT_EQ(result, inet_address::from_string(c.after));
    }
    // The lookup starts from the any address of the destination's family.
    ASSERT_EQ(m_routes->SeenSources().size(), 4u);
    EXPECT_FALSE(m_routes->SeenSources()[3].is_address_specified());
    EXPECT_TRUE(m_routes->SeenSources()[3].is_v6());
}

TEST_F(FindBestIpTest, NoRouteLeavesTheAnyAddressOfTheDestinationsFamily) {
    test::LogCapture log("net.RouteInfo");
    inet_address result = inet_address::from_string("192.0.2.99:5060");
    find_best_ip(result, inet_address::from_string("[2001:db8:2::5]:5060"));
    EXPECT_EQ(result, inet_address::v6_any(5060));
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Failed to match a route"});
}

TEST_F(FindBestIpTest, WithoutAReaderNoRouteIsChosen) {
    // TearDown still restores the reader saved in m_previous, so removing this one does not affect
    // later tests.
    RouteInfo::SetReader(nullptr);
    test::LogCapture log("net.RouteInfo");
    inet_address result = inet_address::from_string("[2001:db8::5]:9");
    find_best_ip(result, inet_address::from_string("198.51.100.7:5060"));
    EXPECT_EQ(result, inet_address::v4_any(9));
    // Checks just that one message was logged, not its wording.
    EXPECT_EQ(log.Messages().size(), 1u);
}

}  // namespace
}  // namespace zor::net
