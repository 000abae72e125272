/*
 * Records fatal and terminating signals in files prepared beforehand, and turns polite quit
 * signals into a call on the event loop. install() opens two locked files for this run and
 * publishes their descriptors in atomics before it sets the handlers, so a handler needs little
 * more than raw writes. Quit requests travel as a byte through a pipe to a socket notifier, with a
 * timer that ends the process if quitting hangs. A later run calls collectPreviousCaptures, which
 * recognises finished captures by their released lock and turns them into crash files or the
 * backtrace plist.
 */
#include "App/Bridge/SignalExceptionHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUuid>
#include <QXmlStreamWriter>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"
#include "UIControls/Utilities.h"

namespace orvo {

namespace {

// The suffix marks a capture not yet collected; crashFiles() skips names that carry it.
constexpr char kCrashCaptureSuffix[] = ".crash-capture";
constexpr char kTerminationCaptureSuffix[] = ".termination-capture";
// These go to the crash capture, any other captured signal to the termination capture.
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Read by the handler: plain atomics, set before the handlers are.
std::atomic<int> g_crashFd{-1};
// A descriptor of -1 means not installed: capture() then writes nothing.
std::atomic<int> g_terminationFd{-1};
// Also tells install() that the handlers are already in place.
std::atomic<int> g_quitWriteFd{-1};
std::atomic<bool> g_quitting{false};
// The kernel id of the thread that writes the capture, 0 while there is none.
std::atomic<long> g_capturingThread{0};
// The quit watchdog: a monotonic timer whose SIGALRM ends the process, since
// the stuck part may be the event loop itself.
timer_t g_watchdogTimer{};
std::atomic<bool> g_watchdogReady{false};
std::atomic<long long> g_watchdogMs{kDefaultQuitWatchdog.count()};

// The notifier looks the function up when it fires, so a repeated install() can replace it.
std::function<void()>& quitRequest() {
    static std::function<void()> quit;
    return quit;
}

// Async-signal-safe writing.
void writeAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        // An interrupted write has written nothing and is tried again; a short one goes on from
        // where it stopped, and any other failure gives up.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
}

void writeText(int fd, const char* text) {
    writeAll(fd, text, std::strlen(text));
}

// Formats by hand because printf is not async-signal-safe. Digits are filled in from the end of
// the buffer: 143 is stored as 3, 4, 1, each before the last. 24 characters hold the 19 digits and
// sign of a 64-bit value.
void writeNumber(int fd, long long value) {
    char digits[24];
    char* end = digits + sizeof digits;
    char* p = end;
    const bool negative = value < 0;
    // Negated as unsigned, since the smallest long long has no positive counterpart.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value)
                                    : static_cast<unsigned long long>(value);
    // The body runs at least once, so zero prints as "0".
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (negative) {
        *--p = '-';
    }
    writeAll(fd, p, static_cast<size_t>(end - p));
}

// The program counter at the moment of the signal, or null without a context or on another
// processor; capture() then keeps its frames from the first.
void* interruptedAddress(void* context) {
    const auto* uc = static_cast<const ucontext_t*>(context);
    if (!uc) {
        return nullptr;
    }
#if defined(__x86_64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return reinterpret_cast<void*>(uc->uc_mcontext.pc);
#else
    return nullptr;
#endif
}

bool isCrashSignal(int signal) {
    for (const int s : kCrashSignals) {
        if (s == signal) {
            return true;
        }
    }
    return false;
}

// Restores the default action and raises the signal again, so the parent process sees a death by
// that signal and not an ordinary exit. The last resort is the shell's convention: 15 would exit
// with 143.
[[noreturn]] void endByDefaultAction(int signal) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(signal, &dfl, nullptr);
    ::raise(signal);
    // A handler run with the signal blocked (a sanitizer's dispatch blocks
    // them all) gets it now.
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    ::pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    // A signal whose default is not to end the process: end it alike.
    ::_exit(128 + signal);
}

void capture(int signal, void* context) {
    const int fd = isCrashSignal(signal) ? g_crashFd.load() : g_terminationFd.load();
    if (fd < 0) {
        return;
    }
    writeText(fd, "Signal: ");
    writeNumber(fd, signal);
    writeText(fd, "\nTime: ");
    // Raw seconds since the epoch; the next run formats them, as date formatting does not belong
    // in a signal handler.
    writeNumber(fd, static_cast<long long>(::time(nullptr)));
    writeText(fd, "\nFrames:\n");
    // The frames from the interrupted instruction on; the handler's own (and
    // a sanitizer's wrapper of backtrace) are left out.
    void* frames[kMaxBacktraceFrames + 16];
    // The 16 spare slots leave room for the handler frames dropped below without shortening the
    // kept trace.
    const int count = ::backtrace(frames, static_cast<int>(std::size(frames)));
    int first = 0;
    if (void* pc = interruptedAddress(context)) {
        for (int i = 0; i < count; ++i) {
            const auto d = static_cast<char*>(frames[i]) - static_cast<char*>(pc);
            // One byte of difference either way still counts as the interrupted instruction.
            // Without a match first stays 0 and the handler's own frames are kept as well.
            if (d >= -1 && d <= 1) {
                first = i;
                break;
            }
        }
    }
    const int kept = std::min(count - first, kMaxBacktraceFrames);
    if (kept > 0) {
        ::backtrace_symbols_fd(frames + first, kept, fd);
    }
    writeText(fd, "End\n");
}

