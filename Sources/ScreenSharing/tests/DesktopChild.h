// Runs one disabled case of this test executable in a child process on a
// desktop of its own (Xvfb with openbox), for the X11 suites whose cases
// each need a fresh desktop.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLatin1String>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <string>

#include "DesktopSession.h"

namespace orvo::x11test {

// The case `suite`.DISABLED_`name`; the child's whole log follows each
// failure.
inline void RunOnDesktop(const char* suite, const char* name) {
    constexpr int kWaitMs = test::DesktopSession::kPatienceMs;
    test::DesktopSession session(QStringLiteral("1920x1080x24"));
    if (!session.ok()) {
        GTEST_SKIP() << session.why().toStdString();
    }
    const QString self = QCoreApplication::applicationFilePath();
    auto child = session.start(self, {QStringLiteral("--gtest_also_run_disabled_tests"),
                                      QStringLiteral("--gtest_filter=%1.DISABLED_%2")
                                          .arg(QLatin1String(suite), QLatin1String(name))});
    const bool finished = child->waitForFinished(4 * kWaitMs);
    if (!finished) {
        child->kill();
        child->waitForFinished(kWaitMs);
    }
    const std::string log = session.log(self).toStdString();
    ASSERT_TRUE(finished) << log << session.describeWindows().toStdString();
    EXPECT_EQ(child->exitStatus(), QProcess::NormalExit) << log;
    EXPECT_EQ(child->exitCode(), 0) << log;
    EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
}

}  // namespace orvo::x11test
