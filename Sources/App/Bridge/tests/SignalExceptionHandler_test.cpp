/*
 * Runs a helper program as a child process, because the signals under test can end the process
 * that gets them, and checks how it ended and what it left on disk. Child and test keep step
 * through lines on standard output: "ready" before the first signal, "quitting" before a second.
 * After the child is gone, collectPreviousCaptures plays the next start and turns its raw captures
 * into a crash file or a backtrace.plist. The last test writes a backtrace list directly, with no
 * child.
 */
#include <gtest/gtest.h>

#include <signal.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "App/Bridge/SignalExceptionHandler.h"

namespace {

using orvo::SignalExceptionHandler;

// What must exist after collection: Crash means one entry in crashFiles() and no plist,
// Termination the plist and no crash file, None neither.
enum class Capture { None, Crash, Termination };

// One run of the child. An empty sent means that the action itself raises the signal; function is
// read only when a capture is expected, so it is nullptr for None.
struct SignalCase {
    const char* name;
    const char* action;
    std::vector<int> sent;  // sent in turn once the child is ready (or quitting)
    int endSignal;          // 0: exits with 0
    Capture capture;
    const char* function;  // named in the capture
};

// A first SIGTERM or SIGINT asks for a normal quit: exit code 0 and no capture. A SIGTERM that
// comes while the child is already quitting ends it by that signal and leaves a termination
// capture, whichever of the two came first.
const SignalCase kCases[] = {
    {"fault", "segv", {}, SIGSEGV, Capture::Crash, "orvoChildFaultsInside"},
    {"abort", "abort", {}, SIGABRT, Capture::Crash, "orvoChildAborts"},
    {"bus error", "wait", {SIGBUS}, SIGBUS, Capture::Crash, "orvoChildRunsEventLoop"},
    {"illegal instruction", "wait", {SIGILL}, SIGILL, Capture::Crash, "orvoChildRunsEventLoop"},
    {"arithmetic", "wait", {SIGFPE}, SIGFPE, Capture::Crash, "orvoChildRunsEventLoop"},
    {"quit signal", "wait", {SIGQUIT}, SIGQUIT, Capture::Termination, "orvoChildRunsEventLoop"},
    {"terminate", "wait", {SIGTERM}, 0, Capture::None, nullptr},
    {"interrupt", "wait", {SIGINT}, 0, Capture::None, nullptr},
    {"terminate while quitting",
     "stay",
     {SIGTERM, SIGTERM},
     SIGTERM,
     Capture::Termination,
     "orvoChildRunsEventLoop"},
    {"terminate after interrupt",
     "stay",
     {SIGINT, SIGTERM},
     SIGTERM,
     Capture::Termination,
     "orvoChildRunsEventLoop"},
};

class SignalCapture : public ::testing::Test {
protected:
    // The child under the sanitizers: they leave these signals to its handler.
    void start(QProcess& child, const char* action) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        QString asan = env.value("ASAN_OPTIONS");
        // Added after the inherited options so that these values are read last and win over
        // earlier ones.
        asan += QStringLiteral(
            ":handle_segv=0:handle_sigbus=0:handle_sigill=0:handle_sigfpe=0:handle_abort=0"
            ":allow_user_segv_handler=1");
        env.insert("ASAN_OPTIONS", asan);
        child.setProcessEnvironment(env);
        // waitForLine reads standard output; error text mixed into it would be taken for an answer
        // line.
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QStringLiteral(ORVO_SIGNAL_CAPTURE_CHILD),
                    {path(), QString::fromLatin1(action)});
        ASSERT_TRUE(child.waitForStarted(5000));
    }

    // Takes one line and compares it without its line end. Returns false on a different line,
    // which is then used up, or when a wait for data fails; the 10 s limit applies to each wait,
    // not to the whole call.
    static bool waitForLine(QProcess& child, const QByteArray& line) {
        while (!child.canReadLine()) {
            if (!child.waitForReadyRead(10000)) {
                return false;
            }
        }
        return child.readLine().trimmed() == line;
    }

    // Lists raw captures by bare name, from the folder itself and from CrashFiles under it; a
    // folder that does not exist adds nothing.
    QStringList captureFiles() const {
        QStringList files;
        for (const QString& folder : {path(), cacheDir->filePath("CrashFiles")}) {
            for (const QString& name : QDir(folder).entryList(QDir::Files)) {
                if (name.endsWith("-capture")) {
                    files << name;
                }
            }
        }
        return files;
    }

    // Uses Python's plistlib as an independent reader and passes the result back as JSON. On
    // failure it records the error and returns an empty array, so size checks in the caller fail
    // too.
    static QJsonArray readPlistInPython(const QString& path) {
        QProcess python;
        python.start("python3", {"-c",
                                 "import json, plistlib, sys\n"
                                 "with open(sys.argv[1], 'rb') as f:\n"
                                 "    print(json.dumps(plistlib.load(f)))",
                                 path});
        if (!python.waitForFinished(20000) || python.exitCode() != 0) {
            ADD_FAILURE() << python.readAllStandardError().toStdString();
            return {};
        }
        return QJsonDocument::fromJson(python.readAllStandardOutput()).array();
    }

    // Behind a pointer so that a loop can swap in an empty folder for the next case; the old one
    // is deleted with its files.
    std::unique_ptr<QTemporaryDir> cacheDir = std::make_unique<QTemporaryDir>();
    QString path() const { return cacheDir->path(); }
};

