/*
 * Finds the source address, interface and gateway for a destination, and for IPv4 the netmask,
 * from the Linux routing tables. getSourceIfAddr dumps the routes of the destination's family, and
 * parse_route filters each one and joins it with its interface's addresses through get_ifaddr.
 * IPv4 takes the longest matching prefix; IPv6 takes the kernel's own answer and scans the dump
 * only if there is none. IPv4 words stay in network byte order throughout, so they can be masked
 * and compared directly. Nothing is cached between calls.
 */
#include "SystemRoutes.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <bit>
#include <cstring>
#include <optional>

#include "zor/log/Category.h"
#include "zor/log/LogInterface.h"
#include "zor/net/inet_address.h"
#include "zor/platform/Rtnetlink.h"

namespace zor::net {

namespace {

namespace rt = zor::platform::rtnetlink;

constexpr const char* kCategory = "net.RouteInfo";

bool IsUsableV6(const in6_addr& a) {
    // fe80::/10 fixes ten bits, so of the second byte only the top two count: febf:: is
    // link-local, fec0:: is not. Unique local addresses such as fd00:: pass as usable.
    const bool linkLocal = a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
    const bool multicast = a.s6_addr[0] == 0xff;
    return !linkLocal && !multicast && !IN6_IS_ADDR_LOOPBACK(&a) && !IN6_IS_ADDR_UNSPECIFIED(&a);
}

std::string V4Text(std::uint32_t networkWord) {
    char text[INET_ADDRSTRLEN] = {};
    in_addr a{};
    a.s_addr = networkWord;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// A zero address stands for "none" in a route_info. The result is meant for log lines, not for
// parsing.
std::string V4OrInvalid(const sockaddr_in& a) {
    return a.sin_family == AF_INET && a.sin_addr.s_addr != 0 ? V4Text(a.sin_addr.s_addr)
                                                             : "Invalid IPv4 address";
}

std::string V6OrInvalid(const sockaddr_in6& a) {
    if (a.sin6_family != AF_INET6 || IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr)) {
        return "Invalid IPv6 address";
    }
    char text[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, &a.sin6_addr, text, sizeof text);
    return text;
}

std::string Describe(const RouteInfo::route_info& r) {
    return V4Text(r.dstAddr) + ", netMask(IPv4):" + V4Text(r.netMask) +
           ", srcAddr(IPv4):" + V4Text(r.srcAddr) + ", gateWay(IPv4):" + V4Text(r.gateWay) +
           ", ifname:" + r.ifname + ", ifindex:" + std::to_string(r.ifindex) +
           ", addrIpV4:" + V4OrInvalid(r.addrIpV4) + ", addrIpV6:" + V6OrInvalid(r.addrIpV6) +
           ", gateWay6:" + V6OrInvalid(r.gateWay6);
}

// The family cannot tell whether an address was found, as the constructor sets it even on an empty
// one.
bool HasV6(const sockaddr_in6& a) {
    return !IN6_IS_ADDR_UNSPECIFIED(&a.sin6_addr);
}

// Leading bits `a` and `b` have in common.
unsigned CommonPrefix(const in6_addr& a, const in6_addr& b) {
    // For 2001:db8:: and 2001:db9:: three equal bytes give 24, and the fourth differs by 0x01 with
    // 7 leading zeros, so the result is 31. Equal addresses give 128.
    unsigned bits = 0;
    for (int i = 0; i < 16; ++i) {
        const auto x = static_cast<std::uint8_t>(a.s6_addr[i] ^ b.s6_addr[i]);
        if (x != 0) {
            return bits + static_cast<unsigned>(std::countl_zero(x));
        }
        bits += 8;
    }
    return bits;
}

sockaddr_in6 V6(const std::array<std::uint8_t, 16>& bytes) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    std::memcpy(&a.sin6_addr, bytes.data(), 16);
    return a;
}

// The kernel's route towards `probe` with the source it would use; none
// when it has no route or gives no source.
std::optional<RouteInfo::route_info> KernelChoice(const in6_addr& probe) {
    rt::IpAddress destination;
    destination.family = AF_INET6;
    std::memcpy(destination.bytes.data(), &probe, 16);
    rt::Route route;
    std::string error;
    // No route is an ordinary outcome, hence the Debug level; the caller then falls back to the
    // dumped table.
    if (!rt::GetRoute(destination, route, error)) {
        LogDebug(kCategory, "Kernel has no IPv6 route: %s", error.c_str());
        return std::nullopt;
    }
    RouteInfo::route_info r;
    // Without an IPv6 source or an interface name the answer is of no use, and the table scan gets
    // its turn.
    if (!route.preferredSource || route.preferredSource->family != AF_INET6 ||
        if_indextoname(route.outputInterface, r.ifname) == nullptr) {
        return std::nullopt;
    }
    r.addrIpV6 = V6(route.preferredSource->bytes);
    // An on-link destination has no gateway; gateWay6 then stays unspecified, which HasV6 reports
    // as none.
    if (route.gateway && route.gateway->family == AF_INET6) {
        r.gateWay6 = V6(route.gateway->bytes);
    }
    return r;
}

}  // namespace

