#pragma once

#include <memory>
#include <string>

namespace zor::net {

class inet_address;

// The routing-table lookup of the network layer: which local source address,
// interface and gateway the system uses towards a destination.
//
// The work is done by an installed Reader (the component that reads the
// system's table installs one; tests install a stand-in). Without a reader
// no route is ever chosen.
class RouteInfo {
public:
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

    // The installed reader's answer; false (and one log line) without one.
    static bool getSourceIfAddr(inet_address& source, inet_address& netmask,
                                std::string& interfaceName, const inet_address& destination,
                                inet_address& gateway);

    // Installs `reader` for every later lookup (null removes it) and returns
    // the one it replaces. A lookup already running keeps its reader alive.
    static std::shared_ptr<Reader> SetReader(std::shared_ptr<Reader> reader);
};

}  // namespace zor::net
