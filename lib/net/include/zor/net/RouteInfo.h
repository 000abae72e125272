#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "zor/net/ip_address_family.h"

struct ifreq;

namespace zor::net {

class inet_address;
struct NetworkInterfaceInfo;

// The routing-table lookup of the network layer (which local source address,
// interface and gateway the system uses towards a destination) and the
// interface queries around it. Static operations only; all of them keep no
// state and may run on any thread. Logging goes to "net.RouteInfo".
class RouteInfo {
public:
    // One route of the system table. IPv4 words are in network byte order.
    struct route_info {
        route_info();

        std::uint32_t dstAddr = 0;
        std::uint32_t netMask = 0;
        std::uint32_t srcAddr = 0;  // not filled by parse_route
        std::uint32_t gateWay = 0;
        char ifname[16] = {};
        std::uint16_t ifindex = 0;  // not filled by parse_route; read by get_ifnetmask
        sockaddr_in addrIpV4;       // preset to 0.0.0.0
        sockaddr_in6 addrIpV6;      // preset to ::
        sockaddr_in6 gateWay6;      // preset to ::
    };

    class Reader {
    public:
        virtual ~Reader() = default;

        // Chooses the route towards `destination` (IPv4 or IPv6). On a match:
        // `source` gets the address of the route's interface, `interfaceName`
        // its name, and for IPv4 `netmask` and `gateway`, for IPv6 `gateway`
        // only; returns true. When the table cannot be read or no route
        // matches, logs under "net.RouteInfo", leaves every output as it was
        // and returns false. Called from any thread.
        virtual bool getSourceIfAddr(inet_address& source, inet_address& netmask,
                                     std::string& interfaceName, const inet_address& destination,
                                     inet_address& gateway) = 0;
    };

    // The installed reader's answer (the system table unless a test installed
    // another); false (and one log line) when none is installed.
    static bool getSourceIfAddr(inet_address& source, inet_address& netmask,
                                std::string& interfaceName, const inet_address& destination,
                                inet_address& gateway);

    // Installs `reader` for every later lookup (null removes it) and returns
    // the one it replaces. A lookup already running keeps its reader alive.
    static std::shared_ptr<Reader> SetReader(std::shared_ptr<Reader> reader);

    // The reader of the system's routing table, installed from the start.
    static std::shared_ptr<Reader> SystemReader();

    // One rtnetlink route message (RTM_NEWROUTE). Usable: a unicast route of
    // the main table, not a cached clone, of family AF_INET or AF_INET6,
    // whose interface has a name and an address of the route's family (an
    // IPv6 one neither link-local, multicast nor loopback). `family` is the
    // route's family whenever the message is a route.
    static bool parse_route(std::span<const std::uint8_t> message, route_info& route,
                            std::uint8_t& family);
    // Fills addrIpV4 (the interface's last IPv4 address) and addrIpV6 (its
    // first IPv6 address that is not link-local, multicast or ::1).
    static void get_ifaddr(route_info& route);

    // The usable interfaces of `family`: IPv4 addresses outside 127/8 and
    // 169.254/16, IPv6 addresses that are not link-local, of interfaces that
    // are up and not loopback; one record per interface name. 1 when the
    // interface list cannot be read (the list is then empty), otherwise 0.
    static int getAvailableNetInterfaces(std::vector<std::shared_ptr<NetworkInterfaceInfo>>& out,
                                         ip_address_family family);
    // The interface's hardware address ("aa-bb-cc-dd-ee-ff"); empty when it
    // has none of six bytes or the name is unknown. The socket is not used.
    static std::string getMacAddress(int socket, const ifreq& request);
    // The neighbour-table hardware address ("AA-BB-CC-DD-EE-FF") of the IPv4
    // address `gateway`; empty when not found.
    static std::string GetGatewayMac(const std::string& gateway, const std::string& unused);
    // The BSSID ("aa:bb:...") when the named interface is the first Wi-Fi
    // interface and associated; empty otherwise. The socket is not used.
    static std::string checkWirelessAdapter(int socket, const ifreq& request);
    // netMask := the netmask of the first IPv4 address of interface ifindex
    // when it is up; 0 otherwise.
    static void get_ifnetmask(route_info& route);
    // Numeric text of an IPv4 or IPv6 socket address; empty for others.
    static std::string convertIpToStr(const sockaddr* address);
};

}  // namespace zor::net
