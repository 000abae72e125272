/*
 * Runs pngcheck and file as child processes and turns exit state and text into a test verdict or a
 * type string. Both go through one helper, which reports success only for a tool that ended by
 * itself, in time, with exit code 0.
 */
#include "PictureFileChecks.h"

#include <QProcess>
#include <QStringList>

namespace orvo::test {

namespace {

constexpr int kToolMs = 30000;

struct Ran {
    bool ok = false;
    QString output;
};

Ran run(const QString& program, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(kToolMs);
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
    }
    // A tool that could not start also lands here, with the reason in errorString.
    return {ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0,
            QString::fromLocal8Bit(tool.readAll()) + tool.errorString()};
}

}  // namespace

::testing::AssertionResult pngcheckPasses(const QString& path) {
    const Ran ran = run(QStringLiteral("pngcheck"), {path});
    return (ran.ok ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "pngcheck: " << ran.output.toStdString();
}

QString fileType(const QString& path) {
    const Ran ran = run(QStringLiteral("file"), {QStringLiteral("-bE"), path});
    // Only the first line is file's answer, as run appends QProcess's error text.
    return ran.ok ? ran.output.section(QLatin1Char('\n'), 0, 0).trimmed() : QString();
}

}  // namespace orvo::test
