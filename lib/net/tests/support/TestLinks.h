#pragma once

#include <string>

namespace zor::net::test {

// `ip` commands for tests inside an isolated network (IsolatedNetwork.h).

// Runs "ip <arguments>"; records a failure (with ip's output) when it fails.
// Returns ip's standard output.
std::string Ip(const std::string& arguments);

// Creates a link named `name` that is up and carries traffic: a veth pair
// whose peer ("<name>p") is up too, since this kernel may lack the dummy
// driver. Neither end has a link-local IPv6 address unless a test adds
// one. Returns once both ends carry traffic. Names are at most 14 characters.
void AddTestLink(const std::string& name);

}  // namespace zor::net::test
