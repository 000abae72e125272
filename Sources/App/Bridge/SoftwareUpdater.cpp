/*
 * Runs update checks one at a time, by timer or on request. schedule arms the timer, startCheck
 * asks the delegate for a feed, fetch downloads it, and finish or abortCheck closes the check
 * through endCheck, which records the time and schedules again. m_checking spans the whole check,
 * while m_check numbers it so that late answers and timers of an earlier one are ignored. The
 * delegate hears the outcome only after the check has been closed.
 */
#include "App/Bridge/SoftwareUpdater.h"

#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ServiceTls.h"
#include "Core/Base/ThreadCheck.h"

#ifndef ORVO_UPDATER_FEED_URL
#define ORVO_UPDATER_FEED_URL ""
#endif

namespace orvo {

// Nothing is scheduled here; the first check needs one of the setters, resetUpdateCycle or
// checkForUpdates.
SoftwareUpdater::SoftwareUpdater(AppSettings& settings, AppClock& clock, QString currentVersion,
                                 QObject* parent)
    : QObject(parent),
      m_settings(settings),
      m_clock(clock),
      m_currentVersion(std::move(currentVersion)),
      m_network(std::make_unique<QNetworkAccessManager>()) {
    ORVO_DCHECK_GUI_THREAD();
    // Never from https to http.
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

SoftwareUpdater::~SoftwareUpdater() {
    m_clock.cancel(m_scheduled);
    m_clock.cancel(m_timeout);
    if (m_reply) {
        // abort() emits finished synchronously, and without the disconnect finish() would run and
        // start reporting from inside the destructor.
        m_reply->disconnect(this);
        m_reply->abort();
        delete m_reply.data();
    }
}

void SoftwareUpdater::setAutomaticallyChecksForUpdates(bool automatic) {
    ORVO_DCHECK_GUI_THREAD();
    m_automatic = automatic;
    schedule();
}

void SoftwareUpdater::setUpdateCheckInterval(std::chrono::seconds interval) {
    ORVO_DCHECK_GUI_THREAD();
    // With an interval of zero the computed delay would be zero after each check, so checks would
    // follow one another without a pause.
    m_interval = std::max(interval, std::chrono::seconds(1));
    schedule();
}

// The settings win over the built-in feed, and a blank setting counts as unset. It is read anew on
// each call.
QUrl SoftwareUpdater::feedURL() const {
    const QString configured = m_settings.updaterFeedURL().value_or(QString()).trimmed();
    return QUrl(configured.isEmpty() ? QStringLiteral(ORVO_UPDATER_FEED_URL) : configured,
                QUrl::StrictMode);
}

void SoftwareUpdater::clearDelegate() {
    m_delegateObject = nullptr;
    m_delegate = nullptr;
}

SoftwareUpdaterDelegate* SoftwareUpdater::delegate() const {
    return m_delegateObject ? m_delegate : nullptr;
}

void SoftwareUpdater::checkForUpdates(QObject*) {
    ORVO_DCHECK_GUI_THREAD();
    startCheck(true);
}

// A missing and an unreadable record both give nullopt, which schedule treats as no check so far.
std::optional<QDateTime> SoftwareUpdater::lastUpdateCheckDate() const {
    const std::optional<QString> text =
        m_settings.stringForKey(QString::fromLatin1(kUpdaterLastCheckTimeKey));
    if (!text) {
        return std::nullopt;
    }
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    return date.isValid() ? std::optional<QDateTime>(date) : std::nullopt;
}

void SoftwareUpdater::resetUpdateCycle() {
    ORVO_DCHECK_GUI_THREAD();
    // The record must go before schedule reads it; the next automatic check then comes after
    // kFirstCheckDelay.
    m_settings.removeKey(QString::fromLatin1(kUpdaterLastCheckTimeKey));
    schedule();
}

QNetworkAccessManager& SoftwareUpdater::network() {
    return *m_network;
}

// Replaces the pending timer, so at most one is armed. With an interval of 36000 s, a check 6000 s
// ago gives a delay of 30000 s, and one 40000 s ago gives 0.
void SoftwareUpdater::schedule() {
    m_clock.cancel(m_scheduled);
    m_scheduled = 0;
    if (!m_automatic) {
        return;
    }
    std::chrono::milliseconds delay = kFirstCheckDelay;
    if (const std::optional<QDateTime> last = lastUpdateCheckDate()) {
        const auto since =
            std::chrono::milliseconds(last->msecsTo(QDateTime::currentDateTimeUtc()));
        // A record in the future (clock set back) waits one interval.
        delay = since < std::chrono::milliseconds(0)
                    ? std::chrono::milliseconds(m_interval)
                    : std::max(std::chrono::milliseconds(0), m_interval - since);
    }
    m_scheduled = m_clock.singleShot(delay, this, [this] {
        // The timer has fired, so its id is dropped before the check ends in schedule, which would
        // otherwise cancel a spent id.
        m_scheduled = 0;
        startCheck(false);
    });
}

void SoftwareUpdater::startCheck(bool userInitiated) {
    if (m_checking) {
        // A request during a running check joins it. The flag can only be raised here, so a user's
        // request still opens the release page even if the timer began the check.
        m_userInitiated = m_userInitiated || userInitiated;
        return;
    }
    m_checking = true;
    m_userInitiated = userInitiated;
    m_found.reset();
    const quint64 check = ++m_check;
    // The delegate may answer at once or later, but it must answer: until then m_checking stays
    // set and new requests only join. An answer is dropped when the updater is gone, the check has
    // ended, a newer one runs or a download is already under way.
    auto answer = [self = QPointer<SoftwareUpdater>(this), check](const QString& feed) {
        if (!self || self->m_check != check || !self->m_checking || self->m_reply) {
            return;
        }
        const QString chosen = feed.trimmed();
        self->fetch(chosen.isEmpty() ? self->feedURL() : QUrl(chosen, QUrl::StrictMode));
    };
    if (SoftwareUpdaterDelegate* d = delegate()) {
        d->feedURLStringForUpdater(this, std::move(answer));
    } else {
        answer(QString());
    }
}

void SoftwareUpdater::fetch(const QUrl& feed) {
    // This also covers a feed chosen by the delegate, and ends the check before any request is
    // sent.
    if (!isHttpsURL(feed)) {
        abortCheck(SoftwareUpdaterErrorRefusedFeed,
                   QStringLiteral("Update feed refused (https only): ") +
                       feed.toString(QUrl::RemoveUserInfo));
        return;
    }
    QNetworkRequest request(feed);
    request.setSslConfiguration(serviceSslConfiguration(m_settings.extraCAFile()));
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Orvo/") + m_currentVersion);
    QNetworkReply* reply = m_network->get(request);
    m_reply = reply;
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64) {
        // Stops an oversized download early; the abort leads to finish(), which reports it as a
        // transport error. The size is tested there again on the complete body.
        if (received > kAppcastMaximumSize) {
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    const quint64 check = m_check;
    m_timeout = m_clock.singleShot(kDownloadTimeout, this, [this, check] {
        m_timeout = 0;
        // The number keeps a timer of an earlier check from aborting the reply of a later one. The
        // abort ends in finish(), like any failed download.
        if (m_check == check && m_reply) {
            m_reply->abort();
        }
    });
}

void SoftwareUpdater::finish(QNetworkReply* reply) {
    // Deletion is deferred because this runs inside the reply's own finished signal, and the body
    // is still read below.
    reply->deleteLater();
    if (reply != m_reply) {
        return;
    }
    m_reply = nullptr;
    m_clock.cancel(m_timeout);
    m_timeout = 0;
    const QByteArray body = reply->readAll();
    if (reply->error() != QNetworkReply::NoError || body.size() > kAppcastMaximumSize) {
        abortCheck(SoftwareUpdaterErrorTransport,
                   QStringLiteral("Update feed not read: ") + reply->errorString());
        return;
    }
    const std::optional<QList<AppcastItem>> items = readAppcast(body);
    // A body that cannot be read as an appcast fails the check, whereas a readable feed from which
    // newestUpdate picks nothing ends as not found.
    if (!items) {
        abortCheck(SoftwareUpdaterErrorUnreadableFeed,
                   QStringLiteral("Update feed is not an RSS 2.0 appcast"));
        return;
    }
    m_found = newestUpdate(*items, m_currentVersion);
    // Both values are copied before endCheck, which clears m_userInitiated. The copy of the item
    // also stays intact if the delegate starts a new check, which resets m_found.
    const bool userInitiated = m_userInitiated;
    const std::optional<AppcastItem> found = m_found;
    endCheck();
    if (found) {
        ORVO_APP_LOG(6, QStringLiteral("Update found: ") + found->displayVersion + u' ' +
                            found->releasePage.toString());
        if (userInitiated) {
            QDesktopServices::openUrl(found->releasePage);
        }
        if (SoftwareUpdaterDelegate* d = delegate()) {
            d->updaterDidFindValidUpdate(this, *found);
        }
    } else if (SoftwareUpdaterDelegate* d = delegate()) {
        d->updaterDidNotFindUpdate(this);
    }
}

void SoftwareUpdater::abortCheck(int code, const QString& description) {
    const AppError error{QString::fromLatin1(kSoftwareUpdaterErrorDomain),
                         code,
                         {{QStringLiteral("NSLocalizedDescription"), description}}};
    ORVO_APP_LOG_ERROR(2, error, description);
    // Closing the check first lets the delegate start another one from its callback instead of
    // joining the failed one.
    endCheck();
    if (SoftwareUpdaterDelegate* d = delegate()) {
        d->updaterDidAbortWithError(this, error);
    }
}

// The time must be stored before schedule reads it. Otherwise the next check would be timed from
// the previous record and, if that is older than the interval, would start with no delay.
void SoftwareUpdater::endCheck() {
    // Every attempt counts, so a failing feed is not asked again at once.
    m_settings.setString(QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs),
                         QString::fromLatin1(kUpdaterLastCheckTimeKey));
    m_checking = false;
    m_userInitiated = false;
    schedule();
}

}  // namespace orvo
