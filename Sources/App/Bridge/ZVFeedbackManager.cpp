/*
 * Collects user feedback, call ratings, crash reports and forced-quit reports and uploads them
 * through one FeedbackDataSender. All four build a FeedbackData, gather files and go through
 * send(), which queues a SentMessage; the finish and fail callbacks end in uploadEnded(), which
 * takes the oldest entry, deletes its temporary archives and runs its completion. That pairing
 * holds only while uploads end in the order they were sent. Crash reports start in the crash
 * service, which asks through a dialog; the answer sends the report and then goes back to the
 * service. Both dialog kinds share m_crashReporter.
 */
#include "App/Bridge/ZVFeedbackManager.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QSysInfo>
#include <QUuid>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/SignalExceptionHandler.h"
#include "App/Bridge/StringUtils.h"
#include "App/Bridge/ZVLogger.h"
#include "App/Bridge/ZipArchiveWriter.h"
#include "Core/Base/NotificationCenter.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr char kPathPrefix[] = "linux/";
constexpr char kCrashFilesReadme[] =
    "These are the crash files Orvo kept after it ended unexpectedly. Each file "
    "holds the signal and the functions that were running.";

// True as well when the folder was already there; the owner-only mode (0700) is then applied
// again. Parent folders that mkpath() creates keep the default mode.
bool makePrivateFolder(const QString& path) {
    if (!QDir().mkpath(path)) {
        return false;
    }
    return QFile::setPermissions(
        path, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

QString reportLines(const QList<CrashReport>& reports) {
    QStringList lines;
    for (const CrashReport& r : reports) {
        lines << QStringLiteral(
                     "{ incidentIdentifier = %1, reporterKey = %2, appErrorTime = %3, "
                     "appProcessIdentifier = %4 }")
                     .arg(r.incidentIdentifier, r.reporterKey, r.appErrorTime.toString(Qt::ISODate))
                     .arg(r.appProcessIdentifier);
    }
    return lines.join(QStringLiteral("\r\n"));
}

}  // namespace

// Reads KEY=value lines. For example NAME="Example", VERSION_ID=12 and VERSION_CODENAME=test give
// "Example 12", "Linux" and "12 (test)". An unreadable file leaves the map empty and ends in the
// same fallback as a file without name and version.
FeedbackOsInfo FeedbackOsInfo::fromOsRelease(const QString& path) {
    QMap<QString, QString> fields;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        for (const QByteArray& raw : file.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // eq <= 0 drops blank lines, lines without '=' and lines with nothing before it.
            if (line.startsWith(QLatin1Char('#')) || eq <= 0) {
                continue;
            }
            QString value = line.mid(eq + 1);
            // Only a matching pair of quotes is taken off, and the size check keeps a lone quote
            // from counting as both ends. Example in double quotes is 9 characters and yields the
            // middle 7.
            if (value.size() >= 2 &&
                (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
                value.back() == value.front()) {
                value = value.mid(1, value.size() - 2);
            }
            fields.insert(line.left(eq), value);
        }
    }
    const QString name = fields.value(QStringLiteral("NAME"));
    const QString version = fields.value(QStringLiteral("VERSION_ID"));
    if (name.isEmpty() && version.isEmpty()) {
        return {QStringLiteral("Linux ") + QSysInfo::kernelVersion(), QStringLiteral("Linux"),
                QSysInfo::prettyProductName()};
    }
    QString fullName = name.isEmpty() ? QStringLiteral("Linux") : name;
    if (!version.isEmpty()) {
        fullName += QLatin1Char(' ') + version;
    }
    return {fullName, QStringLiteral("Linux"),
            QStringLiteral("%1 (%2)").arg(version.isEmpty() ? QStringLiteral("unknown") : version,
                                          fields.value(QStringLiteral("VERSION_CODENAME")))};
}

FeedbackEnvironment FeedbackEnvironment::defaults() {
    FeedbackEnvironment env;
    // The parent of the console log folder, so log folders beside it go into the archive too.
    env.logFolder = QFileInfo(ZVLogger::defaultConsoleLogFolder()).path();
    env.cacheFolder = applicationCacheFolder();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // With XDG_RUNTIME_DIR=/run/user/1000 this is /run/user/1000/Orvo/Reports; without it, Reports
    // under the cache folder.
    env.reportsFolder = runtime.isEmpty() ? env.cacheFolder + QStringLiteral("/Reports")
                                          : runtime + QStringLiteral("/Orvo/Reports");
    env.osReleasePath = QStringLiteral("/etc/os-release");
    env.crashFilesReadme = QString::fromUtf8(kCrashFilesReadme);
    env.bundleVersion = QCoreApplication::applicationVersion();
    return env;
}

// The three lambdas capture settings by reference and read it on each call, so a later change is
// seen, and the settings have to outlive the crash service.
ZVFeedbackManager::ZVFeedbackManager(AppSettings& settings, FeedbackDataSender& sender,
                                     FeedbackEnvironment environment, QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_sender(sender),
      m_env(std::move(environment)),
      m_crashService(
          new CrashReportService(m_env.cacheFolder,
                                 {[&settings] { return settings.crashReportServerURL(); },
                                  [&settings] { return settings.extraCAFile(); },
                                  [&settings] { return settings.crashReportSecret(); }},
                                 this)) {
    // Delegate and handler are in place before start(), so whatever it reports already finds them.
    // The handler answers at once; the user's choice may follow later through
    // notifyWithUserConfirmation().
    m_crashService->setDelegate(this);
    m_crashService->setUserConfirmationHandler([this](const QList<CrashReport>& reports) {
        showCrashReporterUIForReports(reports);
        return true;
    });
    m_crashService->start();
    ORVO_APP_LOG(6, QStringLiteral("%1 %2 %3")
                        .arg(QString::fromLatin1(kCrashReportServiceName),
                             m_crashService->isConfigured() ? QStringLiteral("configured")
                                                            : QStringLiteral("NOT configured"),
                             CrashReportService::sdkVersion()));
    m_sender.setDelegate(this);
    m_userName = m_settings.feedbackUserName().value_or(QString());
    m_userEmail = m_settings.feedbackUserEmail().value_or(QString());
}

ZVFeedbackManager::~ZVFeedbackManager() {
    if (m_crashReporter) {
        // Cleared first, so deleting the dialog cannot call back into a manager that is being
        // destroyed.
        m_crashReporter->clearDelegate();
        delete m_crashReporter.data();
    }
}

ZVFeedbackManager& ZVFeedbackManager::sharedManager() {
    // Made on first use and never deleted, so it needs no place in the order of static
    // destruction.
    static ZVFeedbackManager* manager = new ZVFeedbackManager(
        AppSettings::sharedInstance(), FeedbackDataSender::defaultFeedbackDataSender(),
        FeedbackEnvironment::defaults());
    return *manager;
}

std::optional<CrashReportAttachment> ZVFeedbackManager::crashReportTextAttachmentWithInfo(
    const QVariantMap& info) {
    if (info.isEmpty()) {
        return std::nullopt;
    }
    const QString text = QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(info)).toJson(QJsonDocument::Compact));
    if (text.isEmpty()) {
        return std::nullopt;
    }
    return CrashReportAttachment::attachmentWithText(QStringLiteral("info.txt"), text);
}

