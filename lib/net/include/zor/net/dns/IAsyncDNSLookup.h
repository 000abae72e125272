#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "zor/net/dns/IDNSLookupService.h"

namespace zor::net {
class inet_address;
}

namespace zor::net::dns {

// Why a lookup failed; the c-ares status it stands for in the comments.
enum class LookupError : std::int32_t {
    not_initialized = 0,     // ARES_ENOTINITIALIZED
    bad_query = 1,           // ARES_EBADQUERY
    bad_name = 2,            // ARES_EBADNAME
    bad_family = 3,          // ARES_EBADFAMILY
    bad_response = 4,        // ARES_EBADRESP
    connection_refused = 5,  // ARES_ECONNREFUSED
    timeout = 6,             // ARES_ETIMEOUT
    no_memory = 7,           // ARES_ENOMEM
    bad_string = 8,          // ARES_EBADSTR
    no_name = 9,             // ARES_ENONAME
    cancelled = 10,          // ARES_ECANCELLED
    other = 11,              // every other status (ARES_ENOTFOUND, ARES_ENODATA, ...)
};

// One SRV record (RFC 2782), in the order of the answer.
struct SRVAnswer {
    std::string target;
    std::uint16_t port = 0;
    std::uint32_t priority = 0;
    std::uint32_t weight = 0;

    bool operator==(const SRVAnswer&) const = default;
};

class HostNameAsyncDNSLookupListener {
public:
    virtual ~HostNameAsyncDNSLookupListener() = default;
    // The addresses in answer order, each with port 0.
    virtual void OnHostNameLookupSuccessful(const std::string& name,
                                            const std::vector<inet_address>& addresses) = 0;
    virtual void OnHostNameLookupFailure(const std::string& name, LookupError error) = 0;
};

class SRVAsyncDNSLookupListener {
public:
    virtual ~SRVAsyncDNSLookupListener() = default;
    virtual void OnSRVLookupFound(const std::string& name,
                                  const std::vector<SRVAnswer>& answers) = 0;
    virtual void OnSRVLookupFailure(const std::string& name, LookupError error) = 0;
};

// A lookup object: runs any number of lookups against one group of DNS
// servers (after the system's own servers). Made, used and destroyed on one
// dispatcher thread; each lookup is answered exactly once through its
// listener, on that dispatcher and never inside the call that started it,
// unless the lookup object is destroyed first. The listener must outlive the
// answer or the lookup object.
class IAsyncDNSLookup {
public:
    virtual ~IAsyncDNSLookup() = default;

    // A name to addresses; `family` is AF_INET, AF_INET6 or AF_UNSPEC. Names
    // in the hosts file are answered from it.
    virtual void lookup_host_name(const std::string& name, HostNameAsyncDNSLookupListener* listener,
                                  int family) = 0;
    // The SRV records of a full service name ("_sip._tcp.example.com").
    virtual void lookup_srv(const std::string& name, SRVAsyncDNSLookupListener* listener) = 0;
    // The group this object asks; after a success, callers make it the
    // service's preferred group.
    virtual IDNSLookupService::ServerGroupKeys get_server_group_key() const = 0;
};

// The resolver library could not be set up.
class DNSConfigFailure : public std::exception {
public:
    const char* what() const noexcept override;
};

}  // namespace zor::net::dns
