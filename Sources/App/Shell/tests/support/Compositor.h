// xcompmgr as the session's compositing manager, for tests of what a
// shaped or translucent window shows with and without one.
#pragma once

#include <QString>

#include <memory>

class QProcess;

namespace orvo::test {

class DesktopSession;

// Whether a compositing manager owns the screen's _NET_WM_CM_S0 selection.
bool compositorRunning(const DesktopSession& session);

class Compositor {
public:
    // Starts xcompmgr in `session` and waits until it owns the selection.
    explicit Compositor(DesktopSession& session);
    // Ends it and waits until the selection is free.
    ~Compositor();
    Compositor(const Compositor&) = delete;
    Compositor& operator=(const Compositor&) = delete;

    bool ok() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }

private:
    DesktopSession& session_;
    std::unique_ptr<QProcess> process_;
    QString why_;
};

}  // namespace orvo::test