std::optional<CrashReportAttachment> ZVFeedbackManager::crashReportBinaryAttachmentWithPathToFile(
    const QString& path, const QString& contentType) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists() || info.isDir()) {
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (data.isEmpty()) {
        return std::nullopt;
    }
    return CrashReportAttachment{QStringLiteral("logs.zip"), data, contentType};
}

// A callback left empty makes reports carry an empty endpoint UUID, or the bundle version in place
// of the user agent.
void ZVFeedbackManager::setEngineCallbacks(std::function<QString()> endpointUUID,
                                           std::function<QString()> appUserAgentString) {
    ORVO_DCHECK_GUI_THREAD();
    m_env.endpointUUID = std::move(endpointUUID);
    m_env.appUserAgentString = std::move(appUserAgentString);
}

void ZVFeedbackManager::setLoginUserNameCallback(std::function<QString()> loginUserName) {
    ORVO_DCHECK_GUI_THREAD();
    m_env.loginUserName = std::move(loginUserName);
}

void ZVFeedbackManager::start() {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("Crash reporting will start"));
    // Without this a stored 0 would make the first quality check ask at once. The service is
    // enabled before its crash part, and stop() switches them off the other way round.
    setupCallQualityFeedbackCounter();
    m_crashService->setEnabled(true);
    m_crashService->setCrashesEnabled(true);
}

