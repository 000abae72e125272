#include "PortSockets.h"

#include <algorithm>
#include <string>
#include <vector>

#include "TestFiles.h"

namespace zor::net::test {

namespace {

// The texts between each `before` and the next of `after`'s characters.
std::vector<std::string> Between(const std::string& text, const std::string& before,
                                 const char* after) {
    std::vector<std::string> found;
    for (std::size_t at = 0; (at = text.find(before, at)) != std::string::npos;) {
        at += before.size();
        found.push_back(text.substr(at, text.find_first_of(after, at) - at));
    }
    return found;
}

}  // namespace

PortSockets InheritedPortSockets(std::uint16_t port) {
    const auto own =
        Between(zor::test::RunTool("ss -tanHe 'sport = :" + std::to_string(port) + "'").output,
                "ino:", " \n");
    const auto held = Between(zor::test::RunTool("ls -l /proc/self/fd").output, "socket:[", "]");
    PortSockets sockets;
    sockets.open = own.size();
    for (const std::string& inode : own) {
        sockets.inherited += std::count(held.begin(), held.end(), inode) > 0 ? 1 : 0;
    }
    return sockets;
}

}  // namespace zor::net::test
