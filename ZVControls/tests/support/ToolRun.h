// Runs an installed reference tool for the controls' tests.
#pragma once

#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace zvcontrols::test {

// The tool's standard output for `arguments` with `input` on its standard
// input, run in a temporary folder of its own (unrtf writes a document's
// pictures where it runs). A tool missing, not starting, not finishing in a
// minute or exiting non-zero is a test failure.
inline QByteArray runTool(const QString& tool, const QStringList& arguments,
                          const QByteArray& input = {}) {
    const QString exe = QStandardPaths::findExecutable(tool);
    if (exe.isEmpty()) {
        ADD_FAILURE() << tool.toStdString() << " is not installed (scripts/setup)";
        return {};
    }
    QTemporaryDir work;
    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(exe, arguments);
    if (!process.waitForStarted(10000)) {
        ADD_FAILURE() << "cannot start " << tool.toStdString();
        return {};
    }
    process.write(input);
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000)) << tool.toStdString();
    EXPECT_EQ(process.exitCode(), 0)
        << tool.toStdString() << ": " << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

}  // namespace zvcontrols::test
