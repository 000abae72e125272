/*
 * Builds a small desktop out of child processes (dbus-daemon, Xvfb, openbox), then lets tests
 * start programs in it and examine their windows from outside. The constructor brings the parts up
 * in dependency order and stops at the first failure, leaving its reason in why_. Programs get
 * their surroundings from environment(), which is composed anew for each start, and write to log
 * files in the temporary home that log() and waitForLog() read back. Window questions go over one
 * X connection of the session's own: the waits on window state re-read it after each batch of
 * events, while the waits on pixels and logs poll.
 */
#include "DesktopSession.h"

// Before Xlib, whose macros clash with Qt and gtest.
#include <PixelRules.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <poll.h>

#include <chrono>
#include <functional>
#include <thread>

#include "XvfbServer.h"

namespace orvo::test {
namespace {

// Each name serves twice: as the environment variable and as the folder's name under the session's
// home. The constructor creates these folders and environment() exports them, so an entry added
// here gets both.
constexpr const char* kXdgFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                       "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

// %1 becomes the path of the bus socket in the session's home. The file names no service folder,
// which is why nothing can be activated, and the policy lets every client own any name and talk to
// any other.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=%1</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

::Display* asDisplay(void* connection) {
    // The header keeps the connection as void*, so that the tests including it do not get Xlib and
    // its macros.
    return static_cast<::Display*>(connection);
}

// Waits until `done` holds, checking it again after every event of the
// session's connection (the caller selected those that can change it);
// false once `ms` pass first, even while events keep coming.
bool waitForEvents(::Display* display, const std::function<bool()>& done, int ms) {
    // The condition is tested before the deadline, so even with `ms` 0 it is asked once and can
    // succeed.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        const qint64 left = deadline.remainingTime();
        if (left == 0) {
            return false;
        }
        // XPending sends what is still buffered and counts the events Xlib has already read.
        // Sleeping is right only when there are none: the round trips made by done() may have
        // moved an event from the socket into Xlib's queue, and poll would then sleep although
        // something had changed.
        if (XPending(display) == 0) {
            pollfd ready{ConnectionNumber(display), POLLIN, 0};
            ::poll(&ready, 1, static_cast<int>(left));
        }
        // What came so far; later events wait for the next turn.
        for (int pending = XPending(display); pending > 0; --pending) {
            // The event's content is dropped, since done() reads the state itself. Taking only the
            // number counted at the start keeps a steady stream of events from holding off the
            // condition and the deadline.
            XEvent event;
            XNextEvent(display, &event);
        }
    }
    return true;
}

// What the session hears of a window: its map state, its properties
// (titles), its children's creation, reparenting and map state.
void watch(::Display* display, Window window) {
    // XSelectInput replaces this connection's mask for the window, it does not add to it. Whoever
    // needs more events on a watched window has to name these three as well, as activate() does.
    XSelectInput(display, window,
                 StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
}

// A 32-bit property's single value (a window, a number); 0 when absent.
unsigned long singleValue(::Display* display, Window window, Atom property, Atom type) {
    // A property of another type than `type` comes back with a count of 0, so it reads as 0 just
    // like an absent one.
    Atom actual = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    unsigned long value = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, type, &actual, &format, &count,
                           &after, &data) == Success &&
        data != nullptr && count == 1 && format == 32) {
        // Xlib hands out 32-bit items as an array of unsigned long, whatever the size of a long,
        // so reading the value through a 32-bit pointer type would not fit that layout.
        value = *reinterpret_cast<const unsigned long*>(data);
    }
    // Xlib may return a buffer even when it holds no items, so it is freed apart from the test
    // that accepts the value.
    if (data != nullptr) {
        XFree(data);
    }
    return value;
}

// Prefers the UTF-8 title and falls back to WM_NAME when that one is absent, of another type or
// empty. A window without either, or one already gone, gives an empty string.
QString titleOf(::Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads up to 4096 bytes of title. The items are bytes
    // (format 8), which makes `count` the length of the text.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        const QString title =
            QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        XFree(data);
        if (!title.isEmpty()) {
            return title;
        }
    }
    char* name = nullptr;
    if (XFetchName(display, window, &name) != 0 && name != nullptr) {
        const QString title = QString::fromLocal8Bit(name);
        XFree(name);
        return title;
    }
    return {};
}

