/*
 * Turns D-Bus signals about sleep and screen locking into callbacks. SleepWatcher owns a file
 * descriptor that delays the sleep; a generation number ties each finished callback to its own
 * sleep, so that only the current one closes the descriptor. ScreenLockWatcher keeps one flag for
 * each of two screen savers and compares their combined state before and after a signal. Neither
 * reports anything until start() has subscribed it.
 */
#include "App/Shell/SystemEventWatchers.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr auto kLogindService = "org.freedesktop.login1";
constexpr auto kLogindPath = "/org/freedesktop/login1";
constexpr auto kLogindManager = "org.freedesktop.login1.Manager";

}  // namespace

SleepWatcher::SleepWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

SleepWatcher::~SleepWatcher() = default;

bool SleepWatcher::start(Handlers handlers) {
    ORVO_DCHECK_GUI_THREAD();
    handlers_ = std::move(handlers);
    if (!connection_.isConnected()) {
        ORVO_APP_LOG(4, QStringLiteral("No system bus: sleep and wake are not followed"));
        return false;
    }
    const bool subscribed =
        connection_.connect(QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
                            QString::fromLatin1(kLogindManager), QStringLiteral("PrepareForSleep"),
                            this, SLOT(prepareForSleep(bool)));
    if (subscribed) {
        // The reply comes later, so start() may return true while holdsInhibitor() is still false.
        takeInhibitor();
    }
    return subscribed;
}

void SleepWatcher::takeInhibitor() {
    // At most one request or descriptor at a time. A wake that comes before the sleep's callback
    // has run finds the old descriptor valid and keeps it.
    if (taking_ || inhibitor_.isValid()) {
        return;
    }
    auto message = QDBusMessage::createMethodCall(
        QString::fromLatin1(kLogindService), QString::fromLatin1(kLogindPath),
        QString::fromLatin1(kLogindManager), QStringLiteral("Inhibit"));
    message << QStringLiteral("sleep") << QStringLiteral("Orvo")
            << QStringLiteral("Ends the call and stops the screens before sleep")
            << QStringLiteral("delay");
    taking_ = true;
    // Asynchronous, so the GUI thread does not wait for logind. The watcher is a child of this
    // object, which is also the connection's context, so no reply reaches a destroyed one.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message), this);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, this,
                     [this](QDBusPendingCallWatcher* call) {
                         call->deleteLater();
                         // Cleared before the error check, so that a failed request does not block
                         // the one made at the next wake.
                         taking_ = false;
                         QDBusPendingReply<QDBusUnixFileDescriptor> reply = *call;
                         if (reply.isError()) {
                             ORVO_APP_LOG(4, "No sleep inhibitor: " + reply.error().message());
                             return;
                         }
                         // Asleep meanwhile: the descriptor closes here.
                         if (!asleep_) {
                             inhibitor_ = reply.value();
                         }
                     });
}

void SleepWatcher::releaseInhibitor() {
    // Closing the last copy of the descriptor lets the sleep go on.
    inhibitor_ = QDBusUnixFileDescriptor();
}

void SleepWatcher::prepareForSleep(bool sleeping) {
    ORVO_DCHECK_GUI_THREAD();
    // A repeated signal changes nothing, and neither does a wake notice with no sleep before it.
    if (sleeping == asleep_) {
        return;
    }
    asleep_ = sleeping;
    // Raised on wake as well: the first sleep gets 1 and its wake makes it 2, so a callback still
    // carrying 1 releases nothing.
    const unsigned generation = ++sleepGeneration_;
    if (!sleeping) {
        takeInhibitor();
        if (handlers_.didWake) {
            handlers_.didWake();
        }
        return;
    }
    // The handler may keep the callback longer than this object lives; it then does nothing.
    QPointer<SleepWatcher> self(this);
    Finished finished = [self, generation] {
        if (self && self->sleepGeneration_ == generation) {
            self->releaseInhibitor();
        }
    };
    if (handlers_.willSleep) {
        // From here the handler decides when the sleep goes on, within logind's own time limit. It
        // may run the callback at once or later, and a second run is harmless.
        handlers_.willSleep(std::move(finished));
    } else {
        // Without a handler nothing needs the delay, so it ends at once.
        finished();
    }
}

ScreenLockWatcher::ScreenLockWatcher(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

bool ScreenLockWatcher::start(std::function<void(bool locked)> setScreenLocked) {
    ORVO_DCHECK_GUI_THREAD();
    setScreenLocked_ = std::move(setScreenLocked);
    if (!connection_.isConnected()) {
        ORVO_APP_LOG(4, QStringLiteral("No session bus: screen locks are not followed"));
        return false;
    }
    const bool freedesktop = connection_.connect(QStringLiteral("org.freedesktop.ScreenSaver"),
                                                 QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                 QStringLiteral("org.freedesktop.ScreenSaver"),
                                                 QStringLiteral("ActiveChanged"), this,
                                                 SLOT(freedesktopActiveChanged(bool)));
    // Kept apart from the first subscription, so that both are made even when the first succeeds.
    const bool gnome = connection_.connect(
        QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("/org/gnome/ScreenSaver"),
        QStringLiteral("org.gnome.ScreenSaver"), QStringLiteral("ActiveChanged"), this,
        SLOT(gnomeActiveChanged(bool)));
    return freedesktop || gnome;
}

void ScreenLockWatcher::freedesktopActiveChanged(bool active) {
    update(freedesktopActive_, active);
}

void ScreenLockWatcher::gnomeActiveChanged(bool active) {
    update(gnomeActive_, active);
}

void ScreenLockWatcher::update(bool& active, bool value) {
    ORVO_DCHECK_GUI_THREAD();
    // The state before is taken first, because `active` is one of the two flags behind isLocked().
    // If both services report a lock and then an unlock, the first lock tells true, the second
    // lock and the first unlock tell nothing, and the last unlock tells false.
    const bool before = isLocked();
    active = value;
    if (isLocked() != before && setScreenLocked_) {
        setScreenLocked_(isLocked());
    }
}

}  // namespace orvo
