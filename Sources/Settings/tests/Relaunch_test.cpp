// The restart helper program: it waits for the given process to end, then
// becomes the given program with its arguments; it gives up at its bound,
// refuses bad arguments and reports a program it cannot start.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

namespace orvo {
namespace {

const QString kRelaunch = QStringLiteral(ORVO_RELAUNCH_PROGRAM);

// A process that runs until its input closes.
std::unique_ptr<QProcess> startWaitingChild() {
    // Without arguments cat copies its standard input until end of file, so closeWriteChannel on
    // the returned process is what ends it.
    auto child = std::make_unique<QProcess>();
    child->start(QStringLiteral("/bin/cat"), {});
    // EXPECT and not ASSERT: a fatal assertion returns without a value, which does not compile in
    // a function that returns one.
    EXPECT_TRUE(child->waitForStarted(10000));
    return child;
}

QString readAll(const QString& path) {
    QFile file(path);
    // A file that cannot be opened gives a null string, so the caller's comparison fails. Trimming
    // drops the newline that echo writes.
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

TEST(Relaunch, WaitsForTheProcessThenBecomesTheProgramWithItsArguments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    auto child = startWaitingChild();
    QProcess relaunch;
    // The program writes its own pid and arguments: the same pid as the
    // helper's shows that the helper became it.
    relaunch.start(kRelaunch, {QStringLiteral("/bin/sh"), QString::number(child->processId()),
                               QStringLiteral("-c"), QStringLiteral("echo $$ \"$0\" > \"$1\""),
                               QStringLiteral("de"), marker});
    ASSERT_TRUE(relaunch.waitForStarted(10000));
    // Read while the helper runs, because processId gives 0 once a process has ended.
    const qint64 helper = relaunch.processId();
    // Still waiting while the process runs.
    EXPECT_FALSE(relaunch.waitForFinished(300));
    EXPECT_FALSE(QFile::exists(marker));

    child->closeWriteChannel();
    // On Unix an ended child keeps its pid until its parent collects it; this wait makes sure of
    // that before the wait on the helper.
    ASSERT_TRUE(child->waitForFinished(10000));
    ASSERT_TRUE(relaunch.waitForFinished(10000));
    EXPECT_EQ(relaunch.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(relaunch.exitCode(), 0) << relaunch.readAllStandardError().toStdString();
    // For a helper with pid 4321 the marker holds "4321 de". In sh -c the first argument after the
    // script is $0 and the next is $1, so "de" is echoed and the marker path is the file written.
    EXPECT_EQ(readAll(marker), QString::number(helper) + QStringLiteral(" de"));
}

TEST(Relaunch, GivesUpAtItsBoundWithoutStartingTheProgram) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    auto child = startWaitingChild();
    // Started before the helper, so the helper's start-up time counts as well.
    QElapsedTimer timer;
    timer.start();
    QProcess relaunch;
    relaunch.start(kRelaunch,
                   {QStringLiteral("--timeout-ms"), QStringLiteral("400"),
                    QStringLiteral("/bin/touch"), QString::number(child->processId()), marker});
    ASSERT_TRUE(relaunch.waitForFinished(20000));
    EXPECT_GE(timer.elapsed(), 400);
    EXPECT_EQ(relaunch.exitCode(), 1);
    EXPECT_TRUE(relaunch.readAllStandardError().contains("did not end within 400 ms"));
    EXPECT_FALSE(QFile::exists(marker));
    // The child still runs, since the helper only gave up waiting. Closing its input lets it end
    // by itself before its QProcess is destroyed, which would kill it.
    child->closeWriteChannel();
    child->waitForFinished(10000);
}

TEST(Relaunch, AProcessAlreadyEndedStartsTheProgramAtOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString marker = dir.filePath(QStringLiteral("started"));
    auto child = startWaitingChild();
    // Taken before the child ends: afterwards processId gives 0, which the helper refuses with
    // code 2.
    const qint64 pid = child->processId();
    child->closeWriteChannel();
    ASSERT_TRUE(child->waitForFinished(10000));
    QProcess relaunch;
    relaunch.start(kRelaunch, {QStringLiteral("/bin/touch"), QString::number(pid), marker});
    ASSERT_TRUE(relaunch.waitForFinished(10000));
    EXPECT_EQ(relaunch.exitCode(), 0);
    EXPECT_TRUE(QFile::exists(marker));
}

TEST(Relaunch, RefusesBadArgumentsAndReportsAProgramItCannotStart) {
    struct Case {
        QStringList arguments;
        int exitCode;
    };
    // /bin/true exits with 0, so a 2 shows that the helper refused. 99999999999 does not fit a
    // 32-bit integer, while 2147483646, one below the largest, passes as a pid; that row gets as
    // far as the missing program and ends with 127.
    const Case cases[] = {
        {{}, 2},
        {{QStringLiteral("/bin/true")}, 2},
        {{QStringLiteral("/bin/true"), QStringLiteral("abc")}, 2},
        {{QStringLiteral("/bin/true"), QStringLiteral("0")}, 2},
        {{QStringLiteral("/bin/true"), QStringLiteral("-5")}, 2},
        {{QStringLiteral("/bin/true"), QStringLiteral("12x")}, 2},
        {{QStringLiteral("/bin/true"), QStringLiteral("99999999999")}, 2},
        {{QStringLiteral("--timeout-ms"), QStringLiteral("x"), QStringLiteral("/bin/true"),
          QStringLiteral("1")},
         2},
        {{QStringLiteral("/nonexistent/Orvo"), QStringLiteral("2147483646")}, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        QProcess relaunch;
        relaunch.start(kRelaunch, c.arguments);
        ASSERT_TRUE(relaunch.waitForFinished(10000));
        EXPECT_EQ(relaunch.exitCode(), c.exitCode);
    }
}

}  // namespace
}  // namespace orvo