// Addresses start as zero with their family set, the state that the rest of the code reads as "not
// found".
RouteInfo::route_info::route_info() {
    std::memset(&addrIpV4, 0, sizeof addrIpV4);
    addrIpV4.sin_family = AF_INET;
    std::memset(&addrIpV6, 0, sizeof addrIpV6);
    addrIpV6.sin6_family = AF_INET6;
    gateWay6 = addrIpV6;
}

// Needs route.ifname to be set. If the interface list cannot be read the route stays as it was,
// and parse_route then rejects it for want of an address.
void RouteInfo::get_ifaddr(route_info& route) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return;
    }
    bool haveV6 = false;
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        // getifaddrs may list an interface without an address, so the pointer is checked before
        // its family is read.
        if (a->ifa_addr == nullptr || a->ifa_name == nullptr ||
            std::strcmp(a->ifa_name, route.ifname) != 0) {
            continue;
        }
        // With several IPv4 addresses on the interface the last one listed stays; for IPv6 it is
        // the first usable one.
        if (a->ifa_addr->sa_family == AF_INET) {
            std::memcpy(&route.addrIpV4, a->ifa_addr, sizeof route.addrIpV4);
        } else if (a->ifa_addr->sa_family == AF_INET6 && !haveV6) {
            const auto* v6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
            if (IsUsableV6(v6->sin6_addr)) {
                route.addrIpV6 = *v6;
                haveV6 = true;
            }
        }
    }
    freeifaddrs(list);
}

// Turns one route message into a route_info. The output is reset first and may be partly filled on
// false, so it counts only when the result is true.
bool RouteInfo::parse_route(std::span<const std::uint8_t> message, route_info& route,
                            std::uint8_t& family) {
    route = route_info();
    const auto parsed = rt::ParseRoute(message);
    if (!parsed) {
        return false;
    }
    family = parsed->family;
    // Local, broadcast and multicast routes, other tables and the route
    // cache are not the table a source address is chosen from, except
    // Linux's loopback network, which it keeps in the local table only.
    const bool loopbackNet = family == AF_INET && parsed->type == RTN_LOCAL &&
                             parsed->table == RT_TABLE_LOCAL && parsed->destination &&
                             parsed->destinationLength == 8 && parsed->destination->bytes[0] == 127;
    if (parsed->messageType != RTM_NEWROUTE ||
        (!loopbackNet && (parsed->type != RTN_UNICAST || parsed->table != RT_TABLE_MAIN)) ||
        (parsed->flags & RTM_F_CLONED) != 0) {
        return false;
    }
    if (family == AF_INET) {
        // A default route carries no destination and has length 0, which gives it a zero netMask
        // that matches any probe.
        if (parsed->destination) {
            std::memcpy(&route.dstAddr, parsed->destination->bytes.data(), 4);
        }
        const unsigned length = parsed->destinationLength > 32 ? 32 : parsed->destinationLength;
        // Length 24 gives 0xffffff00, that is 255.255.255.0. Zero is handled apart because
        // shifting a 32-bit value by 32 is undefined, and the cap above keeps 32 - length from
        // wrapping.
        route.netMask = length == 0 ? 0 : htonl(~std::uint32_t{0} << (32 - length));
        if (parsed->gateway && parsed->gateway->family == AF_INET) {
            std::memcpy(&route.gateWay, parsed->gateway->bytes.data(), 4);
        }
    } else if (family == AF_INET6) {
        // The IPv6 destination prefix is not stored; the scan compares interface addresses
        // instead.
        if (parsed->gateway && parsed->gateway->family == AF_INET6) {
            route.gateWay6 = V6(parsed->gateway->bytes);
        }
    } else {
        return false;
    }
    if (parsed->outputInterface == 0 ||
        if_indextoname(parsed->outputInterface, route.ifname) == nullptr) {
        return false;
    }
    get_ifaddr(route);
    // A route whose interface has no address of the family cannot supply a source, so it is
    // dropped.
    return family == AF_INET ? route.addrIpV4.sin_addr.s_addr != 0 : HasV6(route.addrIpV6);
}

