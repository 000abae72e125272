#include "App/Bridge/InstallLoggers.h"

#include <fcntl.h>

#include <spdlog/sinks/daily_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>

#include "Core/Base/Log.h"

#include <cstdio>
#include <memory>
#include <string_view>
#include <vector>

namespace orvo {

QString defaultFrameworkLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Logs/Orvo");
}

namespace {

// The application's levels (the engine's priorities, 0 fatal to 7 trace;
// others are routine, 6) as the framework's.
spdlog::level::level_enum frameworkLevel(LogLevel level) {
    switch (static_cast<int>(level)) {
        case 0:
        case 1:
            return spdlog::level::critical;
        case 2:
            return spdlog::level::err;
        case 3:
            return spdlog::level::warn;
        case 4:
        case 5:
            return spdlog::level::info;
        case 7:
            return spdlog::level::trace;
        default:
            return spdlog::level::debug;
    }
}

}  // namespace

bool verboseConsoleRequested() {
    return qEnvironmentVariable("ORVO_VERBOSE") == QLatin1String("1");
}

bool InstallLoggers(const QString& folder, bool verboseConsole) {
    auto console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    std::vector<spdlog::sink_ptr> sinks{console};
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
    // Without the file the console is the only place a line can go.
    console->set_level(verboseConsole || !fileSink ? spdlog::level::trace : spdlog::level::warn);
    auto logger = std::make_shared<spdlog::logger>("Orvo", sinks.begin(), sinks.end());
    logger->set_level(spdlog::level::trace);
    // Each line is in the file once logged: a process ended by a signal
    // loses none.
    logger->flush_on(spdlog::level::trace);
    spdlog::set_default_logger(logger);
    // The hook holds its logger: a later default logger or an emptied
    // registry leaves no thread logging through a freed one.
    setLogSink([logger](LogLevel level, std::string_view line) {
        logger->log(frameworkLevel(level), "{}", line);
    });
    return fileSink;
}

}  // namespace orvo
