#pragma once

// Per-profile settings of call text transcripts: where they are saved,
// whether a call's text is saved when its text channel goes, and in which
// document type.

#include <cstdint>
#include <string>

#include "zor/base/SettingsIO.h"

namespace zor::log {
class Category;
}

// Document type of a transcript; only plain text is written.
enum KDTextDocumentType : std::int32_t {
    KDTDT_PlainText = 0,
};

// Result of a transcript save.
enum KDTextHistoryError : std::int32_t {
    KDTHE_Ok = 0,
    KDTHE_FileSystemError = 1,
    KDTHE_NotSaved = 2,
};

namespace endpoint {

namespace details {

// $HOME/Documents/Orvo Transcriptions/<profile>; empty without a home.
std::string default_history_storage_path(const std::string& profile);
// ".txt" for every type.
std::string get_file_ext(KDTextDocumentType type);
// "transcription" + get_file_ext(type).
std::string make_history_filename(KDTextDocumentType type);

}  // namespace details

class TextHistorySettings {
public:
    static const std::string SETTINGS_KEY;

    // `settings` is the view of the section SETTINGS_KEY; a copy is kept.
    // Creates the history root when it is missing; never fails.
    TextHistorySettings(std::string profile, const zor::base::SettingsIO& settings);

    TextHistorySettings(const TextHistorySettings&) = delete;
    TextHistorySettings& operator=(const TextHistorySettings&) = delete;

    std::string GetHistoryRoot() const;
    // Refuses an empty root and one that cannot be created.
    void SetHistoryRoot(const std::string& root);
    const std::string& GetDefaultHistoryRoot() const { return m_defaultRoot; }
    bool GetIsAutosaveEnabled() const;
    void SetIsAutosaveEnabled(bool enabled);
    KDTextDocumentType GetDocumentType() const;
    void SetDocumentType(KDTextDocumentType type);

private:
    zor::log::Category& m_log;
    const std::string m_profile;
    const std::string m_defaultRoot;
    zor::base::SettingsIO m_settings;
};

}  // namespace endpoint
