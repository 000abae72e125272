/*
 * Ties the marker file and the signal handlers to one cache folder. The marker methods share
 * specificAppHangsFilePath and test for existence alone, so the marker stays an empty file.
 */
#include "App/Bridge/CrashReportController.h"

#include <QDir>
#include <QFile>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

CrashReportController::CrashReportController(QString cacheFolder)
    : m_cacheFolder(std::move(cacheFolder)) {}

void CrashReportController::setup() {}

void CrashReportController::stop() {}

QString CrashReportController::specificAppHangsFilePath() const {
    return m_cacheFolder + QLatin1Char('/') + kSpecificAppHangsFileName;
}

void CrashReportController::createSpecificAppHangsFile(
    const std::function<void()>& offerForcedQuitReport) {
    ORVO_DCHECK_GUI_THREAD();
    const QString path = specificAppHangsFilePath();
    if (QFile::exists(path)) {
        // The old marker goes before the callback runs, and a new one follows for the run now
        // starting.
        QFile::remove(path);
        if (offerForcedQuitReport) {
            offerForcedQuitReport();
        }
    }
    // QFile creates no missing folders, so the folder has to exist before the marker is opened.
    QDir().mkpath(m_cacheFolder);
    QFile marker(path);
    if (!marker.open(QIODevice::WriteOnly)) {
        ORVO_APP_LOG(6, QStringLiteral("Can not create the specific file!"));
    }
}

void CrashReportController::removeSpecificAppHangsFile() {
    ORVO_DCHECK_GUI_THREAD();
    const QString path = specificAppHangsFilePath();
    if (!QFile::exists(path)) {
        ORVO_APP_LOG(6, QStringLiteral("Can not find the specific file!"));
        return;
    }
    QFile::remove(path);
}

bool CrashReportController::installSignalExceptionHandler(std::function<void()> quit) {
    ORVO_DCHECK_GUI_THREAD();
    // Collected before the handlers are installed, so the previous run's captures are taken up
    // before this run can add its own.
    SignalExceptionHandler::collectPreviousCaptures(m_cacheFolder);
    return SignalExceptionHandler::install(m_cacheFolder, std::move(quit));
}

}  // namespace orvo