// On false the outputs are untouched. For IPv6 `netmask` is not written even on success.
bool SystemRoutes::getSourceIfAddr(inet_address& source, inet_address& netmask,
                                   std::string& interfaceName, const inet_address& destination,
                                   inet_address& gateway) {
    LogDebug(kCategory, "Find local address by POSIX:");
    const bool v6 = destination.is_v6();
    std::vector<rt::Message> messages;
    std::vector<std::uint8_t> table;
    {
        // parse_route reads route messages; the dump hands back values, so
        // they are written as messages again.
        std::vector<rt::Route> routes;
        std::string error;
        // A failed dump ends the search for IPv6 too, before the kernel is asked for its choice.
        if (!rt::DumpRoutes(v6 ? AF_INET6 : AF_INET, routes, error)) {
            LogError(kCategory, "route_Show: sysctl: getroute: %s", error.c_str());
            return false;
        }
        for (const rt::Route& r : routes) {
            const auto bytes = rt::EncodeRoute(r, 0, 0);
            table.insert(table.end(), bytes.begin(), bytes.end());
        }
        rt::SplitMessages(table, messages);
    }

    std::uint32_t probe4 = htonl(1);  // 0.0.0.1: an unspecified destination takes a default route
    if (destination.is_v4() && destination.is_address_specified()) {
        probe4 = destination.ipv4_address().sin_addr.s_addr;
    }
    LogDebug(kCategory, "Destination address: %s, dst_ipv4: %u %s", destination.to_string().c_str(),
             probe4, V4Text(probe4).c_str());

    in6_addr probe6{};
    if (v6) {
        probe6 = destination.ipv6_address().sin6_addr;
        if (IN6_IS_ADDR_UNSPECIFIED(&probe6)) {
            probe6.s6_addr[0] = 0x20;  // 2000::, the global unicast range
        }
    }

    // Checked once up front, because Describe builds many strings for each route.
    const bool tracing =
        zor::log::Category::GetInstance(kCategory).IsEnabledFor(zor::log::Priority::Trace);
    std::optional<RouteInfo::route_info> best;
    unsigned bestScore = 0;
    if (v6) {
        best = KernelChoice(probe6);
        if (best) {
            // For a kernel choice the score is merely logged; it takes part in no comparison.
            bestScore = CommonPrefix(probe6, best->addrIpV6.sin6_addr);
        }
    }
    // For IPv6 the kernel's choice stands; the table decides only without it.
    const bool kernelChose = best.has_value();
    for (std::size_t i = 0; !kernelChose && i < messages.size(); ++i) {
        RouteInfo::route_info r;
        std::uint8_t family = 0;
        if (!RouteInfo::parse_route(messages[i].bytes, r, family) ||
            family != destination.family()) {
            continue;
        }
        if (tracing) {
            LogTrace(kCategory, "Parsed route: %s", Describe(r).c_str());
        }
        if (v6) {
            LogTrace(kCategory, "Found: %u %u %s", r.netMask, r.dstAddr, r.ifname);
            const unsigned score = CommonPrefix(probe6, r.addrIpV6.sin6_addr);
            // The longest common prefix with the interface's address wins. On a tie a route with a
            // gateway replaces one without; otherwise the earlier route stays.
            if (!best || score > bestScore ||
                (score == bestScore && !HasV6(best->gateWay6) && HasV6(r.gateWay6))) {
                best = r;
                bestScore = score;
            }
            continue;
        }
        if ((r.netMask & probe4) != r.dstAddr) {
            LogTrace(kCategory, "Not found best route.");
            continue;
        }
        LogTrace(kCategory, "Found: %u %u %u %s", probe4, r.netMask, r.netMask & probe4, r.ifname);
        bool better = !best;
        if (best) {
            if (r.netMask != best->netMask) {
                // True when r's mask covers all bits of the best one, so the longer prefix wins.
                // Best /16 against /24: 0xffff0000 & 0x000000ff is 0, so r replaces it. The other
                // way round 0xffffff00 & 0x0000ffff leaves 0xff00, and the /24 stays.
                better = (best->netMask & ~r.netMask) == 0;
            } else {
                // Among equal masks a directly connected route beats one through a gateway;
                // otherwise the first found is kept. Metrics are not compared.
                better = best->gateWay != 0 && r.gateWay == 0;
            }
        }
        if (better) {
            best = r;
            for (int twice = 0; twice < 2; ++twice) {
                LogTrace(kCategory,
                         "    %s IPv4 best_r: (%u) netMask = %u; dstAddr = %u; gateWay = %u",
                         "getSourceIfAddr", probe4, r.netMask, r.dstAddr, r.gateWay);
            }
        }
    }
    if (!best) {
        LogError(kCategory, "Failed to match a route");
        return false;
    }
    if (v6) {
        source = inet_address(best->addrIpV6);
        // An unspecified gateway tells the caller that the destination is on-link or that no IPv6
        // gateway was given.
        gateway = inet_address(best->gateWay6);
        LogDebug(kCategory, "Chosen IPv6 route %s (matched bits: %u)",
                 source.to_address_string().c_str(), bestScore);
    } else {
        LogDebug(kCategory, "Chosen IPv4 route %s %s/%s -> %s (src_addr=%s if_addr=%s)",
                 best->ifname, V4Text(best->dstAddr).c_str(), V4Text(best->netMask).c_str(),
                 V4Text(best->gateWay).c_str(), V4Text(best->srcAddr).c_str(),
                 V4OrInvalid(best->addrIpV4).c_str());
        gateway = inet_address::net_addr_to_ipv4(best->gateWay, 0);
        source = inet_address(best->addrIpV4);
        netmask = inet_address::net_addr_to_ipv4(best->netMask, 0);
    }
    interfaceName = best->ifname;
    return true;
}

}  // namespace zor::net
