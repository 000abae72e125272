/*
 * Chooses the feed for each update check and passes the result on to observers and a delegate. The
 * updater asks for a feed through feedURLStringForUpdater. The answer comes at once when settings
 * decide it, otherwise after a HEAD probe whose reply, timers or this object's destructor settle
 * it. The updater then reports found, not found or aborted, and setState tells the observers
 * before the delegate hears. start must run before the default feed is known here.
 */
#include "App/Bridge/SoftwareUpdateController.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <memory>
#include <utility>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ServiceTls.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

// Unset and blank settings both mean no alternate. Strict parsing rejects text that tolerant
// parsing would repair, such as a path with a raw space. QUrl lowercases the scheme, so HTTPS in
// capitals passes the test below.
std::optional<QUrl> alternateFrom(const AppSettings& settings) {
    const QString text = settings.updaterAlternateFeedURL().value_or(QString()).trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty()) {
        return std::nullopt;
    }
    if (url.scheme() != u"https") {
        ORVO_APP_LOG(2, QStringLiteral("Alternate update feed ignored (https only): ") +
                            url.toString(QUrl::RemoveUserInfo));
        return std::nullopt;
    }
    return url;
}

// The default feed's server: its scheme, host and port only.
QUrl serverOf(const QUrl& feed) {
    if (!feed.isValid() || feed.scheme().isEmpty() || feed.host().isEmpty()) {
        return {};
    }
    QUrl server;
    server.setScheme(feed.scheme());
    // Only the server's reachability is probed, so path and query are left out: a feed on port
    // 8443 is asked for "/" on port 8443. An unset port is -1 and stays unset.
    server.setHost(feed.host());
    server.setPort(feed.port());
    server.setPath(QStringLiteral("/"));
    return server.isValid() ? server : QUrl();
}

// One probe: its request, its timers and the answer it owes.
struct Probe {
    QPointer<QNetworkReply> reply;
    AppClock::TimerId requestTimer = 0;
    AppClock::TimerId waitTimer = 0;
    bool done = false;
};

}  // namespace

// The alternate feed is read once, here. Whether it is forced is read again at each check.
SoftwareUpdateController::SoftwareUpdateController(SoftwareUpdater& updater, QObject* parent)
    : QObject(parent), m_updater(updater), m_alternate(alternateFrom(updater.settings())) {
    ORVO_DCHECK_GUI_THREAD();
}

SoftwareUpdateController::~SoftwareUpdateController() {
    if (m_settleProbe) {
        // The updater's check stays open until it has an answer, so a running probe is settled
        // with the default feed while the members are still alive. For a probe already settled
        // this does nothing.
        const std::function<void(bool)> settle = std::move(m_settleProbe);
        settle(true);
    }
}

void SoftwareUpdateController::start() {
    ORVO_DCHECK_GUI_THREAD();
    // The interval goes first, because switching on automatic checks schedules with it. The
    // delegate goes last, so m_default is filled before the updater can ask for a feed.
    m_updater.setUpdateCheckInterval(kCheckInterval);
    m_updater.setAutomaticallyChecksForUpdates(true);
    m_default = m_updater.feedURL();
    m_updater.setDelegate(this);
}

void SoftwareUpdateController::stop() {
    ORVO_DCHECK_GUI_THREAD();
    resetCheckTime();
}

void SoftwareUpdateController::resetCheckTime() {
    ORVO_DCHECK_GUI_THREAD();
    m_updater.resetUpdateCycle();
}

void SoftwareUpdateController::checkForUpdates(QObject*) {
    ORVO_DCHECK_GUI_THREAD();
    m_updater.checkForUpdates(this);
}

void SoftwareUpdateController::observeCheckState(QObject* context, std::function<void()> observer) {
    ORVO_DCHECK_GUI_THREAD();
    m_observers.emplace_back(context, std::move(observer));
}

void SoftwareUpdateController::clearDelegate() {
    m_delegateObject = nullptr;
    m_delegate = nullptr;
}

// The raw interface pointer would dangle once its object is deleted; the QPointer to the same
// object tells when that has happened.
SoftwareUpdateControllerDelegate* SoftwareUpdateController::delegate() const {
    return m_delegateObject ? m_delegate : nullptr;
}

