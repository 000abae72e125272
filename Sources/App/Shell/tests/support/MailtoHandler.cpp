/*
 * Registers a small shell script as the session's mailto: handler and reads back what it was
 * called with. The constructor writes the script and its desktop entry, installs them, sets the
 * default and queries it; the first step that fails leaves its reason in `why_` and ends the work.
 * The script runs in processes of its own, so files in the `requests` folder are the only link to
 * the test. Every look at the requests reads and parses that folder anew.
 */
#include "MailtoHandler.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include "DesktopSession.h"

namespace orvo::test {

namespace {

// The Exec line of the desktop entry spells this name out again; change both together.
constexpr const char* kProgram = "orvo-test-mailto";

// Each call's arguments, one a line, into a file of its own, renamed into
// place once complete.
constexpr const char* kScript =
    "#!/bin/sh\n"
    "folder=\"$(dirname \"$0\")/requests\"\n"
    "part=\"$folder/.part.$$\"\n"
    "printf '%s\\n' \"$@\" > \"$part\" && mv \"$part\" \"$folder/$(date +%s%N)-$$\"\n";

// Replaces what the file held; a short write counts as failure.
bool writeFile(const QString& path, const QByteArray& content, bool executable) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size()) {
        return false;
    }
    file.close();
    // The call sets the whole mode, so reading and writing are named along with the execute bit
    // the script needs.
    return !executable || file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                              QFileDevice::ExeOwner);
}

// Returns an empty string on success and otherwise the message that ends up in `why_`. `output` is
// filled in either case.
QString run(const DesktopSession& session, const QString& program, const QStringList& arguments,
            QString* output = nullptr) {
    QProcess tool;
    QProcessEnvironment environment = session.environment();
    // Inserted last, so these values win over the session's own.
    environment.insert(MailtoHandler::environment());
    tool.setProcessEnvironment(environment);
    // Error text joins the normal output, so the failure message carries it too.
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(DesktopSession::kPatienceMs);
    // The second wait lets the killed process end before its output is read and `tool` is
    // destroyed.
    if (!ended) {
        tool.kill();
        tool.waitForFinished();
    }
    const QString printed = QString::fromLocal8Bit(tool.readAll());
    if (output) {
        *output = printed;
    }
    if (!ended || tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) {
        return program + QLatin1Char(' ') + arguments.join(QLatin1Char(' ')) +
               QStringLiteral(" failed: ") + printed + tool.errorString();
    }
    return {};
}

}  // namespace

// For example, "mailto:a,b?subject=x%26y&to=c" gives the recipients a, b and c and the subject
// "x&y".
std::optional<MailRequest> parseMailto(const QString& url) {
    if (!url.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive)) {
        return std::nullopt;
    }
    MailRequest request;
    request.url = url;
    const QString rest = url.mid(7);
    const qsizetype mark = rest.indexOf(QLatin1Char('?'));
    const QString to = mark < 0 ? rest : rest.left(mark);
    const auto decoded = [](const QString& text) {
        return QUrl::fromPercentEncoding(text.toUtf8());
    };
    // Splitting comes before decoding, so a %2C stays a comma inside one address; the fields below
    // keep an encoded & the same way.
    for (const QString& address : to.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        request.to << decoded(address);
    }
    if (mark >= 0) {
        for (const QString& field :
             rest.mid(mark + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            // Only the first = separates: "body=a=b" has the value "a=b", and a field without one
            // has an empty value.
            const qsizetype equals = field.indexOf(QLatin1Char('='));
            const QString name = (equals < 0 ? field : field.left(equals)).toLower();
            const QString value = equals < 0 ? QString() : decoded(field.mid(equals + 1));
            // A repeated subject or body replaces the earlier one, while to and attach add up.
            // Other names are ignored.
            if (name == QLatin1String("subject")) {
                request.subject = value;
            } else if (name == QLatin1String("body")) {
                request.body = value;
            } else if (name == QLatin1String("to")) {
                request.to << value;
            } else if (name == QLatin1String("attach")) {
                request.attachments << value;
            }
        }
    }
    return request;
}

MailtoHandler::MailtoHandler(DesktopSession& session) {
    if (!folder_.isValid()) {
        why_ = QStringLiteral("no folder for the mail handler");
        return;
    }
    const QDir folder(folder_.path());
    const QString program = folder.filePath(QLatin1String(kProgram));
    const QString entry = folder.filePath(QLatin1String(kDesktopEntry));
    const QByteArray desktop = QByteArrayLiteral(
        "[Desktop Entry]\nType=Application\nName=Orvo test mail\n"
        "Exec=orvo-test-mailto %u\nMimeType=x-scheme-handler/mailto;\nNoDisplay=true\n");
    // The script does not create `requests`, so the folder has to exist before the first call.
    if (!folder.mkpath(QStringLiteral("requests")) || !writeFile(program, kScript, true) ||
        !writeFile(entry, desktop, false)) {
        why_ = QStringLiteral("cannot write the mail handler into ") + folder_.path();
        return;
    }
    why_ = session.installDesktopEntry(entry, folder_.path());
    if (!ok()) {
        return;
    }
    why_ = run(session, QStringLiteral("xdg-mime"),
               {QStringLiteral("default"), QLatin1String(kDesktopEntry),
                QStringLiteral("x-scheme-handler/mailto")});
    if (!ok()) {
        return;
    }
    // Asks back which entry is now the default, as a successful exit alone does not show that the
    // choice took effect.
    QString chosen;
    why_ = run(session, QStringLiteral("xdg-mime"),
               {QStringLiteral("query"), QStringLiteral("default"),
                QStringLiteral("x-scheme-handler/mailto")},
               &chosen);
    if (ok() && chosen.trimmed() != QLatin1String(kDesktopEntry)) {
        why_ = QStringLiteral("xdg-mime chose \"%1\" for mailto").arg(chosen.trimmed());
    }
}

QProcessEnvironment MailtoHandler::environment() {
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("X-Generic"));
    environment.insert(QStringLiteral("MAILER"), QString());
    return environment;
}

// File names start with the time in nanoseconds, so sorting by name sorts by time. The script's
// unfinished files start with a dot, and QDir::Files without QDir::Hidden leaves them out.
std::vector<MailRequest> MailtoHandler::requests() const {
    std::vector<MailRequest> found;
    const QDir dir(QDir(folder_.path()).filePath(QStringLiteral("requests")));
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        QFile file(dir.filePath(name));
        if (!file.open(QIODevice::ReadOnly)) {
            continue;
        }
        // Lines that are no mailto: URL, such as the empty one after the last line break, are
        // dropped here.
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            if (auto request = parseMailto(line)) {
                found.push_back(std::move(*request));
            }
        }
    }
    return found;
}

// Looks before it checks the deadline, so 0 ms still gives one look. Nothing is consumed: a second
// call returns the same oldest request again.
std::optional<MailRequest> MailtoHandler::waitForRequest(int ms) const {
    QDeadlineTimer deadline(ms);
    for (;;) {
        std::vector<MailRequest> found = requests();
        if (!found.empty()) {
            return std::move(found.front());
        }
        if (deadline.hasExpired()) {
            return std::nullopt;
        }
        QThread::msleep(50);
    }
}

}  // namespace orvo::test
