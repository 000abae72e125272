// One instance per user: the messages, the socket folder's checks, a stale
// socket, and the program itself handing its launch URL to a running
// instance (this test's, then another Orvo), and quitting on SIGTERM.
#include <gtest/gtest.h>

#include <iostream>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "App/Shell/SingleInstance.h"
#include "BridgeTestEngine.h"
#include "Core/Base/AppClock.h"

// Exercises the rule that one instance runs per user, from the text of a message up to whole
// processes. The first tests check the message format alone. The fixture's tests then claim a
// socket folder in a temporary directory, within this process, with time moved by hand where a
// limit matters. The last ones start the built program with that directory as its runtime folder,
// so it meets either this test's instance or another copy of itself. The desktop entry is checked
// too, as it is what passes URLs to the program. This limit is for waits on a program that starts
// or stops its media engine.
constexpr int kWaitMs = 60000;

namespace {

using namespace orvo;

using orvo::test::waitUntil;

TEST(SingleInstance, TheMessages) {
    struct Row {
        QByteArray line;
        std::optional<InstanceRequest> request;
    };
    // The scheme is compared without regard to case, but the URL keeps its spelling, as SIPS:
    // shows. It must match whole: "sipx:" is refused although it begins with "sip". An unknown
    // verb, a URL without a scheme and an empty line give no request.
    const std::vector<Row> rows = {
        {"show", InstanceRequest{}},
        {"url sip:room@example.org", InstanceRequest{"sip:room@example.org"}},
        {"url SIPS:room@example.org", InstanceRequest{"SIPS:room@example.org"}},
        {"url halvern-121:room:1234@host;mode=audioonly",
         InstanceRequest{"halvern-121:room:1234@host;mode=audioonly"}},
        {"url http://evil.test/", std::nullopt},
        {"url file:///etc/passwd", std::nullopt},
        {"url sipx:room@host", std::nullopt},
        {"url ", std::nullopt},
        {"url :room", std::nullopt},
        {"open sip:room@host", std::nullopt},
        {"", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.line.toStdString());
        EXPECT_EQ(parseInstanceMessage(row.line), row.request);
        if (row.request) {
            // Accepted rows must also survive the way back. The writer adds the line break that
            // ends a message, while the parser takes the line without it.
            EXPECT_EQ(instanceMessage(*row.request), row.line + '\n');
        }
    }
    // A line break inside a URL does not cut the handed-over URL short.
    // Mended fault: it was dropped, so the running instance took another URL
    // than the one given; it now travels escaped, which the launch parser
    // refuses as it refuses the line break itself.
    const QByteArray broken = instanceMessage({"sip:room@exam\nple.org\x7F\r"});
    EXPECT_EQ(broken, "url sip:room@exam%0Aple.org%7F%0D\n");
    EXPECT_EQ(parseInstanceMessage(broken.chopped(1)),
              InstanceRequest{"sip:room@exam%0Aple.org%7F%0D"});
    // The longest launch URL travels whole within one message; a longer one
    // is refused before it could be cut.
    const QString longest = "sip:" + QString(kMaxLaunchURLBytes - 4, 'a');
    EXPECT_TRUE(isAcceptedLaunchURL(longest));
    EXPECT_FALSE(isAcceptedLaunchURL(longest + 'a'));
    // Two characters less and a line break more make this one byte shorter than the limit, so the
    // refusal is due to the line break and not the length.
    EXPECT_FALSE(isAcceptedLaunchURL(longest.chopped(2) + '\n'));
    const QByteArray whole = instanceMessage({longest});
    // The message limit does not count the closing line break, hence the extra one.
    EXPECT_LE(whole.size(), kMaxInstanceMessageBytes + 1);
    EXPECT_EQ(parseInstanceMessage(whole.chopped(1)), InstanceRequest{longest});
    // The option is passed over and the first URL is taken. With options alone there is no URL,
    // which is not an error.
    EXPECT_EQ(launchURLFromArguments({"-platform", "sip:a@b"}), std::optional<QString>("sip:a@b"));
    EXPECT_EQ(launchURLFromArguments({"--x"}), std::nullopt);
}

class SingleInstanceTest : public ::testing::Test {
protected:
    // The fixture does not create this folder, so each test decides what the claim finds there.
    // Its parent serves as XDG_RUNTIME_DIR for started programs, which makes them use the same
    // socket.
    QString folder() const { return dir.filePath("Orvo"); }
    QTemporaryDir dir;
    // Stands still until a test advances it, so the time limits can be checked to the millisecond.
    ManualAppClock clock;
};

TEST_F(SingleInstanceTest, TheSocketFolderMustBePrivate) {
    struct Row {
        const char* name;
        std::function<void(const QString&)> make;
        SingleInstance::Claim claim;
    };
    const std::vector<Row> rows = {
        {"missing: made 0700", [](const QString&) {}, SingleInstance::Claim::Primary},
        {"open to the group", [](const QString& f) { mkdir(QFile::encodeName(f), 0750); },
         SingleInstance::Claim::Unavailable},
        {"open to all", [](const QString& f) { mkdir(QFile::encodeName(f), 0777); },
         SingleInstance::Claim::Unavailable},
        {"a symbolic link to a private folder",
         [this](const QString& f) {
             // The target has the right mode itself, so the link is the only ground for refusal.
             mkdir(QFile::encodeName(dir.filePath("elsewhere")), 0700);
             symlink(QFile::encodeName(dir.filePath("elsewhere")), QFile::encodeName(f));
         },
         SingleInstance::Claim::Unavailable},
        {"a file", [](const QString& f) { QFile(f).open(QIODevice::WriteOnly); },
         SingleInstance::Claim::Unavailable},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QDir(folder()).removeRecursively();
        // The row with the link leaves a name that is not a directory, which the line above does
        // not clear. Without this the next row could not put its file there.
        QFile::remove(folder());
        // With a usual mask of 022 the mode 0777 would become 0755, and the row would not test
        // what it says. The old mask is back before the claim, so the instance creates its folder
        // under normal conditions.
        const mode_t mask = umask(0);
        row.make(folder());
        umask(mask);
        SingleInstance instance(clock, folder());
        EXPECT_EQ(instance.claim({}), row.claim) << instance.folderProblem().toStdString();
        if (row.claim == SingleInstance::Claim::Primary) {
            struct stat st {};
            // lstat does not follow a link, so the mode read is that of the name itself.
            ASSERT_EQ(lstat(QFile::encodeName(folder()), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        } else {
            EXPECT_FALSE(instance.folderProblem().isEmpty());
            // A refused folder must not be left with a socket in it.
            EXPECT_FALSE(QFile::exists(instance.socketPath()));
        }
    }
    // An empty folder name selects the default place under the user's runtime directory. Nothing
    // is claimed here.
    EXPECT_EQ(SingleInstance(clock, QString()).socketPath(),
              qEnvironmentVariable("XDG_RUNTIME_DIR") + "/Orvo/instance");
}

TEST_F(SingleInstanceTest, AStaleSocketIsReplacedAndALiveOneForwardedTo) {
    ASSERT_EQ(mkdir(QFile::encodeName(folder()), 0700), 0);
    // Serves only to tell the socket path; it never claims.
    SingleInstance probe(clock, folder());
    // A socket file no process listens on.
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = QFile::encodeName(probe.socketPath());
    // The terminating null is not copied; it comes from the zeroed address.
    std::memcpy(address.sun_path, path.constData(), path.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(fd);
    ASSERT_TRUE(QFile::exists(probe.socketPath()));

    SingleInstance first(clock, folder());
    std::vector<InstanceRequest> received;
    first.setHandler([&](const InstanceRequest& request) { received.push_back(request); });
    // Primary is the proof that the stale file was replaced, as its name was taken until now.
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::Primary);

    // A connection that sends no line is closed after 2 s on the clock (a
    // line sent just before is still taken); one that sends too much at
    // once is closed at once.
    QLocalSocket idle;
    idle.connectToServer(first.socketPath());
    ASSERT_TRUE(idle.waitForConnected(5000));
    QLocalSocket late;
    late.connectToServer(first.socketPath());
    ASSERT_TRUE(late.waitForConnected(5000));
    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(5000));
    // There is no line break in these bytes, so the size alone must end the connection. The clock
    // has not moved, which rules out the time limit.
    flood.write(QByteArray(kMaxInstanceMessageBytes + 100, 'a'));
    EXPECT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }, 10000));
    // Gives a wrongly closed idle connection the chance to show before its state is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(idle.state(), QLocalSocket::ConnectedState);
    EXPECT_TRUE(received.empty());
    // One millisecond short of the limit: the late line is still answered with "ok" and its
    // connection closed, while the idle one stays open. The next step of 1 ms reaches 2000 and
    // closes that one.
    clock.advance(std::chrono::milliseconds(1999));
    late.write(instanceMessage({}));
    EXPECT_TRUE(waitUntil([&] { return late.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(late.readAll(), "ok\n");
    EXPECT_EQ(received, std::vector<InstanceRequest>{InstanceRequest{}});
    EXPECT_EQ(idle.state(), QLocalSocket::ConnectedState);
    clock.advance(std::chrono::milliseconds(1));
    EXPECT_TRUE(waitUntil([&] { return idle.state() == QLocalSocket::UnconnectedState; }, 10000));
    // Closing the idle connection must not count as a request, so the late one remains the only
    // entry.
    EXPECT_EQ(received.size(), 1u);
}

TEST_F(SingleInstanceTest, TwoInstancesStartingAtOnceMakeOnePrimary) {
    // The second claims while the first is between finding no instance
    // and listening: without the claim lock both would listen, the first
    // on the second's removed socket.
    SingleInstance first(clock, folder());
    // Allowed no waiting time, because the second claim runs inside the first on the same thread:
    // the lock could not come free while it waited.
    SingleInstance second(clock, folder(), nullptr, std::chrono::milliseconds(0));
    // Stays unset if the hook is never called, so the comparison below fails in that case too.
    std::optional<SingleInstance::Claim> secondClaim;
    first.setBeforeListenHook([&] { secondClaim = second.claim({}); });
    EXPECT_EQ(first.claim({}), SingleInstance::Claim::Primary);
    EXPECT_EQ(secondClaim, SingleInstance::Claim::Unavailable);
    QLocalSocket probe;
    // Shows that the first instance's socket is still in place after the second attempt.
    probe.connectToServer(first.socketPath());
    EXPECT_TRUE(probe.waitForConnected(5000));

    // The running instance holds no lock: later starts are not kept waiting.
    const int lock = open(QFile::encodeName(folder() + "/instance.lock"), O_RDWR | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    // A new open of the file has its own lock state, so this would conflict even with a lock held
    // in this same process. LOCK_NB makes a held lock fail the test at once and not hang it.
    EXPECT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    close(lock);
}

// The program's environment: the run's folders with their own runtime
// folder, no D-Bus, the offscreen platform, every log line on standard error
// (where the tests read it).
QProcessEnvironment programEnvironment(const QString& runtime) {
    // Starts from the surrounding environment, so settings not replaced below reach the program
    // unchanged.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVO_VERBOSE", "1");
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // An address that leads nowhere is set, and not just removed, because without one the D-Bus
    // library looks for a default bus.
    env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvo-test-bus");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/orvo-test-bus");
    return env;
}

TEST_F(SingleInstanceTest, ALaterProgramHandsItsRequestToTheRunningInstance) {
    // Its folder is the one the started program derives from its runtime directory, so the two
    // meet on one socket.
    SingleInstance running(clock, folder());
    std::vector<InstanceRequest> received;
    running.setHandler([&](const InstanceRequest& request) { received.push_back(request); });
    ASSERT_EQ(running.claim({}), SingleInstance::Claim::Primary);
    struct Row {
        QStringList arguments;
        int exitCode;
        std::vector<InstanceRequest> received;
        const char* message;
    };
    // A URL is handed over as given, and a start without arguments still sends a request. The
    // refused URL ends with code 2 and must not reach the running instance at all.
    const std::vector<Row> rows = {
        {{"halvern-121:room:1234@127.0.0.1"}, 0, {{"halvern-121:room:1234@127.0.0.1"}}, ""},
        {{}, 0, {{""}}, ""},
        {{"http://evil.test/"}, 2, {}, "only sip:, sips: and halvern-121: URLs are taken"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.arguments.join(' ').toStdString());
        // The handler appends to this one list, so requests of the row before would otherwise be
        // compared again.
        received.clear();
        QProcess program;
        program.setProcessEnvironment(programEnvironment(dir.path()));
        QElapsedTimer timer;
        // Started before the process, so the time includes loading the program.
        timer.start();
        program.start(ORVO_PROGRAM, row.arguments);
        ASSERT_TRUE(program.waitForStarted(10000));
        // This instance answers from its event loop.
        ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 30000));
        const qint64 exitMs = timer.elapsed();
        RecordProperty("exit_ms", static_cast<int>(exitMs));
        // A later start hands over and ends at once.
        EXPECT_LT(exitMs, 2000);
        // A property recorded again under the same name replaces the earlier value, so the report
        // keeps the last row's time. Printing shows the time of every row that gets here.
        std::cout << "exit_ms " << exitMs << "\n";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), row.exitCode);
        EXPECT_EQ(received, row.received);
        EXPECT_TRUE(program.readAllStandardError().contains(row.message));
    }
}