TEST_F(SignalCapture, EachSignalEndsAsDecidedAndLeavesItsCapture) {
    for (const SignalCase& c : kCases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(cacheDir->isValid());
        QProcess child;
        start(child, c.action);
        if (!c.sent.empty()) {
            ASSERT_TRUE(waitForLine(child, "ready"));
        }
        for (size_t i = 0; i < c.sent.size(); ++i) {
            // The second signal must land during shutdown, so wait until the child has reported
            // it.
            if (i > 0) {
                ASSERT_TRUE(waitForLine(child, "quitting"));
            }
            ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), c.sent[i]), 0);
        }
        ASSERT_TRUE(child.waitForFinished(20000));
        const QByteArray errors = child.readAllStandardError();
        if (c.endSignal == 0) {
            EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
            EXPECT_EQ(child.exitCode(), 0) << errors.toStdString();
        } else {
            // For a child ended by a signal, QProcess gives the signal number as the exit code:
            // SIGABRT shows as 6.
            EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << errors.toStdString();
            EXPECT_EQ(child.exitCode(), c.endSignal) << errors.toStdString();
        }

        // The next start.
        SignalExceptionHandler::collectPreviousCaptures(path());
        EXPECT_EQ(captureFiles(), QStringList());
        const QStringList crashFiles = SignalExceptionHandler::crashFiles(path());
        const QString plist = cacheDir->filePath("backtrace.plist");
        EXPECT_EQ(crashFiles.size(), c.capture == Capture::Crash ? 1 : 0);
        EXPECT_EQ(QFile::exists(plist), c.capture == Capture::Termination);
        if (c.capture == Capture::Crash && crashFiles.size() == 1) {
            QFile file(crashFiles.front());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(file.readAll());
            EXPECT_TRUE(text.contains(QStringLiteral("Signal: %1\n").arg(c.endSignal)))
                << text.toStdString();
            EXPECT_TRUE(text.contains(c.function)) << text.toStdString();
            if (QString(c.action) == "segv") {
                EXPECT_TRUE(text.contains("orvoChildCallsTheFault")) << text.toStdString();
                // The capture starts at the faulting function.
                const QRegularExpression first(R"(Frames:\n[^\n]*orvoChildFaultsInside)");
                EXPECT_TRUE(first.match(text).hasMatch()) << text.toStdString();
            }
        }
        if (c.capture == Capture::Termination) {
            const QJsonArray elements = readPlistInPython(plist);
            // Element 0 is the version and time line, the rest are frames: at least one, at most
            // kMaxBacktraceFrames.
            ASSERT_GE(elements.size(), 2);
            EXPECT_LE(elements.size(), 1 + orvo::kMaxBacktraceFrames);
            const QRegularExpression versionLine(
                R"(^[0-9.]+\([^)]+\) \d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0000$)");
            EXPECT_TRUE(versionLine.match(elements[0].toString()).hasMatch())
                << elements[0].toString().toStdString();
            bool named = false;
            for (const auto& e : elements) {
                named = named || e.toString().contains(c.function);
            }
            EXPECT_TRUE(named) << QJsonDocument(elements).toJson().toStdString();
        }
        cacheDir = std::make_unique<QTemporaryDir>();
    }
}

