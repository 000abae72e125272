#pragma once

// Secrets of one application profile, readable only by the user: kept in the
// Secret Service (libsecret; attributes application "velmora", the profile
// and the secret's name) when the session bus offers one, else in a 0600 file
// of the profile directory holding the secret in a sealed form the caller
// supplies. Every Secret Service call runs in a helper process
// (velmora-secret-helper), bounded in time, so that no GLib thread or bus
// connection stays in this process.

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace zor::platform {

class ProtectedStore {
public:
    static constexpr const char* kApplication = "velmora";
    // Suffix of a fallback file's name: "<directory>/<name>.secret".
    static constexpr const char* kFileSuffix = ".secret";

    // Seals a secret into the text written to a fallback file and opens it
    // again; nullopt when that fails. Without both the fallback is unused.
    struct FileSealing {
        std::function<std::optional<std::string>(const std::string&)> seal;
        std::function<std::optional<std::string>(const std::string&)> open;
    };

    enum class Where { Nowhere, Service, File };

    ProtectedStore(std::string profile, std::string directory, FileSealing sealing,
                   std::chrono::milliseconds bound = std::chrono::seconds(5));

    // The secret under `name`: the service's, else the fallback file's;
    // nullopt when neither holds a readable one.
    std::optional<std::string> Lookup(const std::string& name) const;
    // The service's answer alone: the secret, that it holds none, or no
    // answer (no bus, no service, an error or the bound passed).
    struct ServiceAnswer {
        enum class Kind { Found, NoItem, NoAnswer } kind = Kind::NoAnswer;
        std::string secret;
    };
    ServiceAnswer LookupInService(const std::string& name) const;
    // Keeps the secret in the service (then drops a fallback file) or, when
    // the service cannot take it, in the fallback file.
    Where Store(const std::string& name, const std::string& secret) const;
    // Removes the secret from both; true when nothing of it is left.
    bool Remove(const std::string& name) const;

    // Whether the session has a bus address at all (the service is tried
    // only then, so no bus is ever launched).
    static bool SessionBusConfigured();
    std::string FallbackPath(const std::string& name) const;

private:
    std::optional<std::string> ReadFile(const std::string& name) const;
    bool WriteFile(const std::string& name, const std::string& secret) const;

    std::string m_profile;
    std::string m_directory;
    FileSealing m_sealing;
    std::chrono::milliseconds m_bound;
};

}  // namespace zor::platform
