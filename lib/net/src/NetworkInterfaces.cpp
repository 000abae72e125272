/*
 * Lists the host's network interfaces from getifaddrs with their addresses, netmask, hardware
 * address and Wi-Fi state, and answers single lookups such as a gateway's MAC or an interface's
 * netmask. The public listing calls share one walk, ListInterfaces, and differ in the filter they
 * hand it and in whether Wi-Fi state is read. Entries that pass the filter are folded into one
 * record per interface name. Hardware addresses of local interfaces are read through rtnetlink and
 * turned into text with dashes. The listings and lookups keep nothing between calls, so their
 * results are snapshots.
 */
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "zor/log/LogInterface.h"
#include "zor/net/NetworkInterfaceInfo.h"
#include "zor/net/RouteInfo.h"
#include "zor/platform/Rtnetlink.h"
#include "zor/platform/Wireless.h"

namespace zor::net {

namespace {

namespace rt = zor::platform::rtnetlink;

constexpr const char* kCategory = "net.RouteInfo";

bool InV4Block(std::uint32_t networkWord, std::uint32_t prefix, unsigned length) {
    const std::uint32_t mask = ~std::uint32_t{0} << (32 - length);
    return (ntohl(networkWord) & mask) == prefix;
}

// The hardware address of the named interface as six bytes; false (with a
// log line naming `operation`) when it cannot be read, false silently when
// the name is unknown or the address is not six bytes long.
bool HardwareAddress(const char* name, const char* operation, std::uint8_t (&bytes)[6]) {
    const unsigned index = if_nametoindex(name);
    if (index == 0) {
        return false;
    }
    rt::Link link;
    std::string error;
    if (!rt::GetLink(static_cast<std::int32_t>(index), link, error)) {
        LogError(kCategory, "couldn't do sysctl in %s", operation);
        return false;
    }
    // The copy below writes as many bytes as the link address holds, so a longer one would run
    // past the caller's array and a shorter one would leave part of it unset.
    if (link.address.size() != 6) {
        return false;
    }
    std::copy(link.address.begin(), link.address.end(), bytes);
    return true;
}

// Gives lower-case text such as 00-1a-2b-3c-4d-5e, or an empty string whenever HardwareAddress
// fails; callers can't tell the reasons apart.
std::string HardwareText(const char* name, const char* operation) {
    std::uint8_t b[6];
    if (!HardwareAddress(name, operation, b)) {
        return {};
    }
    // Six pairs of digits, five dashes and the terminating zero make 18.
    char text[18];
    std::snprintf(text, sizeof text, "%.2x-%.2x-%.2x-%.2x-%.2x-%.2x", b[0], b[1], b[2], b[3], b[4],
                  b[5]);
    return text;
}

std::string AddressText(const sockaddr* address) {
    return RouteInfo::convertIpToStr(address);
}

}  // namespace

// Turns a signal level into a percentage that stays within 0 to 100. Between the two limits it is
// linear: -100 gives 0, -75 gives 50 and -50 gives 100.
std::int32_t SignalQualityFromRssi(int rssi) {
    if (rssi < -100) {
        return 0;
    }
    if (rssi >= -49) {
        return 100;
    }
    return 2 * rssi + 200;
}

// Filter for the normal listing: the entry must be up, not loopback, and carry an IPv4 or IPv6
// address that other hosts could use. It also logs what it accepts, so calling it has a visible
// effect.
bool is_usable_interface_addr(const ifaddrs& entry) {
    if (entry.ifa_addr == nullptr || (entry.ifa_flags & IFF_UP) == 0 ||
        (entry.ifa_flags & IFF_LOOPBACK) != 0) {
        return false;
    }
    if (entry.ifa_addr->sa_family == AF_INET) {
        const auto word = reinterpret_cast<const sockaddr_in*>(entry.ifa_addr)->sin_addr.s_addr;
        if (InV4Block(word, 0x7f000000, 8) || InV4Block(word, 0xa9fe0000, 16)) {
            return false;
        }
        LogInfo(kCategory, "%s [%s]", entry.ifa_name, AddressText(entry.ifa_addr).c_str());
        return true;
    }
    if (entry.ifa_addr->sa_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(entry.ifa_addr)->sin6_addr;
        // Matches fe80::/10. Only the top two bits of the second byte count, so fe80 through febf
        // are link-local, while fec0 is not.
        const bool linkLocal = a.s6_addr[0] == 0xfe && (a.s6_addr[1] & 0xc0) == 0x80;
        // A first byte of ff marks a multicast address.
        if (linkLocal || a.s6_addr[0] == 0xff || IN6_IS_ADDR_LOOPBACK(&a) ||
            IN6_IS_ADDR_UNSPECIFIED(&a)) {
            LogWarn(kCategory, "IPv6 address temporary ignored (%s [%s])", entry.ifa_name,
                    AddressText(entry.ifa_addr).c_str());
            return false;
        }
        LogInfo(kCategory, "%s [%s]", entry.ifa_name, AddressText(entry.ifa_addr).c_str());
        return true;
    }
    // Entries of other families, such as the packet entries getifaddrs gives on Linux, end here.
    return false;
}

// Writes up to 18 bytes including the terminating zero, so the buffer must have room for them.
// When the hardware address can't be read the buffer is left untouched; a caller who needs to
// notice that has to set it beforehand.
void get_if_hw_address(const char* name, char* buffer) {
    const std::string text = HardwareText(name, "get_if_hw_address");
    if (!text.empty()) {
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    }
}

namespace {

// The interfaces of the entries of getifaddrs that `accept` takes, each with
// those of its addresses in listing order; with `wireless`, their Wi-Fi state.
int ListInterfaces(NetworkInterfaceList& out, ip_address_family family,
                   bool (*accept)(const ifaddrs&), bool wireless) {
    // Cleared before anything can fail, so a return of 1 comes with an empty list rather than old
    // records.
    out.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        LogError(kCategory, "getifaddrs: %s", std::strerror(errno));
        return 1;
    }
    std::vector<zor::platform::WirelessStatus> wirelessStates;
    // Starts as true when no Wi-Fi state is wanted, which skips the query. Otherwise the query
    // runs once, at the first entry that gets that far, and its outcome, even a failure, serves
    // the rest of the walk.
    bool wirelessAsked = !wireless;
    // Each flag is switched off only by the opposite family, so `any` leaves both on.
    const bool wantV4 = family != ip_address_family::ipv6;
    const bool wantV6 = family != ip_address_family::ipv4;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr) {
            continue;
        }
        const int addressFamily = entry->ifa_addr->sa_family;
        // The filter is asked last, so its log lines appear only for families the caller wanted.
        if ((addressFamily == AF_INET && !wantV4) || (addressFamily == AF_INET6 && !wantV6) ||
            !accept(*entry)) {
            continue;
        }
        // Both filters in use let only the two IP families through, so whatever is not AF_INET
        // here is IPv6.
        const inet_address address(entry->ifa_addr, addressFamily == AF_INET
                                                        ? inet_address::v4_length
                                                        : inet_address::v6_length);
        if (!address.is_address_specified()) {
            continue;
        }
        auto record = std::make_shared<NetworkInterfaceInfo>();
        record->name = entry->ifa_name;
        record->hardwareAddress = HardwareText(entry->ifa_name, "get_if_hw_address");
        record->addresses.push_back(address);
        if (addressFamily == AF_INET && entry->ifa_netmask != nullptr) {
            // A netmask without a family is an IPv4 one.
            sockaddr_in mask{};
            // Copied so that the family can be set without writing into the list getifaddrs
            // returned.
            std::memcpy(&mask, entry->ifa_netmask, sizeof mask);
            mask.sin_family = AF_INET;
            record->netmask = inet_address(mask);
        }
        LogInfo(kCategory, "Interface: %s Address: [%s], if-flags: %i", record->name.c_str(),
                address.to_address_string().c_str(), static_cast<int>(entry->ifa_flags));

