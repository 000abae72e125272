#pragma once

// The engine's persistent settings: a registry-like store of typed values
// under string keys, grouped into subkeys joined by SettingsIO::SEPARATOR
// ("A\B\Port" is the value Port in subkey B of subkey A). Reads never fail:
// a missing value, a value of another type or one out of range gives the
// caller's default.

#include <memory>
#include <string>
#include <vector>

namespace zor::base {

namespace json {
class Value;
class Object;
}  // namespace json

// One back end of a SettingsIO handle: a place in one store.
class SettingsIOImpl {
public:
    explicit SettingsIOImpl(std::string key) : m_key(std::move(key)) {}
    virtual ~SettingsIOImpl() = default;

    const std::string& GetKey() const { return m_key; }

    // A back end of the same kind on the same place.
    virtual std::unique_ptr<SettingsIOImpl> Clone() const = 0;
    // A back end of the same kind one subkey deeper.
    virtual std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const = 0;
    // Appends the names of every member of this place; 0 done, -1 failed.
    virtual long EnumSubkeys(std::vector<std::string>& names) const = 0;
    // Appends the names of the members that are not subkeys; always 0.
    virtual long EnumValues(std::vector<std::string>& names) const = 0;
    // Puts copies of the members that are not subkeys into `values`; always 0.
    virtual long EnumValues(json::Object& values) const = 0;
    // Removes the member named by `key`, whatever its kind; 0 done, -1 failed.
    virtual long DeleteSubkey(const std::string& key) = 0;
    virtual long ReadLong(const std::string& key, long minimum, long maximum,
                          long defaultValue) const = 0;
    virtual long ReadLong(const std::string& key, long defaultValue) const = 0;
    virtual bool WriteLong(const std::string& key, long value, long& error) = 0;
    virtual std::string ReadString(const std::string& key,
                                   const std::string& defaultValue) const = 0;
    virtual bool WriteString(const std::string& key, const std::string& value, long& error) = 0;
    virtual bool DeleteValue(const std::string& key, long& error) = 0;
    // True for a string, number or boolean; false for missing, null, object, array.
    virtual bool IsValueExist(const std::string& key) const = 0;
    virtual json::Value ReadValue(const std::string& key) const = 0;
    virtual bool WriteValue(const std::string& key, const json::Value& value, long& error) = 0;

protected:
    SettingsIOImpl(const SettingsIOImpl&) = default;
    SettingsIOImpl& operator=(const SettingsIOImpl&) = delete;

private:
    std::string m_key;
};

// Handle on one place of a settings store; owns its back end. Copies clone
// the back end, so they address the same place of the same store.
class SettingsIO {
public:
    // One backslash.
    static const std::string SEPARATOR;

    // A handle on the file store at `path`. An open store on the same file
    // (same real path) is shared rather than opened twice, so two handles
    // never overwrite each other's saves.
    static SettingsIO CreateFileSettingsIO(const std::string& path);
    // A handle on a store that keeps nothing and answers every read with the
    // default; `name` becomes its key.
    static SettingsIO CreateDummySettingsIO(const std::string& name);

    explicit SettingsIO(std::unique_ptr<SettingsIOImpl> impl);
    SettingsIO(const SettingsIO& other);
    SettingsIO& operator=(const SettingsIO& other);
    // A moved-from handle holds no back end; only assignment and destruction
    // are allowed on it.
    SettingsIO(SettingsIO&& other) noexcept = default;
    SettingsIO& operator=(SettingsIO&& other) noexcept = default;
    virtual ~SettingsIO();

    const SettingsIOImpl& GetImpl() const { return *m_impl; }
    SettingsIOImpl& GetImpl() { return *m_impl; }

    SettingsIO CreateSubkeySettingsIO(const std::string& subkey) const;

    long EnumSubkeysSettingsIO(std::vector<std::string>& names) const;
    long EnumValuesSettingsIO(std::vector<std::string>& names) const;
    long EnumValuesSettingsIO(json::Object& values) const;
    // Copies this place into `target`: its values, and each non-empty subkey
    // as a nested object.
    void EnumSubkeysAndValuesSettingsIO(json::Object& target) const;
    // Writes the strings, integers and (recursively) objects of `source`
    // here; other kinds are skipped. Stops at the first failed write.
    bool WriteSubkeysAndValueSettingsIO(const json::Object& source, long& error);
    long DeleteSubkeySettingsIO(const std::string& key);

    long ReadLong(const std::string& key, long minimum, long maximum, long defaultValue) const;
    long ReadLong(const std::string& key, long defaultValue) const;
    int ReadInt(const std::string& key, int minimum, int maximum, int defaultValue) const;
    // Stored as the integer 0 or 1; anything else gives the default.
    bool ReadBoolean(const std::string& key, bool defaultValue) const;
    std::string ReadString(const std::string& key) const;
    std::string ReadString(const std::string& key, const std::string& defaultValue) const;
    // Stored as text; a text that does not begin with a number gives the default.
    double ReadDouble(const std::string& key, double defaultValue) const;
    json::Value ReadValue(const std::string& key) const;

    bool WriteLong(const std::string& key, long value, long& error);
    bool WriteInt(const std::string& key, int value, long& error);
    bool WriteBoolean(const std::string& key, bool value, long& error);
    bool WriteString(const std::string& key, const std::string& value, long& error);
    bool WriteDouble(const std::string& key, double value, long& error);
    bool WriteValue(const std::string& key, const json::Value& value, long& error);
    // Stores null under the key; reads then give their defaults.
    bool DeleteValue(const std::string& key, long& error);
    bool IsValueExist(const std::string& key) const;

private:
    std::unique_ptr<SettingsIOImpl> m_impl;
};

}  // namespace zor::base
