#include "zor/base/DummySettingsIO.h"

#include "zor/base/json/Value.h"

namespace zor::base {

std::unique_ptr<SettingsIOImpl> DummySettingsIO::Clone() const {
    return std::make_unique<DummySettingsIO>(GetKey());
}

std::unique_ptr<SettingsIOImpl> DummySettingsIO::CloneWithSubkey(const std::string& subkey) const {
    return std::make_unique<DummySettingsIO>(GetKey() + SettingsIO::SEPARATOR + subkey);
}

long DummySettingsIO::EnumSubkeys(std::vector<std::string>&) const {
    return 0;
}

long DummySettingsIO::EnumValues(std::vector<std::string>&) const {
    return 0;
}

long DummySettingsIO::EnumValues(json::Object&) const {
    return 0;
}

long DummySettingsIO::DeleteSubkey(const std::string&) {
    return 0;
}

long DummySettingsIO::ReadLong(const std::string&, long, long, long defaultValue) const {
    return defaultValue;
}

long DummySettingsIO::ReadLong(const std::string&, long defaultValue) const {
    return defaultValue;
}

bool DummySettingsIO::WriteLong(const std::string&, long, long&) {
    return true;
}

std::string DummySettingsIO::ReadString(const std::string&, const std::string& defaultValue) const {
    return defaultValue;
}

bool DummySettingsIO::WriteString(const std::string&, const std::string&, long&) {
    return true;
}

bool DummySettingsIO::DeleteValue(const std::string&, long&) {
    return true;
}

bool DummySettingsIO::IsValueExist(const std::string&) const {
    return false;
}

json::Value DummySettingsIO::ReadValue(const std::string&) const {
    return json::Value();
}

bool DummySettingsIO::WriteValue(const std::string&, const json::Value&, long&) {
    return true;
}

}  // namespace zor::base
