// Fuzzes the address text parsers: whatever inet_address or ip_address
// accepts must print as text that parses back to an equal value, and the
// flag and throwing forms must agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "zor/net/inet_address.h"
#include "zor/net/ip_address.h"

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

void CheckInetAddress(std::string_view text) {
    using zor::net::inet_address;
    bool error = false;
    const auto parsed = inet_address::from_string(text, error);
    // Exactly one of the two holds: a value or the error flag.
    Check(parsed.has_value() != error);
    if (!parsed) {
        try {
            inet_address::from_string(text);
            // Reached only if the throwing form accepts what the flag form refused. Check aborts
            // rather than throws, so the catch below can't swallow it; an exception of another
            // type escapes and ends the run.
            Check(false);
        } catch (const zor::net::invalid_inet_address_exception&) {
        }
        return;
    }
    Check(parsed->is_v4() || parsed->is_v6());
    Check(inet_address::from_string(text) == *parsed);

    const std::string printed = parsed->to_string();
    const auto again = inet_address::from_string(printed, error);
    Check(again.has_value() && *again == *parsed);
    // Ordering must agree with equality: equal values are not less than each other either way
    // round, as ordered containers require.
    Check(!(*again < *parsed) && !(*parsed < *again));
    // The input may be another spelling of the address, so the second printing is compared with
    // the first, not with the input.
    Check(again->to_string() == printed);

    // The address alone reads back as the same ip_address.
    const zor::net::ip_address ip = parsed->ip_address();
    const auto ipAgain = zor::net::ip_address::from_string(parsed->to_address_string(), error);
    Check(ipAgain.has_value() && *ipAgain == ip);
    Check(ip.is_v4() == parsed->is_v4());
    if (parsed->is_v6()) {
        Check(ip.scope_id() == parsed->ipv6_scope_id());
    } else {
        // An IPv4 value must be rebuilt in full from its number and port.
        Check(inet_address::host_addr_to_ipv4(parsed->ipv4_to_ulong(), parsed->port()) == *parsed);
    }
    Check(parsed->is_specified() ==
          (parsed->is_address_specified() && parsed->is_port_specified()));
    Check(parsed->to_port_string() == std::to_string(parsed->port()));
}

void CheckIpAddress(std::string_view text) {
    using zor::net::ip_address;
    bool error = false;
    const auto parsed = ip_address::from_string(text, error);
    Check(parsed.has_value() != error);
    if (!parsed) {
        return;
    }
    // Same round trip as for inet_address, but only through the flag form.
    const auto again = ip_address::from_string(parsed->to_string(), error);
    Check(again.has_value() && *again == *parsed);
    Check(!(*again < *parsed) && !(*parsed < *again));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 256) {
        return 0;
    }
    // The view has no terminating NUL, so the parsers must keep to its length.
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckInetAddress(text);
    CheckIpAddress(text);
    return 0;
}
