#pragma once

#include <stdexcept>
#include <string>

namespace zor::net {

// A throwing address parse failed: "address <text> is invalid".
class invalid_inet_address_exception : public std::logic_error {
public:
    explicit invalid_inet_address_exception(const std::string& text)
        : std::logic_error("address " + text + " is invalid") {}
};

// An accessor or conversion met a family it does not handle.
class address_family_exception : public std::logic_error {
public:
    explicit address_family_exception(const std::string& message) : std::logic_error(message) {}

    // "wrong address family"
    static address_family_exception wrong_family();
    // "not supported address family - <family>"
    static address_family_exception not_supported(int family);
    // "wrong sockaddr_len"
    static address_family_exception wrong_length();
};

}  // namespace zor::net
