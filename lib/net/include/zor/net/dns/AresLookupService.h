#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "zor/net/dns/IDNSLookupService.h"

namespace zor::net::dns::AresWrapper {

// The process-wide DNS lookup service: up to four server groups (0 default,
// 1..3 fallback), the preferred group and the current failover sequence.
// No lock of its own: used on the engine thread; get_instance() and
// release_instance() are called under the engine root's lock.
//
// Settings (serialize / deserialize):
//   "PreferredDNSServerGroup"  integer 0..3, default 0
//   "DefaultDNS"               servers of group 0
//   "FallbackDNS_1" .. "_3"    servers of groups 1..3
// The defaults of "DefaultDNS" and "FallbackDNS_1" are deployment values
// read from the defaults file (see SetDefaultsFile); without one they are
// empty: group 0 then exists empty, group 1 is not made, and lookups ask the
// system's servers only. No public resolver is built in.
class AresLookupService : public IDNSLookupService {
public:
    static const char* const _PREFERRED_SERVER_GROUP_SETTINGS_KEY;  // "PreferredDNSServerGroup"
    static const char* const _DEFAULT_SERVER_GROUP_SETTINGS_KEY;    // "DefaultDNS"
    static const char* const _FALLBACK_SERVER_GROUP_PREFIX_SETTINGS_KEY;  // "FallbackDNS_"

    // The shared service, made on first use without groups.
    static std::shared_ptr<AresLookupService> get_instance();
    // Drops the process-wide reference; the next get_instance() makes a new
    // service once every other holder has let go of the old one.
    static void release_instance();

    // The packaged defaults file: a JSON object in the settings dialect whose
    // string members "DefaultDNS" and "FallbackDNS_1" are the defaults of
    // those settings, for example
    //     { "DefaultDNS": "192.0.2.53, 2001:db8::53", "FallbackDNS_1": "198.51.100.53" }
    // The engine root sets it from its resource directory; empty (the
    // default) means no defaults. Read at every deserialize().
    static void SetDefaultsFile(const std::string& path);
    static std::string GetDefaultsFile();

    // Initialises the c-ares library; the destructor cleans it up.
    AresLookupService();
    ~AresLookupService() override;

    AresLookupService(const AresLookupService&) = delete;
    AresLookupService& operator=(const AresLookupService&) = delete;

    std::shared_ptr<IAsyncDNSLookup> new_lookup(bool use_preferred,
                                                ServerGroupKeys key = default_group) override;
    std::shared_ptr<IAsyncDNSLookup> lookup_on_next_group() override;
    void clear_server_groups() override;
    void add_to_server_group(ServerGroupKeys key, const std::string& servers) override;
    void remove_server_group(ServerGroupKeys key) override;
    std::vector<ServerGroupKeys> query_groups() const override;
    ServerList get_server_group(ServerGroupKeys key) const override;
    void set_preferred_server_group(ServerGroupKeys key) override;
    ServerGroupKeys get_preferred_server_group() const override;
    void serialize(base::SettingsIO& settings) const override;
    void deserialize(const base::SettingsIO& settings) override;

protected:
    // Makes the lookup object of one group; tests of the failover replace it.
    virtual std::shared_ptr<IAsyncDNSLookup> CreateLookup(ServerGroupKeys key,
                                                          const ServerList& servers);

private:
    // The group after `from` in ascending key order, wrapping around; none
    // when that step reaches or passes the sequence's start group, i.e. every
    // group has had its turn (the start position itself when it exists).
    std::optional<ServerGroupKeys> Following(ServerGroupKeys from) const;

    std::map<ServerGroupKeys, ServerList> m_groups;
    // The sequence: the group it started with (kept as a key; it may have
    // been removed since) and the group to try next (always an existing
    // group, or none). The sequence is over when `next` is none or equals
    // `start`.
    std::optional<ServerGroupKeys> m_start;
    std::optional<ServerGroupKeys> m_next;
    ServerGroupKeys m_preferred = default_group;
    bool m_libraryReady = false;

    static std::shared_ptr<AresLookupService> _instance;
};

}  // namespace zor::net::dns::AresWrapper
