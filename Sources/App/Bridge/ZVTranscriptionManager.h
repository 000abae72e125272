// The call-text (transcription) history settings. GUI thread.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class ZVMETextHistorySettings;

namespace orvo {

// The call-text history's folder, autosave switch and format.
class ZVTranscriptionManager final {
public:
    explicit ZVTranscriptionManager(std::shared_ptr<ZVMETextHistorySettings> settings);

    void setAutosaveEnabled(bool enabled);
    bool isAutosaveEnabled() const;
    // The cached folder, else the engine's, else its default (cached then).
    QString storageRoot();
    // Sent to the engine only when it differs from the cached folder.
    void setStorageRoot(const QString& folder);
    std::uint64_t format() const { return format_; }
    // The engine writes plain text only.
    void setFormat(std::uint64_t format);

private:
    std::shared_ptr<ZVMETextHistorySettings> proxy_;
    QString storageRoot_;
    std::uint64_t format_ = 0;
};

}  // namespace orvo
