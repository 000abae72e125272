#include "zor/base/FileSettingsIO.h"

#include <string_view>

#include "settings/FileSettingsStore.h"
#include "settings/SettingsLog.h"
#include "zor/base/json/Value.h"

namespace zor::base {

using settings::FileSettingsStore;
using settings::SettingsWarn;
using settings::StoreLock;

namespace {

constexpr char kSeparator = '\\';

// Removes separators from the end: "A\B\" names the same place as "A\B".
std::string_view Trim(std::string_view key) {
    while (!key.empty() && key.back() == kSeparator) {
        key.remove_suffix(1);
    }
    return key;
}

// `key` below `base`, trimmed.
std::string JoinPath(std::string_view base, std::string_view key) {
    key = Trim(key);
    if (base.empty()) {
        return std::string(key);
    }
    std::string path(base);
    path += kSeparator;
    path += key;
    return std::string(Trim(path));
}

// A key split into the subkeys that hold it and its last component, the
// member that is read or written.
struct KeyPlace {
    std::string parent;
    std::string name;
};

KeyPlace SplitLast(const std::string& path) {
    const auto separator = path.rfind(kSeparator);
    if (separator == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, separator), path.substr(separator + 1)};
}

// Walks `path` down from `root`, every component a subkey; empty components
// ("A\\B", a leading separator) are passed over. With `create`, missing
// subkeys (and deleted ones, which hold null) are added as empty objects.
// A component that is missing without `create`, or that holds a value,
// gives an undefined object: the walk never ends somewhere else than the
// place asked for, so reads get their defaults and writes are refused there
// instead of acting on an unrelated key.
json::Object Walk(const json::Object& root, std::string_view path, bool create) {
    json::Object current = root;
    while (!path.empty()) {
        const auto separator = path.find(kSeparator);
        const std::string head(path.substr(0, separator));
        path =
            separator == std::string_view::npos ? std::string_view() : path.substr(separator + 1);
        if (head.empty()) {
            continue;
        }
        const json::Value member = current.get(head);
        json::Object next = member.asObject();
        if (!next.isDefined()) {
            if (!create || (member.isDefined() && !member.isNull())) {
                return json::Value().asObject();  // undefined
            }
            next = json::Object();
            current.put(head, next, std::string());
        }
        current = next;
    }
    return current;
}

}  // namespace

std::unique_ptr<FileSettingsIO> FileSettingsIO::Open(const std::string& path) {
    return std::unique_ptr<FileSettingsIO>(
        new FileSettingsIO(FileSettingsStore::Open(path), std::string()));
}

FileSettingsIO::FileSettingsIO(std::shared_ptr<FileSettingsStore> store, std::string subkeyPath)
    : SettingsIOImpl(store->GetPath()),
      m_store(std::move(store)),
      m_subkeyPath(std::move(subkeyPath)) {}

FileSettingsIO::~FileSettingsIO() = default;

std::unique_ptr<SettingsIOImpl> FileSettingsIO::Clone() const {
    return std::unique_ptr<SettingsIOImpl>(new FileSettingsIO(m_store, m_subkeyPath));
}

std::unique_ptr<SettingsIOImpl> FileSettingsIO::CloneWithSubkey(const std::string& subkey) const {
    std::string path = m_subkeyPath.empty() ? std::string(Trim(subkey))
                                            : std::string(Trim(m_subkeyPath)) + kSeparator +
                                                  std::string(Trim(subkey));
    return std::unique_ptr<SettingsIOImpl>(new FileSettingsIO(m_store, std::move(path)));
}

std::string FileSettingsIO::GetSubkeyPath() const {
    return m_subkeyPath;
}

bool FileSettingsIO::write() {
    StoreLock lock(*m_store);
    return m_store->Save(true);
}

long FileSettingsIO::EnumSubkeys(std::vector<std::string>& names) const {
    StoreLock lock(*m_store);
    const json::Object place = Walk(m_store->GetDocument(), Trim(m_subkeyPath), false);
    if (!place.isDefined()) {
        return -1;
    }
    const auto count = place.getNumNames();
    for (decltype(place.getNumNames()) i = 0; i < count; ++i) {
        names.push_back(place.getName(i));
    }
    return 0;
}

long FileSettingsIO::EnumValues(std::vector<std::string>& names) const {
    StoreLock lock(*m_store);
    const json::Object place = Walk(m_store->GetDocument(), Trim(m_subkeyPath), false);
    const auto count = place.getNumNames();
    for (decltype(place.getNumNames()) i = 0; i < count; ++i) {
        std::string name = place.getName(i);
        if (!place.get(name).isObject()) {
            names.push_back(std::move(name));
        }
    }
    return 0;
}

