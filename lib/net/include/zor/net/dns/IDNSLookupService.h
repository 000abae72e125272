#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zor::base {
class SettingsIO;
}

namespace zor::net::dns {

class IAsyncDNSLookup;

// Hands out DNS lookup objects bound to numbered groups of DNS servers and
// runs the failover from group to group: a caller takes a lookup object with
// new_lookup(); when its lookups fail it asks lookup_on_next_group() until
// that yields nothing; when one succeeds it makes the lookup object's group
// the preferred one, so the next failover sequence starts there.
class IDNSLookupService {
public:
    enum ServerGroupKeys : std::int32_t {
        default_group = 0,
        fallback_group_1 = 1,
        fallback_group_2 = 2,
        fallback_group_3 = 3,
    };
    // Server entry texts as the user wrote them: an IPv4 address with an
    // optional port, an IPv6 address with an optional scope, or a bracketed
    // IPv6 address with a port.
    using ServerList = std::vector<std::string>;

    virtual ~IDNSLookupService() = default;

    // A new lookup object on the preferred group (use_preferred) or on `key`;
    // starts a failover sequence. Throws std::invalid_argument ("Server group
    // key value is incorrect") when that group does not exist, and passes on
    // DNSConfigFailure.
    virtual std::shared_ptr<IAsyncDNSLookup> new_lookup(bool use_preferred,
                                                        ServerGroupKeys key = default_group) = 0;
    // A lookup object on the next group of the current sequence, in ascending
    // key order wrapping around; empty once every group has had its turn.
    virtual std::shared_ptr<IAsyncDNSLookup> lookup_on_next_group() = 0;
    // Removes every group, ends the sequence, makes group 0 the preferred one.
    virtual void clear_server_groups() = 0;
    // Makes parse_server_list(servers) the whole list of the group, creating
    // the group when needed.
    virtual void add_to_server_group(ServerGroupKeys key, const std::string& servers) = 0;
    virtual void remove_server_group(ServerGroupKeys key) = 0;
    // Keys of every group, ascending.
    virtual std::vector<ServerGroupKeys> query_groups() const = 0;
    // The group's servers; empty for a group that does not exist.
    virtual ServerList get_server_group(ServerGroupKeys key) const = 0;
    // Not checked against the existing groups.
    virtual void set_preferred_server_group(ServerGroupKeys key) = 0;
    virtual ServerGroupKeys get_preferred_server_group() const = 0;
    // Saves the preferred key and the groups to / loads them from a settings
    // store.
    virtual void serialize(base::SettingsIO& settings) const = 0;
    virtual void deserialize(const base::SettingsIO& settings) = 0;

    // The valid server entries of a text: split at ';', ',' and blanks, each
    // piece kept unchanged when it reads as a transport address; other pieces
    // are dropped silently.
    ServerList parse_server_list(const std::string& text) const;
};

}  // namespace zor::net::dns
