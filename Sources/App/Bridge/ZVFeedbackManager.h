// The single gateway for reports that leave the machine: feedback messages,
// call-quality ratings, crash and forced-quit reports. It packs the engine's
// debug logs, the termination backtrace and the crash files into zip
// archives (made in a private folder and removed once their upload ended),
// keeps the sender's name and e-mail, the room, the upload state and the
// user's attachment table, and decides when the call-quality survey is
// offered. Crash reports leave only with the user's consent. GUI thread.
#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "App/Bridge/CrashReportService.h"
#include "App/Bridge/CrashReporterWindowController.h"
#include "App/Bridge/FeedbackAttachmentRow.h"
#include "App/Bridge/FeedbackDataSender.h"

namespace orvo {

class AppSettings;

inline constexpr char kFeedbackMessageSendingDidFinishNotification[] =
    "ZVFeedbackMessageSendingDidFinishNotification";
inline constexpr char kFeedbackMessageSendingDidFailNotification[] =
    "ZVFeedbackMessageSendingDidFailNotification";
// Both notifications carry the id of the message whose upload ended
// (quint64; ids start at 1) under this user-info key.
inline constexpr char kFeedbackMessageRequestIDKey[] = "ZVFeedbackMessageRequestIDKey";

enum FeedbackTopic : unsigned {
    kFeedbackTopicCallQuality = 5,
    kFeedbackTopicCrashReport = 6,
    kFeedbackTopicForcedQuit = 7,
};

inline constexpr quint64 kMaxFeedbackAttachmentSize = 10000000;
inline constexpr qsizetype kMaxCrashInfoAttachmentSize = 7000000;

class ZVFeedbackAttachmentsProgressDelegate {
public:
    virtual ~ZVFeedbackAttachmentsProgressDelegate() = default;
    virtual void handleProgress(double progress, FeedbackAttachmentRow* attachment,
                                const QUrl& url) = 0;
};

// The OS fields of a message.
struct FeedbackOsInfo {
    QString fullName;
    QString platform;
    QString version;
    // From an os-release file: "<NAME> <VERSION_ID>", "Linux",
    // "<VERSION_ID or unknown> (<VERSION_CODENAME>)"; the running system's
    // names when the file is missing or names nothing.
    static FeedbackOsInfo fromOsRelease(const QString& path);
};

// What the manager takes from its surroundings. The engine's values come
// through callbacks the shell installs (empty answers until the engine is up).
struct FeedbackEnvironment {
    QString logFolder;      // the engine's debug-log folder
    QString cacheFolder;    // backtrace.plist and CrashFiles
    QString reportsFolder;  // the archives (made private, 0700)
    QString osReleasePath;
    QString crashFilesReadme;  // empty: no README entry
    QString bundleVersion;     // when the engine gives no version
    std::function<QString()> endpointUUID;
    std::function<QString()> appUserAgentString;
    std::function<QString()> loginUserName;
    // The crash dialog; null when it cannot be made.
    std::function<CrashReporterWindowController*(FeedbackUserIdentity*)> makeCrashReporter;

