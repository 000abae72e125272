/*
 * Builds a private desktop for a test: a temporary home, an Xvfb server, a connection to it and
 * openbox, in that order because each step needs the one before. Programs started here get an
 * environment pointing at that home and display, and write to a log file in it. The window queries
 * walk the server's window tree over the session's own connection and find windows by title. When
 * a step of the constructor fails, why_ holds the reason, and later calls check for the missing
 * connection or server instead of assuming them.
 */
#include "DesktopSession.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <functional>

#include "XvfbServer.h"

namespace orvo::test {
namespace {

// Shared by the constructor, which creates these folders, and environment(), which hands them out,
// so each folder a program is told of has been set up.
constexpr const char* kXdgFolders[] = {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME",
                                       "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

::Display* asDisplay(void* connection) {
    return static_cast<::Display*>(connection);
}

// Polls `done` every 20 ms until it holds or `ms` pass.
bool pollUntil(const std::function<bool()>& done, int ms) {
    // The condition is tested before the deadline, so it is asked at least once even when `ms` is
    // 0.
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(20);
    }
    return true;
}

// Prefers the UTF-8 _NET_WM_NAME and falls back to the older WM_NAME when that is missing or
// empty. A window with neither yields an empty string.
QString titleOf(::Display* display, Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The length counts 32-bit units, so 1024 reads at most 4096 bytes. A property of another type
    // comes back with a count of 0, hence an empty title and the fallback.
    if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                           &after, &data) == Success &&
        data != nullptr) {
        const QString title =
            QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(count));
        // Xlib allocated the data, so it must be freed on each path, also when the title is empty.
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

// The viewable windows under `parent` titled `title`, depth first.
void collect(::Display* display, Window parent, const QString& title, QList<Window>& found) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, parent, &root, &up, &children, &count) == 0) {
        return;
    }
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        // The attributes can be refused if the window has just gone; it is then not counted.
        if (XGetWindowAttributes(display, children[i], &attributes) != 0 &&
            attributes.map_state == IsViewable && titleOf(display, children[i]) == title) {
            found.push_back(children[i]);
        }
        // Descends whether or not the window itself matched, because a window manager puts clients
        // inside frames of its own, below the root's direct children.
        collect(display, children[i], title, found);
    }
    if (children != nullptr) {
        XFree(children);
    }
}

// A window that went away while we asked about it is no error of the test.
int ignoreErrors(::Display*, XErrorEvent*) {
    // Xlib's default handler would end the whole test process. With this one the failing call just
    // returns its error value, which the callers test.
    return 0;
}

// Unlike collect(), this lists unmapped windows as well, each level indented by two more spaces,
// for use in failure messages.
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

DesktopSession::DesktopSession(const QString& screen) {
    if (!home_.isValid()) {
        why_ = QStringLiteral("no temporary folder");
        return;
    }
    for (const char* name : kXdgFolders) {
        const QString path = xdgFolder(name);
        QDir().mkpath(path);
        // Owner only, as the XDG base directory rules demand of XDG_RUNTIME_DIR.
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    server_ = std::make_unique<zor::platform::test::XvfbServer>(screen.toStdString());
    if (server_->Display().empty()) {
        why_ = QStringLiteral("Xvfb did not start");
        return;
    }
    // The handler holds for the whole process, not just for this session's connection.
    XSetErrorHandler(ignoreErrors);
    connection_ = XOpenDisplay(server_->Display().c_str());
    if (connection_ == nullptr) {
        why_ = QStringLiteral("cannot open the display");
        return;
    }
    // Needs server_ to be set already, since start() takes DISPLAY from it.
    openbox_ = start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // openbox announces itself on the root window once it manages the screen.
    ::Display* display = asDisplay(connection_);
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    const bool managed = pollUntil(
        [&] {
            Atom type = None;
            int format = 0;
            unsigned long count = 0;
            unsigned long after = 0;
            unsigned char* data = nullptr;
            const bool there =
                XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                   XA_WINDOW, &type, &format, &count, &after, &data) == Success &&
                count == 1;
            // Freed in every poll: Xlib may allocate a buffer even when the property holds no
            // item.
            if (data != nullptr) {
                XFree(data);
            }
            return there;
        },
        10000);
    if (!managed) {
        why_ = QStringLiteral("openbox did not start: ") + log(QStringLiteral("openbox"));
    }
}