void ZVFeedbackManager::stop() {
    ORVO_DCHECK_GUI_THREAD();
    m_crashService->setCrashesEnabled(false);
    m_crashService->setEnabled(false);
    ORVO_APP_LOG(6, QStringLiteral("Crash reporting did stop"));
}

void ZVFeedbackManager::setRoom(const QString& room) {
    ORVO_DCHECK_GUI_THREAD();
    m_room = room;
}

// Also written to the settings, where the constructor reads both values back. sendCrashReport()
// changes only the members.
void ZVFeedbackManager::setFeedbackUserName(const QString& name, const QString& email) {
    ORVO_DCHECK_GUI_THREAD();
    m_userName = name;
    m_userEmail = email;
    m_settings.setFeedbackUserName(name);
    m_settings.setFeedbackUserEmail(email);
}

// Appends to files without clearing it. Hidden files and subfolders are included; links to folders
// are not followed.
void ZVFeedbackManager::walkDirectory(const QString& folder, QStringList& files) {
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        files << it.next();
    }
}

QString ZVFeedbackManager::reportsFolder() const {
    return makePrivateFolder(m_env.reportsFolder) ? m_env.reportsFolder : QString();
}

// Guid "ab12" and name "logs.zip" give ab12-logs.zip in the reports folder; the guid keeps the
// archives of several queued reports apart. "" when the folder could not be made private.
QString ZVFeedbackManager::uniqueReportPath(const QString& guid, const QString& name) const {
    const QString folder = reportsFolder();
    return folder.isEmpty() ? QString()
                            : folder + QLatin1Char('/') + guid + QLatin1Char('-') + name;
}

QString ZVFeedbackManager::getZipedLogFilePath() {
    ORVO_DCHECK_GUI_THREAD();
    const QString path = uniqueReportPath(QUuid::createUuid().toString(QUuid::WithoutBraces),
                                          QStringLiteral("logs.zip"));
    // Files are listed before the archive is created, so it cannot pick itself up should the
    // reports folder lie inside the log folder.
    QStringList files;
    walkDirectory(m_env.logFolder, files);
    ZipArchiveWriter zip;
    if (path.isEmpty() || !zip.createZipFileAtPath(path)) {
        return {};
    }
    // Names inside the archive are relative: with log folder /c/Logs, the file /c/Logs/a/b.log is
    // stored as a/b.log. The added slash keeps a leading one out of the name.
    QString prefix = m_env.logFolder;
    if (!prefix.endsWith(QLatin1Char('/'))) {
        prefix += QLatin1Char('/');
    }
    // A file that cannot be read is left out and logged; the others still
    // make a useful report.
    for (const QString& file : files) {
        if (!zip.addFileToZip(file, file.size() > prefix.size() && file.startsWith(prefix)
                                        ? file.mid(prefix.size())
                                        : file)) {
            ORVO_APP_LOG(
                2, QStringLiteral("Could not add ") + file + QStringLiteral(" to the archive"));
        }
    }
    if (!zip.closeZipFile()) {
        QFile::remove(path);
        return {};
    }
    return path;
}

// Unlike the log archive this has one fixed name, so the previous one is removed first. A missing
// backtrace still gives a path, to an archive without that entry.
QString ZVFeedbackManager::getZipedBacktraceFilePath() {
    ORVO_DCHECK_GUI_THREAD();
    const QString folder = backtraceFilePath();
    if (!QDir().mkpath(folder)) {
        return {};
    }
    const QString path = folder + QStringLiteral("/backtrace.zip");
    QFile::remove(path);
    ZipArchiveWriter zip;
    if (!zip.createZipFileAtPath(path)) {
        return {};
    }
    const QString backtrace = folder + QLatin1Char('/') + kBacktraceFileName;
    if (QFile::exists(backtrace)) {
        zip.addFileToZip(backtrace, QString::fromLatin1(kBacktraceFileName));
    }
    return zip.closeZipFile() ? path : QString();
}

