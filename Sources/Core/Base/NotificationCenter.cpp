/*
 * Sends all names through one Qt signal, and each observer's connection filters by name before
 * calling its observer. The connections are direct, so post() returns after the observers have
 * run, and `sender` and the user info need to last just that long.
 */
#include "Core/Base/NotificationCenter.h"

#include <utility>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

NotificationCenter::NotificationCenter(QObject* parent) : QObject(parent) {}

NotificationCenter& NotificationCenter::defaultCenter() {
    // Made on first use, and so it belongs to the thread that first asks.
    static NotificationCenter center;
    return center;
}

void NotificationCenter::post(const QString& name, QObject* sender, const QVariantMap& userInfo) {
    ORVO_DCHECK_GUI_THREAD();
    Q_EMIT posted(Notification{name, sender, userInfo});
}

NotificationCenter::Token NotificationCenter::observe(const QString& name, QObject* context,
                                                      Observer observer) {
    ORVO_DCHECK_GUI_THREAD();
    // The empty token returned here can still be given to removeObserver(), where disconnecting it
    // does nothing.
    if (context == nullptr || !observer) {
        return {};
    }
    return connect(
        this, &NotificationCenter::posted, context,
        [name, observer = std::move(observer)](const Notification& n) {
            if (n.name == name) {
                observer(n);
            }
        },
        Qt::DirectConnection);
}

void NotificationCenter::removeObserver(const Token& token) {
    ORVO_DCHECK_GUI_THREAD();
    disconnect(token);
}

}  // namespace orvo
