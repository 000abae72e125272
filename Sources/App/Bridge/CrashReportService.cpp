/*
 * Turns crash files into reports, gets an answer on whether they may leave, then uploads or
 * removes them. An enabling setter posts one pass on the event loop; the pass gathers new files
 * into m_pending and calls the confirmation handler, and the answer comes back through
 * notifyWithUserConfirmation, which leads to send. start has to run before the setters, because it
 * posts no pass itself and they post none until it has run. m_pending is the one batch awaiting an
 * answer, while m_offered keeps later passes off files already taken up, until their upload ends.
 */
#include "App/Bridge/CrashReportService.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QSaveFile>
#include <QUuid>

#include <csignal>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/FeedbackDataSender.h"
#include "App/Bridge/ServiceTls.h"
#include "App/Bridge/SignalExceptionHandler.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// An empty file whose presence is the whole setting; once it is removed, reports are asked about
// again.
constexpr char kAlwaysSendFileName[] = "CrashReportsAlwaysSend";
constexpr char kReporterKeyFileName[] = "CrashReporterKey";

// An unknown start time is a null QDateTime, whose text is empty, so that field is sent with an
// empty value; an unknown process identifier is sent as "0".
QList<ReportFormPart> reportFields(const CrashReport& report, const QString& secret) {
    auto field = [](const char* name, const QString& value) {
        return ReportFormPart{QString::fromLatin1(name),
                              {},
                              QStringLiteral("text/plain; charset=utf-8"),
                              value.toUtf8()};
    };
    QList<ReportFormPart> parts{
        field("incidentIdentifier", report.incidentIdentifier),
        field("reporterKey", report.reporterKey),
        field("appStartTime", report.appStartTime.toString(Qt::ISODate)),
        field("appErrorTime", report.appErrorTime.toString(Qt::ISODate)),
        field("appProcessIdentifier", QString::number(report.appProcessIdentifier)),
    };
    if (!secret.isEmpty()) {
        parts.append(field("appSecret", secret));
    }
    return parts;
}

}  // namespace

CrashReportAttachment CrashReportAttachment::attachmentWithText(const QString& fileName,
                                                                const QString& text) {
    return {fileName, text.toUtf8(), QStringLiteral("text/plain; charset=utf-8")};
}

CrashReportService::CrashReportService(QString cacheFolder, Settings settings, QObject* parent)
    : QObject(parent),
      m_cacheFolder(std::move(cacheFolder)),
      m_settings(std::move(settings)),
      m_network(new QNetworkAccessManager(this)) {}

CrashReportService::~CrashReportService() = default;

void CrashReportService::start() {
    ORVO_DCHECK_GUI_THREAD();
    m_started = true;
}

// False until start has run. The URL is asked for on each call, so a changed setting counts from
// the next pass; a missing getter or value becomes an empty URL for reportServerRefusal to judge.
bool CrashReportService::isConfigured() const {
    const QString url =
        m_settings.serverURL ? m_settings.serverURL().value_or(QString()) : QString();
    return m_started && !reportServerRefusal(QUrl(url));
}

void CrashReportService::setEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    m_enabled = enabled;
    scheduleProcessing();
}

void CrashReportService::setCrashesEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    m_crashesEnabled = enabled;
    scheduleProcessing();
}

void CrashReportService::setUserConfirmationHandler(UserConfirmationHandler handler) {
    ORVO_DCHECK_GUI_THREAD();
    m_handler = std::move(handler);
}

QStringList CrashReportService::crashFiles() const {
    return SignalExceptionHandler::crashFiles(m_cacheFolder);
}

void CrashReportService::generateTestCrash() {
    std::raise(SIGSEGV);
    // Reached only if raise returns; the function is declared noreturn and must not come back to
    // its caller.
    std::abort();
}

bool CrashReportService::alwaysSend() const {
    return QFile::exists(m_cacheFolder + QLatin1Char('/') + kAlwaysSendFileName);
}

// Reuses the stored key, trimmed of white space; a missing, unreadable or blank file leads to a
// new UUID. The new key is returned even when it can not be stored, in which case the next call
// makes another.
QString CrashReportService::reporterKey() const {
    const QString path = m_cacheFolder + QLatin1Char('/') + kReporterKeyFileName;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QString key = QString::fromLatin1(file.readAll()).trimmed();
        if (!key.isEmpty()) {
            return key;
        }
    }
    const QString key = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QDir().mkpath(m_cacheFolder);
    // QSaveFile replaces the target only on commit, so an interrupted write leaves no half-written
    // key behind.
    QSaveFile out(path);
    if (out.open(QIODevice::WriteOnly)) {
        out.write(key.toLatin1());
        out.commit();
    }
    return key;
}

