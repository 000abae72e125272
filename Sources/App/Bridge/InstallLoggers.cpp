#include "App/Bridge/InstallLoggers.h"

#include <fcntl.h>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>

#include <cstdio>
#include <memory>
#include <vector>

namespace orvo {

QString defaultFrameworkLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Logs/Orvo");
}

bool InstallLoggers(const QString& folder) {
    std::vector<spdlog::sink_ptr> sinks{std::make_shared<spdlog::sinks::stderr_sink_mt>()};
    bool fileSink = false;
    if (!folder.isEmpty() && QDir().mkpath(folder)) {
        try {
            const std::string base =
                QFile::encodeName(QDir(folder).filePath(QStringLiteral("Orvo.log"))).toStdString();
            // spdlog opens its files without close-on-exec: no program the
            // application starts inherits one.
            spdlog::file_event_handlers handlers;
            handlers.after_open = [](const spdlog::filename_t&, std::FILE* file) {
                ::fcntl(::fileno(file), F_SETFD, FD_CLOEXEC);
            };
            // Midnight rollover: one file per 86400 s.
            sinks.push_back(std::make_shared<spdlog::sinks::daily_file_sink_mt>(
                base, 0, 0, false, static_cast<std::uint16_t>(kLogFilesKept), handlers));
            fileSink = true;
        } catch (const spdlog::spdlog_ex&) {
        }
    }
    auto logger = std::make_shared<spdlog::logger>("Orvo", sinks.begin(), sinks.end());
    logger->flush_on(spdlog::level::info);
    spdlog::set_default_logger(std::move(logger));
    return fileSink;
}

}  // namespace orvo