void SoftwareUpdateController::setState(CheckState state) {
    m_state = state;
    std::erase_if(m_observers, [](const auto& entry) { return entry.first.isNull(); });
    // Observers run on a copy, since one of them may register another and so reallocate
    // m_observers. The context is tested again because an earlier observer may have deleted it.
    // They run on every call, even when the state stays equal.
    const auto observers = m_observers;
    for (const auto& [context, observer] : observers) {
        if (context) {
            observer();
        }
    }
}

void SoftwareUpdateController::feedURLStringForUpdater(SoftwareUpdater*,
                                                       std::function<void(const QString&)> answer) {
    setState(CheckState::Checking);
    // No feed is answered as an empty string, for which the updater uses its own feedURL().
    auto choose = [answer = std::move(answer)](const std::optional<QUrl>& url) {
        const QString text = url ? url->toString() : QString();
        ORVO_APP_LOG(6, QStringLiteral("Updater feed URL: ") + text);
        answer(text);
    };
    const std::optional<QUrl> chosen =
        m_default.isEmpty() ? std::nullopt : std::optional<QUrl>(m_default);
    if (!m_alternate) {
        choose(chosen);
        return;
    }
    if (m_updater.settings().isUpdaterAlternateFeedForced()) {
        choose(m_alternate);
        return;
    }
    // Without a usable default server there is nothing to probe, so the alternate is taken
    // directly.
    const QUrl server = serverOf(m_default);
    if (server.isEmpty()) {
        choose(m_alternate);
        return;
    }
    QNetworkRequest request(server);
    request.setSslConfiguration(serviceSslConfiguration(m_updater.settings().extraCAFile()));
    auto probe = std::make_shared<Probe>();
    const std::optional<QUrl> alternate = m_alternate;
    // Runs once: with a response of any status the default feed is taken.
    auto settle = [this, probe, choose, chosen, alternate](bool answered) {
        if (probe->done) {
            return;
        }
        // Set before abort(), which emits finished synchronously; together with the disconnect
        // this keeps the answer from being given twice. The reply is deleted later because this
        // may run inside its own signal.
        probe->done = true;
        m_updater.clock().cancel(probe->requestTimer);
        m_updater.clock().cancel(probe->waitTimer);
        if (probe->reply) {
            QNetworkReply* reply = probe->reply;
            probe->reply = nullptr;
            reply->disconnect(this);
            reply->abort();
            reply->deleteLater();
        }
        choose(answered ? chosen : alternate);
    };
    QNetworkReply* reply = m_updater.network().head(request);
    probe->reply = reply;
    connect(reply, &QNetworkReply::finished, this, [reply, settle] {
        // A status code proves that the server answered, so 404 or 500 still keeps the default
        // feed. A failed name lookup, connection or TLS handshake has no status and leads to the
        // alternate.
        const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
        if (!answered) {
            const AppError error{
                QStringLiteral("QNetworkReplyErrorDomain"),
                reply->error(),
                {{QStringLiteral("NSLocalizedDescription"), reply->errorString()}}};
            ORVO_APP_LOG_ERROR(2, error, QStringLiteral("Update feed server did not answer"));
        }
        settle(answered);
    });
    // The request's own time-out, then the longest wait for it.
    probe->requestTimer = m_updater.clock().singleShot(kProbeRequestTimeout, this, [settle] {
        ORVO_APP_LOG(2, QStringLiteral("Update feed server did not answer in time"));
        settle(false);
    });
    probe->waitTimer = m_updater.clock().singleShot(kProbeWait, this, [settle] { settle(false); });
    // One slot is enough: the updater starts no second check, and so no second probe, until this
    // one is answered.
    m_settleProbe = settle;
}

void SoftwareUpdateController::updaterDidFindValidUpdate(SoftwareUpdater*, const AppcastItem&) {
    // The state is set before the delegate is called, so the delegate already reads the new
    // checkState().
    setState(CheckState::UpdateFound);
    if (SoftwareUpdateControllerDelegate* d = delegate()) {
        d->softwareUpdaterDidFindValidUpdate();
    }
}

void SoftwareUpdateController::updaterDidNotFindUpdate(SoftwareUpdater*) {
    setState(CheckState::NoUpdate);
    if (SoftwareUpdateControllerDelegate* d = delegate()) {
        d->softwareUpdaterDidNotFindUpdate();
    }
}

void SoftwareUpdateController::updaterDidAbortWithError(SoftwareUpdater*, const AppError&) {
    // The updater logged it; the delegate hears only found and not found.
    setState(CheckState::Failed);
}

}  // namespace orvo
