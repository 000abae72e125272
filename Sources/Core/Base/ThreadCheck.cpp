/*
 * Compares the calling thread with the one the application object lives in; a failed check logs
 * the function, line and file through the log hook, then aborts the process.
 */
#include "Core/Base/ThreadCheck.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <string>

#include "Core/Base/Log.h"

namespace orvo {

bool isGuiThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app != nullptr && QThread::currentThread() == app->thread();
}

void failGuiThreadCheck(const char* function, const char* file, int line) {
    log(LogLevel::Error, std::string(function) + " [Line: " + std::to_string(line) + "] " + file +
                             ": called off the GUI thread");
    std::abort();
}

}  // namespace orvo
