// A named exception: its name ("ZVEngineException", ...), reason and user info.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <exception>

namespace orvo {

class ZVException : public std::exception {
public:
    ZVException(QString name, QString reason, QVariantMap userInfo = {});

    const QString& name() const noexcept { return name_; }
    const QString& reason() const noexcept { return reason_; }
    const QVariantMap& userInfo() const noexcept { return userInfo_; }
    // The reason in UTF-8.
    const char* what() const noexcept override { return what_.constData(); }

private:
    QString name_;
    QString reason_;
    QVariantMap userInfo_;
    QByteArray what_;
};

// What a caught exception says, for a log line: a named one's reason, any
// other's what(), "unknown" for the rest.
QString reasonOf(const std::exception_ptr& failure);

}  // namespace orvo
