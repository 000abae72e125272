/*
 * Acts on a session's desktop through command line tools. Dragging and the monitor functions go
 * through run(), which waits for the tool and turns its exit into a bool, while xterm is started
 * through the session and left running. The split reads the screen's size from a captured picture,
 * and listMonitors() reads back what xrandr then reports.
 */
#include "DesktopActions.h"

#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include "DesktopSession.h"

#include <unistd.h>

namespace orvo::test {

namespace {

// False on a timeout, a crash, a failed start or a non-zero exit code. `output` is filled in all
// of these cases too, so callers look at the result first.
bool run(const DesktopSession& session, const QString& program, const QStringList& arguments,
         QString* output = nullptr) {
    QProcess tool;
    tool.setProcessEnvironment(session.environment());
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(DesktopSession::kPatienceMs);
    // Killed and waited for, so that no running process is left when `tool` is destroyed.
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
    }
    if (output) {
        *output = QString::fromLocal8Bit(tool.readAllStandardOutput());
    }
    return ended && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

}  // namespace

bool dragPointer(const DesktopSession& session, const std::vector<QPoint>& points) {
    if (points.size() < 2) {
        return false;
    }
    const auto moveTo = [](const QPoint& p) {
        return QStringList{QStringLiteral("mousemove"), QString::number(p.x()),
                           QString::number(p.y())};
    };
    // The whole drag becomes one xdotool call. Points A and B give: mousemove A, mousedown 1,
    // sleep 0.03, mousemove B, sleep 0.03, mouseup 1.
    QStringList arguments = moveTo(points.front());
    arguments << QStringLiteral("mousedown") << QStringLiteral("1");
    for (std::size_t i = 1; i < points.size(); ++i) {
        arguments << QStringLiteral("sleep") << QStringLiteral("0.03") << moveTo(points[i]);
    }
    arguments << QStringLiteral("sleep") << QStringLiteral("0.03") << QStringLiteral("mouseup")
              << QStringLiteral("1");
    return run(session, QStringLiteral("xdotool"), arguments);
}

std::unique_ptr<QProcess> startXterm(DesktopSession& session, const QStringList& arguments) {
    if (::getuid() != 0) {
        return session.start(QStringLiteral("xterm"), arguments);
    }
    return session.start(QStringLiteral("unshare"),
                         QStringList{QStringLiteral("--user"), QStringLiteral("--map-user=1000"),
                                     QStringLiteral("--map-group=1000"), QStringLiteral("xterm")} +
                             arguments);
}

std::vector<QRect> splitIntoMonitors(const DesktopSession& session) {
    const QImage screen = session.captureScreen();
    if (screen.isNull()) {
        return {};
    }
    // Millimetres at 96 dots an inch, as Xvfb gives its screen.
    const auto mm = [](int pixels) { return pixels * 254 / 960; };
    const int left = screen.width() / 2;
    // The right half takes the odd pixel: 1281 splits into 640 and 641, so the halves leave no
    // gap.
    const int right = screen.width() - left;
    const int height = screen.height();
    // xrandr's form is width/mm x height/mm + x + y. A 1280x1024 screen gives
    // "640/169x1024/270+0+0" for the left half, as the division drops fractions.
    const QString l =
        QStringLiteral("%1/%2x%3/%4+0+0").arg(left).arg(mm(left)).arg(height).arg(mm(height));
    const QString r = QStringLiteral("%1/%2x%3/%4+%5+0")
                          .arg(right)
                          .arg(mm(right))
                          .arg(height)
                          .arg(mm(height))
                          .arg(left);
    // L takes the output and R is made with none. R is tried only once L was accepted.
    if (!run(session, QStringLiteral("xrandr"),
             {QStringLiteral("--setmonitor"), QStringLiteral("L"), l, QStringLiteral("screen")}) ||
        !run(session, QStringLiteral("xrandr"),
             {QStringLiteral("--setmonitor"), QStringLiteral("R"), r, QStringLiteral("none")})) {
        return {};
    }
    return {QRect(0, 0, left, height), QRect(left, 0, right, height)};
}

std::vector<QString> listMonitors(const DesktopSession& session) {
    QString output;
    if (!run(session, QStringLiteral("xrandr"), {QStringLiteral("--listmonitors")}, &output)) {
        return {};
    }
    // " 0: +*L 640/169x1024/271+0+0  screen"
    static const QRegularExpression line(
        QStringLiteral(R"(^\s*\d+:\s+[+*]*(\S+)\s+(\d+)/\d+x(\d+)/\d+\+(\d+)\+(\d+))"),
        QRegularExpression::MultilineOption);
    std::vector<QString> monitors;
    auto found = line.globalMatch(output);
    while (found.hasNext()) {
        const auto m = found.next();
        // xrandr prints the size before the position, so the captures are reordered: "L
        // 640/169x1024/271+0+0" becomes "L 0 0 640 1024".
        monitors.push_back(
            QStringLiteral("%1 %2 %3 %4 %5")
                .arg(m.captured(1), m.captured(4), m.captured(5), m.captured(2), m.captured(3)));
    }
    return monitors;
}

}  // namespace orvo::test
