// Signals of the application. SIGTERM and SIGINT ask the GUI thread to quit;
// a SIGTERM while quitting and SIGQUIT leave a termination capture, and
// SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT a crash capture, before the
// signal's default action ends the process. A quit asked by a signal that has
// not ended the process within the watchdog's bound logs one line to stderr
// and exits with kQuitWatchdogExitCode. The handler only writes to files
// opened at installation (backtrace_symbols_fd); the next start turns the
// captures into backtrace.plist and the crash files of CrashFiles.
#pragma once

#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

namespace orvo {

inline constexpr char kBacktraceFileName[] = "backtrace.plist";
inline constexpr char kCrashFilesFolderName[] = "CrashFiles";
inline constexpr int kMaxBacktraceFrames = 128;
inline constexpr int kQuitWatchdogExitCode = 124;
inline constexpr std::chrono::milliseconds kDefaultQuitWatchdog{15000};

// The user's cache folder of the application: $XDG_CACHE_HOME/Zelvane/Orvo.
QString applicationCacheFolder();

class SignalExceptionHandler {
public:
    // GUI thread, with a QCoreApplication. Opens this run's capture files in
    // cacheFolder and installs the handlers; `quit` runs on the GUI thread
    // for each quit request. Again later: only `quit` is replaced. False
    // (nothing installed) when the files cannot be made.
    static bool install(const QString& cacheFolder, std::function<void()> quit);
    // The application started to quit by other means: a SIGTERM now captures.
    static void setQuitting();
    // The bound of a quit asked by SIGTERM or SIGINT (kDefaultQuitWatchdog
    // unless set); takes effect at the next such signal.
    static void setQuitWatchdog(std::chrono::milliseconds bound);

    // What runs that ended by a capture left: the latest termination capture
    // becomes backtrace.plist, every crash capture a crash file. Captures of
    // a live process are left alone. Call before install.
    static void collectPreviousCaptures(const QString& cacheFolder);
    // The crash files waiting in cacheFolder/CrashFiles, oldest first.
    static QStringList crashFiles(const QString& cacheFolder);

    // Writes folder/backtrace.plist, an XML property list of one array of
    // the given strings; the folder is made when missing and an older file
    // removed first.
    static bool saveBacktraceData(const QString& folder, const QStringList& elements);
};

}  // namespace orvo