QString ZVFeedbackManager::zippedCrashFilesFromList(const QStringList& files) {
    ORVO_DCHECK_GUI_THREAD();
    if (files.isEmpty()) {
        return {};
    }
    const QString guid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    const QString path = uniqueReportPath(guid, QStringLiteral("crashFiles.zip"));
    ZipArchiveWriter zip;
    if (path.isEmpty() || !zip.createZipFileAtPath(path)) {
        return {};
    }
    const QString folder = QString::fromLatin1(kCrashFilesFolderName) + QLatin1Char('/');
    for (const QString& file : files) {
        zip.addFileToZip(
            file, folder + QFileInfo(file).fileName() + QLatin1Char('.') + kCrashFileExtension);
    }
    if (!m_env.crashFilesReadme.isEmpty()) {
        // arg() applies to the literal alone, as it binds tighter than +, so a percent sign in the
        // configured readme text stays as written. The four strings go in together and the count
        // then fills %5; it counts the files asked for.
        const QString text =
            m_env.crashFilesReadme + QStringLiteral(
                                         "\n\n%1 %2\nApplication Version is %3\n"
                                         "Date is %4\nFiles count is %5")
                                         .arg(QString::fromLatin1(kCrashReportServiceName),
                                              CrashReportService::sdkVersion(), appVersion(),
                                              QDateTime::currentDateTime().toString(Qt::ISODate))
                                         .arg(files.size());
        const QString readme = uniqueReportPath(guid, QStringLiteral("README.txt"));
        QSaveFile out(readme);
        // QSaveFile puts the file under its real name only on commit(), so the archive can read it
        // only after that.
        if (out.open(QIODevice::WriteOnly) && out.write(text.toUtf8()) >= 0 && out.commit()) {
            zip.addFileToZip(readme, folder + QStringLiteral("README.txt"));
        }
        // Removed before the archive is closed, which relies on addFileToZip() having read the
        // content by then.
        QFile::remove(readme);
    }
    if (!zip.closeZipFile()) {
        QFile::remove(path);
        return {};
    }
    return path;
}

QString ZVFeedbackManager::appVersion() const {
    const QString agent = m_env.appUserAgentString ? m_env.appUserAgentString() : QString();
    return agent.isEmpty() ? m_env.bundleVersion : agent;
}

// Uses the current m_userName and m_userEmail, so a caller with new ones sets them first. The
// os-release file is read again for each message.
FeedbackData ZVFeedbackManager::feedbackDataWithMessage(const QString& message, unsigned topic,
                                                        const QString& room) const {
    const FeedbackOsInfo os = FeedbackOsInfo::fromOsRelease(m_env.osReleasePath);
    const QLocale locale = QLocale::system();
    QString language = m_settings.appLanguageID().value_or(QString());
    if (language.isEmpty()) {
        language = QLocale::languageToCode(locale.language());
    }
    return FeedbackData::feedbackDataWithPathPrefix(
        QString::fromLatin1(kPathPrefix), m_env.endpointUUID ? m_env.endpointUUID() : QString(),
        appVersion(), os.fullName, os.platform, os.version,
        QLocale::territoryToCode(locale.territory()), language, topic, m_userName, m_userEmail,
        message, room);
}

quint64 ZVFeedbackManager::send(const FeedbackData& data, const QStringList& files,
                                SentMessage sent) {
    // The entry is queued before the sender is called, so a sender that finishes at once still
    // finds it in uploadEnded(). The id is copied out because sent is moved from.
    sent.requestID = ++m_lastRequestID;
    const quint64 id = sent.requestID;
    m_sentMessages.push_back(std::move(sent));
    m_sender.sendFeedbackData(data, files);
    return id;
}

quint64 ZVFeedbackManager::sendMessageWithText(const QString& text, unsigned topic,
                                               const QString& room, bool addLogsFlag) {
    ORVO_DCHECK_GUI_THREAD();
    return sendMessage(text, topic, room, addLogsFlag, {});
}

quint64 ZVFeedbackManager::sendMessage(const QString& text, unsigned topic, const QString& room,
                                       bool addLogsFlag, SentMessage sent) {
    QStringList files;
    // User attachments go into files but not into archives, because uploadEnded() deletes what
    // archives lists. The attachment list itself stays filled after sending.
    for (auto it = m_attachments.cbegin(); it != m_attachments.cend(); ++it) {
        files << it.key().toLocalFile();
        it.value()->setSkipCleanUp(true);
    }
    if (addLogsFlag) {
        const QString logs = logFilePathForFeedback();
        if (!logs.isEmpty()) {
            files << logs;
            sent.archives << logs;
        }
    }
    return send(feedbackDataWithMessage(text, topic, room), files, std::move(sent));
}

