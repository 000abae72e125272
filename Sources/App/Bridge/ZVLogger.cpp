#include "App/Bridge/ZVLogger.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <ZVME/ZVMEDebugLogging.h>

#include "App/Bridge/AppLog.h"
#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {
namespace {

struct Line {
    int level;
    std::string category;
    std::string message;
};

// The engine side: a queue and one worker, so no caller waits for the
// engine's dispatcher.
struct EngineSide {
    std::mutex m;
    std::condition_variable wake;
    std::condition_variable handed;
    std::shared_ptr<ZVMEDebugLogging> proxy;
    std::thread worker;
    bool accepting = false;
    bool stopping = false;
    std::deque<Line> queue;
    std::uint64_t queuedTotal = 0;
    std::uint64_t handedTotal = 0;
    std::uint64_t dropped = 0;
    std::uint64_t droppedReported = 0;
};

EngineSide& engine() {
    static EngineSide* side = new EngineSide;  // outlives every logging thread
    return *side;
}

// The console log file. Syncs to disk run on a thread of their own, so a
// caller never waits for the disk.
struct StaticSide {
    std::mutex m;
    std::condition_variable wake;
    int fd = -1;
    QString path;
    std::uint64_t lastSync = 0;
    std::uint64_t syncs = 0;
    bool syncDue = false;
    bool stopping = false;
    std::thread syncer;
};

StaticSide& statics() {
    static StaticSide* side = new StaticSide;
    return *side;
}

void writeLine(ZVMEDebugLogging& proxy, const Line& line) {
    if (proxy.log(line.level, line.category, line.message)) {
        log(LogLevel::Error, "*** exception ZVLogger: Could not write to log");
    }
}

void runWorker(std::shared_ptr<ZVMEDebugLogging> proxy) {
    EngineSide& s = engine();
    std::unique_lock lock(s.m);
    for (;;) {
        s.wake.wait(lock, [&] { return !s.queue.empty() || s.stopping; });
        if (s.queue.empty()) {
            return;
        }
        Line line = std::move(s.queue.front());
        s.queue.pop_front();
        std::optional<Line> report;
        if (s.queue.empty() && s.dropped > s.droppedReported) {
            report = Line{3, engineLogCategory(u"ZVLogger").toStdString(),
                          "*** ZVLogger: " + std::to_string(s.dropped - s.droppedReported) +
                              " lines dropped"};
            s.droppedReported = s.dropped;
        }
        lock.unlock();
        writeLine(*proxy, line);
        if (report) {
            writeLine(*proxy, *report);
        }
        lock.lock();
        ++s.handedTotal;
        s.handed.notify_all();
    }
}

void syncStaticLogWhenDue() {
    StaticSide& s = statics();
    std::lock_guard lock(s.m);
    if (s.fd < 0) {
        return;
    }
    struct stat st {};
    if (::fstat(s.fd, &st) != 0) {
        return;
    }
    const auto size = static_cast<std::uint64_t>(st.st_size);
    // Once per 1024 bytes written since the last sync.
    if (size > s.lastSync + 1024) {
        s.lastSync = size;
        ++s.syncs;
        s.syncDue = true;
        s.wake.notify_one();
    }
}

void runSyncer() {
    StaticSide& s = statics();
    std::unique_lock lock(s.m);
    for (;;) {
        s.wake.wait(lock, [&] { return s.syncDue || s.stopping; });
        if (s.stopping) {
            return;
        }
        s.syncDue = false;
        // A duplicate, so the file may close meanwhile.
        const int fd = ::dup(s.fd);
        lock.unlock();
        if (fd >= 0) {
            ::fdatasync(fd);
            ::close(fd);
        }
        lock.lock();
    }
}

}  // namespace

