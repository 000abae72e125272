#include "zor/base/SettingsIO.h"

#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "zor/base/DummySettingsIO.h"
#include "zor/base/FileSettingsIO.h"
#include "zor/base/json/Value.h"

namespace zor::base {

const std::string SettingsIO::SEPARATOR = "\\";

namespace {

// Doubles are stored as text and must read the same whatever locale the
// process runs in: "0.5", never "0,5".
locale_t CLocale() {
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

// Reads the number at the start of `text` as sscanf("%lf") would in the C
// locale: leading blanks skipped, trailing bytes ignored ("2.5x" is 2.5).
bool ParseDouble(const std::string& text, double& value) {
    char* end = nullptr;
    const double parsed = ::strtod_l(text.c_str(), &end, CLocale());
    if (end == text.c_str()) {
        return false;
    }
    value = parsed;
    return true;
}

// "%lf" (six decimals) when that text reads back as the same number, which
// keeps the usual short form; else "%.17g", which always does.
std::string FormatDouble(double value) {
    char buffer[400];  // "%lf" of the largest double needs 316 bytes
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    std::string text(buffer, result.ptr);
    double back = 0;
    if (result.ec == std::errc() && ParseDouble(text, back) && back == value) {
        return text;
    }
    result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    return std::string(buffer, result.ptr);
}

}  // namespace

SettingsIO SettingsIO::CreateFileSettingsIO(const std::string& path) {
    return SettingsIO(FileSettingsIO::Open(path));
}

SettingsIO SettingsIO::CreateDummySettingsIO(const std::string& name) {
    return SettingsIO(std::make_unique<DummySettingsIO>(name));
}

SettingsIO::SettingsIO(std::unique_ptr<SettingsIOImpl> impl) : m_impl(std::move(impl)) {}

SettingsIO::SettingsIO(const SettingsIO& other) : m_impl(other.m_impl->Clone()) {}

SettingsIO& SettingsIO::operator=(const SettingsIO& other) {
    if (this != &other) {
        m_impl = other.m_impl->Clone();
    }
    return *this;
}

SettingsIO::~SettingsIO() = default;

SettingsIO SettingsIO::CreateSubkeySettingsIO(const std::string& subkey) const {
    return SettingsIO(m_impl->CloneWithSubkey(subkey));
}

long SettingsIO::EnumSubkeysSettingsIO(std::vector<std::string>& names) const {
    return m_impl->EnumSubkeys(names);
}

long SettingsIO::EnumValuesSettingsIO(std::vector<std::string>& names) const {
    return m_impl->EnumValues(names);
}

long SettingsIO::EnumValuesSettingsIO(json::Object& values) const {
    return m_impl->EnumValues(values);
}

void SettingsIO::EnumSubkeysAndValuesSettingsIO(json::Object& target) const {
    EnumValuesSettingsIO(target);
    std::vector<std::string> members;
    if (EnumSubkeysSettingsIO(members) != 0) {
        return;
    }
    // Subkeys are the members that are not values.
    std::vector<std::string> values;
    EnumValuesSettingsIO(values);
    for (const std::string& name : members) {
        if (std::find(values.begin(), values.end(), name) != values.end()) {
            continue;
        }
        json::Object nested(std::string{});
        CreateSubkeySettingsIO(name).EnumSubkeysAndValuesSettingsIO(nested);
        if (nested.getNumNames() != 0) {
            target.put(name, nested, std::string());
        }
    }
}

bool SettingsIO::WriteSubkeysAndValueSettingsIO(const json::Object& source, long& error) {
    const auto count = source.getNumNames();
    for (decltype(source.getNumNames()) i = 0; i < count; ++i) {
        const std::string name = source.getName(i);
        const json::Value value = source.get(name);
        bool ok = true;
        if (value.isString()) {
            ok = WriteString(name, value.asString().get(std::string()), error);
        } else if (value.isInteger()) {
            ok = WriteLong(name, value.asInteger().get(0), error);
        } else if (value.isObject()) {
            ok = CreateSubkeySettingsIO(name).WriteSubkeysAndValueSettingsIO(value.asObject(),
                                                                             error);
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

long SettingsIO::DeleteSubkeySettingsIO(const std::string& key) {
    return m_impl->DeleteSubkey(key);
}

long SettingsIO::ReadLong(const std::string& key, long minimum, long maximum,
                          long defaultValue) const {
    return m_impl->ReadLong(key, minimum, maximum, defaultValue);
}

long SettingsIO::ReadLong(const std::string& key, long defaultValue) const {
    return m_impl->ReadLong(key, defaultValue);
}

int SettingsIO::ReadInt(const std::string& key, int minimum, int maximum, int defaultValue) const {
    return static_cast<int>(m_impl->ReadLong(key, minimum, maximum, defaultValue));
}

bool SettingsIO::ReadBoolean(const std::string& key, bool defaultValue) const {
    return m_impl->ReadLong(key, 0, 1, defaultValue ? 1 : 0) != 0;
}

std::string SettingsIO::ReadString(const std::string& key) const {
    return m_impl->ReadString(key, std::string());
}

std::string SettingsIO::ReadString(const std::string& key, const std::string& defaultValue) const {
    return m_impl->ReadString(key, defaultValue);
}

double SettingsIO::ReadDouble(const std::string& key, double defaultValue) const {
    const std::string text = m_impl->ReadString(key, std::string());
    double value = 0;
    return !text.empty() && ParseDouble(text, value) ? value : defaultValue;
}

json::Value SettingsIO::ReadValue(const std::string& key) const {
    return m_impl->ReadValue(key);
}

bool SettingsIO::WriteLong(const std::string& key, long value, long& error) {
    return m_impl->WriteLong(key, value, error);
}

bool SettingsIO::WriteInt(const std::string& key, int value, long& error) {
    return m_impl->WriteLong(key, value, error);
}

bool SettingsIO::WriteBoolean(const std::string& key, bool value, long& error) {
    return m_impl->WriteLong(key, value ? 1 : 0, error);
}

bool SettingsIO::WriteString(const std::string& key, const std::string& value, long& error) {
    return m_impl->WriteString(key, value, error);
}

bool SettingsIO::WriteDouble(const std::string& key, double value, long& error) {
    return m_impl->WriteString(key, FormatDouble(value), error);
}

bool SettingsIO::WriteValue(const std::string& key, const json::Value& value, long& error) {
    return m_impl->WriteValue(key, value, error);
}

bool SettingsIO::DeleteValue(const std::string& key, long& error) {
    return m_impl->DeleteValue(key, error);
}

bool SettingsIO::IsValueExist(const std::string& key) const {
    return m_impl->IsValueExist(key);
}

}  // namespace zor::base
