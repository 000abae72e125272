/*
 * Finds the local address and interface that lead to a destination by asking an installed Reader.
 * The Reader is process-wide, starts as the system's and can be replaced through SetReader; a
 * mutex guards the pointer.
 */
#include "zor/net/RouteInfo.h"

#include <mutex>
#include <utility>

#include "SystemRoutes.h"
#include "zor/log/LogInterface.h"
#include "zor/net/inet_address.h"

namespace zor::net {

namespace {

struct Installed {
    std::mutex mutex;
    std::shared_ptr<RouteInfo::Reader> reader = RouteInfo::SystemReader();
};

Installed& installed() {
    static Installed instance;
    return instance;
}

// Returns its own reference, so the lookup runs without the lock and the reader survives a
// replacement meanwhile.
std::shared_ptr<RouteInfo::Reader> current_reader() {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    return i.reader;
}

}  // namespace

bool RouteInfo::getSourceIfAddr(inet_address& source, inet_address& netmask,
                                std::string& interfaceName, const inet_address& destination,
                                inet_address& gateway) {
    const auto reader = current_reader();
    // Null is possible once SetReader has been given an empty pointer.
    if (!reader) {
        LogWarn("net.RouteInfo", "No routing table reader installed");
        return false;
    }
    return reader->getSourceIfAddr(source, netmask, interfaceName, destination, gateway);
}

// After the swap `reader` holds the previous one, which the caller can install again later.
std::shared_ptr<RouteInfo::Reader> RouteInfo::SetReader(std::shared_ptr<Reader> reader) {
    Installed& i = installed();
    std::lock_guard lock(i.mutex);
    std::swap(i.reader, reader);
    return reader;
}

std::shared_ptr<RouteInfo::Reader> RouteInfo::SystemReader() {
    static const auto reader = std::make_shared<SystemRoutes>();
    return reader;
}

void find_best_ip(inet_address& result, const inet_address& destination) {
    // Kept aside because the lookup may overwrite the whole address; only the port is put back at
    // the end.
    const std::uint16_t port = result.port();
    result = inet_address::any_from(destination.family(), port);
    inet_address netmask = inet_address::any_from(destination.family(), 0);
    inet_address gateway = netmask;
    std::string interfaceName;
    RouteInfo::getSourceIfAddr(result, netmask, interfaceName, destination, gateway);
    result.port(port);
}

}  // namespace zor::net
