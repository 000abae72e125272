#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The kernel's routing interface (rtnetlink, rtnetlink(7)): the messages of
// routes, neighbours and links as plain values, their encoding, and the
// queries the network layer makes.
//
// Parsing never trusts a length: every header and attribute is checked
// against the bytes it was given, and a message that does not fit is
// rejected whole.
namespace zor::platform::rtnetlink {

// An address carried in an attribute: 4 bytes for AF_INET, 16 for AF_INET6.
struct IpAddress {
    std::uint8_t family = 0;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4, the rest 0

    bool operator==(const IpAddress&) const = default;
};

// One message of a netlink buffer: its header fields and all its bytes
// (header included). The bytes belong to the buffer.
struct Message {
    std::uint16_t type = 0;
    std::uint16_t flags = 0;
    std::uint32_t sequence = 0;
    std::uint32_t port = 0;
    std::span<const std::uint8_t> bytes;
};

// A route message (RTM_NEWROUTE, RTM_DELROUTE, or the RTM_GETROUTE request).
struct Route {
    std::uint16_t messageType = 0;
    std::uint8_t family = 0;
    std::uint8_t destinationLength = 0;  // prefix length
    std::uint8_t protocol = 0;           // RTPROT_*
    std::uint8_t scope = 0;              // RT_SCOPE_*
    std::uint8_t type = 0;               // RTN_*
    std::uint32_t table = 0;             // RTA_TABLE when present, else the header's table
    std::uint32_t flags = 0;             // RTM_F_*
    std::optional<IpAddress> destination;
    // RTA_GATEWAY, or RTA_VIA (an IPv4 route through an IPv6 next hop); for a
    // multipath route that of the first next hop.
    std::optional<IpAddress> gateway;
    std::optional<IpAddress> preferredSource;  // RTA_PREFSRC
    std::uint32_t outputInterface = 0;         // RTA_OIF, or the first next hop's
    std::uint32_t priority = 0;                // RTA_PRIORITY (the metric)

    bool operator==(const Route&) const = default;
};

// A neighbour-table entry (RTM_NEWNEIGH, RTM_DELNEIGH).
struct Neighbour {
    std::uint16_t messageType = 0;
    std::uint8_t family = 0;
    std::int32_t interfaceIndex = 0;
    std::uint16_t state = 0;                // NUD_*
    std::uint8_t flags = 0;                 // NTF_*
    std::optional<IpAddress> destination;   // NDA_DST
    std::vector<std::uint8_t> linkAddress;  // NDA_LLADDR, as long as the kernel gives it

    bool operator==(const Neighbour&) const = default;
};

// A link (RTM_NEWLINK, RTM_DELLINK).
struct Link {
    std::uint16_t messageType = 0;
    std::uint16_t deviceType = 0;  // ARPHRD_*
    std::int32_t index = 0;
    std::uint32_t flags = 0;            // IFF_*
    std::string name;                   // IFLA_IFNAME
    std::vector<std::uint8_t> address;  // IFLA_ADDRESS (the hardware address)

    bool operator==(const Link&) const = default;
};

// What a change notification says, numbered as the BSD routing socket
// numbers its messages (RTM_ADD, RTM_DELETE, RTM_NEWADDR, RTM_DELADDR), so
// that log lines read the same on every system.
enum class ChangeKind : std::uint8_t {
    RouteAdded = 0x1,
    RouteDeleted = 0x2,
    AddressAdded = 0xc,
    AddressDeleted = 0xd,
};

// Splits a buffer into its messages. False when a header is malformed (a
// length below the header's or past the end); the messages before it are
// kept. Trailing bytes shorter than a header are padding, not an error.
bool SplitMessages(std::span<const std::uint8_t> buffer, std::vector<Message>& messages);

// The value of one message; none when the message is of another type or does
// not fit its own length.
std::optional<Route> ParseRoute(std::span<const std::uint8_t> message);
std::optional<Neighbour> ParseNeighbour(std::span<const std::uint8_t> message);
std::optional<Link> ParseLink(std::span<const std::uint8_t> message);
// The change a notification reports: new or deleted routes and interface
// addresses; none for every other message.
std::optional<ChangeKind> ClassifyChange(std::span<const std::uint8_t> message);
// The (positive) errno of an NLMSG_ERROR message, 0 for an acknowledgement;
// none for other messages.
std::optional<int> ParseError(std::span<const std::uint8_t> message);

// One message carrying the value, the header with the given flags and
// sequence number (port 0). Absent fields are left out; a table above 255
// goes into RTA_TABLE.
std::vector<std::uint8_t> EncodeRoute(const Route& route, std::uint16_t flags,
                                      std::uint32_t sequence);
std::vector<std::uint8_t> EncodeNeighbour(const Neighbour& neighbour, std::uint16_t flags,
                                          std::uint32_t sequence);
std::vector<std::uint8_t> EncodeLink(const Link& link, std::uint16_t flags, std::uint32_t sequence);

// Queries of the running system. Each opens its own socket, so they may run
// on any thread at once. False, with the system's error text, when the query
// fails.

// Every route of `family` (AF_INET, AF_INET6 or AF_UNSPEC), all tables.
bool DumpRoutes(std::uint8_t family, std::vector<Route>& routes, std::string& error);
// Every neighbour entry of `family`.
bool DumpNeighbours(std::uint8_t family, std::vector<Neighbour>& neighbours, std::string& error);
// The link with this index.
bool GetLink(std::int32_t index, Link& link, std::string& error);
// The route the kernel would take towards `destination` (as `ip route get`),
// with the source address it would choose in `preferredSource`.
bool GetRoute(const IpAddress& destination, Route& route, std::string& error);

// Change notifications: a netlink socket subscribed to the IPv4 and IPv6
// address and route groups, and an eventfd that ends a wait from any thread.
// Open, Wait and Close belong to one thread; Stop may be called from any
// thread, before or after Open, and stays in effect.
class ChangeWatcher {
public:
    ChangeWatcher();
    ~ChangeWatcher();
    ChangeWatcher(const ChangeWatcher&) = delete;
    ChangeWatcher& operator=(const ChangeWatcher&) = delete;

    // False, with the system's error text, when the socket cannot be opened.
    bool Open(std::string& error);
    // Blocks until notifications arrive and appends the changes they report
    // (a lost burst, when the socket overran, counts as one RouteAdded).
    // False once stopped, or when receiving fails.
    bool Wait(std::vector<ChangeKind>& changes);
    // Makes the current and every later Wait return false.
    void Stop();
    // Closes the socket (the eventfd stays until destruction).
    void Close();

private:
    int m_socket = -1;
    int m_wakeup = -1;
};

}  // namespace zor::platform::rtnetlink
