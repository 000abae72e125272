#include "App/Bridge/ZVLogger.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <linux/futex.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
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

// What the console log's drainer shares with this process (a shared page).
struct DrainerShared {
    std::atomic<std::uint64_t> syncsDue{0};
    // Set from when the drainer takes bytes out of the pipe until they are in
    // the file.
    std::atomic<int> busy{0};
    // Counts each chunk written and the drainer's end: a futex word (shared
    // between the processes) that a flush waits on.
    std::atomic<std::uint32_t> progress{0};
};
static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));

// Futex calls on a word in a shared mapping: not process-private.
void wakeAll(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE, INT32_MAX, nullptr,
              nullptr, 0);
}

void waitWhile(std::atomic<std::uint32_t>& word, std::uint32_t seen,
               std::chrono::steady_clock::duration limit) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
    timespec relative{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT, seen, &relative,
              nullptr, 0);
}

void advance(DrainerShared& shared) {
    shared.progress.fetch_add(1);
    wakeAll(shared.progress);
}

// The console log file. Standard error is a pipe; a child process (the
// drainer) appends what arrives to the file, so a caller's write never
// waits for the file system and what a dying process wrote last still
// reaches the file. Once per 1024 bytes appended the drainer tells the
// keeper thread, which syncs the file to disk.
struct StaticSide {
    std::mutex m;
    int fd = -1;
    int pipeRead = -1;  // kept: no writer meets a pipe without readers
    int notices = -1;
    int stop = -1;
    QString path;
    DrainerShared* shared = nullptr;
    std::atomic<bool> drainerGone{false};
    std::atomic<std::uint64_t> keeperSyncs{0};
    std::thread keeper;
};

StaticSide& statics() {
    static StaticSide* side = new StaticSide;
    return *side;
}

void closeFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

bool writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Closes every descriptor but the three given.
void closeAllBut(int a, int b, int c) {
    int keep[] = {a, b, c};
    std::sort(std::begin(keep), std::end(keep));
    unsigned first = 0;
    for (const int k : keep) {
        if (static_cast<unsigned>(k) > first) {
            ::close_range(first, static_cast<unsigned>(k) - 1, 0);
        }
        first = static_cast<unsigned>(k) + 1;
    }
    ::close_range(first, ~0U, 0);
}

// The drainer, in a forked child of a threaded process: system calls only.
[[noreturn]] void runDrainer(int in, int file, int notice, std::uint64_t offset,
                             DrainerShared* shared) {
    closeAllBut(in, file, notice);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    // It ends when the last writer has gone, not with the terminal's or the
    // session's signals; crashes are not captured as the application's.
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGUSR2}) {
        ::sigaction(s, &ignore, nullptr);
    }
    for (const int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP}) {
        ::sigaction(s, &plain, nullptr);
    }
    // A batch task: its wake-ups never preempt the writer.
    sched_param none{};
    ::sched_setscheduler(0, SCHED_BATCH, &none);
    static char buffer[1 << 16];
    std::uint64_t lastSync = offset;
    for (;;) {
        pollfd ready{in, POLLIN, 0};
        if (::poll(&ready, 1, -1) < 0) {
            continue;
        }
        shared->busy.store(1);
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
            break;
        }
        if (n > 0) {
            writeAll(file, buffer, static_cast<std::size_t>(n));
            offset += static_cast<std::uint64_t>(n);
            // Once per 1024 bytes appended since the last sync.
            if (offset > lastSync + 1024) {
                lastSync = offset;
                shared->syncsDue.fetch_add(1);
                // The keeper gone (switched off meanwhile): sync here.
                if (::write(notice, "s", 1) != 1) {
                    ::fdatasync(file);
                }
            }
        }
        shared->busy.store(0);
        advance(*shared);
    }
    ::fdatasync(file);
    advance(*shared);
    ::_exit(0);
}