// The dialog's answers replace the name and email for later messages too, but only in memory.
// Reads m_crashFileURLs and the log archive path, so both have to be filled before the call.
void ZVFeedbackManager::sendCrashReport(const QString& extraFilePath, const QString& textualInfo,
                                        const QString& userName, const QString& userEmail,
                                        const QString& userComment, bool doAttachLogs) {
    ORVO_DCHECK_GUI_THREAD();
    m_userName = userName;
    m_userEmail = userEmail;
    QStringList files;
    QStringList archives;
    if (doAttachLogs && !m_crashReporterLatestAppLogsZipPath.isEmpty()) {
        files << m_crashReporterLatestAppLogsZipPath;
        archives << m_crashReporterLatestAppLogsZipPath;
    }
    if (!extraFilePath.isEmpty()) {
        files << extraFilePath;
    }
    const QString crashFiles = zippedCrashFilesFromList(m_crashFileURLs);
    if (!crashFiles.isEmpty()) {
        files << crashFiles;
        archives << crashFiles;
    }
    const QString text =
        QStringLiteral("%1\r\n\r\n\r\nCrash log info: %2")
            .arg(userComment, textualInfo.isEmpty() ? QStringLiteral("{}") : textualInfo);
    send(feedbackDataWithMessage(text, kFeedbackTopicCrashReport, QString()), files,
         {archives, false, {}, {}});
}

// Each archive is optional: if one cannot be made, the report goes with the other, or with the
// text alone. Both are temporary and are deleted once the upload ends.
void ZVFeedbackManager::sendReportAfterAppHangs() {
    ORVO_DCHECK_GUI_THREAD();
    QStringList files;
    QStringList archives;
    const QString logs = getZipedLogFilePath();
    if (!logs.isEmpty()) {
        files << logs;
        archives << logs;
    }
    const QString backtrace = getZipedBacktraceFilePath();
    if (!backtrace.isEmpty()) {
        files << backtrace;
        archives << backtrace;
    }
    //% "Application was forcibly quit."
    send(feedbackDataWithMessage(qtTrId("Application was forcibly quit."), kFeedbackTopicForcedQuit,
                                 QString()),
         files, {archives, false, {}, {}});
}

void ZVFeedbackManager::generateTestCrash() {
    CrashReportService::generateTestCrash();
}

void ZVFeedbackManager::feedbackMessagesSendingFinishedWithError(const AppError* error,
                                                                 quint64 requestID) {
    ORVO_DCHECK_GUI_THREAD();
    const QString name = QString::fromLatin1(error ? kFeedbackMessageSendingDidFailNotification
                                                   : kFeedbackMessageSendingDidFinishNotification);
    const QVariantMap info{{QString::fromLatin1(kFeedbackMessageRequestIDKey), requestID}};
    // Posted through the event queue, so observers run after the sender's callback has returned.
    // With this as context, a post still waiting when the manager is destroyed is dropped.
    QMetaObject::invokeMethod(
        this, [name, info] { NotificationCenter::defaultCenter().post(name, nullptr, info); },
        Qt::QueuedConnection);
}

void ZVFeedbackManager::setupCallQualityFeedbackCounter() {
    ORVO_DCHECK_GUI_THREAD();
    // 0 stands for no count chosen yet; a count already running is kept.
    if (m_settings.randomCallCountBeforeFeedback() == 0) {
        generateNewCallQualityFeedbackCounter();
    }
}

void ZVFeedbackManager::generateNewCallQualityFeedbackCounter() {
    ORVO_DCHECK_GUI_THREAD();
    // bounded(5) gives 0 to 4, so the count lies between 4 and 8.
    m_settings.setRandomCallCountBeforeFeedback(4 + QRandomGenerator::global()->bounded(5));
}

bool ZVFeedbackManager::checkIfShouldAskCallQualityFeedback() {
    ORVO_DCHECK_GUI_THREAD();
    // Counts down by one per call and asks at 1 or less. From 4, the stored values go 3, 2, 1 with
    // false; the fourth call returns true and draws a new count.
    const int n = m_settings.randomCallCountBeforeFeedback();
    m_settings.setRandomCallCountBeforeFeedback(std::max(n - 1, 0));
    if (n <= 1) {
        generateNewCallQualityFeedbackCounter();
        return true;
    }
    return false;
}

