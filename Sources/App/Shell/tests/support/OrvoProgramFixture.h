// The whole program on a private desktop with baresip as the far end in the
// test's own network namespace. Header only: it starts ORVO_PROGRAM, which
// only the shell's test executable defines.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <QElapsedTimer>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <functional>
#include <ios>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "BaresipCallPeer.h"
#include "DesktopSession.h"
#include "IsolatedNetwork.h"
#include "TestFiles.h"

namespace orvo::test {

// Runs xdotool on the session's display; whether it succeeded.
inline bool xdotool(const DesktopSession& session, const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start(QStringLiteral("xdotool"), arguments);
    return tool.waitForFinished(DesktopSession::kPatienceMs) &&
           tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// What a program prints, within the session's patience; empty when it fails.
inline QString toolOutput(const DesktopSession& session, const QString& program,
                          const QStringList& arguments) {
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start(program, arguments);
    if (!tool.waitForFinished(DesktopSession::kPatienceMs) ||
        tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        tool.kill();
        tool.waitForFinished();
        return {};
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// Polls `done` every 100 ms within the session's patience.
inline bool eventually(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done()) {
        if (waited.elapsed() > DesktopSession::kPatienceMs) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

// Each test: baresip in the test's own network namespace (entered by the
// test with VELMORA_NET_ISOLATED(.veth = true)), a private desktop and the
// program on it.
class OrvoProgramFixture : public ::testing::Test {
protected:
    static constexpr int kPeerSeconds = 180;
    // The main window's title during a call: "Orvo - <address>…".
    static constexpr const char* kCallTitle = "Orvo - ";

    void SetUp() override {
        if (!zor::sip::test::HaveBaresip()) {
            GTEST_SKIP() << zor::sip::test::kBaresipMissing;
        }
    }

    // Inside the namespace: the peer (its media from `mediaAddress` if set,
    // sending and keeping `media`) and the desktop; whether the test goes on.
    bool meet(std::string mediaAddress = {}, BaresipMedia media = {}) {
        enter(std::move(mediaAddress), std::move(media));
        return !HasFatalFailure() && !IsSkipped();
    }

    // The log of `name`, the desktop's windows and baresip's log.
    std::string log(const QString& name = ORVO_PROGRAM) {
        return session_->log(name).toStdString() + session_->describeWindows().toStdString() +
               (far_ ? far_->bob().Log() : std::string());
    }

    // Inside the namespace: the desktop alone, for a test whose far end is
    // no baresip; whether the test goes on.
    bool openDesktop() {
        openSession();
        return !HasFatalFailure() && !IsSkipped();
    }

    // Starts the program with `arguments` into orvo_ and waits for its
    // window (window_).
    void startOrvo(const QStringList& arguments = {}) {
        orvo_ = session_->start(ORVO_PROGRAM, arguments);
        ASSERT_EQ(orvo_->state(), QProcess::Running) << log();
        window_ = session_->waitForWindow("Orvo");
        ASSERT_NE(window_, 0u) << log();
    }

    // The main window once a call shows, its title naming the far end: the
    // X window the program opened with (startOrvo), whose id stays for its
    // life, video surfaces or not.
    unsigned long callWindow() {
        const std::optional<QString> title = session_->waitForTitle(
            window_,
            [](const QString& text) { return text.startsWith(QLatin1String(kCallTitle)); });
        EXPECT_TRUE(title.has_value())
            << "the main window 0x" << std::hex << window_ << std::dec << " went or shows no call\n"
            << log();
        return window_;
    }

    // A SIGTERM ends `orvo` with 0.
    void endsOnSigterm(QProcess& orvo) {
        ::kill(static_cast<pid_t>(orvo.processId()), SIGTERM);
        ASSERT_TRUE(orvo.waitForFinished(DesktopSession::kPatienceMs)) << log();
        EXPECT_EQ(orvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orvo.exitCode(), 0) << log();
    }

    // What the screen reader finds of `controls` ("NAME:ROLE:ACTION") in the program.
    DesktopSession::Reading read(const QStringList& controls) const {
        return session_->readAccessible(QStringLiteral("Orvo"), controls);
    }
    static std::string text(const DesktopSession::Reading& reading) {
        return reading.lines.join(QLatin1Char('\n')).toStdString();
    }
    // The states of the control `name` in `reading`; none when it was not found.
    static std::optional<QStringList> statesOf(const DesktopSession::Reading& reading,
                                               const QString& name) {
        const QString found = QStringLiteral("found %1|").arg(name);
        for (const QString& line : reading.lines) {
            if (line.startsWith(found)) {
                return line.section(QLatin1Char('|'), 2).split(QLatin1Char(','));
            }
        }
        return std::nullopt;
    }
    // The control's place on the screen in `reading`; empty when not found.
    static QRect extentsOf(const DesktopSession::Reading& reading, const QString& name) {
        const QString prefix = QStringLiteral("extents %1 ").arg(name);
        for (const QString& line : reading.lines) {
            if (line.startsWith(prefix)) {
                const QStringList box = line.mid(prefix.size()).split(QLatin1Char(' '));
                if (box.size() == 4) {
                    return QRect(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
                }
            }
        }
        return {};
    }
    // Whether the control `name` shows now, with `state` among its states
    // when given.
    bool showsNow(const QString& name, const QString& state = {}) const {
        const auto states = statesOf(read({name + QStringLiteral("::")}), name);
        return states && states->contains(QStringLiteral("showing")) &&
               (state.isEmpty() || states->contains(state));
    }
    // Clicks the control `name` (of `role` when given), found as a screen
    // reader finds it, at its middle with the pointer.
    ::testing::AssertionResult click(const QString& name, const QString& role = {}) const {
        const auto reading = read({name + QLatin1Char(':') + role + QLatin1Char(':')});
        const QRect place = extentsOf(reading, name);
        const auto states = statesOf(reading, name);
        if (place.isEmpty() || !states || !states->contains(QStringLiteral("showing"))) {
            return ::testing::AssertionFailure() << text(reading);
        }
        if (!xdotool(*session_, {"mousemove", "--sync", QString::number(place.center().x()),
                                 QString::number(place.center().y()), "click", "1"})) {
            return ::testing::AssertionFailure() << "xdotool could not click " << text(reading);
        }
        return ::testing::AssertionSuccess();
    }

    // Moves the pointer within the main window, as the user does before
    // reaching for a control there.
    void wakeBars() const {
        const auto frame = session_->geometry(window_);
        if (!frame) {
            return;
        }
        // A move each time: the same place is no activity.
        nudge_ = (nudge_ + 7) % 40;
        xdotool(*session_, {"mousemove", QString::number(frame->x + frame->width / 2 + nudge_),
                            QString::number(frame->y + frame->height / 2)});
    }

    std::optional<BaresipCallPeer> far_;
    std::optional<DesktopSession> session_;
    std::unique_ptr<QProcess> orvo_;
    unsigned long window_ = 0;

private:
    mutable int nudge_ = 0;
    void enter(std::string mediaAddress, BaresipMedia media) {
        far_.emplace(kPeerSeconds, std::move(mediaAddress), std::move(media));
        ASSERT_TRUE(far_->ready());
        openSession();
    }
    void openSession() {
        session_.emplace();
        if (!session_->ok()) {
            GTEST_SKIP() << session_->why().toStdString();
        }
    }
};

// A call with video in progress: baresip, sending ffmpeg's testsrc, has
// answered the program's call; the program's controls are read and pressed
// on the accessibility bus as a screen reader does.
class OrvoCallFixture : public OrvoProgramFixture {
protected:
    // baresip, sending ffmpeg's testsrc from the address its SDP names (so
    // the engine keeps the call up), answers the program's call by launch
    // URL; the accessibility bus is on. `prepare` runs on the session before
    // the program starts (its profile, say). Whether the test goes on.
    bool callWithVideo(const std::function<void()>& prepare = {}) {
        if (!meet(zor::net::test::IsolatedVeth::kAddress,
                  BaresipMedia{.videoFile = makeTestPatternVideo(files_)})) {
            return false;
        }
        const QString accessibility = session_->startAccessibility();
        EXPECT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        if (prepare) {
            prepare();
        }
        startOrvo({QString::fromStdString(far_->uri())});
        if (HasFatalFailure() || !accessibility.isEmpty()) {
            return false;
        }
        const ::testing::AssertionResult answered = far_->answer(kPeerWait);
        EXPECT_TRUE(answered) << log();
        main_ = callWindow();
        EXPECT_NE(main_, 0u) << log();
        // The call starts muted, as set by default: its notice (a popup,
        // which takes the pointer) is closed first.
        const QString close = QStringLiteral("Close");
        EXPECT_TRUE(eventually([&] { return shows(close, "push button"); })) << log();
        EXPECT_TRUE(press(close)) << log();
        // The call window takes the call as established: its buttons enable.
        EXPECT_TRUE(eventually([&] { return enabled(QStringLiteral("Recording")); })) << log();
        return answered && main_ != 0 && !HasFailure();
    }
    // The profile's settings file in the session's folders.
    QString settingsFile() const {
        return session_->xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane/Orvo.conf");
    }

    // Whether the button `name` is enabled (the one showing, of several).
    bool enabled(const QString& name) const {
        const QString found = QStringLiteral("found %1|push button|").arg(name);
        for (const QString& line : read({name + QStringLiteral(":push button:")})) {
            if (line.startsWith(found)) {
                return line.mid(found.size()).split(',').contains(QStringLiteral("enabled"));
            }
        }
        return false;
    }
    // Presses the button `name` as a screen reader does.
    ::testing::AssertionResult press(const QString& name) const {
        const QStringList lines = read({name + QStringLiteral(":push button:Press")});
        if (lines.contains(QStringLiteral("invoked %1 Press").arg(name))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << lines.join('\n').toStdString();
    }
    // A screen reader's lines for `controls` of the program.
    QStringList read(const QStringList& controls) const {
        const DesktopSession::Reading reading = session_->readAccessible("Orvo", controls);
        EXPECT_TRUE(reading.ok) << reading.lines.join('\n').toStdString();
        return reading.lines;
    }
    // Whether the control `name` of `role` shows.
    bool shows(const QString& name, const QString& role) const {
        const QString found = QStringLiteral("found %1|%2|").arg(name, role);
        for (const QString& line : read({name + ':' + role + ':'})) {
            if (line.startsWith(found) &&
                line.mid(found.size()).split(',').contains(QStringLiteral("showing"))) {
                return true;
            }
        }
        return false;
    }
    // The control's area on the screen (of several showing, the first
    // within `inside` when given); none when the reader finds none.
    std::optional<QRect> extents(const QString& name, const QString& role,
                                 const QRect& inside = {}) const {
        const QString prefix = QStringLiteral("extents ") + name + ' ';
        for (const QString& line : read({name + ':' + role + ":extents"})) {
            if (line.startsWith(prefix)) {
                const QStringList box = line.mid(prefix.size()).split(' ');
                const QRect area(box.value(0).toInt(), box.value(1).toInt(), box.value(2).toInt(),
                                 box.value(3).toInt());
                if (inside.isNull() || inside.contains(area)) {
                    return area;
                }
            }
        }
        return std::nullopt;
    }
    // A click (or `count` clicks) at the middle of `area` on the screen.
    bool click(const QRect& area, int count = 1) const {
        const QPoint at = area.center();
        return xdotool(*session_,
                       {"mousemove", "--sync", QString::number(at.x()), QString::number(at.y()),
                        "click", "--repeat", QString::number(count), "--delay", "120", "1"});
    }
    // The program's viewable windows (its own, not the frames the window
    // manager puts around them: every condition must hold).
    QList<unsigned long> programWindows() const {
        QList<unsigned long> windows;
        for (const QString& id : toolOutput(*session_, QStringLiteral("xdotool"),
                                            {"search", "--all", "--onlyvisible", "--pid",
                                             QString::number(orvo_->processId()), "--name", ""})
                                     .split('\n', Qt::SkipEmptyParts)) {
            windows << id.toULong();
        }
        return windows;
    }
    // A property of the window, as xprop prints it.
    QString xprop(unsigned long window, const QString& property) const {
        return toolOutput(*session_, QStringLiteral("xprop"),
                          {"-id", QString::number(window), property})
            .trimmed();
    }

    static constexpr std::chrono::milliseconds kPeerWait{DesktopSession::kPatienceMs};
    zor::test::TempDir files_;
    unsigned long main_ = 0;
};

}  // namespace orvo::test