// Posts at most one pass at a time. With setEnabled(true) and then setCrashesEnabled(true), the
// first call returns here and the second posts; a further call before the event loop runs finds
// m_scheduled set and adds nothing. As the pass is queued, a handler set later in the same turn is
// still in place for it.
void CrashReportService::scheduleProcessing() {
    if (!m_started || !m_enabled || !m_crashesEnabled || m_scheduled) {
        return;
    }
    m_scheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Cleared before the work, so a setter called from a delegate or handler during the
            // pass can post the next one.
            m_scheduled = false;
            // Checked again because either switch may have been turned off between posting and
            // running.
            if (m_enabled && m_crashesEnabled) {
                processPendingReports();
            }
        },
        Qt::QueuedConnection);
}

// Does nothing while a batch still waits for its answer, since a second batch would overwrite
// m_pending. Files that appear meanwhile are left for a later pass.
void CrashReportService::processPendingReports() {
    ORVO_DCHECK_GUI_THREAD();
    if (!isConfigured() || !m_pending.isEmpty()) {
        return;
    }
    const QString key = reporterKey();
    QList<CrashReport> reports;
    for (const QString& path : crashFiles()) {
        if (m_offered.contains(path)) {
            continue;
        }
        const QFileInfo info(path);
        CrashReport report{info.fileName(), key, {}, info.lastModified(), 0, path};
        // Noted before the delegate is asked, so a report it refuses is not put to it again by the
        // next pass. With files A and B and B refused, m_offered holds both and m_pending only A;
        // B stays on disk.
        m_offered.append(path);
        if (!delegate() || delegate()->crashesShouldProcessErrorReport(report)) {
            reports.append(report);
        }
    }
    if (reports.isEmpty()) {
        return;
    }
    // Set before the handler is called, so the handler may answer at once through
    // notifyWithUserConfirmation and find the batch there.
    m_pending = reports;
    if (alwaysSend()) {
        // Send is enough here, as the marker that Always would write already exists.
        notifyWithUserConfirmation(kCrashUserConfirmationSend);
        return;
    }
    // Without a handler, or when it declines, nothing leaves.
    if (!m_handler || !m_handler(reports)) {
        notifyWithUserConfirmation(kCrashUserConfirmationDontSend);
    }
}

void CrashReportService::notifyWithUserConfirmation(unsigned confirmation) {
    ORVO_DCHECK_GUI_THREAD();
    // Takes the batch out first, so a second answer finds an empty list, and code called back from
    // send sees no batch waiting.
    const QList<CrashReport> reports = std::exchange(m_pending, {});
    // The marker is written even when no report is pending, so the choice also holds for later
    // runs.
    if (confirmation == kCrashUserConfirmationAlways) {
        QDir().mkpath(m_cacheFolder);
        QFile marker(m_cacheFolder + QLatin1Char('/') + kAlwaysSendFileName);
        marker.open(QIODevice::WriteOnly);
    }
    for (const CrashReport& report : reports) {
        if (confirmation == kCrashUserConfirmationSend ||
            confirmation == kCrashUserConfirmationAlways) {
            send(report);
        } else {
            // Any value other than 1 or 2 ends here and deletes the crash file for good.
            QFile::remove(report.crashFilePath);
        }
    }
}

// Builds the form from the fields, the crash file and then the delegate's attachments, all read
// into memory before the upload starts. A file that can not be opened is reported to the delegate
// and nothing is posted.
void CrashReportService::send(const CrashReport& report) {
    QFile file(report.crashFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        if (auto* d = delegate()) {
            d->crashesDidFailSendingErrorReport(
                report, AppError{QString::fromLatin1(kReportUploadErrorDomain),
                                 kReportUploadErrorUnreadable,
                                 {}});
        }
        return;
    }
    QList<ReportFormPart> parts =
        reportFields(report, m_settings.appSecret ? m_settings.appSecret() : QString());
    parts.append({QStringLiteral("crashFile"),
                  report.incidentIdentifier + QLatin1Char('.') + kCrashFileExtension,
                  QStringLiteral("application/octet-stream"), file.readAll()});
    if (auto* d = delegate()) {
        for (const CrashReportAttachment& a : d->crashesAttachmentsWithErrorReport(report)) {
            parts.append({QStringLiteral("attachment"), a.fileName, a.contentType, a.data});
        }
    }
    const QUrl url(m_settings.serverURL ? m_settings.serverURL().value_or(QString()) : QString());
    // Counted before posting, so the decrement in the callback always has its match. The callback
    // holds its own copy of the report, because the caller's list is gone by the time the upload
    // ends.
    ++m_sending;
    postReportForm(
        *m_network, url,
        serviceSslConfiguration(m_settings.extraCAFile ? m_settings.extraCAFile() : std::nullopt),
        parts, this, [this, report](std::optional<AppError> error) {
            --m_sending;
            if (!error) {
                // Removed only after success; a failed upload keeps its file.
                QFile::remove(report.crashFilePath);
            }
            // After a failure this lets a later pass offer the kept file again; after success the
            // entry is merely no longer needed.
            m_offered.removeAll(report.crashFilePath);
            // Fetched anew, as the delegate may have been destroyed during the upload.
            if (auto* d = delegate()) {
                if (error) {
                    d->crashesDidFailSendingErrorReport(report, *error);
                } else {
                    d->crashesDidSucceedSendingErrorReport(report);
                }
            }
        });
}

}  // namespace orvo
