#include "endpoint/TextHistorySettings.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "zor/log/Category.h"

namespace fs = std::filesystem;

namespace endpoint {

namespace {

const char* const kHistoryFolder = "HistoryFolder";
const char* const kAutosaveEnabled = "AutosaveEnabled";
const char* const kDocumentType = "DocumentType";

// True when `path` is missing or its status cannot be read.
bool IsMissing(const std::string& path) {
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    return ec || !fs::exists(status);
}

}  // namespace

namespace details {

std::string default_history_storage_path(const std::string& profile) {
    const char* home = std::getenv("HOME");
    if (home == nullptr || *home == '\0') {
        return {};
    }
    return (fs::path(home) / "Documents" / "Orvo Transcriptions" / profile).string();
}

std::string get_file_ext(KDTextDocumentType) {
    return ".txt";
}

std::string make_history_filename(KDTextDocumentType type) {
    return "transcription" + get_file_ext(type);
}

}  // namespace details

const std::string TextHistorySettings::SETTINGS_KEY = "TextHistorySettings";

TextHistorySettings::TextHistorySettings(std::string profile, const zor::base::SettingsIO& settings)
    : m_log(zor::log::Category::GetInstance("TextHistorySettings")),
      m_profile(std::move(profile)),
      m_defaultRoot(details::default_history_storage_path(m_profile)),
      m_settings(settings) {
    // The root is made by the first transcript saved there, not before:
    // starting the program leaves the user's folders alone.
}

std::string TextHistorySettings::GetHistoryRoot() const {
    return m_settings.ReadString(kHistoryFolder, m_defaultRoot);
}

void TextHistorySettings::SetHistoryRoot(const std::string& root) {
    if (root.empty()) {
        m_log.Error("attempt to set empty value for history storage root directory");
        return;
    }
    if (fs::path(GetHistoryRoot()) == fs::path(root)) {
        return;
    }
    if (IsMissing(root)) {
        std::error_code ec;
        fs::create_directories(root, ec);
        if (ec) {
            m_log.Error("failed to create directory %s, message: %s", root.c_str(),
                        ec.message().c_str());
            return;
        }
    }
    long error = 0;
    if (m_settings.WriteString(kHistoryFolder, root, error)) {
        m_log.Info("history storage root for '%s' profile was changed to '%s'", m_profile.c_str(),
                   root.c_str());
    }
}

bool TextHistorySettings::GetIsAutosaveEnabled() const {
    return m_settings.ReadBoolean(kAutosaveEnabled, false);
}

void TextHistorySettings::SetIsAutosaveEnabled(bool enabled) {
    long error = 0;
    (void)m_settings.WriteBoolean(kAutosaveEnabled, enabled, error);
}

KDTextDocumentType TextHistorySettings::GetDocumentType() const {
    return static_cast<KDTextDocumentType>(
        m_settings.ReadInt(kDocumentType, KDTDT_PlainText, KDTDT_PlainText, KDTDT_PlainText));
}

void TextHistorySettings::SetDocumentType(KDTextDocumentType type) {
    long error = 0;
    (void)m_settings.WriteInt(kDocumentType, static_cast<int>(type), error);
}

}  // namespace endpoint