// A quit asked by a signal whose shutdown blocks (the event loop itself) ends
// by the watchdog: one line, a non-zero exit, within the child's 1 s bound.
TEST_F(SignalCapture, AStuckSignalQuitEndsByTheWatchdog) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        QProcess child;
        start(child, "hang");
        ASSERT_TRUE(waitForLine(child, "ready"));
        QElapsedTimer elapsed;
        elapsed.start();
        ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), signal), 0);
        ASSERT_TRUE(waitForLine(child, "quitting"));
        const bool ended = child.waitForFinished(20000);
        const qint64 ms = elapsed.elapsed();
        // End a child that hangs before the assertion can leave the test; ms is already taken and
        // stays unaffected.
        if (!ended) {
            child.kill();
            child.waitForFinished();
        }
        ASSERT_TRUE(ended);
        const QByteArray errors = child.readAllStandardError();
        // The watchdog ends the child with an exit code of its own and not by a signal, so this
        // counts as a normal exit.
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << errors.toStdString();
        EXPECT_EQ(child.exitCode(), orvo::kQuitWatchdogExitCode) << errors.toStdString();
        EXPECT_GE(ms, 1000);
        EXPECT_EQ(errors.count("Quit requested by a signal did not end within 1000 ms"), 1)
            << errors.toStdString();
        cacheDir = std::make_unique<QTemporaryDir>();
    }
}

TEST_F(SignalCapture, CapturesOfALiveRunAreLeftAlone) {
    QProcess child;
    start(child, "wait");
    ASSERT_TRUE(waitForLine(child, "ready"));
    SignalExceptionHandler::collectPreviousCaptures(path());
    // Both raw captures of the running child are still there, so that the SIGQUIT below can yield
    // a plist at the next collection.
    EXPECT_EQ(captureFiles().size(), 2);
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGQUIT), 0);
    ASSERT_TRUE(child.waitForFinished(20000));
    SignalExceptionHandler::collectPreviousCaptures(path());
    EXPECT_EQ(captureFiles(), QStringList());
    EXPECT_TRUE(QFile::exists(cacheDir->filePath("backtrace.plist")));
}

TEST_F(SignalCapture, BacktraceKeeps128Frames) {
    QProcess child;
    start(child, "deep");
    ASSERT_TRUE(waitForLine(child, "ready"));
    ASSERT_EQ(::kill(static_cast<pid_t>(child.processId()), SIGQUIT), 0);
    ASSERT_TRUE(child.waitForFinished(20000));
    SignalExceptionHandler::collectPreviousCaptures(path());
    const QJsonArray elements = readPlistInPython(cacheDir->filePath("backtrace.plist"));
    // The list is cut at the limit, and the last frame kept is still in the recursion: the
    // innermost frames stay and the outer ones are dropped.
    ASSERT_EQ(elements.size(), 1 + orvo::kMaxBacktraceFrames);
    EXPECT_TRUE(elements.last().toString().contains("orvoChildRecurses"));
}

TEST_F(SignalCapture, NoHandlersWithoutTheCaptureFiles) {
    QFile blocker(cacheDir->filePath("CrashFiles"));  // a file where the folder goes
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QProcess child;
    start(child, "wait");
    // No "ready" to wait for and no signal to send: the child must end by itself, with code 3.
    ASSERT_TRUE(child.waitForFinished(20000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 3);
}

TEST(SaveBacktraceData, ReplacesTheFileAndEscapesItsText) {
    QTemporaryDir dir;
    const QString folder = dir.filePath("made/on/demand");
    // The nested folders do not exist yet, so the call has to create them. Four elements go in
    // first so that the three below would reveal any rest of the older file.
    ASSERT_TRUE(SignalExceptionHandler::saveBacktraceData(folder, {"a", "b", "c", "d"}));
    const QStringList elements = {"1.0(7) 2027-01-02 22:28:26 +0000",
                                  "./Orvo(_ZN4orvo3fooEv+0x1a) [0x55d0]", "<&> \"quoted\"\x01"};
    ASSERT_TRUE(SignalExceptionHandler::saveBacktraceData(folder, elements));
    QProcess python;
    python.start("python3", {"-c",
                             "import json, plistlib, sys\n"
                             "print(json.dumps(plistlib.load(open(sys.argv[1], 'rb'))))",
                             folder + "/backtrace.plist"});
    ASSERT_TRUE(python.waitForFinished(20000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    // Markup characters and quotes come back unchanged, while \x01, which XML 1.0 cannot hold, is
    // dropped.
    EXPECT_EQ(QJsonDocument::fromJson(python.readAllStandardOutput()).array().toVariantList(),
              QVariantList({elements[0], elements[1], "<&> \"quoted\""}));
}

}  // namespace
