/*
 * Sends feedback messages to a server one at a time as multipart form posts. A message is turned
 * into form parts when it is handed in, attachments included, and joins a queue. The event loop
 * then starts the upload at the front, its outcome goes to the delegate, and the next one is
 * scheduled. An entry leaves the queue only when its outcome is known, and the running flag keeps
 * a second chain of uploads from starting beside the first. Queue and flag have no lock, so this
 * work has to stay on the GUI thread.
 */
#include "App/Bridge/FeedbackDataSender.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ServiceTls.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// An upload that stops moving for this long fails (Qt's transfer timeout).
constexpr int kTransferTimeoutMs = 60000;

AppError uploadError(qint64 code, const QString& description) {
    return AppError{QString::fromLatin1(kReportUploadErrorDomain),
                    code,
                    {{QString::fromLatin1(kReportUploadErrorDescriptionKey), description}}};
}

// Example: a"b.txt is sent as "a_b.txt".
QString quoted(QString text) {
    // Quotes and line breaks cannot appear inside the header's quoted text.
    text.replace(QLatin1Char('"'), QLatin1Char('_'));
    text.replace(QLatin1Char('\r'), QLatin1Char('_'));
    text.replace(QLatin1Char('\n'), QLatin1Char('_'));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

}  // namespace

std::optional<AppError> reportServerRefusal(const QUrl& url) {
    // Tested before the scheme, so that a missing server gets its own code and not the one for a
    // URL that is not https.
    if (url.isEmpty()) {
        return uploadError(kReportUploadErrorNoServer, QStringLiteral("No server configured"));
    }
    if (!isHttpsURL(url)) {
        return uploadError(kReportUploadErrorNotHttps,
                           QStringLiteral("Not an https URL: ") + url.toString());
    }
    return std::nullopt;
}

void postReportForm(QNetworkAccessManager& manager, const QUrl& url, const QSslConfiguration& tls,
                    const QList<ReportFormPart>& parts, QObject* context,
                    std::function<void(std::optional<AppError>)> done) {
    // The refusal is delivered through the event loop, so `done` does not run before this function
    // returns, just as with a real reply. startNext() relies on that: its `parts` belong to the
    // queue entry that `done` removes. The error is copied because `refusal` is a local.
    if (auto refusal = reportServerRefusal(url)) {
        QMetaObject::invokeMethod(
            context, [done, error = *refusal] { done(error); }, Qt::QueuedConnection);
        return;
    }
    auto* multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const ReportFormPart& part : parts) {
        QHttpPart http;
        QString disposition = QStringLiteral("form-data; name=") + quoted(part.name);
        if (!part.fileName.isEmpty()) {
            disposition += QStringLiteral("; filename=") + quoted(part.fileName);
        }
        http.setHeader(QNetworkRequest::ContentDispositionHeader, disposition);
        if (!part.contentType.isEmpty()) {
            http.setHeader(QNetworkRequest::ContentTypeHeader, part.contentType);
        }
        http.setBody(part.data);
        multipart->append(http);
    }
    QNetworkRequest request(url);
    request.setSslConfiguration(tls);
    request.setTransferTimeout(kTransferTimeoutMs);
    // Redirects could lead off https: none are followed.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = manager.post(request, multipart);
    // The post reads from the multipart until the reply is finished, so it must live as long; as a
    // child it is deleted with the reply.
    multipart->setParent(reply);
    // With `context` as receiver, `done` is not called once that object is gone.
    QObject::connect(reply, &QNetworkReply::finished, context, [reply, done] {
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // The reply's error comes first: a failed connection has no HTTP status and would
        // otherwise be reported as status 0. A redirect that is not followed, such as 302, has no
        // reply error and fails in the range test below.
        if (reply->error() != QNetworkReply::NoError) {
            done(uploadError(kReportUploadErrorTransfer, reply->errorString()));
        } else if (status < 200 || status > 299) {
            done(uploadError(kReportUploadErrorTransfer,
                             QStringLiteral("HTTP status %1").arg(status)));
        } else {
            done(std::nullopt);
        }
    });
}

FeedbackData FeedbackData::feedbackDataWithPathPrefix(
    const QString& pathPrefix, const QString& meInstanceID, const QString& appVersion,
    const QString& osFullName, const QString& osPlatform, const QString& osVersion,
    const QString& region, const QString& locale, unsigned topic, const QString& name,
    const QString& email, const QString& message, const QString& room) {
    // Filled by position, and nearly all members are strings, so a swapped pair would still
    // compile. Keep this order equal to that of the struct.
    return FeedbackData{pathPrefix, meInstanceID, appVersion, osFullName, osPlatform,
                        osVersion,  region,       locale,     topic,      name,
                        email,      message,      room};
}

