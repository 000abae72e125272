// A session bus of the test's own (dbus-run-session in a process group of
// its own, bounded to two minutes) with, as asked, gnome-keyring-daemon's
// Secret Service unlocked, no Secret Service, one whose activation never
// completes, or one that never answers a write. Folders (runtime, keyrings)
// under the given root.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <optional>

namespace orvo::test {

class SecretServiceSession {
public:
    enum class Kind {
        Keyring,   // gnome-keyring-daemon --unlock --components=secrets
        NoService, // nothing owns or can activate org.freedesktop.secrets
        Stalled,   // activatable, but the service never appears
        // stalled_secret_service.py: holds nothing, answers lookups, and
        // leaves every CreateItem (each write) without a reply
        StalledWrites,
    };

    SecretServiceSession(const QString& root, Kind kind);
    ~SecretServiceSession();
    SecretServiceSession(const SecretServiceSession&) = delete;
    SecretServiceSession& operator=(const SecretServiceSession&) = delete;

    // Waits (at most 20 s) until the bus is up and, for Keyring, the Secret
    // Service answers; false with the reason in error().
    bool start();
    QString address() const { return address_; }
    QString error() const { return error_; }

    // secret-tool lookup service <service> account <account> on this bus:
    // the secret, nullopt when there is none.
    std::optional<QString> lookup(const QString& service, const QString& account) const;
    // StalledWrites: the methods the service was called with, in order.
    QStringList calls() const;
    // The StalledWrites service's script, for a bus of another's: run by
    // /usr/bin/python3 with the file to note its calls in.
    static QString stalledWritesScript();

private:
    QString root_;
    Kind kind_;
    QProcess process_;
    QString address_;
    QString error_;
};

// grep -rF -l <text> <folder>: the files holding `text` (none: empty).
QStringList filesContaining(const QString& folder, const QString& text);

}  // namespace orvo::test
