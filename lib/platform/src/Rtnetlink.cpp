#include "zor/platform/Rtnetlink.h"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zor::platform::rtnetlink {

namespace {

// Wire layout (all host order, 4-byte alignment):
//
//   nlmsghdr (16)  | family header | rtattr (4) + payload, padded | ...
//
// rtmsg and ndmsg are 12 bytes, ifinfomsg 16, nlmsgerr an int and the
// offending request's header.
constexpr std::size_t kHeader = 16;
constexpr std::size_t kRouteHeader = 12;
constexpr std::size_t kNeighbourHeader = 12;
constexpr std::size_t kLinkHeader = 16;
constexpr std::size_t kAttributeHeader = 4;

constexpr std::size_t Align(std::size_t n) {
    return (n + 3) & ~std::size_t{3};
}

template <class T>
T Read(std::span<const std::uint8_t> bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

template <class T>
void Append(std::vector<std::uint8_t>& out, T value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    out.insert(out.end(), p, p + sizeof value);
}

std::size_t AddressLength(std::uint8_t family) {
    switch (family) {
        case AF_INET:
            return 4;
        case AF_INET6:
            return 16;
        default:
            return 0;
    }
}

// The message's own bytes when its header fits and its type is one of
// `first`..`last`; empty otherwise.
std::span<const std::uint8_t> Body(std::span<const std::uint8_t> message, std::uint16_t first,
                                   std::uint16_t last, std::size_t familyHeader) {
    if (message.size() < kHeader) {
        return {};
    }
    const auto length = Read<std::uint32_t>(message, 0);
    const auto type = Read<std::uint16_t>(message, 4);
    if (length < kHeader + familyHeader || length > message.size() || type < first || type > last) {
        return {};
    }
    return message.first(length);
}

struct Attribute {
    std::uint16_t type;
    std::span<const std::uint8_t> payload;
};

// The attributes in `bytes`; false when one does not fit.
bool Attributes(std::span<const std::uint8_t> bytes, std::vector<Attribute>& out) {
    std::size_t offset = 0;
    while (bytes.size() - offset >= kAttributeHeader) {
        const auto length = Read<std::uint16_t>(bytes, offset);
        const auto type = Read<std::uint16_t>(bytes, offset + 2);
        if (length < kAttributeHeader || length > bytes.size() - offset) {
            return false;
        }
        out.push_back({static_cast<std::uint16_t>(type & NLA_TYPE_MASK),
                       bytes.subspan(offset + kAttributeHeader, length - kAttributeHeader)});
        offset += std::min(Align(length), bytes.size() - offset);
    }
    return true;
}

std::optional<IpAddress> ToAddress(std::uint8_t family, std::span<const std::uint8_t> payload) {
    const std::size_t length = AddressLength(family);
    if (length == 0 || payload.size() != length) {
        return std::nullopt;
    }
    IpAddress address;
    address.family = family;
    std::copy(payload.begin(), payload.end(), address.bytes.begin());
    return address;
}

std::optional<std::uint32_t> ToU32(std::span<const std::uint8_t> payload) {
    if (payload.size() != 4) {
        return std::nullopt;
    }
    return Read<std::uint32_t>(payload, 0);
}

void Header(std::vector<std::uint8_t>& out, std::uint16_t type, std::uint16_t flags,
            std::uint32_t sequence) {
    Append<std::uint32_t>(out, 0);  // length, set by Finish
    Append<std::uint16_t>(out, type);
    Append<std::uint16_t>(out, flags);
    Append<std::uint32_t>(out, sequence);
    Append<std::uint32_t>(out, 0);
}

void AddAttribute(std::vector<std::uint8_t>& out, std::uint16_t type, const void* data,
                  std::size_t size) {
    Append<std::uint16_t>(out, static_cast<std::uint16_t>(kAttributeHeader + size));
    Append<std::uint16_t>(out, type);
    const auto* p = static_cast<const std::uint8_t*>(data);
    out.insert(out.end(), p, p + size);
    out.resize(Align(out.size()), 0);
}

void AddAddress(std::vector<std::uint8_t>& out, std::uint16_t type, const IpAddress& address) {
    AddAttribute(out, type, address.bytes.data(), AddressLength(address.family));
}

std::vector<std::uint8_t> Finish(std::vector<std::uint8_t> out) {
    const auto length = static_cast<std::uint32_t>(out.size());
    std::memcpy(out.data(), &length, sizeof length);
    return out;
}

std::string SystemError(const char* what, int error) {
    return std::string(what) + ": " + std::strerror(error);
}

// One request and its answer messages over a socket of its own.
class Query {
public:
    Query() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~Query() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // Sends `request` (whose sequence number is kSequence) and hands every
    // answer message to `take` until the dump ends, the kernel acknowledges
    // or reports an error, or (for a single answer) the first one arrived.
    template <class Take>
    bool Run(const std::vector<std::uint8_t>& request, bool dump, Take&& take, std::string& error) {
        if (m_fd < 0) {
            error = SystemError("netlink socket", errno);
            return false;
        }
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        if (sendto(m_fd, request.data(), request.size(), 0,
                   reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) < 0) {
            error = SystemError("netlink send", errno);
            return false;
        }
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::vector<Message> messages;
        for (;;) {
            const ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0) {
                if (errno == EINTR) {
                    continue;
                }
                error = SystemError("netlink receive", errno);
                return false;
            }
            messages.clear();
            if (!SplitMessages(std::span(buffer.data(), static_cast<std::size_t>(n)), messages)) {
                error = "netlink receive: malformed answer";
                return false;
            }
            for (const Message& m : messages) {
                if (m.sequence != kSequence) {
                    continue;
                }
                if (m.type == NLMSG_DONE) {
                    return true;
                }
                if (const auto code = ParseError(m.bytes)) {
                    if (*code == 0) {
                        return true;
                    }
                    error = SystemError("netlink", *code);
                    return false;
                }
                take(m);
                if (!dump) {
                    return true;
                }
            }
        }
    }

    static constexpr std::uint32_t kSequence = 1;

private:
    int m_fd;
};

}  // namespace

