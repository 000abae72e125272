// A session bus of the test's own (dbus-run-session in a process group of
// its own, bounded to two minutes) with, as asked, gnome-keyring-daemon's
// Secret Service unlocked, no Secret Service, or one whose activation never
// completes. Folders (runtime, keyrings) under the given root.
#pragma once

#include <QProcess>
#include <QString>

#include <optional>

namespace orvo::test {

class SecretServiceSession {
public:
    enum class Kind {
        Keyring,   // gnome-keyring-daemon --unlock --components=secrets
        NoService, // nothing owns or can activate org.freedesktop.secrets
        Stalled,   // activatable, but the service never appears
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