// openbox is stopped while the server still runs, since server_ is a member and outlives this
// body. The wait is bounded at 5 seconds.
DesktopSession::~DesktopSession() {
    if (openbox_) {
        openbox_->terminate();
        openbox_->waitForFinished(5000);
    }
    if (connection_ != nullptr) {
        XCloseDisplay(asDisplay(connection_));
    }
}

QString DesktopSession::display() const {
    return server_ ? QString::fromStdString(server_->Display()) : QString();
}

QString DesktopSession::xdgFolder(const char* name) const {
    return home_.filePath(QString::fromLatin1(name));
}

// Begins with the test's own environment and overrides parts of it. QT_QPA_PLATFORM is forced to
// xcb so that Qt programs open real X windows whatever platform the test itself uses.
QProcessEnvironment DesktopSession::environment() const {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display());
    environment.insert(QStringLiteral("HOME"), home());
    for (const char* name : kXdgFolders) {
        environment.insert(QString::fromLatin1(name), xdgFolder(name));
    }
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    return environment;
}

// Never returns null: a program that failed to start shows in the process's state and
// errorString(). The caller owns the process, and destroying the QProcess kills a program still
// running.
std::unique_ptr<QProcess> DesktopSession::start(const QString& program,
                                                const QStringList& arguments) {
    auto process = std::make_unique<QProcess>();
    process->setProcessEnvironment(environment());
    process->setProcessChannelMode(QProcess::MergedChannels);
    // Appended, so several runs of one program share a log. The name drops the path:
    // "/usr/bin/xterm" writes to "xterm.log", and log() derives it the same way.
    process->setStandardOutputFile(home_.filePath(QFileInfo(program).fileName() + ".log"),
                                   QIODevice::Append);
    process->setWorkingDirectory(home());
    process->start(program, arguments);
    process->waitForStarted(5000);
    return process;
}

QString DesktopSession::log(const QString& program) const {
    QFile file(home_.filePath(QFileInfo(program).fileName() + ".log"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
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

// Gives the first match in depth-first order, or 0 when time ran out or there is no connection.
unsigned long DesktopSession::waitForWindow(const QString& title, int ms) const {
    if (connection_ == nullptr) {
        return 0;
    }
    ::Display* display = asDisplay(connection_);
    Window window = 0;
    pollUntil(
        [&] {
            XSync(display, False);
            QList<Window> found;
            collect(display, DefaultRootWindow(display), title, found);
            window = found.isEmpty() ? 0 : found.front();
            return window != 0;
        },
        ms);
    return window;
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
    // The attributes' own x and y are relative to the parent, which may be a frame. A borderless
    // client at 1,20 in a frame's window at 100,50 translates to 101,70 on the screen.
    int x = 0;
    int y = 0;
    Window child = 0;
    if (XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child) ==
        0) {
        return std::nullopt;
    }
    return Geometry{x, y, attributes.width, attributes.height};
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

QImage DesktopSession::capture(unsigned long window) const {
    const std::optional<Geometry> area = geometry(window);
    if (!area || area->width <= 0 || area->height <= 0) {
        return {};
    }
    ::Display* display = asDisplay(connection_);
    // Read from the root window, so the picture shows what is on the screen there, including other
    // windows lying on top. An area reaching past the screen's edge makes the request fail and
    // gives a null picture.
    XImage* image = XGetImage(display, DefaultRootWindow(display), area->x, area->y,
                              static_cast<unsigned>(area->width),
                              static_cast<unsigned>(area->height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        return {};
    }
    QImage pixels(area->width, area->height, QImage::Format_RGB32);
    for (int y = 0; y < area->height; ++y) {
        for (int x = 0; x < area->width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // The shifts fit masks of 0xff0000, 0xff00 and 0xff: pixel 0x20c040 gives 0x20, 0xc0
            // and 0x40.
            pixels.setPixel(x, y,
                            qRgb(static_cast<int>((pixel & image->red_mask) >> 16),
                                 static_cast<int>((pixel & image->green_mask) >> 8),
                                 static_cast<int>(pixel & image->blue_mask)));
        }
    }
    XDestroyImage(image);
    return pixels;
}

}  // namespace orvo::test