QList<ReportFormPart> FeedbackData::formFields() const {
    const std::pair<const char*, QString> fields[] = {{"pathPrefix", pathPrefix},
                                                      {"meInstanceID", meInstanceID},
                                                      {"appVersion", appVersion},
                                                      {"osFullName", osFullName},
                                                      {"osPlatform", osPlatform},
                                                      {"osVersion", osVersion},
                                                      {"region", region},
                                                      {"locale", locale},
                                                      {"topic", QString::number(topic)},
                                                      {"name", name},
                                                      {"email", email},
                                                      {"message", message},
                                                      {"room", room}};
    QList<ReportFormPart> parts;
    // Empty values are sent as well, so the server gets the same set of fields for each message.
    for (const auto& [key, value] : fields) {
        parts.append({QString::fromLatin1(key),
                      {},
                      QStringLiteral("text/plain; charset=utf-8"),
                      value.toUtf8()});
    }
    return parts;
}

FeedbackDataSender::FeedbackDataSender(std::function<std::optional<QString>()> serverURL,
                                       std::function<std::optional<QString>()> extraCAFile,
                                       QObject* parent)
    : QObject(parent),
      m_serverURL(std::move(serverURL)),
      m_extraCAFile(std::move(extraCAFile)),
      m_network(new QNetworkAccessManager(this)) {}

FeedbackDataSender::~FeedbackDataSender() = default;

FeedbackDataSender& FeedbackDataSender::defaultFeedbackDataSender() {
    // Created on the first call and never deleted, so its network manager is not torn down during
    // static destruction. The object belongs to the thread of that first call, which has to be the
    // GUI thread.
    static FeedbackDataSender* sender =
        new FeedbackDataSender([] { return AppSettings::sharedInstance().feedbackServerURL(); },
                               [] { return AppSettings::sharedInstance().extraCAFile(); });
    return *sender;
}

void FeedbackDataSender::sendFeedbackData(const FeedbackData& data,
                                          const QStringList& attachFiles) {
    ORVO_DCHECK_GUI_THREAD();
    // An unreadable file does not fail here: the error travels with the upload through the queue,
    // so the delegate hears of it in turn. Reading stops at the first such file, and nothing of
    // that message is sent.
    Upload upload{data.formFields(), std::nullopt};
    for (const QString& path : attachFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            upload.error =
                uploadError(kReportUploadErrorUnreadable, QStringLiteral("Can not read ") + path);
            break;
        }
        upload.parts.append({QStringLiteral("attachment"), QFileInfo(path).fileName(),
                             QStringLiteral("application/octet-stream"), file.readAll()});
    }
    m_queue.push_back(std::move(upload));
    // The flag is set when the start is scheduled, not when it runs, so two calls in a row
    // schedule one start. Queuing it also means the delegate is not called from inside this
    // method.
    if (!m_running) {
        m_running = true;
        QMetaObject::invokeMethod(
            this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

void FeedbackDataSender::startNext() {
    if (m_queue.empty()) {
        m_running = false;
        return;
    }
    if (auto* d = delegate()) {
        d->tarnwickWillStartSendingFeedback();
    }
    Upload& upload = m_queue.front();
    if (upload.error) {
        // Taken by value: finishing drops the upload that holds it.
        finished(upload.error);
        return;
    }
    // A missing callback or value becomes an empty URL, which postReportForm() refuses as no
    // server configured.
    const QUrl url(m_serverURL ? m_serverURL().value_or(QString()) : QString());
    postReportForm(*m_network, url,
                   serviceSslConfiguration(m_extraCAFile ? m_extraCAFile() : std::nullopt),
                   upload.parts, this, [this](std::optional<AppError> error) { finished(error); });
}

void FeedbackDataSender::finished(std::optional<AppError> error) {
    // Removed before the delegate is told, so pendingCount() no longer includes this upload. A
    // failed one is not retried, and the queue goes on.
    m_queue.pop_front();
    if (auto* d = delegate()) {
        if (error) {
            // Points at this call's own copy, so the delegate must not keep the pointer after it
            // returns.
            d->tarnwickDidFailWithError(&*error);
        } else {
            d->tarnwickDidFinishSendingFeedback();
        }
    }
    // Checked after the callback, because the delegate may have queued another message there. The
    // flag is still set then, so sendFeedbackData() only appends, and this is the one place that
    // schedules the next start.
    if (m_queue.empty()) {
        m_running = false;
    } else {
        QMetaObject::invokeMethod(
            this, [this] { startNext(); }, Qt::QueuedConnection);
    }
}

}  // namespace orvo
