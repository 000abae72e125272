#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/net/inet_address.h"

namespace zor::net {

// A system call of the host utilities failed: the text names the call, the
// code is the system error number.
class HostUtilsException : public base::ExceptionTemplate<HostUtilsException> {
public:
    HostUtilsException(const char* call, std::int64_t error) : ExceptionTemplate(call, error) {}
};

// Blocking IPv4 resolution of `name`. On success `canonicalName` is assigned
// and the addresses (network order) are appended to `addresses`; a failed
// lookup is logged and changes neither. "0.0.0.0" answers the local
// canonical name and address 0, "255.255.255.255" "Broadcast", any other
// dotted address itself, without a lookup.
void GetHostByName(const char* name, std::string& canonicalName,
                   std::vector<std::uint32_t>& addresses);

// The local host's canonical name; the local name when the lookup fails.
// Raises HostUtilsException when the local name cannot be read.
std::string GetCanonicalHostName();
// The local host name up to its first ".".
std::string GetSimpleHostName();

// The transport address the text spells, or else the IPv4 addresses its
// name resolves to (port 0); empty when it is neither.
std::vector<inet_address> ResolveInetAddresses(const std::string& text);

// A host name, dotted-quad IPv4 address or bracketed IPv6 literal, each
// optionally followed by ":" and a port 1-65535, or a bare IPv6 literal.
bool isValidHostName(std::string_view text);

// True when every non-empty entry of the comma-separated list, blanks
// trimmed, is a valid host name; false for an empty list.
bool HostNameListValidate(const std::string& list);
// As above; on success also gives the valid entries joined by "," without
// blanks, and answers false when that text would be empty.
bool HostNameListValidate(const std::string& list, std::string& normalised);

// How long one blocking lookup through the system resolver can take at worst
// with its configuration now (servers, tries, time-outs, search domains).
// A lookup made in a handler of a dispatcher with a deadlock detector first
// announces this much to the detector.
std::chrono::seconds ResolverWorstCase();

// Removes leading and trailing " " in place.
void trimSpace(std::string& text);

}  // namespace zor::net