QString ZVFeedbackManager::messageTitleForQuality(int rating) {
    QString stars;
    if (rating == 0) {
        stars = QStringLiteral("No rating selected");
    } else if (rating >= 2 && rating <= 5) {
        stars = QString(rating, QLatin1Char('*'));
    } else {
        // Covers 1 and values outside 0 to 5, so -1 and 6 both read as one star.
        stars = QStringLiteral("*");
    }
    return QStringLiteral("Call Quality Feedback ") + stars;
}

// Rating 4, number "123" and message "Echo" give "Call Quality Feedback ****", a line break and
// "123, Echo".
QString ZVFeedbackManager::callQualityFeedbackText(int rating, const QString& callNumber,
                                                   const QString& message) {
    QString text = messageTitleForQuality(rating) + QStringLiteral("\r\n");
    QString separator;
    for (const QString& part : {callNumber, message}) {
        if (!part.isEmpty()) {
            text += separator + part;
            separator = QStringLiteral(", ");
        }
    }
    return text;
}

void ZVFeedbackManager::sendCallQualityFeedback(int rating, const QString& callNumber,
                                                const QString& message, bool attachLogs,
                                                QObject* context, SendCompletion done) {
    ORVO_DCHECK_GUI_THREAD();
    // A blank name is filled from the login and saved in the settings; the email is passed back
    // unchanged because the setter writes both.
    if (IsBlankString(m_userName)) {
        setFeedbackUserName(m_env.loginUserName ? m_env.loginUserName() : QString(), m_userEmail);
    }
    // Goes through sendMessage(), so files now in m_attachments are sent along. The second field
    // records that a context was given: if it reads null later, it was destroyed and the
    // completion is not run.
    sendMessage(callQualityFeedbackText(rating, callNumber, message), kFeedbackTopicCallQuality,
                m_room, attachLogs, {{}, context != nullptr, context, std::move(done)});
}

QList<QUrl> ZVFeedbackManager::addAttachmentsWithFileURLs(
    const QList<QUrl>& urls, ZVFeedbackAttachmentsProgressDelegate* /*progressDelegate*/) {
    ORVO_DCHECK_GUI_THREAD();
    QList<QUrl> skipped;
    QList<QUrl> seen;
    for (const QUrl& url : urls) {
        // Only an existing local file can be uploaded; others are not added.
        if (!url.isLocalFile() || !QFileInfo(url.toLocalFile()).isFile()) {
            skipped << url;
            continue;
        }
        // A known URL is accepted again only if its row is valid and carries an error, in which
        // case a fresh row replaces the old one. A URL that comes twice in one call is taken at
        // most once; the repeat is returned as skipped.
        const auto row = m_attachments.value(url);
        const bool retry = row && row->isValid() && row->error().has_value();
        if (seen.contains(url) || (row && !retry)) {
            skipped << url;
            continue;
        }
        seen << url;
        m_attachments.insert(url, std::make_shared<FeedbackAttachmentRow>());
    }
    return skipped;
}

void ZVFeedbackManager::removeAttachmentForURL(const QUrl& url) {
    ORVO_DCHECK_GUI_THREAD();
    m_attachments.remove(url);
}

void ZVFeedbackManager::removeAllAttachments() {
    ORVO_DCHECK_GUI_THREAD();
    m_attachments.clear();
}

// Null for a URL that was not added; the shared pointer keeps a row alive after it is removed from
// the list.
std::shared_ptr<FeedbackAttachmentRow> ZVFeedbackManager::attachmentForURL(const QUrl& url) const {
    ORVO_DCHECK_GUI_THREAD();
    return m_attachments.value(url);
}

QString ZVFeedbackManager::crashReportText(const QList<CrashReport>& reports) {
    return reports.isEmpty() ? QStringLiteral("{}") : reportLines(reports);
}

bool ZVFeedbackManager::crashesShouldProcessErrorReport(const CrashReport& r) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6,
                 QStringLiteral("incidentIdentifier = %1, reporterKey = %2, appStartTime = %3, "
                                "appErrorTime = %4, appProcessIdentifier = %5")
                     .arg(r.incidentIdentifier, r.reporterKey, r.appStartTime.toString(Qt::ISODate),
                          r.appErrorTime.toString(Qt::ISODate))
                     .arg(r.appProcessIdentifier));
    // The list is taken now because sendCrashReport() packs it later, once the user has answered;
    // the sent and failed callbacks empty it.
    m_crashFileURLs = m_crashService->crashFiles();
    return true;
}

