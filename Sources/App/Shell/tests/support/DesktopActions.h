// What the sharing tests do to the desktop besides its windows: drag the
// pointer as a user does, split the screen into two RandR monitors.
#pragma once

#include <QPoint>
#include <QRect>
#include <QStringList>

#include <memory>
#include <vector>

class QProcess;

namespace orvo::test {

class DesktopSession;

// Presses the first button at the first of `points` (on the screen), moves
// through the others 30 ms apart and lets go at the last (xdotool);
// whether xdotool did it.
bool dragPointer(const DesktopSession& session, const std::vector<QPoint>& points);

// xterm started in `session` with `arguments`. Where the test runs as root
// of its own user namespace, xterm's shell would not start (it sets its
// groups, which that namespace refuses): it runs as an ordinary user of a
// namespace of its own there. Its log is unshare's then.
std::unique_ptr<QProcess> startXterm(DesktopSession& session, const QStringList& arguments);

// The session's screen split into monitors "L" and "R", its left and right
// halves (xrandr --setmonitor on the output "screen"); their areas, empty
// when xrandr failed.
std::vector<QRect> splitIntoMonitors(const DesktopSession& session);
// The monitors xrandr --listmonitors names: "NAME X Y WIDTH HEIGHT" each.
std::vector<QString> listMonitors(const DesktopSession& session);

}  // namespace orvo::test