        if (!wirelessAsked) {
            std::string error;
            if (!zor::platform::ListWirelessInterfaces(wirelessStates, error)) {
                LogDebug(kCategory, "Wi-Fi state unknown: %s", error.c_str());
            }
            wirelessAsked = true;
        }
        for (const auto& w : wirelessStates) {
            if (w.interfaceName != record->name) {
                continue;
            }
            record->wireless = true;
            record->accessPoint = w.bssid;
            // Brings the access point address to the dashed form that hardwareAddress uses.
            std::replace(record->accessPoint.begin(), record->accessPoint.end(), ':', '-');
            // Not associated: no signal.
            const int rssi = w.signalDbm.value_or(-101);
            LogInfo(kCategory, " This is a wireless adapter. AP address = %s, Signal strength = %d",
                    record->accessPoint.c_str(), rssi);
            record->signalQuality = SignalQualityFromRssi(rssi);
            break;
        }

        // getifaddrs gives one entry per address, so an interface can come round several times.
        // Its later addresses join the first record: one IPv4 and two IPv6 entries for eth0 end as
        // a single record with three addresses.
        auto same = std::find_if(out.begin(), out.end(),
                                 [&](const auto& r) { return r->name == record->name; });
        if (same != out.end()) {
            (*same)->addresses.push_back(address);
            // Records of IPv6 entries have no netmask set, so taking theirs would wipe the IPv4
            // one. With several IPv4 addresses, the mask of the last one listed stays.
            if (addressFamily == AF_INET) {
                (*same)->netmask = record->netmask;
            }
        } else {
            out.push_back(std::move(record));
        }
    }
    // The loop above has no return, so the list is freed on every normal path once getifaddrs has
    // succeeded.
    freeifaddrs(list);
    return 0;
}

}  // namespace