void ZVFeedbackManager::showCrashReporterUIForReports(const QList<CrashReport>& reports) {
    ORVO_DCHECK_GUI_THREAD();
    // While a dialog is open the reports wait in m_deferredReports; closing a forced-quit dialog
    // shows them.
    if (m_crashReporter && !reports.isEmpty()) {
        m_deferredReports = reports;
        return;
    }
    CrashReporterWindowController* dialog = nullptr;
    if (!reports.isEmpty()) {
        dialog = m_env.makeCrashReporter ? m_env.makeCrashReporter(this)
                                         : new CrashReporterWindowController(this);
    }
    // Reached with no reports, or when makeCrashReporter gives null. No dialog will answer the
    // service then, so it is told not to send.
    if (dialog == nullptr) {
        m_crashService->notifyWithUserConfirmation(kCrashUserConfirmationDontSend);
        return;
    }
    dialog->setDelegate(this);
    // The reports travel with the dialog and are read back when it finishes. What an earlier
    // dialog left is cleared below so it cannot end up in this report.
    dialog->setContextInfo(QVariant::fromValue(reports));
    m_crashReporter = dialog;
    m_crashReporterIsForcedQuit = false;
    m_crashReporterLogInfo.clear();
    m_crashReporterLatestAppLogsZipPath.clear();
    dialog->showWindow();
}

void ZVFeedbackManager::offerReportAfterAppHangs() {
    ORVO_DCHECK_GUI_THREAD();
    if (m_crashReporter) {
        ORVO_APP_LOG(6, QStringLiteral("The forced-quit report is not offered: a crash report is"));
        return;
    }
    CrashReporterWindowController* dialog = m_env.makeCrashReporter
                                                ? m_env.makeCrashReporter(this)
                                                : new CrashReporterWindowController(this);
    if (dialog == nullptr) {
        return;
    }
    dialog->setDelegate(this);
    m_crashReporter = dialog;
    // The flag sends the result down the forced-quit branch, which does not report to the crash
    // service: the service did not ask for this dialog.
    m_crashReporterIsForcedQuit = true;
    dialog->showWindow();
}

void ZVFeedbackManager::crashReporterWindowControllerDidFinishWithResult(
    CrashReporterWindowController* controller, unsigned result) {
    ORVO_DCHECK_GUI_THREAD();
    // 1 and 2 both mean send; in the crash branch the value goes to the service unchanged, so the
    // service can tell them apart.
    const bool send = result == 1 || result == 2;
    if (controller == m_crashReporter && m_crashReporterIsForcedQuit) {
        if (send) {
            m_userName = controller->reporterName();
            m_userEmail = controller->reporterEmail();
            sendReportAfterAppHangs();
        }
        controller->clearDelegate();
        // Cleared before the deferred reports are shown, or showCrashReporterUIForReports() would
        // see an open dialog and defer them again.
        m_crashReporter = nullptr;
        m_crashReporterIsForcedQuit = false;
        // The controller may still be running the call that led here, so it is deleted later from
        // the event loop.
        controller->deleteLater();
        if (!m_deferredReports.isEmpty()) {
            showCrashReporterUIForReports(std::exchange(m_deferredReports, {}));
        }
        return;
    }
    const unsigned confirmation = send ? result : kCrashUserConfirmationDontSend;
    if (send) {
        m_crashReporterLogInfo.clear();
        const std::pair<const char*, QString> answers[] = {
            {"reporterName", controller->reporterName()},
            {"reporterEmail", controller->reporterEmail()},
            {"comments", controller->comments()}};
        for (const auto& [key, value] : answers) {
            if (!value.isNull()) {
                m_crashReporterLogInfo.insert(QString::fromLatin1(key), value);
            }
        }
        // The fresh log archive has to be in place before sendCrashReport() reads its path. All of
        // this comes before notifyWithUserConfirmation(), since the service's callbacks take
        // m_crashReporterLogInfo and clear m_crashFileURLs.
        m_crashReporterLatestAppLogsZipPath = logFilePathForFeedback();
        const QString text = crashReportText(controller->contextInfo().value<QList<CrashReport>>());
        sendCrashReport(QString(), text, controller->reporterName(), controller->reporterEmail(),
                        controller->comments(), true);
    }
    m_crashService->notifyWithUserConfirmation(confirmation);
    controller->clearDelegate();
    if (m_crashReporter == controller) {
        m_crashReporter = nullptr;
    }
    controller->deleteLater();
}

