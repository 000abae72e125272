#include "endpoint/TextHistory.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

#include "zor/log/Category.h"
#include "zor/platform/FileDescriptor.h"

namespace fs = std::filesystem;

namespace {

std::string LocalTime(t140::history_clock::time_point when, const char* format) {
    const std::time_t t = t140::history_clock::to_time_t(when);
    std::tm local{};
    ::localtime_r(&t, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, format, &local);
    return std::string(text, n);
}

// "%%%%-%%%%-%%%%-%%%%" with each "%" a random lower-case hexadecimal digit.
std::string UniqueName() {
    static const char kDigits[] = "0123456789abcdef";
    std::random_device source;
    std::uniform_int_distribution<int> digit(0, 15);
    std::string name = "%%%%-%%%%-%%%%-%%%%";
    for (char& c : name) {
        if (c == '%') {
            c = kDigits[digit(source)];
        }
    }
    return name;
}

}  // namespace

namespace t140 {

bool raw_text_saver::write_history(const message_history& history, const std::string& path) const {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        throw fs::filesystem_error("cannot read the status of the transcript file", path, ec);
    }
    if (fs::exists(status)) {
        return false;
    }
    std::string content;
    for (int id : history.order) {
        if (id < 0) {
            continue;
        }
        const message_record& record = history.records.at(id);
        content += LocalTime(record.begin, "%T");
        content += " - ";
        content += LocalTime(record.end, "%T");
        content += " [";
        content += record.author;
        content += "]:\n";
        content += record.text;
        content += '\n';
    }
    // Made here and nowhere else: a file that appeared meanwhile is declined.
    zor::platform::UniqueFd file(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0) {
        return false;
    }
    bool ok = zor::platform::WriteAll(file.get(), content.data(), content.size()) &&
              ::fsync(file.get()) == 0;
    ok = ::close(file.release()) == 0 && ok;
    if (!ok) {
        (void)::unlink(path.c_str());
    }
    return ok;
}

}  // namespace t140

namespace endpoint {

TextHistory::TextHistory(std::shared_ptr<TextHistorySettings> settings,
                         std::shared_ptr<t140::message_service> service)
    : m_log(zor::log::Category::GetInstance("TextHistory")),
      m_settings(std::move(settings)),
      m_service(std::move(service)) {}

KDTextHistoryError TextHistory::Save() {
    if (!m_settings) {
        return KDTHE_NotSaved;
    }
    const std::string root = m_settings->GetHistoryRoot();
    const KDTextDocumentType type = m_settings->GetDocumentType();
    const KDTextHistoryError r = save(root, type);
    if (r != KDTHE_FileSystemError) {
        return r;
    }
    if (root == m_settings->GetDefaultHistoryRoot()) {
        return KDTHE_FileSystemError;
    }
    return save(m_settings->GetDefaultHistoryRoot(), type);
}

KDTextHistoryError TextHistory::save(const std::string& root, KDTextDocumentType type) {
    if (type != KDTDT_PlainText || !m_service) {
        return KDTHE_NotSaved;
    }
    if (m_service->empty()) {
        return KDTHE_Ok;
    }
    const t140::raw_text_saver saver;
    const fs::path folder =
        fs::path(root) /
        (LocalTime(m_service->get_begin_of_history(), "%Y-%m-%d %H.%M.%S") + " Orvo Text");
    // Never relative to the process's current directory.
    if (!fs::path(root).is_absolute()) {
        m_log.Error("Couldn't create folder for history (\"%s\"). Error info: %s",
                    folder.string().c_str(), "the history root is not an absolute path");
        return KDTHE_FileSystemError;
    }
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) {
        m_log.Error("Couldn't create folder for history (\"%s\"). Error info: %s",
                    folder.string().c_str(), ec.message().c_str());
        return KDTHE_FileSystemError;
    }
    try {
        const fs::path temporary = folder / UniqueName();
        if (!m_service->save_history(saver, temporary.string())) {
            return KDTHE_NotSaved;
        }
        const fs::path target = folder / details::make_history_filename(type);
        fs::rename(temporary, target, ec);
        if (ec) {
            m_log.Error("Couldn't save history into file (\"%s\"). Error info: %s",
                        target.string().c_str(), ec.message().c_str());
            fs::remove(temporary, ec);
            return KDTHE_FileSystemError;
        }
        m_log.Info("Transcription was saved at \"%s\"", target.string().c_str());
        return KDTHE_Ok;
    } catch (const std::exception& e) {
        m_log.Error("Couldn't save history. Error info: %s", e.what());
        return KDTHE_NotSaved;
    }
}

}  // namespace endpoint
