// An error value: domain, code and user info under the keys its domain gives.
#pragma once

#include <QString>
#include <QVariantMap>

namespace orvo {

// The application's own errors (start-up, sign-in).
inline constexpr const char* kZVAppErrorDomain = "ZVAppErrorDomain";

struct AppError {
    QString domain;
    qint64 code = 0;
    QVariantMap userInfo;

    bool operator==(const AppError&) const = default;
};

}  // namespace orvo
