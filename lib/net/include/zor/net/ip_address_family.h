#pragma once

#include <cstdint>

namespace zor::net {

// Which address families a caller wants: name resolution, interface
// enumeration and socket creation take it. Bit values; `any` is both.
enum class ip_address_family : std::int32_t {
    ipv4 = 1,
    ipv6 = 2,
    any = 3,
};

// AF_INET for ipv4, AF_INET6 for ipv6, AF_UNSPEC for any; every other value
// raises address_family_exception ("not supported address family - <n>").
int to_os_family(ip_address_family family);

}  // namespace zor::net
