/*
 * Builds each log line from the calling method, the line number and an optional error, then hands
 * the text to both the base log, as UTF-8 bytes, and ZVLogger, as a QString with its category.
 */
#include "App/Bridge/AppLog.h"

#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/ZVLogger.h"
#include "Core/Base/Log.h"

namespace orvo {

int engineLogLevel(int level) {
    // For example 7 stays 7, while -1 and 8 both become 6.
    return level >= 0 && level <= 7 ? level : 6;
}

QString engineLogCategory(QStringView category) {
    QString name = QStringLiteral("Orvo[OSX]");
    if (!category.isEmpty()) {
        name += QLatin1Char('.') + category.toString();
    }
    return name;
}

QString appLogPrefix(const char* method, int line, const AppError* error) {
    // A null method name is written as an empty one.
    QString prefix = QString::fromUtf8(method ? method : "") + QStringLiteral(" [Line: ") +
                     QString::number(line) + QStringLiteral("] ");
    if (error) {
        prefix += QStringLiteral("[Error description: ") + localizedDescription(*error) +
                  QLatin1Char(']');
    }
    return prefix;
}

void appLogMessage(int level, QStringView category, const QString& message) {
    const QByteArray line = message.toUtf8();
    // The view borrows the bytes of the local array and carries their length, so the text needs no
    // terminator.
    log(static_cast<LogLevel>(level), std::string_view(line.constData(), line.size()));
    ZVLogger::logWithLevel(level, category, message);
}

void appLogWithLocation(int level, const char* method, int line, const AppError* error,
                        const QString& message) {
    appLogMessage(level, {}, appLogPrefix(method, line, error) + message);
}

}  // namespace orvo
