// The start and end of a run as the crash reporting sees them: the
// forced-quit marker (present while a run lives, so a marker found at start
// means the previous run did not end normally) and the signal handlers.
// At start: installSignalExceptionHandler, then createSpecificAppHangsFile
// (the offered report then finds backtrace.plist); at a normal end:
// removeSpecificAppHangsFile.
#pragma once

#include <QString>

#include <functional>

#include "App/Bridge/SignalExceptionHandler.h"

namespace orvo {

inline constexpr char kSpecificAppHangsFileName[] = "_SpecificApplicationHangsFileName";

class CrashReportController {
public:
    explicit CrashReportController(QString cacheFolder = applicationCacheFolder());

    // No work: the start-up and sleep sequence call these.
    void setup();
    void stop();

    // At start. A marker left by the previous run is replaced and
    // `offerForcedQuitReport` runs once: the report is offered, never sent
    // unasked. Without a marker one is made.
    void createSpecificAppHangsFile(const std::function<void()>& offerForcedQuitReport);
    // At a normal end.
    void removeSpecificAppHangsFile();
    // Turns the previous run's captures into backtrace.plist and crash files,
    // then installs the signal handlers (SignalExceptionHandler); `quit` runs
    // on the GUI thread when SIGTERM or SIGINT asks the application to quit.
    bool installSignalExceptionHandler(std::function<void()> quit);

    QString cacheFolder() const { return m_cacheFolder; }
    QString specificAppHangsFilePath() const;

private:
    QString m_cacheFolder;
};

}  // namespace orvo
