#pragma once

#include <memory>
#include <string>

#include "zor/base/Semaphore.h"
#include "zor/base/json/Value.h"

namespace zor::base::settings {

// The shared state of one file settings store: the document, the lock that
// guards it and the file it is saved to. One store per file in the process:
// Open() hands out the open store of a file while any handle holds it.
class FileSettingsStore {
public:
    static std::shared_ptr<FileSettingsStore> Open(const std::string& path);

    FileSettingsStore(const FileSettingsStore&) = delete;
    FileSettingsStore& operator=(const FileSettingsStore&) = delete;
    ~FileSettingsStore();

    // The path the store was first opened with.
    const std::string& GetPath() const { return m_path; }
    MutexSemaphore& GetLock() { return m_lock; }
    // The root object; use only under the lock.
    json::Object& GetDocument() { return m_document; }

    // Writes the document to the file unless nothing changed since the last
    // successful save (`force` writes anyway). Call under the lock.
    bool Save(bool force);

private:
    FileSettingsStore(std::string path, std::string canonicalPath);
    void Load();

    const std::string m_path;
    const std::string m_canonicalPath;
    MutexSemaphore m_lock;
    json::Object m_document;
};

// Takes a store's lock for a scope; throws when the lock cannot be taken.
class StoreLock {
public:
    explicit StoreLock(FileSettingsStore& store);
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    ~StoreLock();

private:
    MutexSemaphore& m_lock;
};

}  // namespace zor::base::settings