void armQuitWatchdog() {
    if (!g_watchdogReady.load()) {
        return;
    }
    const long long ms = g_watchdogMs.load();
    itimerspec spec{};
    spec.it_value.tv_sec = static_cast<time_t>(ms / 1000);
    // 2500 ms becomes 2 s and 500000000 ns; the nanosecond field has to stay below one second.
    spec.it_value.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
    // Armed once: a later quit signal keeps the first deadline.
    itimerspec current{};
    // A timer that is not running reports zero for both fields.
    if (::timer_gettime(g_watchdogTimer, &current) == 0 &&
        (current.it_value.tv_sec != 0 || current.it_value.tv_nsec != 0)) {
        return;
    }
    ::timer_settime(g_watchdogTimer, 0, &spec, nullptr);
}

void handleWatchdog(int, siginfo_t* info, void*) {
    // Only the expiry of a timer counts; a SIGALRM sent with kill or set off by alarm() is
    // ignored.
    if (info == nullptr || info->si_code != SI_TIMER) {
        return;
    }
    writeText(STDERR_FILENO, "Quit requested by a signal did not end within ");
    writeNumber(STDERR_FILENO, g_watchdogMs.load());
    writeText(STDERR_FILENO, " ms: exiting\n");
    ::_exit(kQuitWatchdogExitCode);
}

// SIGINT and the first SIGTERM ask for an orderly quit and return. A SIGTERM while already
// quitting, SIGQUIT and the crash signals are captured and end the process.
void handleSignal(int signal, siginfo_t*, void* context) {
    const int savedErrno = errno;
    // The exchange runs for SIGTERM alone and tells whether a quit was already under way, so of
    // two SIGTERMs the first asks and the second captures.
    if (signal == SIGINT || (signal == SIGTERM && !g_quitting.exchange(true))) {
        g_quitting.store(true);
        armQuitWatchdog();
        const char byte = static_cast<char>(signal);
        const int fd = g_quitWriteFd.load();
        if (fd >= 0) {
            // The pipe does not block. If it is full the byte is lost, but those waiting in it
            // already wake the notifier.
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        }
        // The interrupted code may be about to read errno, which the calls above can change.
        errno = savedErrno;
        return;
    }
    const long self = ::syscall(SYS_gettid);
    long expected = 0;
    // The first thread to arrive stores its id and captures. On failure expected receives the
    // holder's id, which tells a fault inside the capture from a crash on a second thread.
    if (!g_capturingThread.compare_exchange_strong(expected, self)) {
        if (expected == self) {
            endByDefaultAction(signal);  // the capture itself failed
        }
        for (;;) {
            ::pause();  // another thread captures and ends the process
        }
    }
    capture(signal, context);
    endByDefaultAction(signal);
}

