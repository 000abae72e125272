// The Keychain's file store: one JSON object mapping account to "zv1:" text
// (lib/base's protection with the profile's key). No Qt types: it runs on
// the Keychain's worker.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace orvo::keychainfile {

using Entries = std::map<std::string, std::string>;

// A JSON object whose members are all strings; nullopt for anything else
// (also duplicate keys, trailing text, invalid UTF-8 escapes).
std::optional<Entries> parse(std::string_view text);
std::string serialize(const Entries& entries);

enum class Result { Ok, NotFound, Failed };

class Store {
public:
    // `directory` holds the file; made (0700) on the first write. The
    // protection key is the Secret Service item of `keyProfile` when one is
    // given (zor/base/ProtectionKey.h), with `directory`/Protection.key as
    // its fallback.
    explicit Store(std::string directory, std::string keyProfile = std::string());

    // Points the process's protection key at `directory`/Protection.key
    // (and `keyProfile`) when no key file is set.
    void ensureProtectionKey() const;

    Result read(const std::string& account, std::string& secret) const;
    Result write(const std::string& account, const std::string& secret) const;
    Result remove(const std::string& account) const;

    std::string path() const { return directory_ + "/credentials.json"; }

private:
    // Ok with the entries, NotFound for no file, Failed for an unreadable
    // or malformed one.
    Result load(Entries& entries) const;
    // Replaces the file atomically (a 0600 temporary renamed into place).
    bool save(const Entries& entries) const;

    std::string directory_;
    std::string keyProfile_;
};

}  // namespace orvo::keychainfile
