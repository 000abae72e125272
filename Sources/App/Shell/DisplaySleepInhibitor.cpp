/*
 * Asks the desktop's screen saver service over D-Bus to keep the display on, without blocking the
 * GUI thread. setInhibited records the wish in wanted_, and the asynchronous reply brings the
 * cookie that UnInhibit has to give back. A reply is kept if the wish still stands when it arrives
 * and handed back otherwise.
 */
#include "App/Shell/DisplaySleepInhibitor.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr auto kService = "org.freedesktop.ScreenSaver";
constexpr auto kPath = "/org/freedesktop/ScreenSaver";
constexpr auto kInterface = "org.freedesktop.ScreenSaver";

// Takes its own connection, so that the reply handler can use it after the object is gone.
void releaseOn(QDBusConnection connection, quint32 cookie) {
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "UnInhibit");
    message << cookie;
    connection.send(message);
}

}  // namespace

DisplaySleepInhibitor::DisplaySleepInhibitor(QDBusConnection connection, QObject* parent)
    : QObject(parent), connection_(std::move(connection)) {}

DisplaySleepInhibitor::~DisplaySleepInhibitor() {
    wanted_ = false;
    // Releases just a cookie already held. One still on its way is released by the reply handler,
    // which then finds its QPointer null.
    if (cookie_)
        release(*cookie_);
}

void DisplaySleepInhibitor::setInhibited(bool inhibited) {
    ORVO_DCHECK_GUI_THREAD();
    if (inhibited == wanted_)
        return;
    wanted_ = inhibited;
    if (!inhibited) {
        // The exchange empties cookie_ as it reads it, so the destructor cannot release the same
        // cookie again.
        if (cookie_)
            release(*std::exchange(cookie_, std::nullopt));
        return;
    }
    // Going true, false, true before the reply sends one Inhibit, and its cookie is kept.
    if (pending_ || cookie_)
        return;
    // No bus: no call, whose watcher would wait for a reply that never comes.
    if (!connection_.isConnected()) {
        // wanted_ stays true here, so isInhibited reports the wish and not a held cookie; a new
        // attempt needs false and then true.
        ORVO_APP_LOG(4, QStringLiteral("Display sleep not inhibited: no session bus"));
        return;
    }
    auto message = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Inhibit");
    message << QStringLiteral("Orvo") << QStringLiteral("Describe Activity Type");
    pending_ = true;
    // Not a child: a reply that comes after this object is gone still
    // releases its cookie.
    auto* watcher = new QDBusPendingCallWatcher(connection_.asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [self = QPointer<DisplaySleepInhibitor>(this),
                      connection = connection_](QDBusPendingCallWatcher* call) {
                         // The watcher has no parent and must free itself, deferred because its
                         // own signal is still being delivered.
                         call->deleteLater();
                         QDBusPendingReply<quint32> reply = *call;
                         if (reply.isError()) {
                             ORVO_APP_LOG(
                                 4, "Display sleep not inhibited: " + reply.error().message());
                             if (self)
                                 self->onInhibitReply(std::nullopt);
                         } else if (self) {
                             self->onInhibitReply(reply.value());
                         } else {
                             releaseOn(connection, reply.value());
                         }
                     });
}

void DisplaySleepInhibitor::onInhibitReply(std::optional<quint32> cookie) {
    // Cleared on an error too, so that switching off and on can ask again.
    pending_ = false;
    if (!cookie)
        return;
    if (wanted_) {
        cookie_ = cookie;
    } else {
        release(*cookie);
    }
}

void DisplaySleepInhibitor::release(quint32 cookie) {
    releaseOn(connection_, cookie);
}

}  // namespace orvo
