#include "zor/endpoint/Networking.h"

#include <sys/socket.h>

#include <mutex>
#include <utility>

namespace endpoint {

namespace {

std::mutex& InstanceMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Networking>& Instance() {
    static std::shared_ptr<Networking> instance;
    return instance;
}

// The first address of `family` over the listed interfaces, port 0.
zor::net::inet_address FirstAddressOf(const zor::net::NetworkInterfaceList& interfaces,
                                      int family) {
    for (const auto& info : interfaces) {
        if (!info) {
            continue;
        }
        for (zor::net::inet_address address : info->addresses) {
            if (address.family() == family && address.is_address_specified()) {
                address.port(0);
                return address;
            }
        }
    }
    return zor::net::inet_address::any_from(family, 0);
}

}  // namespace

std::shared_ptr<Networking> Networking::getInstancePtr() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return Instance();
}

Networking* Networking::getInstance() {
    std::lock_guard<std::mutex> lock(InstanceMutex());
    return Instance().get();
}

void Networking::SetInstance(std::shared_ptr<Networking> instance) {
    std::shared_ptr<Networking> previous;
    {
        std::lock_guard<std::mutex> lock(InstanceMutex());
        previous = std::exchange(Instance(), std::move(instance));
    }
    // The previous instance goes outside the lock.
}

zor::net::inet_address Networking::get_IPv4_address() const {
    return FirstAddressOf(GetNetworkInterfaces(), AF_INET);
}

zor::net::inet_address Networking::get_IPv6_address() const {
    return FirstAddressOf(GetNetworkInterfaces(), AF_INET6);
}

}  // namespace endpoint
