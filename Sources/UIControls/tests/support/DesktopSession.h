// A private desktop for whole-program tests: an X server (Xvfb) with the
// openbox window manager, and HOME and the XDG folders of the programs it
// starts in a temporary folder of its own (the runtime folder 0700; TMPDIR
// too, so a killed program's temporary folders go with it), and a
// D-Bus session bus of its own (dbus-daemon). Windows
// are found by title, measured and captured as the screen shows them, so
// tests check pixels by rules rather than against stored images.
#pragma once

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <optional>

class QProcess;

namespace zor::platform::test {
class XvfbServer;
}

namespace orvo::test {

class DesktopSession {
public:
    // How long the session waits for what its programs do: the waits end on
    // the X events themselves, this bound only ends a wait for what never
    // comes, so it is generous for a loaded machine.
    static constexpr int kPatienceMs = 60000;

    // `screen`: "WIDTHxHEIGHTxDEPTH".
    explicit DesktopSession(const QString& screen = QStringLiteral("1280x1024x24"));
    ~DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Whether the display is up and openbox manages it; why not otherwise
    // (a test skips with it).
    bool ok() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }
    QString display() const;
    // The programs' HOME; XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_STATE_HOME,
    // XDG_CACHE_HOME and XDG_RUNTIME_DIR are folders of the same names in it.
    QString home() const { return home_.path(); }
    QString xdgFolder(const char* name) const;
    // The programs' TMPDIR, in HOME.
    QString temp() const;
    // The environment of the programs: this process's, with DISPLAY, HOME
    // and the XDG folders of the session, QT_QPA_PLATFORM=xcb, the session's
    // own D-Bus session bus and no system bus (a missing socket),
    // ORVO_VERBOSE=1 (the program's every log line on standard error); with the
    // accessibility bus on, QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1.
    QProcessEnvironment environment() const;

    // Starts the session's accessibility bus (at-spi-bus-launcher on its
    // session bus) and waits until it is there; programs started afterwards
    // show their controls on it. Empty when it worked, else why not.
    QString startAccessibility();
    // What a screen reader finds in the running application named
    // `application`: for each control "NAME:ROLE:ACTION" a line "found
    // NAME|ROLE|STATE,..." or "missing NAME ...", and once ACTION (none when
    // empty) is invoked "invoked NAME ACTION" or "no action NAME ...".
    // ACTION "extents" reads "extents NAME X Y WIDTH HEIGHT" (on the screen)
    // of each one alike showing instead, "texts" a line "text ROLE|NAME" per descendant in order.
    struct Reading {
        bool ok = false;  // the reader ran to its end and found the application
        QStringList lines;
    };
    Reading readAccessible(const QString& application, const QStringList& controls) const;

    // Installs a desktop entry as a package does: the file in
    // XDG_DATA_HOME/applications with its MIME cache made anew, and
    // `programFolder` first on the programs' PATH (the entry's Exec names a
    // program found there). Empty when it worked, else why not.
    QString installDesktopEntry(const QString& desktopFile, const QString& programFolder);

