#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"
#include "zor/net/ip_address_family.h"

struct ifaddrs;

namespace zor::net {

// One usable network interface, held by shared reference.
struct NetworkInterfaceInfo {
    std::vector<inet_address> addresses;  // usable addresses, in listing order
    std::string name;
    std::string hardwareAddress;                      // "aa-bb-cc-dd-ee-ff"; empty when unknown
    std::string displayName;                          // not filled by the listing
    inet_address netmask = inet_address::v4_any(0);   // of the last IPv4 address listed
    inet_address publicV4 = inet_address::v4_any(0);  // not filled by the listing
    inet_address publicV6 = inet_address::v6_any(0);  // not filled by the listing
    std::string description;                          // not filled by the listing
    std::vector<inet_address> extraAddresses;         // not filled by the listing
    bool wireless = false;
    bool preferred = false;          // not filled by the listing
    std::string accessPoint;         // BSSID with "-" separators; empty when unknown
    std::int32_t signalQuality = 0;  // 0 to 100
};

using NetworkInterfaceList = std::vector<std::shared_ptr<NetworkInterfaceInfo>>;

// Signal quality 0..100 of a received signal strength in dBm.
std::int32_t SignalQualityFromRssi(int rssi);

// The usable interfaces (RouteInfo::getAvailableNetInterfaces).
int GetCurrentNetworkInterfaces(NetworkInterfaceList& out, ip_address_family family);
// The loopback interfaces that are up, with their loopback addresses alone:
// where a host without a usable interface still reaches itself.
int GetLoopbackNetworkInterfaces(NetworkInterfaceList& out, ip_address_family family);
// The hardware address of every listed interface, in listing order (empty
// texts and repeats kept).
std::vector<std::string> GetAllMACAddresses();

// Whether one entry of getifaddrs is an address the engine may use: of an
// interface that is up and not loopback; IPv4 outside 127/8 and 169.254/16;
// IPv6 neither link-local, multicast nor ::1.
bool is_usable_interface_addr(const ifaddrs& entry);
// Writes the interface's hardware address ("aa-bb-cc-dd-ee-ff", 18 bytes
// with the terminator) into `buffer`; leaves it as it was on failure.
void get_if_hw_address(const char* name, char* buffer);
// Whether one entry of getifaddrs is a loopback address (127/8, ::1) of a
// loopback interface that is up.
bool is_loopback_interface_addr(const ifaddrs& entry);

// An ordered list of interface names.
class NetworkInterfaces {
public:
    NetworkInterfaces() = default;
    explicit NetworkInterfaces(std::vector<std::string> names) : m_names(std::move(names)) {}

    void Add(const std::string& name) { m_names.push_back(name); }
    // Erases the first equal name; an unknown name is ignored.
    void Remove(const std::string& name);
    void RemoveAll() { m_names.clear(); }
    std::size_t Count() const { return m_names.size(); }
    // `index` must be below Count().
    void GetItem(std::size_t index, std::string& name) const { name = m_names.at(index); }
    const std::string& operator[](std::size_t index) const { return m_names.at(index); }

private:
    std::vector<std::string> m_names;
};

}  // namespace zor::net
