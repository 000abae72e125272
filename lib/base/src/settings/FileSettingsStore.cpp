#include "settings/FileSettingsStore.h"

#include <map>
#include <mutex>

#include "settings/SettingsFile.h"
#include "settings/SettingsLog.h"
#include "zor/base/ThreadException.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Writer.h"

namespace zor::base::settings {

namespace {

// Open stores by canonical path. Never destroyed: handles held by static
// objects may outlive every other static.
struct Registry {
    // Recursive: a store that fails half-way through construction is
    // destroyed while Open still holds the mutex.
    std::recursive_mutex mutex;
    std::map<std::string, std::weak_ptr<FileSettingsStore>> stores;
};

Registry& GetRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

json::Object EmptyDocument() {
    return json::Object(std::string());
}

}  // namespace

std::shared_ptr<FileSettingsStore> FileSettingsStore::Open(const std::string& path) {
    std::string canonical = CanonicalSettingsPath(path);
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.mutex);
    auto& slot = registry.stores[canonical];
    if (auto open = slot.lock()) {
        return open;
    }
    std::shared_ptr<FileSettingsStore> store(new FileSettingsStore(path, std::move(canonical)));
    store->Load();
    slot = store;
    return store;
}

FileSettingsStore::FileSettingsStore(std::string path, std::string canonicalPath)
    : m_path(std::move(path)), m_canonicalPath(std::move(canonicalPath)) {}

FileSettingsStore::~FileSettingsStore() {
    Registry& registry = GetRegistry();
    std::lock_guard guard(registry.mutex);
    // A new store of the same file may already have taken the slot.
    auto it = registry.stores.find(m_canonicalPath);
    if (it != registry.stores.end() && it->second.expired()) {
        registry.stores.erase(it);
    }
}

void FileSettingsStore::Load() {
    const char* path = m_path.c_str();
    json::ErrorLog errors;
    m_document = json::Reader().readFile(m_canonicalPath, errors);
    if (errors.getNumErrors() == 0 && m_document.isDefined()) {
        return;
    }
    SettingsError("couldn't read configuration file %s trying to create one...", path);
    m_document = EmptyDocument();

    std::string error;
    switch (KindOfPath(m_canonicalPath)) {
        case PathKind::Missing:
            break;
        case PathKind::RegularFile: {
            // Keep what could not be read for the user rather than let the
            // next save overwrite it.
            const std::string aside = MoveAsideUnreadable(m_canonicalPath, error);
            if (aside.empty()) {
                SettingsError("couldn't move unreadable configuration file %s: %s", path,
                              error.c_str());
                return;
            }
            SettingsError("moved unreadable configuration file %s to %s", path, aside.c_str());
            break;
        }
        case PathKind::Other:
            // A directory or something we may not look at: leave it alone;
            // saves will fail and say so.
            return;
    }

    if (!ReplaceFileContent(m_canonicalPath, "{}\n", error)) {
        SettingsError("couldn't create configuration file %s", path);
        return;
    }
    json::ErrorLog again;
    json::Object created = json::Reader().readFile(m_canonicalPath, again);
    if (again.getNumErrors() != 0 || !created.isDefined()) {
        SettingsError("couldn't read just created configuration from a file %s", path);
        return;
    }
    m_document = created;
}

bool FileSettingsStore::Save(bool force) {
    if (!force && !m_document.isModified()) {
        return true;
    }
    json::ErrorLog errors;
    const std::string text = json::Writer().writeString(m_document, errors, true);
    std::string error;
    if (!ReplaceFileContent(m_canonicalPath, text, error)) {
        SettingsError("couldn't save configuration file %s: %s", m_path.c_str(), error.c_str());
        return false;
    }
    m_document.setModified(false);
    return true;
}

StoreLock::StoreLock(FileSettingsStore& store) : m_lock(store.GetLock()) {
    if (!m_lock.Wait()) {
        throw ThreadException("Settings store lock failed", -1);
    }
}

StoreLock::~StoreLock() {
    m_lock.Unlock();
}

}  // namespace zor::base::settings
