// Named notifications with a sender and user info. Observers of a name run
// inside post(), in the order they were added; names match byte for byte.
// GUI thread only.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace orvo {

struct Notification {
    QString name;
    QObject* sender = nullptr;
    QVariantMap userInfo;
};

class NotificationCenter final : public QObject {
    Q_OBJECT

public:
    using Token = QMetaObject::Connection;
    using Observer = std::function<void(const Notification&)>;

    explicit NotificationCenter(QObject* parent = nullptr);

    // The application's center.
    static NotificationCenter& defaultCenter();

    void post(const QString& name, QObject* sender = nullptr, const QVariantMap& userInfo = {});

    // `observer` hears `name` until the token is removed or `context` is
    // destroyed. One added while a post runs hears the next post.
    Token observe(const QString& name, QObject* context, Observer observer);
    void removeObserver(const Token& token);

Q_SIGNALS:
    void posted(const orvo::Notification& notification);
};

}  // namespace orvo
