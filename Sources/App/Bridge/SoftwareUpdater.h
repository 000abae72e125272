// The application's software updater: reads an RSS 2.0 appcast over HTTPS
// and reports whether it names a version newer than the running one. It
// only notifies: a user-initiated check that finds an update opens the
// update's release page; nothing is downloaded or run. Feeds other than
// https are refused. Automatic checks run on the app clock, every interval
// after the last check, which is kept in the settings under
// kUpdaterLastCheckTimeKey. GUI thread only.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "App/Bridge/AppcastReader.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/AppError.h"

class QNetworkAccessManager;
class QNetworkReply;

namespace orvo {

class AppSettings;
class SoftwareUpdater;

// The last check's time (ISO 8601, UTC): the updater's own record.
inline constexpr const char* kUpdaterLastCheckTimeKey = "Services/UpdaterLastCheckTime";
// Errors of checks that could not be made.
inline constexpr const char* kSoftwareUpdaterErrorDomain = "SoftwareUpdaterErrorDomain";
enum SoftwareUpdaterErrorCode : int {
    SoftwareUpdaterErrorRefusedFeed = 1,  // no feed, or not https
    SoftwareUpdaterErrorTransport = 2,    // connection, TLS, HTTP status, time-out, size
    SoftwareUpdaterErrorUnreadableFeed = 3,
};

class SoftwareUpdaterDelegate {
public:
    virtual ~SoftwareUpdaterDelegate() = default;
    // Asked before every check. `answer` takes the feed URL string (empty:
    // the updater's own feed) once, now or later.
    virtual void feedURLStringForUpdater(SoftwareUpdater* updater,
                                         std::function<void(const QString&)> answer) = 0;
    virtual void updaterDidFindValidUpdate(SoftwareUpdater* updater, const AppcastItem& item) = 0;
    virtual void updaterDidNotFindUpdate(SoftwareUpdater* updater) = 0;
    virtual void updaterDidAbortWithError(SoftwareUpdater* updater, const AppError& error) = 0;
};

class SoftwareUpdater final : public QObject {
    Q_OBJECT

public:
    // Time limit of a feed download.
    static constexpr std::chrono::seconds kDownloadTimeout{30};
    // The first automatic check without a record of a last one.
    static constexpr std::chrono::seconds kFirstCheckDelay{60};

    // `currentVersion` is compared with the items' versions.
    SoftwareUpdater(AppSettings& settings, AppClock& clock, QString currentVersion,
                    QObject* parent = nullptr);
    ~SoftwareUpdater() override;

    bool automaticallyChecksForUpdates() const { return m_automatic; }
    void setAutomaticallyChecksForUpdates(bool automatic);
    std::chrono::seconds updateCheckInterval() const { return m_interval; }
    // At least 1 s.
    void setUpdateCheckInterval(std::chrono::seconds interval);

    // The settings' "Services/UpdaterFeedURL", else the build's feed; empty
    // when neither is set.
    QUrl feedURL() const;
    QString currentVersion() const { return m_currentVersion; }

    // Held weakly.
    template <class T>
    void setDelegate(T* delegate) {
        static_assert(std::is_base_of_v<QObject, T> &&
                      std::is_base_of_v<SoftwareUpdaterDelegate, T>);
        m_delegateObject = delegate;
        m_delegate = delegate;
    }
    void clearDelegate();

    // A user-initiated check (`sender` may be null); joins a running check.
    void checkForUpdates(QObject* sender);
    bool isChecking() const { return m_checking; }
    // The update the last finished check found.
    std::optional<AppcastItem> foundUpdate() const { return m_found; }

    std::optional<QDateTime> lastUpdateCheckDate() const;
    // Removes the record of the last check.
    void resetUpdateCycle();

    // The network the updater and its delegate's probes use (TLS as
    // serviceSslConfiguration() gives it).
    QNetworkAccessManager& network();
    AppClock& clock() { return m_clock; }
    AppSettings& settings() { return m_settings; }

private:
    void schedule();
    void startCheck(bool userInitiated);
    void fetch(const QUrl& feed);
    void finish(QNetworkReply* reply);
    void abortCheck(int code, const QString& description);
    void endCheck();
    SoftwareUpdaterDelegate* delegate() const;

    AppSettings& m_settings;
    AppClock& m_clock;
    QString m_currentVersion;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_automatic = false;
    std::chrono::seconds m_interval{86400};
    AppClock::TimerId m_scheduled = 0;
    AppClock::TimerId m_timeout = 0;
    bool m_checking = false;
    bool m_userInitiated = false;
    // Counts checks, so a late answer of an old one is ignored.
    quint64 m_check = 0;
    QPointer<QNetworkReply> m_reply;
    std::optional<AppcastItem> m_found;
    QPointer<QObject> m_delegateObject;
    SoftwareUpdaterDelegate* m_delegate = nullptr;
};

}  // namespace orvo
