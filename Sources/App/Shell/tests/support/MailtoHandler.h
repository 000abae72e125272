// A mail program of the session's own: a desktop entry in its private
// XDG_DATA_HOME, made the default for x-scheme-handler/mailto with
// xdg-mime, whose program records each mailto: URL it is given. xdg-email
// reaches it through xdg-open when it takes the desktop as the generic
// one: programs that send mail run with environment().
#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace orvo::test {

class DesktopSession;

// What a mailto: URL asks for.
struct MailRequest {
    QString url;
    QStringList to;
    QString subject;
    QString body;
    QStringList attachments;  // file paths
};

// The parts of a mailto: URL (RFC 6068, with xdg-email's attach=);
// none when it is no mailto: URL.
std::optional<MailRequest> parseMailto(const QString& url);

class MailtoHandler {
public:
    static constexpr const char* kDesktopEntry = "orvo-test-mailto.desktop";

    // Installs the handler in `session` and makes it the default.
    explicit MailtoHandler(DesktopSession& session);
    MailtoHandler(const MailtoHandler&) = delete;
    MailtoHandler& operator=(const MailtoHandler&) = delete;

    bool ok() const { return why_.isEmpty(); }
    const QString& why() const { return why_; }
    // What a program that sends mail needs besides the session's own
    // environment: XDG_CURRENT_DESKTOP=X-Generic (openbox names no desktop,
    // so xdg-utils would guess one from what the environment leaks) and
    // MAILER empty (it would come before the default).
    static QProcessEnvironment environment();
    // The URLs received so far, oldest first.
    std::vector<MailRequest> requests() const;
    // The first request received within `ms`; none when none came.
    std::optional<MailRequest> waitForRequest(int ms) const;

private:
    QTemporaryDir folder_;  // the handler's program and what it records
    QString why_;
};

}  // namespace orvo::test
