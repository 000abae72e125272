/*
 * Answers the settings interface from nothing but its key. Reads hand back the caller's default or
 * an empty result, and the writes that report an error code all go through Refuse. Clones are of
 * the same type, so the refusal carries over to subkeys.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "zor/base/SettingsIO.h"

namespace zor::test {

// A settings store that holds nothing and refuses every write with error 5;
// reads give their defaults.
class RefusingSettingsStore final : public zor::base::SettingsIOImpl {
public:
    explicit RefusingSettingsStore(std::string key) : SettingsIOImpl(std::move(key)) {}
    std::unique_ptr<SettingsIOImpl> Clone() const override;
    std::unique_ptr<SettingsIOImpl> CloneWithSubkey(const std::string& subkey) const override;
    // Reports 0 and leaves the caller's list as it was, so entries already in it stay.
    long EnumSubkeys(std::vector<std::string>&) const override { return 0; }
    long EnumValues(std::vector<std::string>&) const override { return 0; }
    long EnumValues(zor::base::json::Object&) const override { return 0; }
    // Has no error argument, so the refusal shows only in the result.
    long DeleteSubkey(const std::string&) override { return -1; }
    // The two unnamed arguments play no part; the default comes back unchanged.
    long ReadLong(const std::string&, long, long, long defaultValue) const override {
        return defaultValue;
    }
    long ReadLong(const std::string&, long defaultValue) const override { return defaultValue; }
    bool WriteLong(const std::string&, long, long& error) override { return Refuse(error); }
    std::string ReadString(const std::string&, const std::string& defaultValue) const override {
        return defaultValue;
    }
    bool WriteString(const std::string&, const std::string&, long& error) override {
        return Refuse(error);
    }
    bool DeleteValue(const std::string&, long& error) override { return Refuse(error); }
    bool IsValueExist(const std::string&) const override { return false; }
    zor::base::json::Value ReadValue(const std::string&) const override;
    bool WriteValue(const std::string&, const zor::base::json::Value&, long& error) override {
        return Refuse(error);
    }

private:
    // Sets the code on each call, so an older value in `error` doesn't survive a refused write.
    static bool Refuse(long& error) {
        error = 5;
        return false;
    }
};

}  // namespace zor::test