    // Starts `program` in the session; its standard output and error go to
    // `<home>/<name>.log` (name: the program's file name), read by log().
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments = {});
    // The same with `added` put into its environment (a preloaded library).
    std::unique_ptr<QProcess> start(const QString& program, const QStringList& arguments,
                                    const QProcessEnvironment& added);
    QString log(const QString& program) const;
    // Whether `text` shows in the program's log within `ms`, at or after
    // character `from` (a later start of the program logs after the size of
    // the log before it).
    bool waitForLog(const QString& program, const QString& text, int ms = kPatienceMs,
                    qsizetype from = 0) const;

    struct Geometry {
        int x = 0;  // on the screen
        int y = 0;
        int width = 0;
        int height = 0;
    };
    // Titles: a window is titled `title` when its title is `title` alone or
    // `title` followed by " - " and a detail (a call's "Orvo - <address> ...").
    // A viewable window titled `title` (_NET_WM_NAME, else WM_NAME), within
    // `ms`; 0 when none came. Woken by the X events that map, create,
    // reparent or retitle windows.
    // `besides`: a window not to take (an earlier one of the same title).
    unsigned long waitForWindow(const QString& title, int ms = kPatienceMs,
                                unsigned long besides = 0) const;
    // Whether no viewable window is titled `title` within `ms`.
    bool waitForNoWindow(const QString& title, int ms = kPatienceMs) const;
    // The viewable client windows titled `title` now.
    int countWindows(const QString& title) const;
    // Asks the window manager to activate `window`; whether, within `ms`, it
    // is the active window and holds the input focus. (xdotool's
    // `windowactivate --sync` returns at once while nothing is active yet.)
    bool activate(unsigned long window, int ms = kPatienceMs) const;
    std::optional<Geometry> geometry(unsigned long window) const;
    // The window's geometry once `wanted` holds for it, within `ms`; none
    // otherwise. Woken by the window's ConfigureNotify events.
    std::optional<Geometry> waitForGeometry(unsigned long window,
                                            const std::function<bool(const Geometry&)>& wanted,
                                            int ms = kPatienceMs) const;
    // The window's title (_NET_WM_NAME, else WM_NAME) once `wanted` holds
    // for it, within `ms`; none otherwise, at once when the window is gone.
    // Woken by the window's property changes.
    std::optional<QString> waitForTitle(unsigned long window,
                                        const std::function<bool(const QString&)>& wanted,
                                        int ms = kPatienceMs) const;
    struct SizeHints {
        int minWidth = 0;  // 0: not given
        int minHeight = 0;
        int maxWidth = 0;
        int maxHeight = 0;
    };
    // The process that owns the window, by its _NET_WM_PID (a program that
    // another one started, as a launcher does); 0 when it names none.
    qint64 processOf(unsigned long window) const;
    // The window's WM_NORMAL_HINTS minimum and maximum sizes.
    std::optional<SizeHints> sizeHints(unsigned long window) const;
    // The window's area as the screen shows it (the part on the screen of
    // one reaching past its edge); null when it is not there.
    QImage capture(unsigned long window) const;
    // The session paints its root in this colour: an area still showing it
    // is not painted by a program.
    static constexpr QRgb kRootColour = 0xff123456;
    // The pixel rule of a painted window: at most 1 % of its pixels show
    // the root's colour (a window without a background shows what is under
    // it until its program paints) and it holds at least two colours (a
    // background fill alone is no content).
    static bool showsContent(const QImage& pixels);
    // The whole screen as it shows now; null when the display is gone.
    QImage captureScreen() const;
    // Two grabs of the window (0: the whole screen) `apartMs` apart and, of
    // `region` of them (device pixels; all when empty), the share of the
    // second's pixels with luma above 30 and the share that changed: the
    // poller of a video surface that must be lit and moving.
    struct Motion {
        double lit = 0;
        double changed = 0;
        QImage first;
        QImage second;
    };
    Motion motion(unsigned long window, const QRect& region = {}, int apartMs = 500) const;
    // Polls motion() until `wanted` holds or `ms` pass; whether it held, the
    // last poll in `last`.
    bool waitForMotion(unsigned long window, const QRect& region,
                       const std::function<bool(const Motion&)>& wanted, int ms = kPatienceMs,
                       Motion* last = nullptr) const;
    // Saves the window's capture as <name>.png in the folder that
    // ORVO_DESKTOP_SHOTS names, when it names one: to look at a run's screen.
    void keepCapture(unsigned long window, const QString& name) const;
    // Whether the window shows content (showsContent) within `ms`.
    bool waitForContent(unsigned long window, int ms = kPatienceMs) const;
    // Every window under the root, one line each (id, title, map state,
    // geometry), for a failing test's message.
    QString describeWindows() const;

private:
    QImage captureArea(const Geometry& area) const;

    QTemporaryDir home_;
    std::unique_ptr<zor::platform::test::XvfbServer> server_;
    std::unique_ptr<QProcess> bus_;
    std::unique_ptr<QProcess> accessibility_;
    QString busAddress_;
    QStringList programFolders_;
    std::unique_ptr<QProcess> openbox_;
    void* connection_ = nullptr;  // the Display of our own queries
    QString why_;
};

}  // namespace orvo::test
