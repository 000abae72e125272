#pragma once

#include "zor/net/RouteInfo.h"

namespace zor::net {

// The system routing table as RouteInfo reads it: the main table's unicast
// routes over rtnetlink; for IPv6 the kernel's own source choice first.
class SystemRoutes : public RouteInfo::Reader {
public:
    bool getSourceIfAddr(inet_address& source, inet_address& netmask, std::string& interfaceName,
                         const inet_address& destination, inet_address& gateway) override;
};

}  // namespace zor::net
