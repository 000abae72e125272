/*
 * Runs a private D-Bus session in a child process and reads from it what a test wants to know.
 * start() prepares folders, a bus configuration and a shell script that depends on the kind, then
 * launches them and polls for an address file, which the script writes as its sign that the bus is
 * ready. lookup() needs that address, so it comes after a successful start(). The destructor ends
 * the whole process group.
 */
#include "SecretServiceSession.h"

#include <signal.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace orvo::test {
namespace {

constexpr char kKeyringPassword[] = "keyring-login-password";

// %1 is the folder for the bus socket and %2 the only folder searched for activatable services, so
// services installed on the machine can't be started on this bus.
QString busConfig(const QString& serviceDir) {
    return QStringLiteral(
               "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
               "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
               "<busconfig><type>session</type><listen>unix:tmpdir=%1</listen>"
               "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
               "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
               "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n")
        .arg(QDir::tempPath(), serviceDir);
}

}  // namespace

SecretServiceSession::SecretServiceSession(const QString& root, Kind kind)
    : root_(root), kind_(kind) {}

SecretServiceSession::~SecretServiceSession() {
    // setsid made the child a group leader, so its process id is also the group's id and the
    // negated id reaches the shell, the bus and the service together. SIGKILL follows if the child
    // is still there after 5 s.
    if (process_.state() != QProcess::NotRunning) {
        ::kill(-static_cast<pid_t>(process_.processId()), SIGTERM);
        if (!process_.waitForFinished(5000)) {
            ::kill(-static_cast<pid_t>(process_.processId()), SIGKILL);
            process_.waitForFinished(5000);
        }
    }
}

bool SecretServiceSession::start() {
    const QString runtime = root_ + QStringLiteral("/run");
    const QString services = root_ + QStringLiteral("/services");
    QDir().mkpath(runtime);
    // The runtime folder must be accessible to its owner alone, as XDG_RUNTIME_DIR requires.
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir().mkpath(services);
    QDir().mkpath(root_ + QStringLiteral("/data"));
    QDir().mkpath(root_ + QStringLiteral("/home"));
    // The service file makes the name activatable, but sleep never claims it, so a call that
    // triggers activation is left waiting.
    if (kind_ == Kind::Stalled) {
        QFile service(services + QStringLiteral("/org.freedesktop.secrets.service"));
        service.open(QIODevice::WriteOnly);
        service.write("[D-BUS Service]\nName=org.freedesktop.secrets\nExec=/bin/sleep 100\n");
    }
    const QString config = root_ + QStringLiteral("/bus.conf");
    {
        QFile file(config);
        file.open(QIODevice::WriteOnly);
        file.write(busConfig(services).toUtf8());
    }
    // Stays empty for NoService and Stalled, which go straight to publishing the address. The
    // other kinds first wait for the service to own its name; exit 3 ends the script and with it
    // the bus, which the polling below notices.
    QString script;
    if (kind_ == Kind::StalledWrites) {
        script = QStringLiteral(
            "/usr/bin/python3 \"$STALLED_SERVICE\" \"$ROOT/calls\" >\"$ROOT/keyring.log\" 2>&1 &\n"
            "gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 3\n");
    }
    if (kind_ == Kind::Keyring) {
        script = QStringLiteral(
            "printf '%s' \"$KEYRING_PASSWORD\" | gnome-keyring-daemon --foreground --unlock "
            "--components=secrets >\"$ROOT/keyring.log\" 2>&1 &\n"
            "gdbus wait --session --timeout 20 org.freedesktop.secrets || exit 3\n");
    }
    // The rename makes the address appear complete, so the polling can't read a half-written file.
    // The sleep keeps the script alive, since dbus-run-session ends the bus when its command
    // returns.
    script += QStringLiteral(
        "printf '%s' \"$DBUS_SESSION_BUS_ADDRESS\" >\"$ROOT/address.tmp\"\n"
        "mv \"$ROOT/address.tmp\" \"$ROOT/address\"\n"
        "sleep 120 & wait\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Keeps the surrounding desktop's bus out of the child; dbus-run-session sets the private
    // address for the script.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("ROOT"), root_);
    env.insert(QStringLiteral("KEYRING_PASSWORD"), QString::fromLatin1(kKeyringPassword));
    env.insert(QStringLiteral("STALLED_SERVICE"), stalledWritesScript());
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
    // With the data and home folders under the root, the keyring daemon leaves the user's own
    // keyrings alone.
    env.insert(QStringLiteral("XDG_DATA_HOME"), root_ + QStringLiteral("/data"));
    env.insert(QStringLiteral("HOME"), root_ + QStringLiteral("/home"));
    process_.setProcessEnvironment(env);
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("setsid"),
                   {QStringLiteral("timeout"), QStringLiteral("120"),
                    QStringLiteral("dbus-run-session"), QStringLiteral("--config-file=") + config,
                    QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!process_.waitForStarted(5000)) {
        error_ = QStringLiteral("dbus-run-session did not start");
        return false;
    }
    QFile address(root_ + QStringLiteral("/address"));
    const QDeadlineTimer deadline(20000);
    while (!address.exists()) {
        // Gives up early when the child has ended, without waiting out the 20 s.
        if (process_.state() == QProcess::NotRunning || deadline.hasExpired()) {
            QFile log(root_ + QStringLiteral("/keyring.log"));
            log.open(QIODevice::ReadOnly);
            error_ = QStringLiteral("no session bus: ") + QString::fromUtf8(log.readAll());
            return false;
        }
        QThread::msleep(20);
    }
    address.open(QIODevice::ReadOnly);
    address_ = QString::fromUtf8(address.readAll());
    return !address_.isEmpty();
}

// A tool that hangs is ended by timeout after 10 s with a non-zero status, so a failed lookup
// gives nullopt just as a missing secret does.
std::optional<QString> SecretServiceSession::lookup(const QString& service,
                                                    const QString& account) const {
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address_);
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("timeout"),
               {QStringLiteral("10"), QStringLiteral("secret-tool"), QStringLiteral("lookup"),
                QStringLiteral("service"), service, QStringLiteral("account"), account});
    if (!tool.waitForFinished(15000) || tool.exitStatus() != QProcess::NormalExit ||
        tool.exitCode() != 0) {
        return std::nullopt;
    }
    return QString::fromUtf8(tool.readAllStandardOutput());
}

// The path is a string literal the build defines as a macro.
QString SecretServiceSession::stalledWritesScript() {
    return QStringLiteral(ORVO_STALLED_SECRET_SERVICE);
}

// Reads the file anew each time; before the service has noted anything the list is empty.
QStringList SecretServiceSession::calls() const {
    QFile file(root_ + QStringLiteral("/calls"));
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QStringList filesContaining(const QString& folder, const QString& text) {
    QProcess grep;
    // -F takes `text` literally, and -- keeps a text that starts with a dash from being read as an
    // option.
    grep.start(QStringLiteral("grep"), {QStringLiteral("-rFl"), QStringLiteral("--"), text, folder});
    grep.waitForFinished(15000);
    return QString::fromUtf8(grep.readAllStandardOutput()).split(QLatin1Char('\n'),
                                                                Qt::SkipEmptyParts);
}

}  // namespace orvo::test