// Syncs the file when the drainer says so; when the drainer vanished (killed),
// standard error goes to the file directly again.
void runKeeper() {
    StaticSide& s = statics();
    char bytes[64];
    for (;;) {
        pollfd ready[] = {{s.notices, POLLIN, 0}, {s.stop, POLLIN, 0}};
        if (::poll(ready, 2, -1) < 0) {
            continue;
        }
        if (ready[1].revents != 0) {
            return;
        }
        const ssize_t n = ::read(s.notices, bytes, sizeof bytes);
        if (n > 0) {
            ::fdatasync(s.fd);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // What it left in the pipe goes to the file after it.
        s.drainerGone = true;
        ::dup2(s.fd, STDERR_FILENO);
        ::fcntl(s.pipeRead, F_SETFL, O_NONBLOCK);
        char chunk[4096];
        ssize_t got;
        while ((got = ::read(s.pipeRead, chunk, sizeof chunk)) > 0) {
            writeAll(s.fd, chunk, static_cast<std::size_t>(got));
        }
        ::fdatasync(s.fd);
        advance(*s.shared);
        return;
    }
}

bool sameFile(int a, int b) {
    struct stat sa {};
    struct stat sb {};
    return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Waits until the drainer has written everything in the pipe so far: on the
// drainer's progress word, woken by each chunk it writes and by its end.
void flushConsoleLog(StaticSide& s) {
    if (s.fd < 0 || s.pipeRead < 0) {
        return;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
        const std::uint32_t seen = s.shared->progress.load();
        if (s.drainerGone) {
            return;
        }
        int pending = 0;
        // The pipe first: a drainer seen idle afterwards has written it all.
        if (::ioctl(s.pipeRead, FIONREAD, &pending) == 0 && pending == 0 &&
            s.shared->busy.load() == 0) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) {
            return;
        }
        waitWhile(s.shared->progress, seen, end - now);
    }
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
    lock.unlock();
    StaticSide& st = statics();
    std::lock_guard staticLock(st.m);
    flushConsoleLog(st);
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
}

bool ZVLogger::setStaticLoggingActive(bool active, const QString& folder) {
    ORVO_DCHECK_GUI_THREAD();
    StaticSide& s = statics();
    std::unique_lock lock(s.m);
    if (!active) {
        if (s.fd >= 0) {
            flushConsoleLog(s);
            // Standard error keeps writing to the file, now directly, unless
            // it was sent elsewhere meanwhile; the drainer ends once the last
            // writer of the pipe has gone.
            if (!s.drainerGone && sameFile(STDERR_FILENO, s.pipeRead)) {
                ::dup2(s.fd, STDERR_FILENO);
            }
            [[maybe_unused]] const ssize_t n = ::write(s.stop, "x", 1);
            s.keeper.join();
            ::fdatasync(s.fd);
            closeFd(s.fd);
            closeFd(s.pipeRead);
            closeFd(s.notices);
            closeFd(s.stop);
            s.path.clear();
            s.keeperSyncs += s.shared->syncsDue.load();
            ::munmap(s.shared, sizeof(DrainerShared));
            s.shared = nullptr;
            s.drainerGone = false;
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
    int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    const off_t end = ::lseek(fd, 0, SEEK_END);
    int data[2] = {-1, -1};
    int notice[2] = {-1, -1};
    int stop = -1;
    void* page = MAP_FAILED;
    const auto fail = [&] {
        for (int* f : {&fd, &data[0], &data[1], &notice[0], &notice[1], &stop}) {
            closeFd(*f);
        }
        if (page != MAP_FAILED) {
            ::munmap(page, sizeof(DrainerShared));
        }
        return false;
    };
    if (end < 0 || ::pipe2(data, O_CLOEXEC) != 0 || ::pipe2(notice, O_CLOEXEC) != 0 ||
        (stop = ::eventfd(0, EFD_CLOEXEC)) < 0) {
        return fail();
    }
    page = ::mmap(nullptr, sizeof(DrainerShared), PROT_READ | PROT_WRITE,
                  MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    if (page == MAP_FAILED) {
        return fail();
    }
    auto* shared = new (page) DrainerShared;
    // Room for bursts while the drainer waits for the disk.
    ::fcntl(data[1], F_SETPIPE_SZ, 1 << 20);
    // Twice, so the drainer is nobody's child here and needs no reaping.
    const pid_t middle = ::fork();
    if (middle == 0) {
        ::setsid();
        if (::fork() == 0) {
            runDrainer(data[0], fd, notice[1], static_cast<std::uint64_t>(end), shared);
        }
        ::_exit(0);
    }
    int status = 0;
    if (middle < 0 || ::waitpid(middle, &status, 0) != middle || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return fail();
    }
    closeFd(notice[1]);
    if (::dup2(data[1], STDERR_FILENO) < 0) {
        // The drainer ends with the pipe's last writer.
        return fail();
    }
    closeFd(data[1]);
    s.fd = fd;
    s.pipeRead = data[0];
    s.notices = notice[0];
    s.stop = stop;
    s.shared = shared;
    s.path = path;
    s.drainerGone = false;
    s.keeper = std::thread(runKeeper);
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
    return s.keeperSyncs + (s.shared ? s.shared->syncsDue.load() : 0);
}

QString ZVLogger::defaultConsoleLogFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty()) {
        state = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return state + QStringLiteral("/Logs/Orvo/MediaEngineDebugLogs/Console.Logs");
}

}  // namespace orvo
