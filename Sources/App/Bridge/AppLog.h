// The application log's front end: a line names its level, the calling method
// and line, and optionally an error. Texts are data, never formats.
#pragma once

#include <QString>
#include <QStringView>

#include "Core/Base/AppError.h"

namespace orvo {

// The engine level of an application level: 0..7 as they are, others 6.
int engineLogLevel(int level);
// "Orvo[OSX]", or "Orvo[OSX].<category>" for a non-empty category.
QString engineLogCategory(QStringView category);
// "<method> [Line: <line>] " followed by "[Error description: <text>]" when
// an error is given.
QString appLogPrefix(const char* method, int line, const AppError* error);

// Any thread.
void appLogMessage(int level, QStringView category, const QString& message);
void appLogWithLocation(int level, const char* method, int line, const AppError* error,
                        const QString& message);

}  // namespace orvo

#define ORVO_APP_LOG(level, message) \
    ::orvo::appLogWithLocation((level), __PRETTY_FUNCTION__, __LINE__, nullptr, (message))
#define ORVO_APP_LOG_ERROR(level, error, message) \
    ::orvo::appLogWithLocation((level), __PRETTY_FUNCTION__, __LINE__, &(error), (message))
