#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "zor/net/inet_address.h"
#include "zor/net/ip_address_family.h"

namespace zor::net {

class IOChannelDispatcher;

// Host names to addresses with the system resolver (getaddrinfo), on an event
// loop and a thread of the resolver's own. Lookups of one resolver run one at
// a time, in the order asked; a result goes back to the dispatcher the caller
// names, or is delivered on the loop thread.
//
// A resolver with dispatcher-bound requests serves that one dispatcher:
// async_resolve and stop are called on its thread. stop() waits for the
// lookups already asked for and drops results not yet delivered; it must not
// be called from a callback running on the loop thread. A resolver is started
// once; after stop a new one is made.
class dns_resolver {
public:
    // success, host, addresses (port 0; 0.0.0.0 and :: left out).
    using callback = std::function<void(bool, std::string&&, std::vector<inet_address>&&)>;

    dns_resolver();
    ~dns_resolver();
    dns_resolver(dns_resolver&& other) noexcept;
    dns_resolver& operator=(dns_resolver&& other) noexcept;
    dns_resolver(const dns_resolver&) = delete;
    dns_resolver& operator=(const dns_resolver&) = delete;

    // Throws std::system_error (EALREADY, "already started") when started.
    void start();
    void stop();
    bool is_started() const;

    // Throws std::system_error (EBADMSG) when not started ("has not started")
    // or without a callback ("callback is not specified"), and
    // address_family_exception for a family other than ipv4, ipv6 and any.
    void async_resolve(const std::string& host, callback cb, IOChannelDispatcher* dispatcher,
                       ip_address_family family);

    // Looks the host up on the calling thread; empty when the lookup fails.
    // Throws as async_resolve does.
    std::vector<inet_address> resolve(const std::string& host, ip_address_family family);

    // Dispatcher-bound results not yet delivered.
    std::size_t PendingCountForTest() const;

    class impl;

private:
    std::unique_ptr<impl> m_impl;
};

}  // namespace zor::net
