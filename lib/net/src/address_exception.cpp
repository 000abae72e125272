/*
 * Builds the exceptions for bad address families and socket address lengths, and maps the
 * library's family type to the system's AF_ constants.
 */
#include "zor/net/address_exception.h"

#include <sys/socket.h>

#include "zor/net/ip_address_family.h"

namespace zor::net {

address_family_exception address_family_exception::wrong_family() {
    return address_family_exception("wrong address family");
}

address_family_exception address_family_exception::not_supported(int family) {
    return address_family_exception("not supported address family - " + std::to_string(family));
}

address_family_exception address_family_exception::wrong_length() {
    return address_family_exception("wrong sockaddr_len");
}

int to_os_family(ip_address_family family) {
    switch (family) {
        case ip_address_family::ipv4:
            return AF_INET;
        case ip_address_family::ipv6:
            return AF_INET6;
        case ip_address_family::any:
            return AF_UNSPEC;
    }
    // Reached by a value outside the enumerators, such as one cast from an integer; the text then
    // carries its number.
    throw address_family_exception::not_supported(static_cast<int>(family));
}

}  // namespace zor::net
