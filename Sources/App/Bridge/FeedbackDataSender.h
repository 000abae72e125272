// The feedback sender: each message goes as one multipart/form-data POST over
// HTTPS to the configured feedback server, one upload at a time, trusting the
// system's CAs and the extra CA file of the settings. Plain http is refused.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <deque>
#include <functional>
#include <optional>
#include <type_traits>

#include "Core/Base/AppError.h"

class QHttpMultiPart;
class QNetworkAccessManager;

namespace orvo {

class AppSettings;

// Errors of the report uploads.
inline constexpr char kReportUploadErrorDomain[] = "ZVReportUploadErrorDomain";
enum ReportUploadErrorCode : qint64 {
    kReportUploadErrorNoServer = 1,    // no server configured
    kReportUploadErrorNotHttps = 2,    // the server's URL is not https
    kReportUploadErrorTransfer = 3,    // TLS, connection or HTTP status; "description" says
    kReportUploadErrorUnreadable = 4,  // an attachment could not be read
};
inline constexpr char kReportUploadErrorDescriptionKey[] = "description";

// Null when `url` may carry a report, else the refusal.
std::optional<AppError> reportServerRefusal(const QUrl& url);

// One form field or file of a report upload.
struct ReportFormPart {
    QString name;
    QString fileName;  // empty: a plain field
    QString contentType;
    QByteArray data;
};

// Posts `parts` as multipart/form-data; `done` runs on the GUI thread with
// null on a 2xx answer. The manager must outlive the request.
void postReportForm(QNetworkAccessManager& manager, const QUrl& url, const QSslConfiguration& tls,
                    const QList<ReportFormPart>& parts, QObject* context,
                    std::function<void(std::optional<AppError>)> done);

struct FeedbackData {
    QString pathPrefix;
    QString meInstanceID;
    QString appVersion;
    QString osFullName;
    QString osPlatform;
    QString osVersion;
    QString region;
    QString locale;
    unsigned topic = 0;
    QString name;
    QString email;
    QString message;
    QString room;

    static FeedbackData feedbackDataWithPathPrefix(
        const QString& pathPrefix, const QString& meInstanceID, const QString& appVersion,
        const QString& osFullName, const QString& osPlatform, const QString& osVersion,
        const QString& region, const QString& locale, unsigned topic, const QString& name,
        const QString& email, const QString& message, const QString& room);

    // The form fields, in the order above.
    QList<ReportFormPart> formFields() const;
};

class TarnwickDelegate {
public:
    virtual ~TarnwickDelegate() = default;
    virtual void tarnwickWillStartSendingFeedback() = 0;
    virtual void tarnwickDidFinishSendingFeedback() = 0;
    // Null for a failure without an error.
    virtual void tarnwickDidFailWithError(const AppError* error) = 0;
    virtual void tarnwickDidSendQueueDataWithError(const AppError* /*error*/) {}
    virtual void tarnwickDidSendBlobDataWithName(const QString& /*name*/,
                                                 const AppError* /*error*/) {}
};

class FeedbackDataSender : public QObject {
public:
    // The server URL and the extra CA file are read at each upload.
    FeedbackDataSender(std::function<std::optional<QString>()> serverURL,
                       std::function<std::optional<QString>()> extraCAFile,
                       QObject* parent = nullptr);
    ~FeedbackDataSender() override;

    // Over the application's settings; lives for the process.
    static FeedbackDataSender& defaultFeedbackDataSender();

    // Held weakly.
    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> && std::is_base_of_v<TarnwickDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }

    // GUI thread. The files are read before this returns; the upload follows
    // those queued before it. Each upload is announced by "will start" and
    // ends in "finished" or "failed".
    virtual void sendFeedbackData(const FeedbackData& data, const QStringList& attachFiles);
    // Uploads queued or running.
    std::size_t pendingCount() const { return m_queue.size(); }

private:
    struct Upload {
        QList<ReportFormPart> parts;
        std::optional<AppError> error;  // known before sending
    };
    void startNext();
    void finished(std::optional<AppError> error);
    TarnwickDelegate* delegate() const { return m_delegateObject ? m_delegate : nullptr; }

    std::function<std::optional<QString>()> m_serverURL;
    std::function<std::optional<QString>()> m_extraCAFile;
    QNetworkAccessManager* m_network;
    QPointer<QObject> m_delegateObject;
    TarnwickDelegate* m_delegate = nullptr;
    std::deque<Upload> m_queue;
    bool m_running = false;
};

}  // namespace orvo