int RouteInfo::getAvailableNetInterfaces(NetworkInterfaceList& out, ip_address_family family) {
    return ListInterfaces(out, family, is_usable_interface_addr, true);
}

int GetCurrentNetworkInterfaces(NetworkInterfaceList& out, ip_address_family family) {
    return RouteInfo::getAvailableNetInterfaces(out, family);
}

// Filter for the loopback listing. The interface flag alone is not enough: the address itself must
// be a loopback one too, so a different address assigned to the loopback interface is not listed.
bool is_loopback_interface_addr(const ifaddrs& entry) {
    if (entry.ifa_addr == nullptr || (entry.ifa_flags & IFF_UP) == 0 ||
        (entry.ifa_flags & IFF_LOOPBACK) == 0) {
        return false;
    }
    const int family = entry.ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) {
        return false;
    }
    return inet_address(entry.ifa_addr,
                        family == AF_INET ? inet_address::v4_length : inet_address::v6_length)
        .is_loopback();
}

int GetLoopbackNetworkInterfaces(NetworkInterfaceList& out, ip_address_family family) {
    return ListInterfaces(out, family, is_loopback_interface_addr, false);
}

// Gives one element per usable interface, in listing order. An interface whose hardware address
// can't be read adds an empty string, equal addresses are kept, and a failed listing gives an
// empty vector.
std::vector<std::string> GetAllMACAddresses() {
    NetworkInterfaceList interfaces;
    RouteInfo::getAvailableNetInterfaces(interfaces, ip_address_family::any);
    std::vector<std::string> result;
    for (const auto& i : interfaces) {
        result.push_back(i->hardwareAddress);
    }
    return result;
}

std::string RouteInfo::getMacAddress(int /*socket*/, const ifreq& request) {
    // The kernel's name field may use all IFNAMSIZ bytes without a terminating zero; the extra
    // zeroed byte ends the string in that case.
    char name[IFNAMSIZ + 1] = {};
    std::memcpy(name, request.ifr_name, IFNAMSIZ);
    return HardwareText(name, "getMacAddress");
}

