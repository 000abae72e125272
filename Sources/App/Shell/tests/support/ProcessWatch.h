// Watches on a running program for whole-program tests: its resident memory
// sampled on a thread of its own (a runaway is ended at a cap, so a fault
// costs the machine little), and strace attached to all its threads,
// recording the files it opens.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace orvo::test {

// The most a program may gain while it shows a peer's text.
inline constexpr qint64 kPeerTextGrowthKiB = 300 * 1024;

// VmRSS of /proc/PID/status in KiB; -1 when it cannot be read.
qint64 residentKiB(qint64 pid);

class ResidentMemoryWatch {
public:
    // Samples every `every`; once the process holds more than `capKiB` it
    // is killed (SIGKILL) and the watch says so.
    ResidentMemoryWatch(qint64 pid, qint64 capKiB,
                        std::chrono::milliseconds every = std::chrono::milliseconds(20));
    ~ResidentMemoryWatch();
    ResidentMemoryWatch(const ResidentMemoryWatch&) = delete;
    ResidentMemoryWatch& operator=(const ResidentMemoryWatch&) = delete;

    qint64 peakKiB() const { return peak_.load(); }
    qint64 firstKiB() const { return first_.load(); }
    int samples() const { return samples_.load(); }
    // Whether the process passed the cap and was killed for it.
    bool capped() const { return capped_.load(); }

private:
    std::atomic<qint64> peak_{-1};
    std::atomic<qint64> first_{-1};
    std::atomic<int> samples_{0};
    std::atomic<bool> capped_{false};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class OpenedFilesTrace {
public:
    // strace -f on every thread of `pid`, each open and openat into a file
    // of its own; started() tells whether it attached.
    explicit OpenedFilesTrace(qint64 pid);
    ~OpenedFilesTrace();
    OpenedFilesTrace(const OpenedFilesTrace&) = delete;
    OpenedFilesTrace& operator=(const OpenedFilesTrace&) = delete;

    bool started() const { return started_; }
    // strace's own words when it did not attach.
    QString why() const { return why_; }
    // Lets the process go (a traced process cannot be traced again, as the
    // leak checker does at exit); safe to call twice.
    void detach();
    // How many opens of any file the trace holds so far.
    int traced() const;
    // How often the program opened `path` so far.
    int opens(const QString& path) const;
    // The trace's lines that open `path`.
    QStringList linesOpening(const QString& path) const;

private:
    QTemporaryDir folder_;
    QString file_;
    QProcess strace_;
    bool started_ = false;
    QString why_;
};

// Both on one program from now on: the files it opens, and its memory,
// the program ended once it gains more than `growthKiB` over what it holds
// at rest (under the sanitizers most of that is theirs).
struct ProgramWatch {
    ProgramWatch(qint64 pid, qint64 growthKiB)
        : opens(pid), atRest(residentKiB(pid)), memory(pid, atRest + growthKiB) {}

    // Whether both watches run.
    bool started() const { return opens.started() && atRest > 0; }
    // "resident: … at rest, peak …; of N opens traced, M of `path`" and
    // the lines opening `path`.
    std::string summary(const QString& path) const;

    OpenedFilesTrace opens;
    const qint64 atRest;
    ResidentMemoryWatch memory;
};

}  // namespace orvo::test
