/*
 * Appends log text to one file whose name is a printf format filled with the current time. The
 * constructor checks the name but opens nothing; DoReopen builds the path, opens the file and
 * writes a banner, and DoAppend drops text as long as m_file is null. UpdateConfiguration changes
 * the flush setting in place and reopens when it gets a different, usable name.
 */
#include "zor/log/FilePolicy.h"

#include <fcntl.h>
#include <unistd.h>

#include <exception>

#include "FormatCheck.h"
#include "PrivateFiles.h"
#include "zor/base/NtpTime.h"
#include "zor/base/StringUtils.h"
#include "zor/base/json/Value.h"

namespace zor::log {

namespace json = base::json;

ThreadAppenderFactory<FilePolicy> FilePolicy::m_Factory;

namespace {

const char kBanner[] = "\n=================\n== Log started ==\n=================\n\n";

// Writes the reason for a refusal to stderr.
bool IsUsableFileName(const std::string& fileName) {
    if (fileName.empty()) {
        std::fprintf(stderr, "Refusing file appender: \"fileName\" is missing or empty\n");
        return false;
    }
    std::string reason;
    if (!detail::IsSafeIntegerFormat(fileName, 2, reason)) {
        std::fprintf(stderr, "Refusing file appender fileName \"%s\": %s\n", fileName.c_str(),
                     reason.c_str());
        return false;
    }
    return true;
}

}  // namespace

FilePolicy::FilePolicy(const Priority&, const json::Object& config)
    : m_fileName(config.get("fileName").asString().get()),
      m_flush(config.get("flush").asBoolean().get(false)) {
    // Checked before the name can reach stringprintf as a format; a refusal leaves no FilePolicy
    // object behind.
    if (!IsUsableFileName(m_fileName)) {
        throw Appender::CreateException();
    }
}

FilePolicy::~FilePolicy() {
    DoClose();
}

void FilePolicy::DoClose() {
    if (m_file != nullptr) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void FilePolicy::DoReopen() {
    DoClose();
    // A name such as "a-%u-%u.log" takes the seconds first and the fraction second. A name without
    // conversions gives the same path each time, and O_APPEND then adds to the existing file.
    base::NtpTime now = base::NtpTime::SystemNow();
    // m_fileName holds at most two integer conversions (IsUsableFileName).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::string path = base::stringprintf(m_fileName.c_str(), now.seconds, now.fraction);
#pragma GCC diagnostic pop
    // Variables are replaced after formatting, so a percent sign in a variable's value is not read
    // as a conversion.
    try {
        path = base::SubstituteVariables(path);
    } catch (const std::exception&) {
        // An unset variable: the name is used as formatted.
    }
    m_path = path;
    int fd = detail::OpenPrivateFile(path, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0) {
        return;
    }
    // On success the stream owns the descriptor and fclose closes it; after a failure it must be
    // closed by hand.
    m_file = ::fdopen(fd, "a");
    if (m_file == nullptr) {
        ::close(fd);
        return;
    }
    std::fputs(kBanner, m_file);
    if (m_flush) {
        std::fflush(m_file);
    }
}

void FilePolicy::DoAppend(const Priority&, const std::string& text) {
    if (m_file == nullptr) {
        return;
    }
    std::fwrite(text.data(), 1, text.size(), m_file);
    if (m_flush) {
        std::fflush(m_file);
    }
}

void FilePolicy::getConfiguration(json::Object& config) const {
    config.put("fileName", json::String(m_fileName));
    if (m_flush) {
        config.put("flush", json::Boolean(true));
    }
}

void FilePolicy::UpdateConfiguration(const json::Object& config) {
    // Flush is taken over first, so it applies to the banner of a reopen and stays in force when
    // the new name is refused.
    json::Boolean flush = config.get("flush").asBoolean();
    if (flush.isDefined()) {
        m_flush = flush.get();
    }
    json::String fileName = config.get("fileName").asString();
    // An unchanged name does not reopen the file, which would write a second banner.
    if (fileName.isDefined() && fileName.get() != m_fileName) {
        if (IsUsableFileName(fileName.get())) {
            m_fileName = fileName.get();
            DoReopen();
        }
    }
}

}  // namespace zor::log
