// The crash-report service: the crash files that the signal handlers leave
// in the cache folder's CrashFiles are offered as pending reports and leave
// only after the user's confirmation, each as one multipart/form-data POST
// over HTTPS (the crash file as "<id>.plcrash" with the report's attachments).
// Sent or declined files are removed. Configured means an https server URL.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>
#include <type_traits>

#include "Core/Base/AppError.h"

class QNetworkAccessManager;

namespace orvo {

inline constexpr char kCrashReportServiceName[] = "OrvoCrashReports";
inline constexpr char kCrashReportServiceVersion[] = "1.0";
// The crash file's suffix in uploads and archives.
inline constexpr char kCrashFileExtension[] = "plcrash";

struct CrashReport {
    QString incidentIdentifier;        // the crash file's name
    QString reporterKey;               // the installation's key
    QDateTime appStartTime;            // unknown: null
    QDateTime appErrorTime;            // the crash file's time
    quint64 appProcessIdentifier = 0;  // unknown: 0
    QString crashFilePath;
};

struct CrashReportAttachment {
    QString fileName;
    QByteArray data;
    QString contentType;
    static CrashReportAttachment attachmentWithText(const QString& fileName, const QString& text);
};

class CrashReportServiceDelegate {
public:
    virtual ~CrashReportServiceDelegate() = default;
    virtual bool crashesShouldProcessErrorReport(const CrashReport& report) = 0;
    virtual QList<CrashReportAttachment> crashesAttachmentsWithErrorReport(
        const CrashReport& report) = 0;
    virtual void crashesDidSucceedSendingErrorReport(const CrashReport& report) = 0;
    virtual void crashesDidFailSendingErrorReport(const CrashReport& report,
                                                  const AppError& error) = 0;
};

enum CrashUserConfirmation : unsigned {
    kCrashUserConfirmationDontSend = 0,
    kCrashUserConfirmationSend = 1,
    kCrashUserConfirmationAlways = 2,
};

class CrashReportService : public QObject {
public:
    struct Settings {
        std::function<std::optional<QString>()> serverURL;
        std::function<std::optional<QString>()> extraCAFile;
        std::function<QString()> appSecret;
    };
    // Answers true when the application confirms later; false declines.
    using UserConfirmationHandler = std::function<bool(const QList<CrashReport>&)>;

    CrashReportService(QString cacheFolder, Settings settings, QObject* parent = nullptr);
    ~CrashReportService() override;

    void start();
    bool isConfigured() const;
    static QString sdkVersion() { return QString::fromLatin1(kCrashReportServiceVersion); }

    // Pending reports are looked for (posted) once both are enabled.
    void setEnabled(bool enabled);
    void setCrashesEnabled(bool enabled);
    bool isEnabled() const { return m_enabled; }
    bool isCrashesEnabled() const { return m_crashesEnabled; }

    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<CrashReportServiceDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    void setUserConfirmationHandler(UserConfirmationHandler handler);
    // 0 removes the pending reports' files; 1 sends them; 2 sends them and
    // every later report without asking.
    void notifyWithUserConfirmation(unsigned confirmation);

    // The crash files waiting now (paths), oldest first.
    QStringList crashFiles() const;
    QList<CrashReport> pendingReports() const { return m_pending; }
    // Uploads running.
    int sendingCount() const { return m_sending; }
    // Ends the process by a crash (SIGSEGV), captured as any other.
    [[noreturn]] static void generateTestCrash();

private:
    void scheduleProcessing();
    void processPendingReports();
    void send(const CrashReport& report);
    bool alwaysSend() const;
    QString reporterKey() const;
    CrashReportServiceDelegate* delegate() const { return m_delegateObject ? m_delegate : nullptr; }

    QString m_cacheFolder;
    Settings m_settings;
    QNetworkAccessManager* m_network;
    QPointer<QObject> m_delegateObject;
    CrashReportServiceDelegate* m_delegate = nullptr;
    UserConfirmationHandler m_handler;
    QList<CrashReport> m_pending;
    QStringList m_offered;  // files offered this run
    bool m_started = false;
    bool m_enabled = false;
    bool m_crashesEnabled = false;
    bool m_scheduled = false;
    int m_sending = 0;
};

}  // namespace orvo
