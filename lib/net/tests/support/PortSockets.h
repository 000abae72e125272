#pragma once

// The sockets of this process on one local TCP port, and which of them a
// program it starts would inherit (by ss and a child's /proc/self/fd).

#include <cstddef>
#include <cstdint>

namespace zor::net::test {

struct PortSockets {
    // Listeners and connections with this local port.
    std::size_t open = 0;
    // Of those, the ones a started program holds as well.
    std::size_t inherited = 0;
};

PortSockets InheritedPortSockets(std::uint16_t port);

}  // namespace zor::net::test