// The exclusive lock lasts as long as the descriptor, which stays open until the process ends,
// however it ends. That makes the lock the sign of a live run; close-on-exec keeps a started
// program from holding it on.
int openCapture(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The capture's text, or null while its process lives (it holds the lock).
QByteArray readFinishedCapture(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    // Fails while the writing process still holds its exclusive lock.
    if (::flock(file.handle(), LOCK_SH | LOCK_NB) != 0) {
        return {};
    }
    QByteArray text = file.readAll();
    // An empty file must differ from the null that means "leave it alone", so that the caller
    // removes it.
    return text.isNull() ? QByteArray("") : text;
}

// Searches the lines before "Frames:" only, so text in a frame is not taken for a header. A
// missing name gives an empty string.
QString headerValue(const QList<QByteArray>& lines, const char* name) {
    const QByteArray prefix = QByteArray(name) + ": ";
    for (const QByteArray& line : lines) {
        if (line.startsWith(prefix)) {
            return QString::fromUtf8(line.mid(prefix.size()));
        }
        if (line == "Frames:") {
            break;
        }
    }
    return {};
}

// The version line and frames of backtrace.plist from a termination capture.
QStringList backtraceElements(const QByteArray& text) {
    const QList<QByteArray> lines = text.split('\n');
    // A missing or unreadable time counts as 0 and shows as 1970-01-01 00:00:00 +0000.
    const QDateTime time =
        QDateTime::fromSecsSinceEpoch(headerValue(lines, "Time").toLongLong(), Qt::UTC);
    QStringList elements{headerValue(lines, "Version") + QLatin1Char(' ') +
                         time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"))};
    const qsizetype start = lines.indexOf("Frames:");
    for (qsizetype i = start + 1; start >= 0 && i < lines.size(); ++i) {
        // The list already holds the version line, so this bound admits kMaxBacktraceFrames frames
        // besides it. A capture cut off before "End" simply stops at its last line.
        if (lines[i] == "End" || elements.size() > kMaxBacktraceFrames) {
            break;
        }
        if (!lines[i].isEmpty()) {
            elements << QString::fromUtf8(lines[i]);
        }
    }
    return elements;
}

// install() writes the version header and only a handler adds the signal line, so a file with the
// header alone comes from a run that ended without a captured signal.
bool captured(const QByteArray& text) {
    return text.startsWith("Version: ") && text.contains("\nSignal: ");
}

}  // namespace

QString applicationCacheFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
           QStringLiteral("/Zelvane/Orvo");
}

// Must run on the GUI thread with the application object in place, as the notifier becomes its
// child. A call after a successful one replaces the quit function and ignores the folder. On
// failure no handler is set.
bool SignalExceptionHandler::install(const QString& cacheFolder, std::function<void()> quit) {
    ORVO_DCHECK_GUI_THREAD();
    quitRequest() = std::move(quit);
    if (g_quitWriteFd.load() >= 0) {
        return true;
    }
    const QString crashFolder = cacheFolder + QLatin1Char('/') + kCrashFilesFolderName;
    if (!QDir().mkpath(crashFolder)) {
        ORVO_APP_LOG(2, QStringLiteral("Can not create ") + crashFolder);
        return false;
    }
    // One id names both files of a run, so runs sharing the folder do not write over each other.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    const int crashFd = openCapture(crashFolder + QLatin1Char('/') + id + kCrashCaptureSuffix);
    const int terminationFd =
        openCapture(cacheFolder + QLatin1Char('/') + id + kTerminationCaptureSuffix);
    int quitPipe[2] = {-1, -1};
    // The pipe is made only once both files are open. Whatever was not opened is still -1 and is
    // passed over by the cleanup.
    if (crashFd < 0 || terminationFd < 0 || ::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        ORVO_APP_LOG(2, QStringLiteral("Can not open the capture files: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
        for (const int fd : {crashFd, terminationFd, quitPipe[0], quitPipe[1]}) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        return false;
    }
    // Written now, since building strings allocates memory, which a signal handler must not do.
    const QByteArray header = "Version: " + bundleShortVersionString().toUtf8() + '(' +
                              bundleVersion().toUtf8() +
                              ")\nProcess: " + QByteArray::number(::getpid()) + '\n';
    for (const int fd : {crashFd, terminationFd}) {
        writeAll(fd, header.constData(), static_cast<size_t>(header.size()));
    }
    // The first backtrace loads the unwinder; not in the handler.
    void* warm[4];
    ::backtrace(warm, 4);

    auto* notifier =
        new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [fd = quitPipe[0]] {
        char bytes[16];
        // Empties the pipe until the non-blocking read finds nothing; a byte left behind would
        // fire the notifier again. Several signals waiting together lead to one quit call.
        while (::read(fd, bytes, sizeof bytes) > 0) {
        }
        ORVO_APP_LOG(6, QStringLiteral("Quit requested by a signal"));
        if (quitRequest()) {
            quitRequest()();
        }
    });
    // Published before the handlers are set below, so a signal arriving right after finds its
    // files and pipe.
    g_crashFd.store(crashFd);
    g_terminationFd.store(terminationFd);
    g_quitWriteFd.store(quitPipe[1]);

    // An alternate stack for this thread, so a stack overflow is captured.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);

    struct sigaction action {};
    action.sa_sigaction = handleSignal;
    // SA_NODEFER lets a fault during the capture enter the handler again, where the thread id
    // check ends the process. SA_ONSTACK selects the alternate stack, and SA_RESTART resumes many
    // system calls that a quit signal interrupts.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_NODEFER | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (const int s : {SIGTERM, SIGINT, SIGQUIT}) {
        ::sigaction(s, &action, nullptr);
    }
    for (const int s : kCrashSignals) {
        ::sigaction(s, &action, nullptr);
    }

    struct sigaction watchdog {};
    watchdog.sa_sigaction = handleWatchdog;
    watchdog.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESTART;
    sigemptyset(&watchdog.sa_mask);
    ::sigaction(SIGALRM, &watchdog, nullptr);
    sigevent event{};
    event.sigev_notify = SIGEV_SIGNAL;
    event.sigev_signo = SIGALRM;
    if (::timer_create(CLOCK_MONOTONIC, &event, &g_watchdogTimer) == 0) {
        // Set only once the timer exists, as the handler must not touch an uncreated one. Without
        // a timer the quit signals still work, but with no deadline.
        g_watchdogReady.store(true);
    } else {
        ORVO_APP_LOG(3, QStringLiteral("No quit watchdog: ") +
                            QString::fromLocal8Bit(std::strerror(errno)));
    }
    return true;
}

