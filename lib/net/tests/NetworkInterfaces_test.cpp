/*
 * Checks the listing of network interfaces and the lookups of hardware addresses, netmasks and
 * gateways, largely against what the ip tool reports for the same interfaces. Tests that need
 * interfaces enter an isolated network first and then build vm0 and vm1 with MakeInterfaces, so
 * those of the host play no part. Expected address lists are read back from ip, which makes its
 * order the expected one. The last three tests cover signal quality, address text and the name
 * list, and need no network.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sys/un.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "IsolatedNetwork.h"
#include "LogCapture.h"
#include "TestLinks.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/net/RouteInfo.h"

namespace zor::net {
namespace {

using test::AddTestLink;
using test::Ip;

constexpr int kLowerUp = 0x10000;  // IFF_LOWER_UP of <linux/if.h>, which clashes with <net/if.h>

// The values of every `"key":"value"` in a line of ip's JSON, in order.
std::vector<std::string> JsonValues(const std::string& json, const std::string& key) {
    std::vector<std::string> values;
    const std::string needle = "\"" + key + "\":\"";
    for (std::size_t at = json.find(needle); at != std::string::npos;
         at = json.find(needle, at + 1)) {
        const std::size_t start = at + needle.size();
        values.push_back(json.substr(start, json.find('"', start) - start));
    }
    return values;
}

std::vector<std::string> Texts(const std::vector<inet_address>& addresses) {
    std::vector<std::string> texts;
    for (const auto& a : addresses) {
        texts.push_back(a.to_address_string());
    }
    return texts;
}

// The structure starts zeroed and at most IFNAMSIZ - 1 characters are copied, so the name stays
// terminated; a longer one is cut.
ifreq Request(const char* name) {
    ifreq r{};
    std::strncpy(r.ifr_name, name, IFNAMSIZ - 1);
    return r;
}

// One interface with addresses of every kind, one that is down, loopback.
void MakeInterfaces() {
    // Changes the current network, so the caller must have entered an isolated one before.
    AddTestLink("vm0");
    Ip("addr add 10.1.0.2/24 dev vm0");
    Ip("addr add 10.1.7.7/16 dev vm0");
    Ip("addr add 169.254.3.3/16 dev vm0");
    // nodad skips duplicate address detection, so the address is usable at once instead of staying
    // tentative for a while.
    Ip("-6 addr add 2001:db8::2/64 dev vm0 nodad");
    Ip("-6 addr add fd00:1::2/64 dev vm0 nodad");
    Ip("-6 addr add fe80::5/64 dev vm0 nodad");
    AddTestLink("vm1");
    Ip("addr add 10.3.0.2/24 dev vm1");
    // vm1 keeps its hardware address while down, so it can be looked up by name although the lists
    // leave it out.
    Ip("link set vm1 down");
}

TEST(NetworkInterfacesTest, ListsUsableAddressesOncePerInterfaceAsIpShowsThem) {
    VELMORA_NET_ISOLATED();
    MakeInterfaces();
    // What ip lists for vm0, without loopback, link-local and 169.254/16.
    std::vector<std::string> expected;
    for (const auto& a : JsonValues(Ip("-j addr show dev vm0"), "local")) {
        if (a.rfind("169.254.", 0) != 0 && a.rfind("fe80:", 0) != 0) {
            expected.push_back(a);
        }
    }
    ASSERT_EQ(expected.size(), 4u);
    const auto links = JsonValues(Ip("-j link show dev vm0"), "address");
    ASSERT_FALSE(links.empty());
    std::string mac = links[0];
    std::replace(mac.begin(), mac.end(), ':', '-');

    test::LogCapture log("net.RouteInfo");
    NetworkInterfaceList list;
    ASSERT_EQ(GetCurrentNetworkInterfaces(list, ip_address_family::any), 0);
    // Only vm0 qualifies: vm1 is down and loopback is left out.
    ASSERT_EQ(list.size(), 1u);
    const NetworkInterfaceInfo& vm0 = *list[0];
    EXPECT_EQ(vm0.name, "vm0");
    EXPECT_EQ(Texts(vm0.addresses), expected);
    // The netmask of the last IPv4 address.
    EXPECT_EQ(vm0.netmask.to_address_string(), "255.255.0.0");
    EXPECT_EQ(vm0.hardwareAddress, mac);
    EXPECT_FALSE(vm0.wireless);
    EXPECT_TRUE(vm0.accessPoint.empty());
    EXPECT_EQ(
        log.Count("Interface: vm0 Address: [10.1.0.2], if-flags: " +
                  std::to_string(IFF_UP | IFF_BROADCAST | IFF_RUNNING | IFF_MULTICAST | kLowerUp)),
        1u);
    EXPECT_EQ(log.Count("IPv6 address temporary ignored (vm0 [fe80::5])"), 1u);

    EXPECT_EQ(GetAllMACAddresses(), std::vector<std::string>{mac});
}

TEST(NetworkInterfacesTest, FamilySelectsTheAddresses) {
    VELMORA_NET_ISOLATED();
    MakeInterfaces();
    struct {
        ip_address_family family;
        const char* ipOption;
        const char* netmask;
    } cases[] = {
        {ip_address_family::ipv4, "-4", "255.255.0.0"},
        {ip_address_family::ipv6, "-6", "0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ipOption);
        std::vector<std::string> expected;
        for (const auto& a :
             JsonValues(Ip(std::string("-j ") + c.ipOption + " addr show dev vm0"), "local")) {
            if (a.rfind("169.254.", 0) != 0 && a.rfind("fe80:", 0) != 0) {
                expected.push_back(a);
            }
        }
        ASSERT_EQ(expected.size(), 2u);
        NetworkInterfaceList list;
        ASSERT_EQ(RouteInfo::getAvailableNetInterfaces(list, c.family), 0);
        ASSERT_EQ(list.size(), 1u);
        EXPECT_EQ(Texts(list[0]->addresses), expected);
        EXPECT_EQ(list[0]->netmask.to_address_string(), c.netmask);
    }
}

TEST(NetworkInterfacesTest, OnlyLoopbackMeansNoInterfacesAndNoAddresses) {
    VELMORA_NET_ISOLATED();
    NetworkInterfaceList list;
    EXPECT_EQ(GetCurrentNetworkInterfaces(list, ip_address_family::any), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(GetAllMACAddresses().empty());
    // The loopback interface is still there for the host to reach itself.
    ASSERT_EQ(GetLoopbackNetworkInterfaces(list, ip_address_family::ipv4), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->name, "lo");
    EXPECT_EQ(Texts(list[0]->addresses), std::vector<std::string>{"127.0.0.1"});
}

TEST(NetworkInterfacesTest, HardwareAddressesOfInterfacesAndGateways) {
    VELMORA_NET_ISOLATED();
    MakeInterfaces();
    // A permanent entry needs no reply from a real neighbour, and there is none here.
    Ip("neigh add 10.1.0.1 lladdr 02:00:5e:1a:00:01 dev vm0 nud permanent");
    const auto links = JsonValues(Ip("-j link show dev vm1"), "address");
    ASSERT_FALSE(links.empty());
    std::string mac = links[0];
    std::replace(mac.begin(), mac.end(), ':', '-');

    test::LogCapture log("net.RouteInfo");
    EXPECT_EQ(RouteInfo::getMacAddress(-1, Request("vm1")), mac);
    // 17 characters of address text and the terminator. The preset text shows that a failed lookup
    // leaves the buffer as it was.
    char buffer[18] = "unchanged";
    get_if_hw_address("nosuch0", buffer);
    EXPECT_STREQ(buffer, "unchanged");
    get_if_hw_address("vm1", buffer);
    EXPECT_EQ(buffer, mac);
    EXPECT_EQ(RouteInfo::getMacAddress(-1, Request("nosuch0")), "");
    // Neither the successful lookups nor those of the unknown interface write to the log.
    EXPECT_TRUE(log.Messages().empty());

    // The gateway's address comes in upper case, while those of interfaces keep the lower case
    // that ip prints. An unknown neighbour gives an empty text but is logged all the same.
    EXPECT_EQ(RouteInfo::GetGatewayMac("10.1.0.1", ""), "02-00-5E-1A-00-01");
    EXPECT_EQ(RouteInfo::GetGatewayMac("10.1.0.9", ""), "");
    EXPECT_EQ(log.Messages(), (std::vector<std::string>{
                                  "Address of gateway:IP=10.1.0.1, Mac Addr=02-00-5E-1A-00-01",
                                  "Address of gateway:IP=10.1.0.9, Mac Addr=",
                              }));
}

TEST(NetworkInterfacesTest, NetmaskOfARoutesInterfaceAndWifiCheck) {
    VELMORA_NET_ISOLATED();
    MakeInterfaces();
    RouteInfo::route_info route;
    // Neither expected result is 1, so both calls must really write the field.
    route.netMask = 1;
    route.ifindex = static_cast<std::uint16_t>(if_nametoindex("vm0"));
    RouteInfo::get_ifnetmask(route);
    // This is the /24 mask of the first address of vm0, whereas the interface list reports the /16
    // of the last. Both sides are in network byte order.
    EXPECT_EQ(route.netMask, inet_addr("255.255.255.0"));
    route.ifindex = static_cast<std::uint16_t>(if_nametoindex("vm1"));  // down
    RouteInfo::get_ifnetmask(route);
    EXPECT_EQ(route.netMask, 0u);

    // No Wi-Fi in an isolated network.
    test::LogCapture log("net.RouteInfo");
    EXPECT_EQ(RouteInfo::checkWirelessAdapter(-1, Request("vm0")), "");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{" Not found available wireless adapter."});
}

TEST(NetworkInterfacesTest, SignalQualityFromRssi) {
    const struct {
        int rssi;
        int quality;
    } cases[] = {{-101, 0}, {-100, 0}, {-99, 2}, {-70, 60}, {-50, 100}, {-49, 100}, {-40, 100}};
    // Between the ends the quality is 2 * (rssi + 100): -99 gives 2 and -70 gives 60. It is held
    // within 0 to 100, so -49 gives 100 and not 102.
    for (const auto& c : cases) {
        EXPECT_EQ(SignalQualityFromRssi(c.rssi), c.quality) << c.rssi;
    }
}

TEST(NetworkInterfacesTest, AddressTextOfEachFamily) {
    test::LogCapture log("net.RouteInfo");
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "2001:db8::1", &v6.sin6_addr);
    EXPECT_EQ(RouteInfo::convertIpToStr(reinterpret_cast<const sockaddr*>(&v6)), "2001:db8::1");
    sockaddr_un other{};
    other.sun_family = AF_UNIX;
    // An unsupported family gives an empty text and a log line with its number; AF_UNIX is 1.
    EXPECT_EQ(RouteInfo::convertIpToStr(reinterpret_cast<const sockaddr*>(&other)), "");
    EXPECT_EQ(log.Messages(), std::vector<std::string>{"Unknown AF 1"});
}

TEST(NetworkInterfacesTest, NameListRemovesTheFirstOccurrenceOnly) {
    NetworkInterfaces names({"eth0", "wlan0", "eth0"});
    // Leaves wlan0 and the second eth0, in that order. Removing a name that is not there changes
    // nothing.
    names.Remove("eth0");
    names.Remove("missing");
    ASSERT_EQ(names.Count(), 2u);
    EXPECT_EQ(names[0], "wlan0");
    std::string second;
    names.GetItem(1, second);
    EXPECT_EQ(second, "eth0");
    names.Add("br0");
    EXPECT_EQ(names[2], "br0");
    names.RemoveAll();
    EXPECT_EQ(names.Count(), 0u);
}

}  // namespace
}  // namespace zor::net
