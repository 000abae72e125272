#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/base/Exception.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/json/Value.h"

namespace facade::test {

// How a scripted store answers (shared by its clones, changed by the test).
enum class StoreMode { Pass, RefuseWrites, ParameterThrows, OtherThrows };

// A settings store over a real one that, as its mode says, passes every
// call on, refuses writes (error 5, reads still pass), or throws a parameter
// exception or another engine exception from every read and write.
class ScriptedSettingsStore final : public zor::base::SettingsIOImpl {
public:
    using Mode = std::shared_ptr<std::atomic<StoreMode>>;

    static zor::base::SettingsIO Over(const zor::base::SettingsIO& real, Mode mode) {
        return zor::base::SettingsIO(
            std::make_unique<ScriptedSettingsStore>(real.GetImpl().Clone(), std::move(mode)));
    }

    ScriptedSettingsStore(std::unique_ptr<SettingsIOImpl> inner, Mode mode)
        : SettingsIOImpl(inner->GetKey()), m_inner(std::move(inner)), m_mode(std::move(mode)) {}

    std::unique_ptr<SettingsIOImpl> Clone() const override {
        return std::make_unique<ScriptedSettingsStore>(m_inner->Clone(), m_mode);
    }
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const override {
        return std::make_unique<ScriptedSettingsStore>(m_inner->CloneWithSubkey(subkey), m_mode);
    }
    long EnumSubkeys(std::vector<std::string>& names) const override {
        Touch();
        return m_inner->EnumSubkeys(names);
    }
    long EnumValues(std::vector<std::string>& names) const override {
        Touch();
        return m_inner->EnumValues(names);
    }
    long EnumValues(zor::base::json::Object& values) const override {
        Touch();
        return m_inner->EnumValues(values);
    }
    long DeleteSubkey(const std::string& key) override {
        return Write() ? m_inner->DeleteSubkey(key) : -1;
    }
    long ReadLong(const std::string& key, long minimum, long maximum,
                  long defaultValue) const override {
        Touch();
        return m_inner->ReadLong(key, minimum, maximum, defaultValue);
    }
    long ReadLong(const std::string& key, long defaultValue) const override {
        Touch();
        return m_inner->ReadLong(key, defaultValue);
    }
    bool WriteLong(const std::string& key, long value, long& error) override {
        return Write(error) && m_inner->WriteLong(key, value, error);
    }
    std::string ReadString(const std::string& key, const std::string& defaultValue) const override {
        Touch();
        return m_inner->ReadString(key, defaultValue);
    }
    bool WriteString(const std::string& key, const std::string& value, long& error) override {
        return Write(error) && m_inner->WriteString(key, value, error);
    }
    bool DeleteValue(const std::string& key, long& error) override {
        return Write(error) && m_inner->DeleteValue(key, error);
    }
    bool IsValueExist(const std::string& key) const override {
        Touch();
        return m_inner->IsValueExist(key);
    }
    zor::base::json::Value ReadValue(const std::string& key) const override {
        Touch();
        return m_inner->ReadValue(key);
    }
    bool WriteValue(const std::string& key, const zor::base::json::Value& value,
                    long& error) override {
        return Write(error) && m_inner->WriteValue(key, value, error);
    }

private:
    void Touch() const {
        switch (m_mode->load()) {
            case StoreMode::ParameterThrows:
                throw zor::base::InvalidStringParameterException(
                    zor::base::InvalidParameterException::InvalidSyntax, 1, "key", "k\x01");
            case StoreMode::OtherThrows:
                throw zor::base::InvalidOperationException("store busy", 42);
            default:
                break;
        }
    }
    bool Write() {
        Touch();
        return m_mode->load() != StoreMode::RefuseWrites;
    }
    bool Write(long& error) {
        if (Write()) {
            return true;
        }
        error = 5;
        return false;
    }

    std::unique_ptr<SettingsIOImpl> m_inner;
    Mode m_mode;
};

}  // namespace facade::test