QList<CrashReportAttachment> ZVFeedbackManager::crashesAttachmentsWithErrorReport(
    const CrashReport& /*report*/) {
    ORVO_DCHECK_GUI_THREAD();
    // The exchange empties the info, so with several reports only the first gets the attachment.
    // One of exactly kMaxCrashInfoAttachmentSize bytes still passes; a larger one is left out.
    const auto attachment =
        crashReportTextAttachmentWithInfo(std::exchange(m_crashReporterLogInfo, {}));
    if (attachment && !attachment->data.isEmpty() &&
        attachment->data.size() <= kMaxCrashInfoAttachmentSize) {
        return {*attachment};
    }
    return {};
}

void ZVFeedbackManager::crashesDidSucceedSendingErrorReport(const CrashReport& report) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("incidentIdentifier = ") + report.incidentIdentifier);
    m_crashFileURLs.clear();
}

void ZVFeedbackManager::crashesDidFailSendingErrorReport(const CrashReport& report,
                                                         const AppError& error) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, QStringLiteral("incidentIdentifier = %1, error = %2")
                        .arg(report.incidentIdentifier,
                             error.userInfo.value(kReportUploadErrorDescriptionKey).toString()));
    m_crashFileURLs.clear();
}

// Returns the id of the entry it ended, or 0 when the queue was empty.
quint64 ZVFeedbackManager::uploadEnded(std::optional<AppError> failure) {
    if (m_sentMessages.empty()) {
        return 0;
    }
    // Taken off first: the completion may send again.
    SentMessage sent = std::move(m_sentMessages.front());
    m_sentMessages.pop_front();
    for (const QString& archive : sent.archives) {
        QFile::remove(archive);
    }
    // Without a context the completion runs in any case; with one, only while that object exists.
    // The archives are already gone by then.
    if (sent.done && (!sent.guarded || sent.context)) {
        sent.done(std::move(failure));
    }
    return sent.requestID;
}

void ZVFeedbackManager::tarnwickWillStartSendingFeedback() {
    ORVO_DCHECK_GUI_THREAD();
    m_isUploading = true;
}

void ZVFeedbackManager::tarnwickDidFinishSendingFeedback() {
    ORVO_DCHECK_GUI_THREAD();
    // Cleared before uploadEnded(), so a completion that sends again and gets the flag set is not
    // overwritten afterwards.
    m_isUploading = false;
    const quint64 id = uploadEnded(std::nullopt);
    feedbackMessagesSendingFinishedWithError(nullptr, id);
    ORVO_APP_LOG(6, QStringLiteral("Did send feedback successfully"));
}

void ZVFeedbackManager::tarnwickDidFailWithError(const AppError* error) {
    ORVO_DCHECK_GUI_THREAD();
    m_isUploading = false;
    // The completion runs inside uploadEnded(), before the notification, which is only queued.
    // Without an error object it still gets a default AppError, so it sees a failure.
    const quint64 id = uploadEnded(error ? *error : AppError{});
    feedbackMessagesSendingFinishedWithError(error, id);
    ORVO_APP_LOG(6,
                 QStringLiteral("Error sending feedback: ") +
                     (error ? error->domain + QStringLiteral(" ") + QString::number(error->code) +
                                  QStringLiteral(" ") +
                                  error->userInfo.value(kReportUploadErrorDescriptionKey).toString()
                            : QStringLiteral("No error")));
}

// Queue and blob results are logged only; an entry ends with the finish or fail callback.
void ZVFeedbackManager::tarnwickDidSendQueueDataWithError(const AppError* error) {
    ORVO_DCHECK_GUI_THREAD();
    ORVO_APP_LOG(6, error ? QStringLiteral("Failed sending queue message: ") + error->domain
                          : QStringLiteral("Did send QUEUE message"));
}

void ZVFeedbackManager::tarnwickDidSendBlobDataWithName(const QString& name,
                                                        const AppError* error) {
    ORVO_DCHECK_GUI_THREAD();
    const QString file = QFileInfo(name).fileName();
    ORVO_APP_LOG(6, error ? QStringLiteral("Error sending BLOB: %1, error description: %2")
                                .arg(file, error->domain)
                          : QStringLiteral("Did send BLOB: ") + file);
}

}  // namespace orvo