// The viewable windows under `parent` titled `title`, depth first. Each
// window is watched before it is read, so a change after the reading
// wakes waitForEvents.
// A window's title names it as `title` alone or with a detail after " - "
// (the call window's "Orvo - <address>    (hh:mm:ss)").
bool titled(const QString& actual, const QString& title) {
    // With `title` "Orvo", the titles "Orvo" and "Orvo - settings" match, while "Orvo2" and
    // "Orvo-settings" do not: the separator needs both its spaces.
    return actual == title || actual.startsWith(title + QStringLiteral(" - "));
}

// Appends to `found` and never clears it, so callers pass a fresh list. A match comes before
// matches among its own descendants. The parent is already watched when its children are listed
// (the root by the constructor, the others by the level above), so a child created after the
// listing also wakes the wait.
void collect(::Display* display, Window parent, const QString& title, QList<Window>& found) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // Zero means that the window went away since its parent listed it; its branch is skipped and
    // the rest of the walk goes on.
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        watch(display, children[i]);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && titled(titleOf(display, children[i]), title)) {
            found.push_back(children[i]);
        }
        // The walk goes down into unmapped and differently titled windows too. A program's window
        // sits inside a frame of the window manager, and windows not yet mapped must be watched
        // for the moment they are.
        collect(display, children[i], title, found);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// The windows openbox manages, as it lists them on the root.