long FileSettingsIO::EnumValues(json::Object& values) const {
    StoreLock lock(*m_store);
    const json::Object place = Walk(m_store->GetDocument(), Trim(m_subkeyPath), false);
    const auto count = place.getNumNames();
    for (decltype(place.getNumNames()) i = 0; i < count; ++i) {
        const std::string name = place.getName(i);
        const json::Value value = place.get(name);
        if (!value.isObject()) {
            // A copy: the caller's object must not take the document's nodes.
            values.put(name, value.deepCopy(), std::string());
        }
    }
    return 0;
}

long FileSettingsIO::DeleteSubkey(const std::string& key) {
    try {
        StoreLock lock(*m_store);
        const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
        json::Object parent = Walk(m_store->GetDocument(), place.parent, false);
        if (!parent.isDefined()) {
            return 0;  // no such subkey to remove
        }
        parent.remove(place.name);
        return m_store->Save(false) ? 0 : -1;
    } catch (const json::CannotModify& e) {
        SettingsWarn("exception in DeleteSubkey: %s", e.GetDescription());
        return -1;
    }
}

long FileSettingsIO::ReadLong(const std::string& key, long minimum, long maximum,
                              long defaultValue) const {
    const long value = ReadLong(key, defaultValue);
    return value < minimum || value > maximum ? defaultValue : value;
}

long FileSettingsIO::ReadLong(const std::string& key, long defaultValue) const {
    StoreLock lock(*m_store);
    const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
    const json::Value value = Walk(m_store->GetDocument(), place.parent, false).get(place.name);
    return value.isInteger() ? value.asInteger().get(defaultValue) : defaultValue;
}

bool FileSettingsIO::WriteLong(const std::string& key, long value, long& error) {
    error = 0;
    try {
        StoreLock lock(*m_store);
        const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
        Walk(m_store->GetDocument(), place.parent, true)
            .put(place.name, json::Integer(value), std::string());
        return m_store->Save(false);
    } catch (const json::CannotModify& e) {
        SettingsWarn("exception in WriteLong: %s", e.GetDescription());
        return false;
    }
}

std::string FileSettingsIO::ReadString(const std::string& key,
                                       const std::string& defaultValue) const {
    StoreLock lock(*m_store);
    const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
    const json::Value value = Walk(m_store->GetDocument(), place.parent, false).get(place.name);
    return value.isString() ? value.asString().get(defaultValue) : defaultValue;
}

bool FileSettingsIO::WriteString(const std::string& key, const std::string& value, long&) {
    try {
        StoreLock lock(*m_store);
        const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
        Walk(m_store->GetDocument(), place.parent, true)
            .put(place.name, json::String(value), std::string());
        return m_store->Save(false);
    } catch (const json::CannotModify& e) {
        SettingsWarn("exception in WriteString: %s", e.GetDescription());
        return false;
    }
}

bool FileSettingsIO::DeleteValue(const std::string& key, long&) {
    try {
        StoreLock lock(*m_store);
        const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
        json::Object parent = Walk(m_store->GetDocument(), place.parent, false);
        if (!parent.contains(place.name)) {
            return true;
        }
        parent.put(place.name, json::Null(), std::string());
        return m_store->Save(false);
    } catch (const json::CannotModify& e) {
        SettingsWarn("exception in DeleteValue: %s", e.GetDescription());
        return false;
    }
}

bool FileSettingsIO::IsValueExist(const std::string& key) const {
    StoreLock lock(*m_store);
    const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
    const json::Value value = Walk(m_store->GetDocument(), place.parent, false).get(place.name);
    return value.isString() || value.isNumeric() || value.isBoolean();
}

json::Value FileSettingsIO::ReadValue(const std::string& key) const {
    StoreLock lock(*m_store);
    const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
    // A copy: the document's nodes are touched only under the lock.
    return Walk(m_store->GetDocument(), place.parent, false).get(place.name).deepCopy();
}

bool FileSettingsIO::WriteValue(const std::string& key, const json::Value& value, long&) {
    try {
        StoreLock lock(*m_store);
        const KeyPlace place = SplitLast(JoinPath(m_subkeyPath, key));
        // A copy, so that the caller's handle cannot change the document later.
        Walk(m_store->GetDocument(), place.parent, true)
            .put(place.name, value.deepCopy(), std::string());
        return m_store->Save(false);
    } catch (const json::CannotModify& e) {
        SettingsWarn("exception in WriteValue: %s", e.GetDescription());
        return false;
    }
}

}  // namespace zor::base
