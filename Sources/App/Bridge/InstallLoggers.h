// The logging framework's loggers for the code that logs through it (the
// remote-dial service and its HTTP server): standard error and a daily file.
#pragma once

#include <QString>

namespace orvo {

inline constexpr int kLogFilesKept = 7;

// Makes the framework's default logger "Orvo" with a console sink and a file
// sink in `folder` (created as needed) rolling over daily, keeping 7 files,
// and hands it the application log's lines (the log hook): the file takes
// every line, standard error warnings and errors only, or every line too
// when `verboseConsole`. False when the folder cannot be used (the console
// sink alone then, taking every line).
// <state home>/Logs/Orvo.
QString defaultFrameworkLogFolder();
bool InstallLoggers(const QString& folder = defaultFrameworkLogFolder(),
                    bool verboseConsole = false);
// Whether the environment asks for every line on standard error
// (ORVO_VERBOSE=1).
bool verboseConsoleRequested();

}  // namespace orvo