// Searches the kernel's IPv4 neighbour table for the gateway and formats its MAC in upper case,
// unlike HardwareText. The result is empty when the table can't be read, the gateway isn't dotted
// IPv4 text or no entry fits.
std::string RouteInfo::GetGatewayMac(const std::string& gateway, const std::string& /*unused*/) {
    std::string result;
    in_addr wanted{};
    std::vector<rt::Neighbour> neighbours;
    std::string error;
    if (!rt::DumpNeighbours(AF_INET, neighbours, error)) {
        LogError(kCategory, "retrieval of routing table in %s", "GetGatewayMac");
    } else if (inet_pton(AF_INET, gateway.c_str(), &wanted) == 1) {
        for (const rt::Neighbour& n : neighbours) {
            // The four address bytes are compared in network order, as inet_pton stored them.
            // Entries with fewer than six link address bytes are passed over, because the
            // formatting below reads b[0] to b[5].
            if (!n.destination || std::memcmp(n.destination->bytes.data(), &wanted, 4) != 0 ||
                n.linkAddress.size() < 6) {
                continue;
            }
            const auto& b = n.linkAddress;
            char text[18];
            std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", b[0], b[1], b[2],
                          b[3], b[4], b[5]);
            result = text;
            break;
        }
    }
    LogInfo(kCategory, "Address of gateway:IP=%s, Mac Addr=%s", gateway.c_str(), result.c_str());
    return result;
}

std::string RouteInfo::checkWirelessAdapter(int /*socket*/, const ifreq& request) {
    char name[IFNAMSIZ + 1] = {};
    std::memcpy(name, request.ifr_name, IFNAMSIZ);
    std::vector<zor::platform::WirelessStatus> wireless;
    std::string error;
    zor::platform::ListWirelessInterfaces(wireless, error);
    // An adapter with an empty bssid is treated like no adapter at all.
    if (wireless.empty() || wireless.front().bssid.empty()) {
        LogInfo(kCategory, " Not found available wireless adapter.");
        return {};
    }
    const auto& w = wireless.front();
    if (w.interfaceName != name) {
        LogInfo(kCategory, " This is not a wireless adapter. Name = %s", name);
        return {};
    }
    LogInfo(kCategory, " This is a wireless adapter. Name = %s, AP address = %s", name,
            w.bssid.c_str());
    // Returned in the form the platform gives, whereas ListInterfaces replaces colons with dashes.
    return w.bssid;
}

// Stores the mask in network byte order. It stays 0 when the index is 0 or unknown, the interface
// is down, it has no IPv4 address with a mask, or the listing fails.
void RouteInfo::get_ifnetmask(route_info& route) {
    route.netMask = 0;
    char name[IF_NAMESIZE] = {};
    if (route.ifindex == 0 || if_indextoname(route.ifindex, name) == nullptr) {
        return;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        LogError(kCategory, "couldn't do sysctl in %s", "ifnetmask");
        return;
    }
    for (const ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || std::strcmp(a->ifa_name, name) != 0) {
            continue;
        }
        // The flags belong to the interface, not to the single address, so its remaining entries
        // need no look. Leaving by break still reaches freeifaddrs.
        if ((a->ifa_flags & IFF_UP) == 0) {
            break;
        }
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET &&
            a->ifa_netmask != nullptr) {
            route.netMask = reinterpret_cast<const sockaddr_in*>(a->ifa_netmask)->sin_addr.s_addr;
            break;
        }
    }
    freeifaddrs(list);
}

std::string RouteInfo::convertIpToStr(const sockaddr* address) {
    // Large enough for either family, and zeroed so that a failed inet_ntop gives an empty string.
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET) {
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text,
                  sizeof text);
        return text;
    }
    if (address->sa_family == AF_INET6) {
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text,
                  sizeof text);
        return text;
    }
    LogWarn(kCategory, "Unknown AF %d", address->sa_family);
    return {};
}

// Removes the first match only; an unknown name changes nothing.
void NetworkInterfaces::Remove(const std::string& name) {
    const auto i = std::find(m_names.begin(), m_names.end(), name);
    if (i != m_names.end()) {
        m_names.erase(i);
    }
}

}  // namespace zor::net