// For a quit begun elsewhere: the next SIGTERM then captures and ends the process instead of
// asking again.
void SignalExceptionHandler::setQuitting() {
    g_quitting.store(true);
}

void SignalExceptionHandler::setQuitWatchdog(std::chrono::milliseconds bound) {
    // At least 1 ms, because a timer set to zero is disarmed and would never fire.
    g_watchdogMs.store(std::max<long long>(1, bound.count()));
}

// Each finished capture is used or discarded here; those of runs still alive are left in place.
void SignalExceptionHandler::collectPreviousCaptures(const QString& cacheFolder) {
    // Crash captures become crash files named by their run.
    QDir crashFolder(cacheFolder + QLatin1Char('/') + kCrashFilesFolderName);
    for (const QFileInfo& info :
         crashFolder.entryInfoList({QStringLiteral("*") + kCrashCaptureSuffix}, QDir::Files)) {
        const QByteArray text = readFinishedCapture(info.filePath());
        if (text.isNull()) {
            continue;
        }
        // Cutting the 14 characters of the suffix leaves the run's id as the name.
        const QString crashFile = crashFolder.filePath(
            info.fileName().chopped(static_cast<qsizetype>(std::strlen(kCrashCaptureSuffix))));
        // QFile::rename does not overwrite, so a capture whose target name is taken is removed, as
        // is one without a signal.
        if (!captured(text) || !QFile::rename(info.filePath(), crashFile)) {
            QFile::remove(info.filePath());
        }
    }
    // The latest termination capture becomes backtrace.plist.
    QDir folder(cacheFolder);
    QDateTime latest;
    // Time order is newest first and reversed here, so each older backtrace is overwritten and the
    // newest one remains.
    for (const QFileInfo& info :
         folder.entryInfoList({QStringLiteral("*") + kTerminationCaptureSuffix}, QDir::Files,
                              QDir::Time | QDir::Reversed)) {
        const QByteArray text = readFinishedCapture(info.filePath());
        if (text.isNull()) {
            continue;
        }
        if (captured(text) && !saveBacktraceData(cacheFolder, backtraceElements(text))) {
            ORVO_APP_LOG(2, QStringLiteral("Can not write ") + kBacktraceFileName);
        }
        QFile::remove(info.filePath());
    }
}

// Lists the collected crash files by path, oldest first.
QStringList SignalExceptionHandler::crashFiles(const QString& cacheFolder) {
    QDir crashFolder(cacheFolder + QLatin1Char('/') + kCrashFilesFolderName);
    QStringList files;
    for (const QFileInfo& info :
         crashFolder.entryInfoList(QDir::Files, QDir::Time | QDir::Reversed)) {
        if (!info.fileName().endsWith(QLatin1String(kCrashCaptureSuffix))) {
            files << info.filePath();
        }
    }
    return files;
}

// Writes the elements as an array of strings in an XML property list, replacing an earlier file.
// False when the folder, the file or the writing fails.
bool SignalExceptionHandler::saveBacktraceData(const QString& folder, const QStringList& elements) {
    if (!QDir().mkpath(folder)) {
        return false;
    }
    const QString path = folder + QLatin1Char('/') + kBacktraceFileName;
    QFile::remove(path);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    // A negative indent counts tabs, here one per level.
    xml.setAutoFormattingIndent(-1);
    xml.writeStartDocument();
    xml.writeDTD(QStringLiteral(
        R"(<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">)"));
    xml.writeStartElement(QStringLiteral("plist"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.0"));
    xml.writeStartElement(QStringLiteral("array"));
    for (const QString& element : elements) {
        QString clean = element;
        // Characters XML 1.0 cannot carry are dropped.
        clean.removeIf([](QChar c) { return c.unicode() < 0x20 && c != u'\t'; });
        xml.writeTextElement(QStringLiteral("string"), clean);
    }
    // Also closes the array and plist elements still open.
    xml.writeEndDocument();
    // The flush pushes buffered data out, so that a full disk shows up in the result.
    return !xml.hasError() && file.flush();
}

}  // namespace orvo
