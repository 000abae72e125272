// The test window of four solid colour quadrants (orvo_quadrant_window)
// started in a DesktopSession, and its X window found by its title.
#pragma once

#include <QSize>
#include <QString>

#include <memory>

#include "FrameCheck.h"

class QProcess;

namespace orvo::test {

class DesktopSession;

// Its colours: far from the share outline's #00A07A, the pencil's
// #FF3C0B (60 apart in green from the red), the tool panel's (49, 60, 78)
// and the session's root colour.
inline constexpr Quadrants kQuadrantColours{0xffff0000, 0xff00ff00, 0xff0000ff, 0xffffff00};

class QuadrantWindow {
public:
    // Starts the window titled `title` with a client area of `size` in
    // `session` and waits until it shows its quadrants; ok() tells.
    QuadrantWindow(DesktopSession& session, const QString& title = QStringLiteral("Quadrants"),
                   const QSize& size = QSize(640, 480));
    ~QuadrantWindow();
    QuadrantWindow(const QuadrantWindow&) = delete;
    QuadrantWindow& operator=(const QuadrantWindow&) = delete;

    bool ok() const { return window_ != 0; }
    // Why not, with its log.
    QString why() const;
    unsigned long window() const { return window_; }
    const QString& title() const { return title_; }
    QProcess& process() { return *process_; }
    // Whether the window reported `what` ("press X Y", "release X Y", in
    // its own coordinates; "press" alone for any) within `ms`, at or after
    // character `from` of its program's log.
    bool waitForPointer(const QString& what, int ms, qsizetype from = 0) const;
    // The size of its program's log now: a later waitForPointer's `from`.
    qsizetype logSize() const;

    static QString program();
    // The viewable window titled `title` in `session` within `ms`; 0 when none.
    static unsigned long find(const DesktopSession& session, const QString& title, int ms);

private:
    DesktopSession& session_;
    QString title_;
    std::unique_ptr<QProcess> process_;
    unsigned long window_ = 0;
};

}  // namespace orvo::test
