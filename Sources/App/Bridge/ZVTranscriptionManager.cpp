/*
 * Passes the text history settings on to the engine's settings object and keeps the folder and the
 * format locally as well. A null settings object is accepted: autosave then reads as false, and
 * the folder and format live only here. Autosave is asked of the engine on every read, while the
 * folder is remembered.
 */
#include "App/Bridge/ZVTranscriptionManager.h"

#include <ZVME/ZVMETextHistorySettings.h>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

// --- ZVTranscriptionManager ---

ZVTranscriptionManager::ZVTranscriptionManager(std::shared_ptr<ZVMETextHistorySettings> settings)
    : proxy_(std::move(settings)) {}

void ZVTranscriptionManager::setAutosaveEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    if (proxy_) {
        proxy_->setIsAutosaveEnabled(enabled);
    }
}

bool ZVTranscriptionManager::isAutosaveEnabled() const {
    ORVO_DCHECK_GUI_THREAD();
    return proxy_ && proxy_->isAutosaveEnabled();
}

QString ZVTranscriptionManager::storageRoot() {
    ORVO_DCHECK_GUI_THREAD();
    // An empty cache counts as not read yet, so while the engine gives no folder each call asks
    // again.
    if (storageRoot_.isEmpty() && proxy_) {
        storageRoot_ = QString::fromStdString(proxy_->historyRoot());
        if (storageRoot_.isEmpty()) {
            storageRoot_ = QString::fromStdString(proxy_->defaultHistoryRoot());
        }
    }
    return storageRoot_;
}

void ZVTranscriptionManager::setStorageRoot(const QString& folder) {
    ORVO_DCHECK_GUI_THREAD();
    if (folder != storageRoot_) {
        storageRoot_ = folder;
        if (proxy_) {
            proxy_->setHistoryRoot(folder.toStdString());
        }
    }
}

void ZVTranscriptionManager::setFormat(std::uint64_t format) {
    ORVO_DCHECK_GUI_THREAD();
    format_ = format;
    if (proxy_) {
        proxy_->setDocumentType(0);
    }
}

}  // namespace orvo