bool ZVLogger::createSharedLoggerWithDebugLoggingProxy(std::shared_ptr<ZVMEDebugLogging> proxy) {
    ORVO_DCHECK_GUI_THREAD();
    EngineSide& s = engine();
    std::lock_guard lock(s.m);
    if (!proxy || s.proxy || s.worker.joinable()) {
        return false;
    }
    s.proxy = proxy;
    s.accepting = true;
    s.stopping = false;
    s.worker = std::thread(runWorker, std::move(proxy));
    return true;
}

bool ZVLogger::hasSharedLogger() {
    EngineSide& s = engine();
    std::lock_guard lock(s.m);
    return s.accepting;
}

void ZVLogger::terminate() {
    ORVO_DCHECK_GUI_THREAD();
    EngineSide& s = engine();
    std::thread worker;
    {
        std::lock_guard lock(s.m);
        if (!s.worker.joinable()) {
            return;
        }
        s.accepting = false;
        s.stopping = true;
        worker = std::move(s.worker);
    }
    s.wake.notify_all();
    worker.join();
    std::lock_guard lock(s.m);
    s.proxy.reset();
    s.stopping = false;
    s.handed.notify_all();
}

void ZVLogger::flush() {
    EngineSide& s = engine();
    std::unique_lock lock(s.m);
    const std::uint64_t target = s.queuedTotal;
    s.handed.wait(lock, [&] { return s.handedTotal >= target || !s.proxy; });
}

std::uint64_t ZVLogger::droppedLines() {
    EngineSide& s = engine();
    std::lock_guard lock(s.m);
    return s.dropped;
}

void ZVLogger::logWithLevel(int level, QStringView category, const QString& message) {
    {
        EngineSide& s = engine();
        std::unique_lock lock(s.m);
        if (s.accepting) {
            if (s.queue.size() >= kQueueLimit) {
                ++s.dropped;
            } else {
                s.queue.push_back(Line{engineLogLevel(level),
                                       engineLogCategory(category).toStdString(),
                                       message.toStdString()});
                ++s.queuedTotal;
                lock.unlock();
                s.wake.notify_one();
            }
        }
    }
    syncStaticLogWhenDue();
}

bool ZVLogger::setStaticLoggingActive(bool active, const QString& folder) {
    ORVO_DCHECK_GUI_THREAD();
    StaticSide& s = statics();
    std::unique_lock lock(s.m);
    if (!active) {
        if (s.fd >= 0) {
            s.stopping = true;
            std::thread syncer = std::move(s.syncer);
            lock.unlock();
            s.wake.notify_all();
            syncer.join();
            lock.lock();
            s.stopping = false;
            s.syncDue = false;
            // Standard error keeps writing to the file.
            ::fdatasync(s.fd);
            ::close(s.fd);
            s.fd = -1;
            s.path.clear();
        }
        return true;
    }
    if (s.fd >= 0) {
        return true;
    }
    if (folder.isEmpty() || !QDir().mkpath(folder)) {
        return false;
    }
    const QString path = QDir(folder).filePath(
        QStringLiteral("Orvo.%1.log")
            .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMddHHmmss"))));
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (end < 0 || ::dup2(fd, STDERR_FILENO) < 0) {
        ::close(fd);
        return false;
    }
    s.fd = fd;
    s.path = path;
    s.lastSync = static_cast<std::uint64_t>(end);
    s.syncer = std::thread(runSyncer);
    return true;
}

bool ZVLogger::staticLoggingActive() {
    StaticSide& s = statics();
    std::lock_guard lock(s.m);
    return s.fd >= 0;
}

QString ZVLogger::staticLogFilePath() {
    StaticSide& s = statics();
    std::lock_guard lock(s.m);
    return s.path;
}

std::uint64_t ZVLogger::staticLogSyncCount() {
    StaticSide& s = statics();
    std::lock_guard lock(s.m);
    return s.syncs;
}

QString ZVLogger::defaultConsoleLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Logs/Orvo/MediaEngineDebugLogs/Console.Logs");
}

}  // namespace orvo