bool SplitMessages(std::span<const std::uint8_t> buffer, std::vector<Message>& messages) {
    std::size_t offset = 0;
    while (buffer.size() - offset >= kHeader) {
        const auto rest = buffer.subspan(offset);
        const auto length = Read<std::uint32_t>(rest, 0);
        if (length < kHeader || length > rest.size()) {
            return false;
        }
        Message m;
        m.type = Read<std::uint16_t>(rest, 4);
        m.flags = Read<std::uint16_t>(rest, 6);
        m.sequence = Read<std::uint32_t>(rest, 8);
        m.port = Read<std::uint32_t>(rest, 12);
        m.bytes = rest.first(length);
        messages.push_back(m);
        offset += std::min(Align(length), rest.size());
    }
    return true;
}

std::optional<Route> ParseRoute(std::span<const std::uint8_t> message) {
    const auto body = Body(message, RTM_NEWROUTE, RTM_GETROUTE, kRouteHeader);
    if (body.empty()) {
        return std::nullopt;
    }
    Route route;
    route.messageType = Read<std::uint16_t>(body, 4);
    route.family = body[kHeader];
    route.destinationLength = body[kHeader + 1];
    route.table = body[kHeader + 4];
    route.protocol = body[kHeader + 5];
    route.scope = body[kHeader + 6];
    route.type = body[kHeader + 7];
    route.flags = Read<std::uint32_t>(body, kHeader + 8);
    std::vector<Attribute> attributes;
    if (!Attributes(body.subspan(kHeader + kRouteHeader), attributes)) {
        return std::nullopt;
    }
    const bool inet = AddressLength(route.family) != 0;
    std::optional<IpAddress> hopGateway;
    std::uint32_t hopInterface = 0;
    bool haveInterface = false;
    for (const Attribute& a : attributes) {
        switch (a.type) {
            case RTA_DST:
            case RTA_GATEWAY:
            case RTA_PREFSRC: {
                if (!inet) {
                    break;
                }
                auto address = ToAddress(route.family, a.payload);
                if (!address) {
                    return std::nullopt;
                }
                (a.type == RTA_DST       ? route.destination
                 : a.type == RTA_GATEWAY ? route.gateway
                                         : route.preferredSource) = address;
                break;
            }
            case RTA_VIA: {
                if (a.payload.size() < 2) {
                    return std::nullopt;
                }
                const auto family = static_cast<std::uint8_t>(Read<std::uint16_t>(a.payload, 0));
                auto address = ToAddress(family, a.payload.subspan(2));
                if (!address) {
                    return std::nullopt;
                }
                route.gateway = address;
                break;
            }
            case RTA_OIF:
            case RTA_PRIORITY:
            case RTA_TABLE: {
                const auto value = ToU32(a.payload);
                if (!value) {
                    return std::nullopt;
                }
                if (a.type == RTA_OIF) {
                    route.outputInterface = *value;
                    haveInterface = true;
                } else if (a.type == RTA_PRIORITY) {
                    route.priority = *value;
                } else {
                    route.table = *value;
                }
                break;
            }
            case RTA_MULTIPATH: {
                // rtnexthop: length (2), flags (1), hops (1), ifindex (4),
                // then its own attributes; only the first hop is read.
                if (a.payload.size() < 8) {
                    return std::nullopt;
                }
                const auto length = Read<std::uint16_t>(a.payload, 0);
                if (length < 8 || length > a.payload.size()) {
                    return std::nullopt;
                }
                hopInterface = static_cast<std::uint32_t>(Read<std::int32_t>(a.payload, 4));
                std::vector<Attribute> hop;
                if (!Attributes(a.payload.subspan(8, length - 8), hop)) {
                    return std::nullopt;
                }
                for (const Attribute& h : hop) {
                    if (h.type == RTA_GATEWAY && inet) {
                        hopGateway = ToAddress(route.family, h.payload);
                        if (!hopGateway) {
                            return std::nullopt;
                        }
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    if (!route.gateway) {
        route.gateway = hopGateway;
    }
    if (!haveInterface) {
        route.outputInterface = hopInterface;
    }
    return route;
}

std::optional<Neighbour> ParseNeighbour(std::span<const std::uint8_t> message) {
    const auto body = Body(message, RTM_NEWNEIGH, RTM_GETNEIGH, kNeighbourHeader);
    if (body.empty()) {
        return std::nullopt;
    }
    Neighbour n;
    n.messageType = Read<std::uint16_t>(body, 4);
    n.family = body[kHeader];
    n.interfaceIndex = Read<std::int32_t>(body, kHeader + 4);
    n.state = Read<std::uint16_t>(body, kHeader + 8);
    n.flags = body[kHeader + 10];
    std::vector<Attribute> attributes;
    if (!Attributes(body.subspan(kHeader + kNeighbourHeader), attributes)) {
        return std::nullopt;
    }
    for (const Attribute& a : attributes) {
        if (a.type == NDA_DST && AddressLength(n.family) != 0) {
            n.destination = ToAddress(n.family, a.payload);
            if (!n.destination) {
                return std::nullopt;
            }
        } else if (a.type == NDA_LLADDR) {
            n.linkAddress.assign(a.payload.begin(), a.payload.end());
        }
    }
    return n;
}

std::optional<Link> ParseLink(std::span<const std::uint8_t> message) {
    const auto body = Body(message, RTM_NEWLINK, RTM_GETLINK, kLinkHeader);
    if (body.empty()) {
        return std::nullopt;
    }
    Link link;
    link.messageType = Read<std::uint16_t>(body, 4);
    link.deviceType = Read<std::uint16_t>(body, kHeader + 2);
    link.index = Read<std::int32_t>(body, kHeader + 4);
    link.flags = Read<std::uint32_t>(body, kHeader + 8);
    std::vector<Attribute> attributes;
    if (!Attributes(body.subspan(kHeader + kLinkHeader), attributes)) {
        return std::nullopt;
    }
    for (const Attribute& a : attributes) {
        if (a.type == IFLA_IFNAME) {
            const auto* text = reinterpret_cast<const char*>(a.payload.data());
            link.name.assign(text, strnlen(text, a.payload.size()));
        } else if (a.type == IFLA_ADDRESS) {
            link.address.assign(a.payload.begin(), a.payload.end());
        }
    }
    return link;
}

std::optional<ChangeKind> ClassifyChange(std::span<const std::uint8_t> message) {
    if (message.size() < kHeader || Read<std::uint32_t>(message, 0) < kHeader ||
        Read<std::uint32_t>(message, 0) > message.size()) {
        return std::nullopt;
    }
    switch (Read<std::uint16_t>(message, 4)) {
        case RTM_NEWROUTE:
            return ChangeKind::RouteAdded;
        case RTM_DELROUTE:
            return ChangeKind::RouteDeleted;
        case RTM_NEWADDR:
            return ChangeKind::AddressAdded;
        case RTM_DELADDR:
            return ChangeKind::AddressDeleted;
        default:
            return std::nullopt;
    }
}

std::optional<int> ParseError(std::span<const std::uint8_t> message) {
    if (message.size() < kHeader + 4 || Read<std::uint16_t>(message, 4) != NLMSG_ERROR ||
        Read<std::uint32_t>(message, 0) < kHeader + 4 ||
        Read<std::uint32_t>(message, 0) > message.size()) {
        return std::nullopt;
    }
    const auto code = Read<std::int32_t>(message, kHeader);
    // The kernel sends -errno; INT_MIN has no positive counterpart.
    return code <= 0 && code != INT32_MIN ? -code : EPROTO;
}

std::vector<std::uint8_t> EncodeRoute(const Route& route, std::uint16_t flags,
                                      std::uint32_t sequence) {
    std::vector<std::uint8_t> out;
    Header(out, route.messageType, flags, sequence);
    out.push_back(route.family);
    out.push_back(route.destinationLength);
    out.push_back(0);  // source length
    out.push_back(0);  // tos
    out.push_back(route.table < 256 ? static_cast<std::uint8_t>(route.table) : std::uint8_t{0});
    out.push_back(route.protocol);
    out.push_back(route.scope);
    out.push_back(route.type);
    Append<std::uint32_t>(out, route.flags);
    if (route.table >= 256) {
        AddAttribute(out, RTA_TABLE, &route.table, 4);
    }
    if (route.destination && route.destination->family == route.family) {
        AddAddress(out, RTA_DST, *route.destination);
    }
    if (route.gateway && AddressLength(route.gateway->family) != 0) {
        if (route.gateway->family == route.family) {
            AddAddress(out, RTA_GATEWAY, *route.gateway);
        } else {
            std::vector<std::uint8_t> via;
            Append<std::uint16_t>(via, route.gateway->family);
            via.insert(via.end(), route.gateway->bytes.begin(),
                       route.gateway->bytes.begin() +
                           static_cast<std::ptrdiff_t>(AddressLength(route.gateway->family)));
            AddAttribute(out, RTA_VIA, via.data(), via.size());
        }
    }
    if (route.preferredSource && route.preferredSource->family == route.family) {
        AddAddress(out, RTA_PREFSRC, *route.preferredSource);
    }
    if (route.outputInterface != 0) {
        AddAttribute(out, RTA_OIF, &route.outputInterface, 4);
    }
    if (route.priority != 0) {
        AddAttribute(out, RTA_PRIORITY, &route.priority, 4);
    }
    return Finish(std::move(out));
}

std::vector<std::uint8_t> EncodeNeighbour(const Neighbour& neighbour, std::uint16_t flags,
                                          std::uint32_t sequence) {
    std::vector<std::uint8_t> out;
    Header(out, neighbour.messageType, flags, sequence);
    out.push_back(neighbour.family);
    out.push_back(0);
    Append<std::uint16_t>(out, 0);
    Append<std::int32_t>(out, neighbour.interfaceIndex);
    Append<std::uint16_t>(out, neighbour.state);
    out.push_back(neighbour.flags);
    out.push_back(0);  // type
    if (neighbour.destination && neighbour.destination->family == neighbour.family) {
        AddAddress(out, NDA_DST, *neighbour.destination);
    }
    if (!neighbour.linkAddress.empty()) {
        AddAttribute(out, NDA_LLADDR, neighbour.linkAddress.data(), neighbour.linkAddress.size());
    }
    return Finish(std::move(out));
}

std::vector<std::uint8_t> EncodeLink(const Link& link, std::uint16_t flags,
                                     std::uint32_t sequence) {
    std::vector<std::uint8_t> out;
    Header(out, link.messageType, flags, sequence);
    out.push_back(AF_UNSPEC);
    out.push_back(0);
    Append<std::uint16_t>(out, link.deviceType);
    Append<std::int32_t>(out, link.index);
    Append<std::uint32_t>(out, link.flags);
    Append<std::uint32_t>(out, 0);  // change mask
    if (!link.name.empty()) {
        AddAttribute(out, IFLA_IFNAME, link.name.c_str(), link.name.size() + 1);
    }
    if (!link.address.empty()) {
        AddAttribute(out, IFLA_ADDRESS, link.address.data(), link.address.size());
    }
    return Finish(std::move(out));
}

bool DumpRoutes(std::uint8_t family, std::vector<Route>& routes, std::string& error) {
    Route request;
    request.messageType = RTM_GETROUTE;
    request.family = family;
    Query query;
    return query.Run(
        EncodeRoute(request, NLM_F_REQUEST | NLM_F_DUMP, Query::kSequence), true,
        [&](const Message& m) {
            if (auto route = ParseRoute(m.bytes); route && route->messageType == RTM_NEWROUTE) {
                routes.push_back(*route);
            }
        },
        error);
}

bool DumpNeighbours(std::uint8_t family, std::vector<Neighbour>& neighbours, std::string& error) {
    Neighbour request;
    request.messageType = RTM_GETNEIGH;
    request.family = family;
    Query query;
    return query.Run(
        EncodeNeighbour(request, NLM_F_REQUEST | NLM_F_DUMP, Query::kSequence), true,
        [&](const Message& m) {
            if (auto n = ParseNeighbour(m.bytes); n && n->messageType == RTM_NEWNEIGH) {
                neighbours.push_back(*n);
            }
        },
        error);
}

bool GetLink(std::int32_t index, Link& link, std::string& error) {
    Link request;
    request.messageType = RTM_GETLINK;
    request.index = index;
    Query query;
    bool found = false;
    const bool ok = query.Run(
        EncodeLink(request, NLM_F_REQUEST, Query::kSequence), false,
        [&](const Message& m) {
            if (auto answer = ParseLink(m.bytes)) {
                link = *answer;
                found = true;
            }
        },
        error);
    if (ok && !found) {
        error = "netlink: no link answer";
    }
    return ok && found;
}

bool GetRoute(const IpAddress& destination, Route& route, std::string& error) {
    if (AddressLength(destination.family) == 0) {
        error = "netlink: destination is no IP address";
        return false;
    }
    Route request;
    request.messageType = RTM_GETROUTE;
    request.family = destination.family;
    request.destinationLength = static_cast<std::uint8_t>(AddressLength(destination.family) * 8);
    request.destination = destination;
    Query query;
    bool found = false;
    const bool ok = query.Run(
        EncodeRoute(request, NLM_F_REQUEST, Query::kSequence), false,
        [&](const Message& m) {
            if (auto answer = ParseRoute(m.bytes)) {
                route = *answer;
                found = true;
            }
        },
        error);
    if (ok && !found) {
        error = "netlink: no route answer";
    }
    return ok && found;
}

ChangeWatcher::ChangeWatcher() : m_wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

ChangeWatcher::~ChangeWatcher() {
    Close();
    if (m_wakeup >= 0) {
        close(m_wakeup);
    }
}

bool ChangeWatcher::Open(std::string& error) {
    if (m_wakeup < 0) {
        error = SystemError("eventfd", ENOMEM);
        return false;
    }
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    sockaddr_nl local{};
    local.nl_family = AF_NETLINK;
    local.nl_groups =
        RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        error = std::strerror(errno);
        close(fd);
        return false;
    }
    m_socket = fd;
    return true;
}

bool ChangeWatcher::Wait(std::vector<ChangeKind>& changes) {
    if (m_socket < 0) {
        return false;
    }
    std::vector<std::uint8_t> buffer(64 * 1024);
    std::vector<Message> messages;
    for (;;) {
        pollfd fds[2] = {{m_wakeup, POLLIN, 0}, {m_socket, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (fds[0].revents != 0) {
            return false;
        }
        const ssize_t n = recv(m_socket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) {
                continue;
            }
            if (errno == ENOBUFS) {
                // The kernel dropped notifications: something changed.
                changes.push_back(ChangeKind::RouteAdded);
                return true;
            }
            return false;
        }
        if (n == 0) {
            return false;
        }
        messages.clear();
        SplitMessages(std::span(buffer.data(), static_cast<std::size_t>(n)), messages);
        const std::size_t before = changes.size();
        for (const Message& m : messages) {
            if (const auto kind = ClassifyChange(m.bytes)) {
                changes.push_back(*kind);
            }
        }
        if (changes.size() != before) {
            return true;
        }
    }
}

void ChangeWatcher::Stop() {
    if (m_wakeup >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_wakeup, &one, sizeof one);
    }
}

void ChangeWatcher::Close() {
    if (m_socket >= 0) {
        close(m_socket);
        m_socket = -1;
    }
}

}  // namespace zor::platform::rtnetlink
