#pragma once

#include <memory>

#include "zor/base/SettingsIO.h"

namespace zor::base {

namespace settings {
class FileSettingsStore;
}

// Back end over one JSON document read from a file and written back whole,
// atomically, after every change. All handles of one store share the
// document and one recursive lock; each handle has its own place (subkey
// path) in the document. The key is the file's path.
class FileSettingsIO final : public SettingsIOImpl {
public:
    // The first handle (empty subkey path) on the store of `path`: the open
    // store of that file when there is one, else a new store read from it.
    static std::unique_ptr<FileSettingsIO> Open(const std::string& path);

    ~FileSettingsIO() override;

    std::unique_ptr<SettingsIOImpl> Clone() const override;
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const override;
    long EnumSubkeys(std::vector<std::string>& names) const override;
    long EnumValues(std::vector<std::string>& names) const override;
    long EnumValues(json::Object& values) const override;
    long DeleteSubkey(const std::string& key) override;
    long ReadLong(const std::string& key, long minimum, long maximum,
                  long defaultValue) const override;
    long ReadLong(const std::string& key, long defaultValue) const override;
    bool WriteLong(const std::string& key, long value, long& error) override;
    std::string ReadString(const std::string& key, const std::string& defaultValue) const override;
    bool WriteString(const std::string& key, const std::string& value, long& error) override;
    bool DeleteValue(const std::string& key, long& error) override;
    bool IsValueExist(const std::string& key) const override;
    json::Value ReadValue(const std::string& key) const override;
    bool WriteValue(const std::string& key, const json::Value& value, long& error) override;

    // This handle's place: subkeys joined by separators, empty for the root.
    virtual std::string GetSubkeyPath() const;
    // Saves the document now; false when the file could not be replaced.
    virtual bool write();

private:
    FileSettingsIO(std::shared_ptr<settings::FileSettingsStore> store, std::string subkeyPath);

    std::shared_ptr<settings::FileSettingsStore> m_store;
    std::string m_subkeyPath;
};

}  // namespace zor::base
