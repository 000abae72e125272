// The bridge from the application log to the engine's debug log, and the
// static console log file that captures standard error.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>
#include <memory>
#include <optional>

class ZVMEDebugLogging;

namespace orvo {

// Set up and torn down on the GUI thread; lines come from any thread.
class ZVLogger {
public:
    // Lines waiting for the engine at most; further ones are dropped and counted.
    static constexpr std::size_t kQueueLimit = 4096;

    // Connects the engine's debug log once: true when this call did.
    static bool createSharedLoggerWithDebugLoggingProxy(std::shared_ptr<ZVMEDebugLogging> proxy);
    static bool hasSharedLogger();
    // Hands the lines queued so far to the engine, then drops the engine
    // object; later lines reach the system log only.
    static void terminate();
    // Returns once every line queued before the call has been handed over,
    // and what standard error took so far is in the console log file.
    static void flush();
    // Lines dropped because the queue was full, since the process started.
    static std::uint64_t droppedLines();

    // On: opens the console log file in `folder` (created as needed) and
    // sends standard error to it through a pipe that a child process drains
    // into the file (so a writer never waits for the file system, and what
    // a dying process wrote still arrives); off: standard error writes the
    // file directly again, which is synced and closed. Repeats change
    // nothing. False when it could not be switched on.
    static bool setStaticLoggingActive(bool active,
                                       const QString& folder = defaultConsoleLogFolder());
    static bool staticLoggingActive();
    // The open console log file, or "".
    static QString staticLogFilePath();
    // How often a sync of the console log file to disk fell due (once per
    // 1024 bytes appended; a thread of its own runs them).
    static std::uint64_t staticLogSyncCount();
    // <state home>/Logs/Orvo/MediaEngineDebugLogs/Console.Logs.
    static QString defaultConsoleLogFolder();

    // Queues the line for the engine (when connected). Any thread; never
    // waits for the engine.
    static void logWithLevel(int level, QStringView category, const QString& message);
};

}  // namespace orvo
