// The whole program on a private desktop with baresip as the far end in the
// test's own network namespace. Header only: it starts ORVO_PROGRAM, which
// only the shell's test executable defines.
#pragma once

#include <PixelRules.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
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
#include <vector>

#include "App/Bridge/AppSettings.h"
#include "BaresipCallPeer.h"
#include "DesktopSession.h"
#include "IsolatedNetwork.h"
#include "SecretServiceSession.h"
#include "TestFiles.h"

namespace orvo::test {

// The profile's settings in `settingsFile` with the survey due after the
// next call, posting to `server`'s /feedback, whose certificate the extra
// CA file `caFile` makes trusted.
inline void makeSurveyDue(const QString& settingsFile, const std::string& server,
                          const std::string& caFile) {
    orvo::AppSettings settings(settingsFile);
    settings.setRandomCallCountBeforeFeedback(1);
    settings.setFeedbackUserEmail(QStringLiteral("ann@example.org"));
    settings.setString(QString::fromStdString(server) + QStringLiteral("/feedback"),
                       QString::fromLatin1(orvo::kFeedbackServerURLKey));
    settings.setString(QString::fromStdString(caFile), QString::fromLatin1(orvo::kExtraCAFileKey));
}

// The call's time in the main window's title "Orvo - <address>    (hh:mm:ss)"
// as seconds; -1 for any other title.
inline int callTitleSeconds(const QString& title, const QString& address) {
    const QRegularExpression titled(
        QStringLiteral("^Orvo - %1    \\((\\d\\d):(\\d\\d):(\\d\\d)\\)$")
            .arg(QRegularExpression::escape(address)));
    const QRegularExpressionMatch match = titled.match(title);
    return match.hasMatch() ? match.captured(1).toInt() * 3600 + match.captured(2).toInt() * 60 +
                                  match.captured(3).toInt()
                            : -1;
}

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

// The text on the clipboard of the session's display, as another client
// (tkinter) reads it; empty when it holds none.
inline QString clipboardText(const DesktopSession& session) {
    return toolOutput(
        session, QStringLiteral("python3"),
        {QStringLiteral("-c"), QStringLiteral("import tkinter\nr = tkinter.Tk()\nr.withdraw()\n"
                                              "print(r.clipboard_get(), end='')\n")});
}

// The cells of a "texts" reading that follow the cell named `title`, at
// most `count` of them.
inline QStringList cellsAfter(const QStringList& lines, const QString& title, int count) {
    QStringList cells;
    bool found = false;
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("text "))) {
            continue;
        }
        const QString name = line.section(QLatin1Char('|'), 1);
        if (!found) {
            found = name == title;
            continue;
        }
        cells << name;
        if (cells.size() == count) {
            break;
        }
    }
    return cells;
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

    // The lines of the program's engine logs that hold one of `needles`
    // (what the engine measured, for a failure's message).
    std::string engineLog(const QStringList& needles) const {
        std::string lines;
        QDirIterator files(session_->xdgFolder("XDG_STATE_HOME") + QStringLiteral("/Logs"),
                           {QStringLiteral("MediaEngine_*.log")}, QDir::Files,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile file(files.next());
            if (!file.open(QIODevice::ReadOnly)) {
                continue;
            }
            while (!file.atEnd()) {
                const QString line = QString::fromUtf8(file.readLine());
                for (const QString& needle : needles) {
                    if (line.contains(needle)) {
                        lines += line.toStdString();
                        break;
                    }
                }
            }
        }
        return "engine log:\n" + lines;
    }

    // Inside the namespace: the desktop alone, for a test whose far end is
    // no baresip; whether the test goes on.
    bool openDesktop() {
        openSession();
        return !HasFatalFailure() && !IsSkipped();
    }

    // Starts the program with `arguments` into orvo_ and waits for its
    // window (window_); a launch URL among them is joined on its question.
    void startOrvo(const QStringList& arguments = {}) {
        ASSERT_NO_FATAL_FAILURE(startOrvoAsked(arguments));
        if (hasLaunchURL(arguments)) {
            ASSERT_TRUE(joinTheLaunchRequest()) << log();
        }
    }
    // The same, a launch URL's question left open. The screen reader comes
    // first when there is one, so the question can be answered.
    void startOrvoAsked(const QStringList& arguments) {
        if (hasLaunchURL(arguments)) {
            const QString accessibility = session_->startAccessibility();
            ASSERT_TRUE(accessibility.isEmpty()) << accessibility.toStdString();
        }
        orvo_ = session_->start(ORVO_PROGRAM, arguments, scaled({}));
        ASSERT_EQ(orvo_->state(), QProcess::Running) << orvo_->errorString().toStdString() << "\n"
                                                     << log();
        window_ = session_->waitForWindow("Orvo");
        ASSERT_NE(window_, 0u) << log();
    }
    static bool hasLaunchURL(const QStringList& arguments) {
        return std::any_of(arguments.begin(), arguments.end(),
                           [](const QString& a) { return !a.startsWith(QLatin1Char('-')); });
    }

    // The launch question's Join, as a screen reader names it.
    static QString launchJoin() { return QStringLiteral("Join the linked meeting"); }
    // Presses Join on a launch request's question once it shows, as a
    // screen reader does (the accessibility bus started before the program).
    ::testing::AssertionResult joinTheLaunchRequest() const {
        if (!appears(launchJoin())) {
            return ::testing::AssertionFailure() << "no launch question showed";
        }
        return press(launchJoin());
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

    // Inside the namespace: a Secret Service of the test's own, unlocked
    // (gnome-keyring-daemon on a session bus of its own, dbus-run-session,
    // two minutes at most); startOrvoOnKeyring starts the program on that
    // bus. Whether the test goes on.
    bool openKeyring() {
        keyringFolder_.emplace();
        keyring_.emplace(QString::fromStdString(keyringFolder_->Path()),
                         SecretServiceSession::Kind::Keyring);
        EXPECT_TRUE(keyring_->start()) << keyring_->error().toStdString();
        return !HasFailure();
    }
    // Starts the program (as startOrvo) on the keyring's session bus.
    void startOrvoOnKeyring(const QStringList& arguments = {}) {
        ASSERT_TRUE(keyring_.has_value());
        QProcessEnvironment bus;
        bus.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), keyring_->address());
        startOrvoWith(bus, arguments);
    }
    // Starts the program (as startOrvo) with `added` in its environment.
    void startOrvoWith(const QProcessEnvironment& added, const QStringList& arguments = {}) {
        orvo_ = session_->start(ORVO_PROGRAM, arguments, scaled(added));
        ASSERT_EQ(orvo_->state(), QProcess::Running) << orvo_->errorString().toStdString() << "\n"
                                                     << log();
        window_ = session_->waitForWindow("Orvo");
        ASSERT_NE(window_, 0u) << log();
    }

    // A SIGTERM ends `orvo` with 0.
    void endsOnSigterm(QProcess& orvo) {
        ::kill(static_cast<pid_t>(orvo.processId()), SIGTERM);
        ASSERT_TRUE(orvo.waitForFinished(DesktopSession::kPatienceMs)) << log();
        EXPECT_EQ(orvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orvo.exitCode(), 0) << log();
    }

    // Polls `done` every 50 ms until it holds or `ms` pass (the fixture's
    // bound on one step when not given).
    bool waitFor(const std::function<bool()>& done, int ms = 0) const {
        QElapsedTimer waited;
        waited.start();
        const int bound = ms > 0 ? ms : stepMs_;
        while (!done()) {
            if (waited.elapsed() > bound) {
                return false;
            }
            QThread::msleep(50);
        }
        return true;
    }

    // What the screen reader finds of `controls` ("NAME:ROLE:ACTION") in
    // the program; a reading that fails is a failure of the test.
    DesktopSession::Reading read(const QStringList& controls) const {
        DesktopSession::Reading reading =
            session_->readAccessible(QStringLiteral("Orvo"), controls);
        EXPECT_TRUE(reading.ok) << text(reading);
        return reading;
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
    // The control's place on the screen in `reading` (of several, the first
    // within `inside` when given); empty when not found.
    static QRect extentsOf(const DesktopSession::Reading& reading, const QString& name,
                           const QRect& inside = {}) {
        const QString prefix = QStringLiteral("extents %1 ").arg(name);
        for (const QString& line : reading.lines) {
            if (line.startsWith(prefix)) {
                const QStringList box = line.mid(prefix.size()).split(QLatin1Char(' '));
                const QRect area = box.size() == 4 ? QRect(box[0].toInt(), box[1].toInt(),
                                                           box[2].toInt(), box[3].toInt())
                                                   : QRect();
                if (!area.isEmpty() && (inside.isNull() || inside.contains(area))) {
                    return area;
                }
            }
        }
        return {};
    }
    // The states of the control `name` (of `role` when given) now; none
    // when the reader finds none.
    std::optional<QStringList> states(const QString& name, const QString& role = {}) const {
        return statesOf(read({name + QLatin1Char(':') + role + QLatin1Char(':')}), name);
    }
    // Whether the control `name` (of `role` when given) is found now with
    // `state` among its states, showing or not.
    bool hasState(const QString& name, const QString& state, const QString& role = {}) const {
        const auto found = states(name, role);
        return found && found->contains(state);
    }
    // Whether the control `name` (of `role` when given) shows now.
    bool shows(const QString& name, const QString& role = {}) const {
        return hasState(name, QStringLiteral("showing"), role);
    }
    // Whether the control `name` shows now with `state` among its states.
    bool showsWith(const QString& name, const QString& state, const QString& role = {}) const {
        const auto found = states(name, role);
        return found && found->contains(QStringLiteral("showing")) && found->contains(state);
    }
    // Whether the control `name` shows, with `state` when given, within
    // the fixture's step.
    bool appears(const QString& name, const QString& state = {}) const {
        return waitFor([&] { return state.isEmpty() ? shows(name) : showsWith(name, state); });
    }
    // Whether the control `name` shows enabled now.
    bool enabled(const QString& name, const QString& role = {}) const {
        return showsWith(name, QStringLiteral("enabled"), role);
    }
    // The control's area on the screen (of several showing, the first
    // within `inside` when given); none when the reader finds none.
    std::optional<QRect> extents(const QString& name, const QString& role = {},
                                 const QRect& inside = {}) const {
        const QRect area = extentsOf(
            read({name + QLatin1Char(':') + role + QStringLiteral(":extents")}), name, inside);
        return area.isEmpty() ? std::nullopt : std::optional<QRect>(area);
    }
    // Whether each control of `names` (of `role` when given) shows inside
    // `frame` (on the screen), none over another; with `foot` given, also
    // whether what each draws keeps off the left and right edges of its box
    // (a title wider than its box is cut there) above its bottom `foot`
    // points (a selected tab's line spans the box). The failure names each
    // fault.
    ::testing::AssertionResult showApartWithin(const QStringList& names, const QString& role,
                                               const QRect& frame,
                                               std::optional<int> foot = std::nullopt) const {
        QStringList asked;
        for (const QString& name : names) {
            asked << name + QLatin1Char(':') + role + QStringLiteral(":extents");
        }
        const auto reading = read(asked);
        std::vector<std::pair<QString, QRect>> found;
        std::string faults;
        for (const QString& name : names) {
            const auto states = statesOf(reading, name);
            const QRect area = extentsOf(reading, name);
            if (!states || !states->contains(QStringLiteral("showing")) || area.isEmpty()) {
                faults += "\n  not showing: " + name.toStdString();
            } else if (!frame.contains(area)) {
                faults += "\n  outside: " + name.toStdString();
            }
            for (const auto& [other, place] : found) {
                if (!area.isEmpty() && area.intersects(place)) {
                    faults += "\n  over each other: " + name.toStdString() + " and " +
                              other.toStdString();
                }
            }
            found.emplace_back(name, area);
        }
        if (foot) {
            faults += drawnAtSides(found, *foot);
        }
        if (faults.empty()) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << faults << "\n" << text(reading);
    }
    // Of each control's box (points) on the screen, the first place on its
    // left or right edge, above its bottom `foot` points, that shows other
    // than the box's top left corner; none when there is none.
    std::string drawnAtSides(const std::vector<std::pair<QString, QRect>>& boxes, int foot) const {
        const QImage screen = session_->captureScreen();
        std::string faults;
        for (const auto& [name, area] : boxes) {
            const QRect box = inDevicePixels(area);
            if (box.isEmpty() || !screen.rect().contains(box)) {
                continue;
            }
            const QColor ground = screen.pixelColor(box.topLeft());
            for (const int x : {box.left(), box.right()}) {
                for (int y = box.top(); y <= box.bottom() - foot * scale_; ++y) {
                    const QColor c = screen.pixelColor(x, y);
                    if (!zvcontrols::test::detail::isNear(c, ground)) {
                        faults += "\n  drawn at its edge: " + name.toStdString() + " at " +
                                  std::to_string(x) + "," + std::to_string(y) + " " +
                                  c.name().toStdString() + " on " + ground.name().toStdString();
                        break;
                    }
                }
            }
        }
        return faults;
    }
    // The program's window on the screen; empty when it is gone.
    QRect windowFrame() const {
        const auto g = session_->geometry(window_);
        return g ? QRect(g->x, g->y, g->width, g->height) : QRect();
    }
    // Once the control `name` of `role` shows and stays in one place (a
    // sliding panel has come to rest).
    ::testing::AssertionResult settled(const QString& name, const QString& role) const {
        std::optional<QRect> place;
        if (waitFor([&] {
                const std::optional<QRect> now = extents(name, role);
                const bool still = now && place && *now == *place && !now->isEmpty();
                place = now;
                return still;
            })) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << name.toStdString() << " never settled";
    }
    // The control's place on the screen now, when it shows; empty otherwise.
    QRect shownAt(const QString& name) const {
        const auto reading = read({name + QStringLiteral("::")});
        const auto found = statesOf(reading, name);
        return found && found->contains(QStringLiteral("showing")) ? extentsOf(reading, name)
                                                                   : QRect();
    }
    // The text the control `name` (of `role` when given) holds now, as the
    // screen reader reads it; none when it is not found.
    std::optional<QString> content(const QString& name, const QString& role = {}) const {
        return readText(QStringLiteral("content"), name, role);
    }
    // The control's description as the screen reader reads it (a widget's
    // tool tip when it has none of its own); none when it is not found.
    std::optional<QString> description(const QString& name, const QString& role = {}) const {
        return readText(QStringLiteral("description"), name, role);
    }
    // The reader's line "`action` NAME|TEXT" of the control: its TEXT.
    std::optional<QString> readText(const QString& action, const QString& name,
                                    const QString& role) const {
        const QString prefix = QStringLiteral("%1 %2|").arg(action, name);
        for (const QString& line :
             read({name + QLatin1Char(':') + role + QLatin1Char(':') + action}).lines) {
            if (line.startsWith(prefix)) {
                return line.mid(prefix.size());
            }
        }
        return std::nullopt;
    }
    // Invokes the action `action` (Press, Toggle) of the control `name` (of
    // `role` when given) as a screen reader does.
    ::testing::AssertionResult invoke(const QString& name, const QString& action,
                                      const QString& role = {}) const {
        const auto reading = read({name + QLatin1Char(':') + role + QLatin1Char(':') + action});
        if (reading.lines.contains(QStringLiteral("invoked %1 %2").arg(name, action))) {
            return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure() << text(reading);
    }
    // Presses the button `name` as a screen reader does.
    ::testing::AssertionResult press(const QString& name,
                                     const QString& role = QStringLiteral("push button")) const {
        return invoke(name, QStringLiteral("Press"), role);
    }
    // Invokes the on/off control `name`'s Toggle as a screen reader does.
    ::testing::AssertionResult toggle(const QString& name) const {
        return invoke(name, QStringLiteral("Toggle"));
    }
    // A click (or `count` clicks) at the middle of `area` on the screen.
    // The server takes the move before the click; a --sync move to where
    // the pointer already is waits for a motion that never comes (xdotool
    // gives up after 15 s).
    bool clickAt(const QRect& area, int count = 1) const {
        const QPoint at = area.center();
        return xdotool(*session_,
                       {"mousemove", QString::number(at.x()), QString::number(at.y()), "click",
                        "--repeat", QString::number(count), "--delay", "120", "1"});
    }
    // Clicks the control `name` (of `role` when given), found as a screen
    // reader finds it, at its middle with the pointer.
    ::testing::AssertionResult click(const QString& name, const QString& role = {}) const {
        const auto reading = read({name + QLatin1Char(':') + role + QLatin1Char(':')});
        const QRect place = extentsOf(reading, name);
        const auto found = statesOf(reading, name);
        if (place.isEmpty() || !found || !found->contains(QStringLiteral("showing"))) {
            return ::testing::AssertionFailure() << text(reading);
        }
        if (!clickAt(place)) {
            return ::testing::AssertionFailure() << "xdotool could not click " << text(reading);
        }
        return ::testing::AssertionSuccess();
    }
    // On the survey: four stars by the keyboard (a click at the rating's
    // left edge gives it the focus, Home clears it, four steps right),
    // `comment` typed and Send pressed; `why` follows each failure.
    void rateFourStarsAndSend(const QString& comment, const std::function<std::string()>& why) {
        const std::optional<QRect> stars = extents(QStringLiteral("Rating"), "");
        ASSERT_TRUE(stars) << why();
        ASSERT_TRUE(clickAt(QRect(stars->x(), stars->y(), 2, stars->height()))) << why();
        ASSERT_TRUE(xdotool(*session_,
                            {"key", "--delay", "80", "Home", "Right", "Right", "Right", "Right"}))
            << why();
        EXPECT_TRUE(waitFor([&] { return shows(QStringLiteral("Very good"), "label"); })) << why();
        const QStringList typed = read({QStringLiteral("Comment::text=") + comment}).lines;
        ASSERT_TRUE(typed.contains(QStringLiteral("typed Comment")))
            << typed.join('\n').toStdString();
        ASSERT_TRUE(press(QStringLiteral("Send"))) << why();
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

    // The bound on one step of a test when waitFor is given none.
    int stepMs_ = DesktopSession::kPatienceMs;
    // The program's device pixels per point (QT_SCALE_FACTOR), set before
    // SetUp; above 1 the desktop's screen is kScaledScreen. X sizes and
    // pictures are in device pixels, the screen reader's places in points.
    int scale_ = 1;
    static constexpr const char* kScaledScreen = "3840x2160x24";
    // A place in the program's window on the screen in points (the screen
    // reader's) as device pixels. The program puts its window at the
    // window's device position over the scale, rounded (half a point off at
    // an odd one), and what is inside at whole points from there.
    QRect inDevicePixels(const QRect& points) const {
        const auto g = session_->geometry(window_);
        const QPoint origin = g ? QPoint(g->x, g->y) : QPoint();
        const QPoint at =
            origin + (points.topLeft() - inPoints(QRect(origin, QSize())).topLeft()) * scale_;
        return {at, points.size() * scale_};
    }
    // A place in device pixels in points.
    QRect inPoints(const QRect& device) const {
        return {device.topLeft() / scale_, device.size() / scale_};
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

    // The keyring's folders and session (openKeyring): they outlive the
    // program, which ends first.
    std::optional<zor::test::TempDir> keyringFolder_;
    std::optional<SecretServiceSession> keyring_;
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
    // `added` with the program's scale.
    QProcessEnvironment scaled(QProcessEnvironment added) const {
        if (scale_ != 1) {
            added.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(scale_));
            // Mesa's software rasterizer, on the GUI thread alone, composes
            // a window of four times the pixels slower than video frames
            // come, and the screen reader waits behind it: it gets threads.
            added.insert(QStringLiteral("LP_NUM_THREADS"), QStringLiteral("4"));
        }
        return added;
    }
    void openSession() {
        if (scale_ != 1) {
            session_.emplace(QString::fromLatin1(kScaledScreen));
        } else {
            session_.emplace();
        }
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
        EXPECT_TRUE(waitFor([&] { return shows(close, "push button"); })) << log();
        EXPECT_TRUE(press(close)) << log();
        // The call window takes the call as established: its buttons enable.
        EXPECT_TRUE(waitFor([&] { return enabled(QStringLiteral("Recording"), "push button"); }))
            << log();
        return answered && main_ != 0 && !HasFailure();
    }
    // The profile's settings file in the session's folders.
    QString settingsFile() const {
        return session_->xdgFolder("XDG_CONFIG_HOME") + QStringLiteral("/Zelvane/Orvo.conf");
    }

    static constexpr std::chrono::milliseconds kPeerWait{DesktopSession::kPatienceMs};
    zor::test::TempDir files_;
    unsigned long main_ = 0;
};

}  // namespace orvo::test