    // The application's: the engine's log folder beside the console log,
    // the cache folder, $XDG_RUNTIME_DIR/Orvo/Reports (cache folder's Reports
    // without a runtime folder), /etc/os-release and the README text.
    static FeedbackEnvironment defaults();
};

class ZVFeedbackManager : public QObject,
                          public TarnwickDelegate,
                          public CrashReportServiceDelegate,
                          public CrashReporterWindowControllerDelegate,
                          public FeedbackUserIdentity {
public:
    ZVFeedbackManager(AppSettings& settings, FeedbackDataSender& sender,
                      FeedbackEnvironment environment, QObject* parent = nullptr);
    ~ZVFeedbackManager() override;

    // Over the application's settings, sender and default environment.
    static ZVFeedbackManager& sharedManager();

    // "info.txt" holding the map as JSON; none for an empty map or text.
    static std::optional<CrashReportAttachment> crashReportTextAttachmentWithInfo(
        const QVariantMap& info);
    // "logs.zip" holding the file's bytes; none for an empty path, a missing
    // file, a folder or an empty file.
    static std::optional<CrashReportAttachment> crashReportBinaryAttachmentWithPathToFile(
        const QString& path, const QString& contentType);

    void start();
    void stop();

    // The shell installs these once the engine bridge and the sign-in are
    // there: the endpoint's instance identifier, the engine's user-agent
    // version text and the signed-in user's name.
    void setEngineCallbacks(std::function<QString()> endpointUUID,
                            std::function<QString()> appUserAgentString);
    void setLoginUserNameCallback(std::function<QString()> loginUserName);

    // Identity and context.
    QString feedbackUserName() const override { return m_userName; }
    QString feedbackUserEmail() const override { return m_userEmail; }
    void setFeedbackUserName(const QString& name, const QString& email) override;
    void setRoom(const QString& room);
    QString room() const { return m_room; }
    bool isUploading() const { return m_isUploading; }
    bool isCanSendMessage() const { return !m_isUploading; }

    // Archives.
    QString logFilePath() const { return m_env.logFolder; }
    QString backtraceFilePath() const { return m_env.cacheFolder; }
    QString logFilePathForFeedback() { return getZipedLogFilePath(); }
    static void walkDirectory(const QString& folder, QStringList& files);
    // Each: the archive's path, or empty.
    QString getZipedLogFilePath();
    QString getZipedBacktraceFilePath();
    QString zippedCrashFilesFromList(const QStringList& files);
    // The private folder of the archives; empty when it cannot be made.
    QString reportsFolder() const;

    // Messages.
    FeedbackData feedbackDataWithMessage(const QString& message, unsigned topic,
                                         const QString& room) const;
    // The message's request id, which its outcome notification carries.
    quint64 sendMessageWithText(const QString& text, unsigned topic, const QString& room,
                                bool addLogsFlag);
    void sendCrashReport(const QString& extraFilePath, const QString& textualInfo,
                         const QString& userName, const QString& userEmail,
                         const QString& userComment, bool doAttachLogs);
    void sendReportAfterAppHangs();
    // The forced-quit report is offered in the crash dialog and sent only
    // on Send (with the reporter's name and e-mail). One dialog at a time:
    // crash reports that arrive meanwhile are offered after it; an offer
    // while a crash dialog is open is dropped (that report has the logs).
    void offerReportAfterAppHangs();
    [[noreturn]] void generateTestCrash();
    // Posts the outcome of the message `requestID` (0: none known).
    void feedbackMessagesSendingFinishedWithError(const AppError* error, quint64 requestID = 0);

    // Call-quality survey.
    void setupCallQualityFeedbackCounter();
    void generateNewCallQualityFeedbackCounter();
    bool checkIfShouldAskCallQualityFeedback();
    static QString messageTitleForQuality(int rating);
    static QString callQualityFeedbackText(int rating, const QString& callNumber,
                                           const QString& message);
    // Runs on the GUI thread when the upload of that report ended: no error
    // when it was taken, else the sender's (an empty one when it gave none).
    using SendCompletion = std::function<void(std::optional<AppError> failure)>;
    // With the log archive unless `attachLogs` is false; `done`, when given,
    // runs unless `context` (when given) is gone by then.
    void sendCallQualityFeedback(int rating, const QString& callNumber, const QString& message,
                                 bool attachLogs = true, QObject* context = nullptr,
                                 SendCompletion done = {});

    // User attachments. New URLs of existing local files are added (a
    // failed file's row is replaced); repeats and others are skipped and
    // returned.
    int attachmentsCount() const { return static_cast<int>(m_attachments.size()); }
    static bool isCanAddAttachmentWithSize(quint64 size) {
        return size <= kMaxFeedbackAttachmentSize;
    }
    QList<QUrl> addAttachmentsWithFileURLs(const QList<QUrl>& urls,
                                           ZVFeedbackAttachmentsProgressDelegate* progressDelegate);
    void removeAttachmentForURL(const QUrl& url);
    void removeAllAttachments();
    std::shared_ptr<FeedbackAttachmentRow> attachmentForURL(const QUrl& url) const;

    // Crash reports of the previous run.
    CrashReportService& crashReportService() { return *m_crashService; }
    void showCrashReporterUIForReports(const QList<CrashReport>& reports);
    CrashReporterWindowController* crashReporterWindowController() const { return m_crashReporter; }
    QVariantMap crashReporterLogInfo() const { return m_crashReporterLogInfo; }
    QStringList crashReporterCrashFileURLs() const { return m_crashFileURLs; }
    static QString crashReportText(const QList<CrashReport>& reports);

    bool crashesShouldProcessErrorReport(const CrashReport& report) override;
    QList<CrashReportAttachment> crashesAttachmentsWithErrorReport(
        const CrashReport& report) override;
    void crashesDidSucceedSendingErrorReport(const CrashReport& report) override;
    void crashesDidFailSendingErrorReport(const CrashReport& report,
                                          const AppError& error) override;
    void crashReporterWindowControllerDidFinishWithResult(CrashReporterWindowController* controller,
                                                          unsigned result) override;

    void tarnwickWillStartSendingFeedback() override;
    void tarnwickDidFinishSendingFeedback() override;
    void tarnwickDidFailWithError(const AppError* error) override;
    void tarnwickDidSendQueueDataWithError(const AppError* error) override;
    void tarnwickDidSendBlobDataWithName(const QString& name, const AppError* error) override;

private:
    // What is done when the upload of one message ends.
    struct SentMessage {
        QStringList archives;
        bool guarded = false;
        QPointer<QObject> context;
        SendCompletion done;
        quint64 requestID = 0;
    };
    // Each returns the message's request id.
    quint64 send(const FeedbackData& data, const QStringList& files, SentMessage sent);
    quint64 sendMessage(const QString& text, unsigned topic, const QString& room, bool addLogsFlag,
                        SentMessage sent);
    // The request id of the message that ended (0 when none was pending).
    quint64 uploadEnded(std::optional<AppError> failure);
    QString appVersion() const;
    QString uniqueReportPath(const QString& guid, const QString& name) const;

    AppSettings& m_settings;
    FeedbackDataSender& m_sender;
    FeedbackEnvironment m_env;
    bool m_isUploading = false;
    QString m_userName;
    QString m_userEmail;
    QString m_room;
    CrashReportService* m_crashService;
    QPointer<CrashReporterWindowController> m_crashReporter;
    bool m_crashReporterIsForcedQuit = false;
    QList<CrashReport> m_deferredReports;
    QVariantMap m_crashReporterLogInfo;
    QString m_crashReporterLatestAppLogsZipPath;
    QStringList m_crashFileURLs;
    QMap<QUrl, std::shared_ptr<FeedbackAttachmentRow>> m_attachments;
    // Each message handed to the sender, oldest first.
    std::deque<SentMessage> m_sentMessages;
    quint64 m_lastRequestID = 0;
};

}  // namespace orvo
