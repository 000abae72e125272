#include "App/Bridge/ZVLaunchParameters.h"

#include <QRegularExpression>

#include <stdexcept>

#include "App/Bridge/AppLog.h"
#include "Core/Base/Log.h"
#include "Core/WebService/RemoteDialServiceImpl.h"
#include "LaunchArguments/LaunchArguments.h"

namespace orvo {
int ZVLaunchParameters::startCallMode() const {
    return mode_ == QStringLiteral("presentationonly") ? 1 : 0;
}

bool ZVLaunchParameters::audioOnly() const {
    return mode_ == QStringLiteral("audioonly");
}

QString ZVLaunchParameters::description() const {
    const auto shown = [](const Value& value) { return value ? *value : QStringLiteral("(null)"); };
    const QString pinMask = pin_ && !pin_->isEmpty() ? QStringLiteral("***") : QString();
    return QStringLiteral("<ZVLaunchParameters: 0x%1, userName: '")
               .arg(reinterpret_cast<quintptr>(this), 0, 16) +
           shown(userName_) + QStringLiteral("', pin: '") + pinMask + QStringLiteral("', mode: '") +
           shown(mode_) + QStringLiteral("', host: '") + shown(host_) + QStringLiteral("'>");
}

std::shared_ptr<ZVLaunchParameters> ZVLaunchParametersUtils::parseURLString(const QString& url) {
    if (url.isNull()) {
        return nullptr;
    }
    halvern::_121::desktop::model::LaunchValues values;
    try {
        halvern::_121::desktop::model::LaunchArguments arguments({url.toStdString()});
        values = arguments.Parse();
    } catch (const std::exception& e) {
        ORVO_APP_LOG(static_cast<int>(LogLevel::Error),
                     QStringLiteral("Launch URL refused: %1").arg(QString::fromUtf8(e.what())));
        return nullptr;
    }
    const auto value = [](const std::string& text) -> ZVLaunchParameters::Value {
        if (text.empty()) {
            return std::nullopt;
        }
        return QString::fromStdString(text);
    };
    auto parameters = std::make_shared<ZVLaunchParameters>();
    parameters->setUserName(value(values.userName));
    parameters->setRoom(value(values.room));
    parameters->setPin(value(values.pin));
    parameters->setMode(value(values.mode));
    parameters->setHost(value(values.host));
    parameters->setPort(value(values.port));
    return parameters;
}

QString ZVLaunchParametersUtils::maskedURL(const QString& url) {
    QString text = web::RemoteDialServiceImpl::withoutControls(url);
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const qsizetype at = text.indexOf(QLatin1Char('@'), colon + 1);
        if (at >= 0) {
            text.replace(colon + 1, at - colon - 1, QStringLiteral("***"));
        }
    }
    // A value runs to the next ";" outside quotes, as the parser reads it: a
    // quote preceded by a backslash does not close.
    static const QRegularExpression password(
        QStringLiteral(R"re((;\s*password\s*=)(?:"(?:[^"]|(?<=\\)")*"?|[^;"])*)re"));
    text.replace(password, QStringLiteral("\\1***"));
    return text;
}

}  // namespace orvo