TEST_F(SingleInstanceTest, TheProgramForwardsToAnotherProgramAndQuitsOnSIGTERM) {
    QProcess first;
    first.setProcessEnvironment(programEnvironment(dir.path()));
    first.setProcessChannelMode(QProcess::MergedChannels);
    QByteArray log;
    // Collects output as it comes, since the checks below search the whole log and not the latest
    // piece. It also keeps the pipe from filling and blocking the program.
    QObject::connect(&first, &QProcess::readyRead, [&] { log += first.readAll(); });
    first.start(ORVO_PROGRAM, {});
    ASSERT_TRUE(first.waitForStarted(10000));
    // The second start waits for this line, so that it meets a running instance and does not
    // compete for the claim.
    ASSERT_TRUE(waitUntil([&] { return log.contains("Media engine DID start"); }, kWaitMs))
        << log.data();

    QProcess second;
    second.setProcessEnvironment(programEnvironment(dir.path()));
    second.start(ORVO_PROGRAM, {"halvern-121:room:1234@127.0.0.1"});
    // Blocking is fine here, as the answer comes from another process and not from this one's
    // event loop.
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitCode(), 0);
    // The host appears in the first program's log, which shows that the URL arrived there.
    EXPECT_TRUE(waitUntil([&] { return log.contains("host: '127.0.0.1'"); }, kWaitMs))
        << log.data();
    EXPECT_TRUE(log.contains("pin: '***'"));
    // The room's PIN must not appear anywhere in the log so far, not only in the line with the
    // stars.
    EXPECT_FALSE(log.contains("1234"));

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    ASSERT_TRUE(waitUntil([&] { return first.state() == QProcess::NotRunning; }, kWaitMs));
    // Picks up output that came after the last signal, such as the final lines on quitting.
    log += first.readAll();
    // A process killed by an unhandled SIGTERM would be reported as CrashExit, so this shows that
    // the program caught the signal and left in order.
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_TRUE(log.contains("Media engine DID terminate")) << log.data();
    // An orderly quit removes the socket file, so the next start finds nothing stale.
    EXPECT_FALSE(QFile::exists(dir.filePath("Orvo/instance")));
}

TEST(DesktopEntry, Validates) {
    QProcess validate;
    validate.start("desktop-file-validate", {ORVO_DESKTOP_FILE});
    // Also fails when the validator is not installed, since the process then never starts.
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // The text streamed above is evaluated only on failure, so after a pass the output is still
    // unread here. Hints and warnings that leave the exit code at 0 are caught this way.
    EXPECT_TRUE(validate.readAllStandardOutput().isEmpty());
    QFile file(ORVO_DESKTOP_FILE);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The line breaks on both sides tie the match to a whole line, so a longer name or a
    // translated key does not satisfy it.
    EXPECT_TRUE(text.contains("\nName=Orvo\n"));
    // %u passes a single URL as an argument, which the program then picks out of its command line.
    EXPECT_TRUE(text.contains("\nExec=Orvo %u\n"));
    // These are the schemes that launch URLs may have. A scheme added in one place but not in the
    // other would be offered to the desktop and then refused, or accepted but never sent.
    EXPECT_TRUE(text.contains(
        "\nMimeType=x-scheme-handler/sip;x-scheme-handler/sips;x-scheme-handler/halvern-121;\n"));
}

}  // namespace
