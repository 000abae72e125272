// The whole program on a fresh profile, started as a user starts it (no
// request for every log line): a start, a call with baresip and a quit
// leave standard error with warnings and errors only, while the
// application's lines are in its dated log file; and they leave the user's
// Documents folder alone (nothing was recorded or transcribed).
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <iostream>

#include "DesktopSession.h"
#include "OrvoProgramFixture.h"

namespace {

using orvo::test::DesktopSession;

class OrvoQuietStartRealPeer : public orvo::test::OrvoCallFixture {
protected:
    // The program's dated log files, joined.
    QString logFiles() const {
        QString text;
        QDirIterator files(session_->xdgFolder("XDG_STATE_HOME") + QStringLiteral("/Logs/Orvo"),
                           {QStringLiteral("Orvo_*.log")}, QDir::Files);
        while (files.hasNext()) {
            QFile file(files.next());
            if (file.open(QIODevice::ReadOnly)) {
                text += QString::fromUtf8(file.readAll());
            }
        }
        return text;
    }
};

TEST_F(OrvoQuietStartRealPeer, StandardErrorHoldsWarningsAndErrorsTheLogFileTheRest) {
    VELMORA_NET_ISOLATED(.veth = true);
    // As started from a desktop: no ORVO_VERBOSE.
    QProcessEnvironment quiet;
    quiet.insert(QStringLiteral("ORVO_VERBOSE"), QStringLiteral("0"));
    const auto start = [&] {
        orvo_ = session_->start(ORVO_PROGRAM, {QString::fromStdString(far_->uri())}, quiet);
        ASSERT_EQ(orvo_->state(), QProcess::Running) << log();
        window_ = session_->waitForWindow("Orvo");
        ASSERT_NE(window_, 0u) << log();
        ASSERT_TRUE(joinTheLaunchRequest()) << log();
    };
    if (!meet(zor::net::test::IsolatedVeth::kAddress,
              orvo::test::BaresipMedia{.videoFile = orvo::test::makeTestPatternVideo(files_)})) {
        return;
    }
    const QString accessibility = session_->startAccessibility();
    ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(far_->answer(kPeerWait)) << log();
    ASSERT_NE(callWindow(), 0u);
    ASSERT_TRUE(far_->bob().Hangup().ok) << log();
    ASSERT_TRUE(far_->event("CALL_CLOSED", kPeerWait)) << log();
    ASSERT_NO_FATAL_FAILURE(endsOnSigterm(*orvo_));

    // Standard error (with standard output, in the session's program log):
    // the application's lines there are warnings and errors only.
    const QStringList lines =
        session_->log(ORVO_PROGRAM).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    static const QRegularExpression serious(QStringLiteral("\\[(warning|error|critical)\\]"));
    QStringList routine;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral(" [Line: ")) && !serious.match(line).hasMatch()) {
            routine << line;
        }
    }
    std::cout << "standard error: " << lines.size() << " lines, " << routine.size()
              << " routine application lines\n";
    EXPECT_TRUE(routine.isEmpty()) << routine.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(QStringLiteral("Netwroking")));
    EXPECT_FALSE(session_->log(ORVO_PROGRAM).contains(QStringLiteral("[OSX]")));

    // The log file has them: the start, the call and the quit.
    const QString file = logFiles();
    for (const char* line : {"applicationWillFinishLaunching", "Media engine DID start",
                             "Invite send", "ActiveCall changed: 8"}) {
        EXPECT_TRUE(file.contains(QString::fromLatin1(line))) << line << "\n"
                                                              << file.toStdString();
    }

    // Nothing was recorded or transcribed: no folders for them.
    EXPECT_FALSE(QDir(session_->home()).exists(QStringLiteral("Documents")))
        << QDir(session_->home() + QStringLiteral("/Documents"))
               .entryList(QDir::AllEntries | QDir::NoDotAndDotDot)
               .join(' ')
               .toStdString();
}

}  // namespace
