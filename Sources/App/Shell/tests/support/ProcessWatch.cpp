/*
 * Watches a running process from outside: one thread samples its resident memory from /proc and
 * kills it above a cap, while strace, attached by pid, writes its open calls to a file that is
 * searched afterwards. The sampler shares its figures with readers through atomics. The trace is
 * read from disk at each query, so counts taken before detach cover only what strace has written
 * so far.
 */
#include "ProcessWatch.h"

#include <signal.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>

namespace orvo::test {

qint64 residentKiB(qint64 pid) {
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            bool ok = false;
            // "VmRSS:   1234 kB" loses its six-character label, is trimmed to "1234 kB" and gives
            // 1234.
            const qint64 kib = line.mid(6).trimmed().split(' ').value(0).toLongLong(&ok);
            return ok ? kib : -1;
        }
    }
    // A process that has ended but is not yet reaped has a status file without this line.
    return -1;
}

ResidentMemoryWatch::ResidentMemoryWatch(qint64 pid, qint64 capKiB,
                                         std::chrono::milliseconds every) {
    thread_ = std::thread([this, pid, capKiB, every] {
        while (!stop_.load()) {
            const qint64 now = residentKiB(pid);
            if (now >= 0) {
                ++samples_;
                qint64 expected = -1;
                // Stores only while first_ still holds -1, so later samples leave the first
                // reading alone.
                first_.compare_exchange_strong(expected, now);
                if (now > peak_.load()) {
                    peak_.store(now);
                }
                if (now > capKiB) {
                    // Set before the kill, so whoever sees the process die by it finds the flag
                    // already true. With a cap of 1000, a sample of 1000 passes and 1001 ends the
                    // process.
                    capped_.store(true);
                    ::kill(static_cast<pid_t>(pid), SIGKILL);
                    return;
                }
            }
            std::this_thread::sleep_for(every);
        }
    });
}

ResidentMemoryWatch::~ResidentMemoryWatch() {
    stop_.store(true);
    // The sleep is not interrupted, so this can block for about one sampling interval.
    thread_.join();
}

OpenedFilesTrace::OpenedFilesTrace(qint64 pid) : file_(folder_.filePath(QStringLiteral("opens"))) {
    strace_.setProcessChannelMode(QProcess::SeparateChannels);
    strace_.start(QStringLiteral("strace"),
                  {QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("256"),
                   QStringLiteral("-e"), QStringLiteral("trace=open,openat,openat2"),
                   QStringLiteral("-e"), QStringLiteral("signal=none"), QStringLiteral("-o"), file_,
                   QStringLiteral("-p"), QString::number(pid)});
    if (!strace_.waitForStarted(5000)) {
        why_ = strace_.errorString();
        return;
    }
    // strace reports the attachment once it holds every thread.
    QByteArray said;
    QElapsedTimer waited;
    waited.start();
    // Ends early when strace exits, as when it may not attach; its stderr then becomes why_.
    while (waited.elapsed() < 20000 && strace_.state() == QProcess::Running) {
        strace_.waitForReadyRead(200);
        said += strace_.readAllStandardError();
        if (said.contains("attached")) {
            started_ = true;
            return;
        }
    }
    why_ = QString::fromLocal8Bit(said + strace_.readAllStandardError());
}

OpenedFilesTrace::~OpenedFilesTrace() {
    detach();
}

void OpenedFilesTrace::detach() {
    // Makes a second call harmless, as the destructor calls this again.
    if (strace_.state() == QProcess::NotRunning) {
        return;
    }
    // SIGTERM: strace detaches from every thread, which runs on.
    strace_.terminate();
    if (!strace_.waitForFinished(20000)) {
        strace_.kill();
        strace_.waitForFinished(5000);
    }
}

QStringList OpenedFilesTrace::linesOpening(const QString& path) const {
    QFile trace(file_);
    if (!trace.open(QIODevice::ReadOnly)) {
        return {};
    }
    // An empty path: any file.
    const QString file =
        path.isEmpty() ? QStringLiteral("[^\"]*") : QRegularExpression::escape(path);
    // Matches open("/a" and openat(AT_FDCWD, "/a" alike; the closing quote keeps "/a" from
    // matching "/ab". Results are not looked at, so failed opens count too.
    const QRegularExpression call(QStringLiteral("\\bopen(at2?)?\\((\\w+, )?\"%1\"").arg(file));
    QStringList lines;
    for (const QByteArray& line : trace.readAll().split('\n')) {
        const QString text = QString::fromLocal8Bit(line);
        if (call.match(text).hasMatch()) {
            lines << text;
        }
    }
    return lines;
}

int OpenedFilesTrace::traced() const {
    return static_cast<int>(linesOpening({}).size());
}

int OpenedFilesTrace::opens(const QString& path) const {
    return static_cast<int>(linesOpening(path).size());
}

std::string ProgramWatch::summary(const QString& path) const {
    const QStringList lines = opens.linesOpening(path);
    // The last arg call fills %7 and %8 in one pass, so a percent sign in the path is not taken
    // for a marker.
    return QStringLiteral(
               "resident: %1 KiB at rest, peak %2 KiB over %3 samples%4; of %5 opens "
               "traced, %6 of %7\n%8")
        .arg(atRest)
        .arg(memory.peakKiB())
        .arg(memory.samples())
        .arg(memory.capped() ? QStringLiteral(" (ended at the cap)") : QString())
        .arg(opens.traced())
        .arg(lines.size())
        .arg(path, lines.join(QLatin1Char('\n')))
        .toStdString();
}

}  // namespace orvo::test
