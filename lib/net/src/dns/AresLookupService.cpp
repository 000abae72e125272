/*
 * Keeps groups of DNS servers by key and hands out lookups that try one group after another.
 * new_lookup begins a sequence at the preferred or a given group, and lookup_on_next_group
 * continues it in ascending key order, wrapping round until it would reach the start again. The
 * groups and the preferred key are loaded from and saved to settings, with a JSON file supplying
 * defaults. A mutex guards the shared instance and the file path but not the groups or the
 * sequence, so callers must serialise their use of an instance.
 */
#include "zor/net/dns/AresLookupService.h"

#include <ares.h>

#include <mutex>
#include <stdexcept>

#include "zor/base/SettingsIO.h"
#include "zor/base/json/Reader.h"
#include "zor/log/Category.h"
#include "zor/net/dns/AsyncDNSLookup.h"

namespace zor::net::dns::AresWrapper {

const char* const AresLookupService::_PREFERRED_SERVER_GROUP_SETTINGS_KEY =
    "PreferredDNSServerGroup";
const char* const AresLookupService::_DEFAULT_SERVER_GROUP_SETTINGS_KEY = "DefaultDNS";
const char* const AresLookupService::_FALLBACK_SERVER_GROUP_PREFIX_SETTINGS_KEY = "FallbackDNS_";

std::shared_ptr<AresLookupService> AresLookupService::_instance;

namespace {

std::mutex g_mutex;          // the instance and the defaults file path
std::string g_defaultsFile;  // guarded by g_mutex

constexpr IDNSLookupService::ServerGroupKeys kLastKey = IDNSLookupService::fallback_group_3;

std::string SettingsKey(IDNSLookupService::ServerGroupKeys key) {
    if (key == IDNSLookupService::default_group) {
        return AresLookupService::_DEFAULT_SERVER_GROUP_SETTINGS_KEY;
    }
    // A key whose numeric value is 2 gives "FallbackDNS_2", so changing the enumerator values
    // would orphan stored settings.
    return AresLookupService::_FALLBACK_SERVER_GROUP_PREFIX_SETTINGS_KEY + std::to_string(key);
}

struct Defaults {
    std::string defaultGroup;
    std::string fallbackGroup1;
};

// The file is optional: an empty path or a file that cannot be opened gives empty defaults
// silently. Other errors are logged, and nothing from a faulty document is used.
Defaults ReadDefaults(const std::string& path) {
    Defaults defaults;
    if (path.empty()) {
        return defaults;
    }
    base::json::ErrorLog errors;
    auto document = base::json::Reader().readFile(path, errors);
    if (errors.getNumErrors() != 0) {
        auto& category = log::Category::GetInstance("net.dnslookup");
        if (errors.getErrorCode(0) != base::json::ErrorLog::CannotOpenFile) {
            category.Warn("Ignoring DNS defaults file %s: %s", path.c_str(),
                          errors.getErrorMessage(std::size_t{0}));
        }
        return defaults;
    }
    defaults.defaultGroup =
        document.get(AresLookupService::_DEFAULT_SERVER_GROUP_SETTINGS_KEY).asString().get();
    defaults.fallbackGroup1 =
        document.get(SettingsKey(IDNSLookupService::fallback_group_1)).asString().get();
    return defaults;
}

std::string JoinComma(const IDNSLookupService::ServerList& servers) {
    std::string text;
    for (const auto& server : servers) {
        if (!text.empty()) {
            text += ",";
        }
        text += server;
    }
    return text;
}

}  // namespace

std::shared_ptr<AresLookupService> AresLookupService::get_instance() {
    std::lock_guard lock(g_mutex);
    if (!_instance) {
        _instance = std::make_shared<AresLookupService>();
    }
    return _instance;
}

void AresLookupService::release_instance() {
    // Declared outside the locked block so that, if this was the last reference, the destructor
    // runs after g_mutex is released. Existing holders keep the old instance, while the next
    // get_instance makes a new one.
    std::shared_ptr<AresLookupService> released;
    {
        std::lock_guard lock(g_mutex);
        released = std::move(_instance);
    }
}

void AresLookupService::SetDefaultsFile(const std::string& path) {
    std::lock_guard lock(g_mutex);
    g_defaultsFile = path;
}

std::string AresLookupService::GetDefaultsFile() {
    std::lock_guard lock(g_mutex);
    return g_defaultsFile;
}

AresLookupService::AresLookupService()
    : m_libraryReady(ares_library_init(ARES_LIB_INIT_ALL) == ARES_SUCCESS) {}

AresLookupService::~AresLookupService() {
    // c-ares counts its initialisations, so cleanup is paired only with one that succeeded.
    if (m_libraryReady) {
        ares_library_cleanup();
    }
}

std::shared_ptr<IAsyncDNSLookup> AresLookupService::CreateLookup(ServerGroupKeys key,
                                                                 const ServerList& servers) {
    return std::make_shared<AsyncDNSLookup>(key, servers);
}

// Finds the group after a key, treating the sorted keys as a ring. With groups 0, 1, 3 and start 1
// the steps are 3, 0 and then 1, and meeting the start marks the end. The given key itself need
// not be in the map any more.
std::optional<IDNSLookupService::ServerGroupKeys> AresLookupService::Following(
    ServerGroupKeys from) const {
    if (m_groups.empty()) {
        return std::nullopt;
    }
    auto it = m_groups.upper_bound(from);
    bool wrapped = it == m_groups.end();
    if (wrapped) {
        it = m_groups.begin();
    }
    ServerGroupKeys candidate = it->first;
    if (m_start) {
        // Does the step from `from` to `candidate` reach the start?
        ServerGroupKeys start = *m_start;
        bool reaches =
            wrapped ? (start > from || start <= candidate) : (start > from && start <= candidate);
        if (reaches) {
            // If the start group was removed, passing its old place still ends the sequence. With
            // start 1 gone, the step from 0 to 3 crosses it and gives nothing.
            if (m_groups.count(start)) {
                return start;
            }
            return std::nullopt;
        }
    }
    return candidate;
}

std::shared_ptr<IAsyncDNSLookup> AresLookupService::new_lookup(bool use_preferred,
                                                               ServerGroupKeys key) {
    ServerGroupKeys wanted = use_preferred ? m_preferred : key;
    auto group = m_groups.find(wanted);
    if (group == m_groups.end()) {
        // A failed request also ends any earlier sequence, so lookup_on_next_group returns null
        // afterwards.
        m_next.reset();
        throw std::invalid_argument("Server group key value is incorrect");
    }
    m_start = wanted;
    // Equal to the start means finished. If CreateLookup throws, no half-begun sequence is left to
    // continue.
    m_next = wanted;
    auto lookup = CreateLookup(wanted, group->second);
    m_next = Following(wanted);
    return lookup;
}

std::shared_ptr<IAsyncDNSLookup> AresLookupService::lookup_on_next_group() {
    if (!m_next || m_next == m_start) {
        return nullptr;
    }
    ServerGroupKeys key = *m_next;
    // The group exists, because remove_server_group moves m_next off a key it erases. m_next
    // advances only after the lookup is made, so a throw leaves the same group to be tried again.
    auto lookup = CreateLookup(key, m_groups.at(key));
    m_next = Following(key);
    return lookup;
}

void AresLookupService::clear_server_groups() {
    m_groups.clear();
    m_start.reset();
    m_next.reset();
    m_preferred = default_group;
}

void AresLookupService::add_to_server_group(ServerGroupKeys key, const std::string& servers) {
    // Replaces the whole list of an existing group; nothing is appended.
    m_groups[key] = parse_server_list(servers);
}

void AresLookupService::remove_server_group(ServerGroupKeys key) {
    if (!m_groups.erase(key)) {
        return;
    }
    if (m_next == key) {
        // A finished sequence stays finished; otherwise go on with the group
        // after the removed one.
        m_next = m_start == key ? std::nullopt : Following(key);
    }
}

std::vector<IDNSLookupService::ServerGroupKeys> AresLookupService::query_groups() const {
    std::vector<ServerGroupKeys> keys;
    for (const auto& [key, servers] : m_groups) {
        keys.push_back(key);
    }
    return keys;
}

IDNSLookupService::ServerList AresLookupService::get_server_group(ServerGroupKeys key) const {
    auto it = m_groups.find(key);
    // An unknown key and a group without servers both come back as an empty list.
    return it == m_groups.end() ? ServerList{} : it->second;
}

void AresLookupService::set_preferred_server_group(ServerGroupKeys key) {
    m_preferred = key;
}

IDNSLookupService::ServerGroupKeys AresLookupService::get_preferred_server_group() const {
    return m_preferred;
}

// Writes the groups that exist, each as one comma-separated string; a group without servers is
// written as an empty string.
void AresLookupService::serialize(base::SettingsIO& settings) const {
    long error = 0;
    settings.WriteLong(_PREFERRED_SERVER_GROUP_SETTINGS_KEY, m_preferred, error);
    for (const auto& [key, servers] : m_groups) {
        settings.WriteString(SettingsKey(key), JoinComma(servers), error);
    }
}

void AresLookupService::deserialize(const base::SettingsIO& settings) {
    clear_server_groups();
    auto preferred = static_cast<ServerGroupKeys>(settings.ReadLong(
        _PREFERRED_SERVER_GROUP_SETTINGS_KEY, default_group, kLastKey, default_group));
    Defaults defaults = ReadDefaults(GetDefaultsFile());

    // The default group is created even when its text is empty, while fallback groups exist only
    // with non-empty text. Groups 2 and 3 have no default from the file.
    add_to_server_group(default_group,
                        settings.ReadString(SettingsKey(default_group), defaults.defaultGroup));
    std::string fallback1 =
        settings.ReadString(SettingsKey(fallback_group_1), defaults.fallbackGroup1);
    if (!fallback1.empty()) {
        add_to_server_group(fallback_group_1, fallback1);
    }
    for (ServerGroupKeys key : {fallback_group_2, fallback_group_3}) {
        std::string text = settings.ReadString(SettingsKey(key), std::string());
        if (!text.empty()) {
            add_to_server_group(key, text);
        }
    }
    // Set after clear_server_groups, which resets it. It may name a group that was not loaded, and
    // new_lookup then throws when asked for the preferred one.
    m_preferred = preferred;
    if (!m_groups.empty()) {
        m_start = m_groups.begin()->first;
        // Next equal to start reads as finished, so lookup_on_next_group returns null until
        // new_lookup begins a sequence.
        m_next = m_start;
    }
}

}  // namespace zor::net::dns::AresWrapper
