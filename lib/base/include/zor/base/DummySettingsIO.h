#pragma once

#include "zor/base/SettingsIO.h"

namespace zor::base {

// Back end that keeps nothing: reads give their defaults, writes succeed and
// are forgotten. The key names the handle's place: the store's name and each
// subkey, each after a separator.
class DummySettingsIO final : public SettingsIOImpl {
public:
    explicit DummySettingsIO(std::string key) : SettingsIOImpl(std::move(key)) {}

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
};

}  // namespace zor::base
