#pragma once

// The transcript writer of one save request and its plain-text saver.

#include <memory>
#include <string>

#include "endpoint/TextHistorySettings.h"
#include "zor/t140/message_service.h"

namespace zor::log {
class Category;
}

namespace t140 {

// Writes each message as "<begin> - <end> [<author>]:" and its text, each
// followed by a line feed, times in local "%T". Declines (false, nothing
// written) a path that exists; false as well when opening, writing or
// closing fails, and the file it made is gone then. Throws when the path's
// status cannot be read.
class raw_text_saver : public history_saver {
public:
    bool write_history(const message_history& history, const std::string& path) const override;
};

}  // namespace t140

namespace endpoint {

class TextHistory {
public:
    TextHistory(std::shared_ptr<TextHistorySettings> settings,
                std::shared_ptr<t140::message_service> service);

    // Into the configured root, then once into the default root when that
    // failed with KDTHE_FileSystemError and the roots differ.
    KDTextHistoryError Save();
    // One attempt: "<root>/<date> Orvo Text/transcription.txt", written to a
    // temporary file beside it and renamed over any earlier transcript.
    KDTextHistoryError save(const std::string& root, KDTextDocumentType type);

private:
    zor::log::Category& m_log;
    std::shared_ptr<TextHistorySettings> m_settings;
    std::shared_ptr<t140::message_service> m_service;
};

}  // namespace endpoint
