#pragma once
// Interim stand-in until the address types land; replaced at that merge.

#include <netinet/in.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zor::net {

class inet_address {
public:
    static std::optional<inet_address> from_string(std::string_view text, bool& error);
    static inet_address from_string(std::string_view text);
    std::string to_address_string() const;
    std::string to_string() const;
    bool is_v4() const { return m_storage.ss_family == AF_INET; }
    std::uint16_t port() const;
    friend bool operator==(const inet_address& a, const inet_address& b);

private:
    sockaddr_storage m_storage{};
};

}  // namespace zor::net