QList<Window> clientList(::Display* display) {
    // Empty while no window manager has set the property. At most 4096 windows are read.
    const Atom list = XInternAtom(display, "_NET_CLIENT_LIST", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    QList<Window> windows;
    if (XGetWindowProperty(display, DefaultRootWindow(display), list, 0, 4096, False, XA_WINDOW,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr) {
        // Window is itself an unsigned long, the type in which Xlib delivers 32-bit items, so the
        // array can be copied as it is.
        const auto* ids = reinterpret_cast<const unsigned long*>(data);
        windows = QList<Window>(ids, ids + count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    return windows;
}

// A window that went away while we asked about it is no error of the test.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib's default handler ends the process on such an error. With this one the failed request
    // only shows in its return value, which is why the queries in this code test for 0.
    return 0;
}

// Walks like collect(), but without a filter and without changing which events are selected, so
// describing the windows does not disturb a later wait.
void describe(::Display* display, Window parent, int depth, QString& out) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes a{};
        XGetWindowAttributes(display, children[i], &a);
        // A window one level down reads, for example, `  0x1c00003 "Orvo" map 2 800x600+10+20`:
        // two spaces per level, map 0 unmapped, 1 mapped under an unmapped ancestor, 2 viewable,
        // and a position relative to its parent. A window that vanished in between keeps a line
        // with size 0x0.
        out += QString(depth * 2, QLatin1Char(' ')) +
               QStringLiteral("0x%1 \"%2\" map %3 %4x%5+%6+%7\n")
                   .arg(children[i], 0, 16)
                   .arg(titleOf(display, children[i]))
                   .arg(a.map_state)
                   .arg(a.width)
                   .arg(a.height)
                   .arg(a.x)
                   .arg(a.y);
        describe(display, children[i], depth + 1, out);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

}  // namespace

// Every early return leaves the later members null, and the other methods and the destructor test
// for that. A failure at the openbox steps comes after connection_ is set, so only ok(), not a
// working query, tells that the whole desktop is there.
DesktopSession::DesktopSession(const QString& screen) {
    if (!home_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    for (const char* name : kXdgFolders) {
        const QString path = xdgFolder(name);
        QDir().mkpath(path);
        // mkpath creates folders under the process's umask, so access for the owner alone is set
        // afterwards.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QDir().mkpath(temp());
    // A desktop has a session bus. This one activates no services (no
    // keyring or prompter of the machine shows up on the session's screen);
    // dbus-daemon prints its address once it listens.
    QFile busConfig(home_.filePath(QStringLiteral("bus.conf")));
    if (!busConfig.open(QIODevice::WriteOnly) ||
        busConfig.write(
            QString::fromLatin1(kBusConfig).arg(home_.filePath(QStringLiteral("bus"))).toUtf8()) <
            0) {
        why_ = QStringLiteral("cannot write the bus configuration");
        return;
    }
    // Closing writes out the buffered text; dbus-daemon reads the file as soon as it starts.
    busConfig.close();
    bus_ = std::make_unique<QProcess>();
    bus_->start(
        QStringLiteral("dbus-daemon"),
        {QStringLiteral("--config-file=") + busConfig.fileName(), QStringLiteral("--nofork"),
         QStringLiteral("--nopidfile"), QStringLiteral("--print-address")});
    // Output may arrive in pieces, so this goes on until a whole line is there. It also ends when
    // nothing comes within the bound or the daemon exits, and the address is then judged by
    // whether it is empty.
    while (bus_->waitForReadyRead(kPatienceMs) && !bus_->canReadLine()) {
    }
    // Trimming removes the line's newline, which would otherwise end up in the programs'
    // DBUS_SESSION_BUS_ADDRESS.
    busAddress_ = QString::fromLocal8Bit(bus_->readLine()).trimmed();
    if (busAddress_.isEmpty()) {
        why_ = QStringLiteral("dbus-daemon did not start: ") +
               QString::fromLocal8Bit(bus_->readAllStandardError());
        return;
    }
    server_ = std::make_unique<zor::platform::test::XvfbServer>(screen.toStdString());
    if (server_->Display().empty()) {
        why_ = QStringLiteral("Xvfb did not start");
        return;
    }
    // Set before the connection opens, so that no query of the session meets the default handler.
    // Xlib has one handler per process: this one also covers any other connection of the test
    // program.
    XSetErrorHandler(ignoreErrors);
    connection_ = XOpenDisplay(server_->Display().c_str());
    if (connection_ == nullptr) {
        why_ = QStringLiteral("cannot open the display");
        return;
    }
    ::Display* display = asDisplay(connection_);
    const Window root = DefaultRootWindow(display);
    // The root in the colour that showsContent tells from a program's paint.
    XSetWindowBackground(display, root, kRootColour & 0xffffff);
    // A new background shows only where the server paints the window again, so the root is cleared
    // to show it at once. The mask above drops the alpha byte: 0xff123456 becomes the pixel
    // 0x123456.
    XClearWindow(display, root);
    // collect() watches only the windows below the one it is given. Without this, changes of the
    // client list and new top-level windows would not wake a wait.
    watch(display, root);
    // openbox announces itself (_NET_SUPPORTING_WM_CHECK) before its event
    // loop runs, and a window mapped in between may stay unmapped for good.
    // So the session maps a probe window first: openbox manages it as it
    // starts (it shows in _NET_CLIENT_LIST), and drops it from that list
    // only from its event loop, once the probe is destroyed.
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XStoreName(display, probe, "DesktopSession probe");
    XMapWindow(display, probe);
    // Returns once the server has carried out the mapping, so openbox finds the probe already
    // mapped when it looks for existing windows at its start.
    XSync(display, False);
    // This can come only now: start() takes its environment from the session, which needs the bus
    // address and the display number set above.
    openbox_ = start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // Asks the server anew at each call, so the same test serves both for the probe's arrival and,
    // negated, for its removal.
    const auto listed = [&] { return clientList(display).contains(probe); };
    if (!waitForEvents(display, listed, kPatienceMs)) {
        why_ = QStringLiteral("openbox did not manage a window: ") + log(QStringLiteral("openbox"));
        return;
    }
    XDestroyWindow(display, probe);
    XSync(display, False);
    if (!waitForEvents(
            display, [&] { return !listed(); }, kPatienceMs)) {
        why_ =
            QStringLiteral("openbox did not run its event loop: ") + log(QStringLiteral("openbox"));
    }
}

// The X clients end first, then the session's own connection, then the bus they used. The server
// and the temporary home go after this body, as members; home_ is declared first and so destroyed
// last, when the processes held here no longer write into it. Programs returned by start() belong
// to the caller, who should end them before the session.
DesktopSession::~DesktopSession() {
    if (accessibility_) {
        accessibility_->terminate();
        accessibility_->waitForFinished(kPatienceMs);
    }
    if (openbox_) {
        openbox_->terminate();
        openbox_->waitForFinished(5000);
    }
    if (connection_ != nullptr) {
        XCloseDisplay(asDisplay(connection_));
    }
    if (bus_) {
        bus_->terminate();
        bus_->waitForFinished(kPatienceMs);
    }
}

QString DesktopSession::display() const {
    return server_ ? QString::fromStdString(server_->Display()) : QString();
}

QString DesktopSession::temp() const {
    return home_.filePath(QStringLiteral("tmp"));
}

QString DesktopSession::xdgFolder(const char* name) const {
    return home_.filePath(QString::fromLatin1(name));
}

// Composed at each call, so it reflects what startAccessibility() and installDesktopEntry() have
// changed so far. Programs already running keep the environment they were started with.
QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    environment.insert(QStringLiteral("HOME"), home());
    // What the programs leave in their temporary folders (a killed one's
    // too) goes with the session's folder.
    environment.insert(QStringLiteral("TMPDIR"), temp());
    for (const char* name : kXdgFolders) {
        environment.insert(QString::fromLatin1(name), xdgFolder(name));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    // The tests follow the program by its log lines on standard error,
    // where it writes only warnings and errors unless asked for every line.
    environment.insert(QStringLiteral("ORVO_VERBOSE"), QStringLiteral("1"));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    // Points at a socket that the session never creates, so a program looking for the system bus
    // fails to connect instead of reaching the machine's own.
    environment.insert(QStringLiteral("DBUS_SYSTEM_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + home_.filePath(QStringLiteral("no-bus")));
    if (accessibility_) {
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
#if defined(__SANITIZE_ADDRESS__)
    // The GL driver stays mapped, so the leak check still sees what refers
    // to its allocations; the preload comes before the sanitizer's runtime.
    const QString preload = environment.value(QStringLiteral("LD_PRELOAD"));
    // A library that the caller's environment already preloads stays in the list, after this one
    // and a colon.
    environment.insert(QStringLiteral("LD_PRELOAD"),
                       preload.isEmpty() ? QStringLiteral(ORVO_NO_DLCLOSE)
                                         : QStringLiteral(ORVO_NO_DLCLOSE ":") + preload);
    // The sanitizer's runtime checks at startup that it comes first among the loaded libraries.
    // With a preload in front of it that check would stop the program, so it is switched off;
    // options already given are kept before it.
    const QString asan = environment.value(QStringLiteral("ASAN_OPTIONS"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       asan.isEmpty() ? QStringLiteral("verify_asan_link_order=0")
                                      : asan + QStringLiteral(":verify_asan_link_order=0"));
#endif
    // With the folders "/b" and "/a" and a PATH of "/usr/bin", the programs get "/b:/a:/usr/bin":
    // the session's folders win over programs of the same name on the machine.
    if (!programFolders_.isEmpty()) {
        environment.insert(
            QStringLiteral("PATH"),
            (programFolders_ + QStringList{environment.value(QStringLiteral("PATH"))})
                .join(QLatin1Char(':')));
    }
    return environment;
}

QString DesktopSession::startAccessibility() {
    if (accessibility_) {
        return {};
    }
    // accessibility_ is still null while start() builds the launcher's environment, so the
    // always-on variable reaches only processes started after it.
    accessibility_ = start(QStringLiteral("/usr/libexec/at-spi-bus-launcher"),
                           {QStringLiteral("--launch-immediately")});
    // start() has already waited for the process to come up, so any other state here means that it
    // could not be started or has ended again.
    if (accessibility_->state() != QProcess::Running) {
        return QStringLiteral("at-spi-bus-launcher did not start: ") +
               accessibility_->errorString();
    }
    // Ends once the launcher owns its name on the session bus.
    QProcess wait;
    // Without the session's environment gdbus would wait on the bus of whoever runs the tests.
    wait.setProcessEnvironment(environment());
    wait.setProcessChannelMode(QProcess::MergedChannels);
    wait.start(QStringLiteral("gdbus"),
               {QStringLiteral("wait"), QStringLiteral("--session"), QStringLiteral("--timeout"),
                QString::number(kPatienceMs / 1000), QStringLiteral("org.a11y.Bus")});
    // gdbus gives up by itself after 60 s (60000 / 1000) and then exits with an error. The outer
    // bound of 120 s matters only if gdbus itself hangs.
    if (!wait.waitForFinished(2 * kPatienceMs) || wait.exitStatus() != QProcess::NormalExit ||
        wait.exitCode() != 0) {
        return QStringLiteral("the accessibility bus did not come: ") +
               QString::fromLocal8Bit(wait.readAll()) + log(QStringLiteral("at-spi-bus-launcher"));
    }
    return {};
}

DesktopSession::Reading DesktopSession::readAccessible(const QString& application,
                                                       const QStringList& controls) const {
    QProcess reader;
    reader.setProcessEnvironment(environment());
    reader.setProcessChannelMode(QProcess::MergedChannels);
    reader.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(ORVO_ATSPI_READER), application} + controls);
    Reading reading;
    const bool ended = reader.waitForFinished(2 * kPatienceMs);
    if (!ended) {
        // A reader that hangs is killed and waited for, so that what it printed until then can
        // still be read below.
        reader.kill();
        reader.waitForFinished(kPatienceMs);
    }
    reading.lines =
        QString::fromUtf8(reader.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // All three are needed: it ended in time, it did not crash, and it reported success by its
    // exit code.
    reading.ok = ended && reader.exitStatus() == QProcess::NormalExit && reader.exitCode() == 0;
    if (!reading.ok) {
        // Added after the lines the reader did print, so a failing test shows both how far it came
        // and why it stopped.
        reading.lines << QStringLiteral("the reader failed: ") + reader.errorString();
    }
    return reading;
}

QString DesktopSession::installDesktopEntry(const QString& desktopFile,
                                            const QString& programFolder) {
    const QString applications = xdgFolder("XDG_DATA_HOME") + QStringLiteral("/applications");
    const QString target = applications + QLatin1Char('/') + QFileInfo(desktopFile).fileName();
    // QFile::copy does not overwrite, so an entry from an earlier installation is removed first.
    // The tests run from left to right, and the copy is tried only when the folder exists and the
    // name is free.
    if (!QDir().mkpath(applications) || (QFile::exists(target) && !QFile::remove(target)) ||
        !QFile::copy(desktopFile, target)) {
        return QStringLiteral("cannot copy ") + desktopFile + QStringLiteral(" to ") + applications;
    }
    QProcess update;
    update.setProcessEnvironment(environment());
    update.setProcessChannelMode(QProcess::MergedChannels);
    update.start(QStringLiteral("update-desktop-database"), {applications});
    if (!update.waitForFinished(kPatienceMs) || update.exitStatus() != QProcess::NormalExit ||
        update.exitCode() != 0) {
        return QStringLiteral("update-desktop-database failed: ") +
               QString::fromLocal8Bit(update.readAll()) + update.errorString();
    }
    // Reached only when the file and its cache are in place, so a failed installation leaves PATH
    // as it was. The folder installed last is searched first, and only by programs started from
    // now on.
    programFolders_.prepend(programFolder);
    return {};
}

std::unique_ptr<QProcess> DesktopSession::start(const QString& program,
                                                const QStringList& arguments) {
    // An empty environment adds nothing, so the program gets exactly what environment() gives.
    return start(program, arguments, QProcessEnvironment());
}

std::unique_ptr<QProcess> DesktopSession::start(const QString& program,
                                                const QStringList& arguments,
                                                const QProcessEnvironment& added) {
    auto process = std::make_unique<QProcess>();
    QProcessEnvironment environment = this->environment();
    // Inserted last, so the caller's values win. A variable present in both is replaced whole, not
    // joined, and that goes for LD_PRELOAD and PATH too.
    environment.insert(added);
    process->setProcessEnvironment(environment);
    process->setProcessChannelMode(QProcess::MergedChannels);
    // The name comes from the file name alone: "/usr/bin/openbox" logs to openbox.log, and
    // programs of the same file name share one log. Appending keeps the lines of earlier starts,
    // on which the `from` of waitForLog() relies.
    process->setStandardOutputFile(home_.filePath(QFileInfo(program).fileName() + ".log"),
                                   QIODevice::Append);
    process->setWorkingDirectory(home());
    process->start(program, arguments);
    // The result is not tested here: the returned pointer is never null, and a program that failed
    // to start shows it in its state() and errorString().
    process->waitForStarted(kPatienceMs);
    return process;
}

QString DesktopSession::log(const QString& program) const {
    QFile file(home_.filePath(QFileInfo(program).fileName() + ".log"));
    // A program that has not logged yet gives an empty string, the same as an empty log, so
    // waitForLog() can begin before the file exists.
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

bool DesktopSession::waitForLog(const QString& program, const QString& text, int ms,
                                qsizetype from) const {
    QDeadlineTimer deadline(ms);
    // `from` counts characters of the decoded text, not bytes of the file, so take it from
    // log(program).size(). While the log is shorter than `from`, nothing is found and the wait
    // goes on.
    while (log(program).indexOf(text, from) < 0) {
        if (deadline.hasExpired()) {
            return false;
        }
        // A growing file brings no X event, so this wait polls.
        QThread::msleep(5);
    }
    return true;
}

int DesktopSession::countWindows(const QString& title) const {
    if (connection_ == nullptr) {
        return 0;
    }
    ::Display* display = asDisplay(connection_);
    XSync(display, False);
    QList<Window> found;
    collect(display, DefaultRootWindow(display), title, found);
    return static_cast<int>(found.size());
}

// Sends the root the _NET_ACTIVE_WINDOW request of the window manager protocol, then waits until
// the manager's property and the server's input focus both agree. The window is left with focus
// events selected until it is next watched.
bool DesktopSession::activate(unsigned long window, int ms) const {
    if (connection_ == nullptr || window == 0) {
        return false;
    }
    ::Display* display = asDisplay(connection_);
    const Window root = DefaultRootWindow(display);
    const Atom active = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
    // The root's property change and the window's focus wake the wait.
    XSelectInput(display, root, StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask);
    // Repeats the mask of watch() with focus changes added, since a new selection replaces the old
    // one.
    XSelectInput(
        display, window,
        StructureNotifyMask | SubstructureNotifyMask | PropertyChangeMask | FocusChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = active;
    request.xclient.format = 32;
    request.xclient.data.l[0] = 2;  // from a pager: no focus-stealing rules
    request.xclient.data.l[1] = CurrentTime;
    // The manager holds the redirect selection on the root; sending with these masks is what
    // delivers the message to it.
    XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display);
    // The focus may lie on a descendant of the window, so this climbs from the focused window
    // towards the root. With focus on 0x30, a child of `window` 0x20, it visits 0x30, then 0x20,
    // and holds. No focus (0), PointerRoot or reaching the root means that it is elsewhere.
    const auto focusedInside = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        while (focus != 0 && focus != PointerRoot && focus != root) {
            if (focus == window) {
                return true;
            }
            Window parent = 0;
            Window rootReturn = 0;
            Window* children = nullptr;
            unsigned int count = 0;
            // The focused window vanished during the climb. This reading counts as not focused,
            // and the wait tries again.
            if (XQueryTree(display, focus, &rootReturn, &parent, &children, &count) == 0) {
                return false;
            }
            if (children != nullptr) {
                XFree(children);
            }
            focus = parent;
        }
        return false;
    };
    // The property and the focus change separately, so either one alone could hold while the other
    // is still to come.
    return waitForEvents(
        display,
        [&] { return singleValue(display, root, active, XA_WINDOW) == window && focusedInside(); },
        ms);
}

unsigned long DesktopSession::waitForWindow(const QString& title, int ms,
                                            unsigned long besides) const {
    if (connection_ == nullptr) {
        return 0;
    }
    ::Display* display = asDisplay(connection_);
    Window window = 0;
    // The result can be ignored: `window` keeps the last reading, which is 0 exactly when the wait
    // ran out.
    waitForEvents(
        display,
        [&] {
            QList<Window> found;
            collect(display, DefaultRootWindow(display), title, found);
            // The default 0 is no window's id, so it removes nothing.
            found.removeAll(static_cast<Window>(besides));
            window = found.isEmpty() ? 0 : found.front();
            return window != 0;
        },
        ms);
    return window;
}

bool DesktopSession::waitForNoWindow(const QString& title, int ms) const {
    if (connection_ == nullptr) {
        // Without a display there can be no such window, so the answer is true where the other
        // waits report failure.
        return true;
    }
    ::Display* display = asDisplay(connection_);
    // Holds at once when no such window is there yet. To see a window go away, wait for it to
    // appear first.
    return waitForEvents(
        display,
        [&] {
            QList<Window> found;
            collect(display, DefaultRootWindow(display), title, found);
            return found.isEmpty();
        },
        ms);
}

std::optional<DesktopSession::Geometry> DesktopSession::geometry(unsigned long window) const {
    if (connection_ == nullptr || window == 0) {
        return std::nullopt;
    }
    ::Display* display = asDisplay(connection_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) {
        return std::nullopt;
    }
    int x = 0;
    int y = 0;
    Window child = 0;
    // The position in the attributes is relative to the parent, usually the manager's frame, so
    // the window's own corner (0, 0) is translated to the root instead. A borderless client at
    // 1,20 in a frame at 100,50 gives 101,70.
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) ==
        0) {
        return std::nullopt;
    }
    return Geometry{x, y, attributes.width, attributes.height};
}

std::optional<DesktopSession::Geometry> DesktopSession::waitForGeometry(
    unsigned long window, const std::function<bool(const Geometry&)>& wanted, int ms) const {
    if (connection_ == nullptr || window == 0) {
        return std::nullopt;
    }
    ::Display* display = asDisplay(connection_);
    // Watched before the first reading: a change after it wakes the wait.
    watch(display, window);
    std::optional<Geometry> area;
    waitForEvents(
        display,
        [&] {
            area = geometry(window);
            // A window that is gone has no geometry, which does not end this wait; it runs until
            // `ms` have passed.
            return area && wanted(*area);
        },
        ms);
    // After a timeout `area` still holds the last reading, which was not the wanted one, so it is
    // tested again. `wanted` therefore sees the same geometry twice and must answer alike both
    // times.
    return area && wanted(*area) ? area : std::nullopt;
}

std::optional<QString> DesktopSession::waitForTitle(
    unsigned long window, const std::function<bool(const QString&)>& wanted, int ms) const {
    if (connection_ == nullptr || window == 0) {
        return std::nullopt;
    }
    ::Display* display = asDisplay(connection_);
    watch(display, window);
    std::optional<QString> title;
    bool gone = false;
    waitForEvents(
        display,
        [&] {
            XWindowAttributes attributes{};
            // The attributes are asked for only to learn whether the window still exists: a
            // missing window and one without a title both read as an empty title.
            gone = XGetWindowAttributes(display, window, &attributes) == 0;
            title = titleOf(display, window);
            return gone || wanted(*title);
        },
        ms);
    return !gone && title && wanted(*title) ? title : std::nullopt;
}

QString DesktopSession::describeWindows() const {
    if (connection_ == nullptr) {
        return QStringLiteral("no display");
    }
    ::Display* display = asDisplay(connection_);
    XSync(display, False);
    QString out;
    describe(display, DefaultRootWindow(display), 0, out);
    return out;
}

// Reads the screen at the window's place, not the window's own pixels, so whatever covers it is in
// the picture.
QImage DesktopSession::capture(unsigned long window) const {
    const std::optional<Geometry> area = geometry(window);
    if (!area) {
        return {};
    }
    return captureArea(*area);
}

QImage DesktopSession::captureScreen() const {
    ::Display* display = asDisplay(connection_);
    if (display == nullptr) {
        return {};
    }
    const int screen = DefaultScreen(display);
    return captureArea({0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)});
}

QImage DesktopSession::captureArea(const Geometry& wanted) const {
    ::Display* display = asDisplay(connection_);
    if (display == nullptr) {
        return {};
    }
    // The X server reads no pixels outside the root: its part on the screen.
    const int screen = DefaultScreen(display);
    // On a screen 1280 wide, a window at x 1200 and 200 wide gives a picture 80 wide, and one at x
    // -50 gives its right 150 columns. Such a picture starts at the first visible pixel, not at
    // the window's corner. Asking for the whole area would make XGetImage fail.
    const QRect shown = QRect(wanted.x, wanted.y, wanted.width, wanted.height)
                            .intersected(QRect(0, 0, DisplayWidth(display, screen),
                                               DisplayHeight(display, screen)));
    if (shown.isEmpty()) {
        return {};
    }
    const Geometry area{shown.x(), shown.y(), shown.width(), shown.height()};
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                              static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                              AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    QImage pixels(area.width, area.height, QImage::Format_RGB32);
    for (int y = 0; y < area.height; ++y) {
        auto* line = reinterpret_cast<QRgb*>(pixels.scanLine(y));
        for (int x = 0; x < area.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The fixed shifts fit pixels with red in bits 16 to 23, green in 8 to 15 and blue in
            // 0 to 7, as on the default 24-bit screen. The pixel 0x123456 becomes 0xff123456,
            // which equals kRootColour, so showsContent() can compare directly.
            line[x] = qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                           static_cast<int>((pixel & image->green_mask) >> 8),
                           static_cast<int>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return pixels;
}

DesktopSession::Motion DesktopSession::motion(unsigned long window, const QRect& region,
                                              int apartMs) const {
    const auto grab = [&] { return window == 0 ? captureScreen() : capture(window); };
    Motion seen;
    seen.first = grab();
    std::this_thread::sleep_for(std::chrono::milliseconds(apartMs));
    seen.second = grab();
    // If either grab is missing, both shares stay 0; a condition that asks for light or movement
    // then fails and waitForMotion() tries again.
    if (seen.first.isNull() || seen.second.isNull()) {
        return seen;
    }
    seen.lit = zvcontrols::test::litShare(seen.second, region);
    seen.changed = zvcontrols::test::changedShare(seen.first, seen.second, region);
    return seen;
}

bool DesktopSession::waitForMotion(unsigned long window, const QRect& region,
                                   const std::function<bool(const Motion&)>& wanted, int ms,
                                   Motion* last) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    Motion seen;
    // One poll is made even with `ms` 0. Each takes at least the default 500 ms between its two
    // grabs, so the wait may end that much after its bound.
    do {
        seen = motion(window, region);
        if (wanted(seen)) {
            break;
        }
    } while (std::chrono::steady_clock::now() < end);
    // Asked before `seen` is moved into `last`, which empties it. `wanted` judges the same poll a
    // second time here, so it must not depend on how often it is called.
    const bool held = wanted(seen);
    if (last != nullptr) {
        *last = std::move(seen);
    }
    return held;
}

qint64 DesktopSession::processOf(unsigned long window) const {
    if (connection_ == nullptr || window == 0) {
        return 0;
    }
    ::Display* display = asDisplay(connection_);
    return static_cast<qint64>(
        singleValue(display, window, XInternAtom(display, "_NET_WM_PID", False), XA_CARDINAL));
}

std::optional<DesktopSession::SizeHints> DesktopSession::sizeHints(unsigned long window) const {
    if (connection_ == nullptr || window == 0) {
        return std::nullopt;
    }
    XSizeHints hints{};
    long supplied = 0;
    // Zero when the window has no such property; that gives no value at all, unlike hints that
    // merely leave out a size.
    if (XGetWMNormalHints(asDisplay(connection_), window, &hints, &supplied) == 0) {
        return std::nullopt;
    }
    SizeHints sizes;
    // The flags tell which pairs the program filled in; a pair that is not flagged keeps its
    // zeros.
    if ((hints.flags & PMinSize) != 0) {
        sizes.minWidth = hints.min_width;
        sizes.minHeight = hints.min_height;
    }
    if ((hints.flags & PMaxSize) != 0) {
        sizes.maxWidth = hints.max_width;
        sizes.maxHeight = hints.max_height;
    }
    return sizes;
}

bool DesktopSession::showsContent(const QImage& pixels) {
    if (pixels.isNull()) {
        return false;
    }
    qsizetype root = 0;
    QSet<QRgb> colours;
    for (int y = 0; y < pixels.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
        for (int x = 0; x < pixels.width(); ++x) {
            // The top byte of an RGB32 image carries no colour, so it is set to match the opaque
            // kRootColour.
            const QRgb pixel = line[x] | 0xff000000;
            root += pixel == kRootColour;
            // Two colours settle the question, so the set stops growing there; the loop goes on to
            // count the root's pixels.
            if (colours.size() < 2) {
                colours.insert(pixel);
            }
        }
    }
    // Widened before multiplying, so that the product is not computed in int.
    const qsizetype all = qsizetype(pixels.width()) * pixels.height();
    // Whole numbers keep the 1 % exact: of the 480000 pixels of an 800x600 picture, 4800 may show
    // the root and 4801 may not.
    return root * 100 <= all && colours.size() >= 2;
}

void DesktopSession::keepCapture(unsigned long window, const QString& name) const {
    const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
    // The folder must already exist; it is not created. A picture that cannot be taken or saved is
    // passed over, so keeping captures never fails a test.
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        capture(window).save(QDir(folder).filePath(name + QStringLiteral(".png")));
    }
}

bool DesktopSession::waitForContent(unsigned long window, int ms) const {
    QDeadlineTimer deadline(ms);
    // A window that is not there yet gives a null picture, which counts as no content, so the wait
    // goes on. Painting brings none of the events the session selects, hence the polling.
    while (!showsContent(capture(window))) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(5);
    }
    return true;
}

}  // namespace orvo::test
