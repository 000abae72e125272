#include "App/Bridge/ZVDevice.h"

#include <ZVME/ZVMEDevice.h>

#include <exception>

#include "App/Bridge/AppLog.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr double kNoLevel = -100.0;

// The facade reports failures as values; anything thrown is logged.
template <typename T, typename F>
T guarded(T fallback, F&& work) {
    try {
        return work();
    } catch (const std::exception& exception) {
        ORVO_APP_LOG(
            6,
            QStringLiteral("*** exception ZVDevice: %1").arg(QString::fromUtf8(exception.what())));
        return fallback;
    }
}

}  // namespace

ZVDevicePtr makeZVDevice(std::shared_ptr<ZVMEDevice> device) {
    return device ? std::make_shared<ZVDevice>(std::move(device)) : nullptr;
}

ZVDevice::ZVDevice(std::shared_ptr<ZVMEDevice> device) : internalDevice_(std::move(device)) {}

QString ZVDevice::name() const {
    return guarded(QString(), [this] {
        return internalDevice_ ? QString::fromStdString(internalDevice_->name()) : QString();
    });
}

QString ZVDevice::uniqueId() const {
    return guarded(QString(), [this] {
        return internalDevice_ ? QString::fromStdString(internalDevice_->uniqueId()) : QString();
    });
}

QString ZVDevice::compositeId() const {
    return guarded(QString(), [this] {
        return internalDevice_ ? QString::fromStdString(internalDevice_->compositeIdentifier())
                               : QString();
    });
}

QString ZVDevice::type() const {
    return guarded(QString::fromLatin1(ZVDeviceTypeUnknown), [this] {
        return deviceTypeStringValue(internalDevice_ ? internalDevice_->type() : 0);
    });
}

QString ZVDevice::deviceTypeStringValue(std::int32_t engineType) {
    switch (engineType) {
        case 1:
            return QString::fromLatin1(ZVDeviceTypeVideoCapture);
        case 2:
            return QString::fromLatin1(ZVDeviceTypeAudioCapture);
        case 3:
            return QString::fromLatin1(ZVDeviceTypeAudioRender);
        case 4:
            return QString::fromLatin1(ZVDeviceTypeHumanInterface);
        default:
            return QString::fromLatin1(ZVDeviceTypeUnknown);
    }
}

std::int32_t ZVDevice::engineType(const QString& type) {
    for (std::int32_t value = 1; value <= 4; ++value) {
        if (deviceTypeStringValue(value) == type) {
            return value;
        }
    }
    return 0;
}

bool ZVDevice::isInternal() const {
    return guarded(false, [this] { return internalDevice_ && internalDevice_->isInternal(); });
}

void ZVDevice::setMeteringEnabled(bool enabled) {
    ORVO_DCHECK_GUI_THREAD();
    guarded(0, [&] {
        if (!internalDevice_) {
            return 0;
        }
        if (enabled && deviceMeteringIndicator_ == 0) {
            const auto indicators = static_cast<std::uint32_t>(internalDevice_->indicators());
            if (indicators != 0 &&
                internalDevice_->enableMetering(static_cast<std::int32_t>(indicators)) == nullptr) {
                deviceMeteringIndicator_ = indicators;
            }
        } else if (!enabled && deviceMeteringIndicator_ != 0) {
            internalDevice_->disableMetering(static_cast<std::int32_t>(deviceMeteringIndicator_));
            deviceMeteringIndicator_ = 0;
        }
        return 0;
    });
}

bool ZVDevice::isMeteringEnabled() const {
    if (!internalDevice_ || deviceMeteringIndicator_ == 0) {
        return false;
    }
    return guarded(false, [this] {
        ZVMEErrorPtr error;
        return internalDevice_->isMeteringEnabled(
                   static_cast<std::int32_t>(deviceMeteringIndicator_), &error) &&
               error == nullptr;
    });
}

double ZVDevice::meteringValue() const {
    if (!internalDevice_ || deviceMeteringIndicator_ == 0) {
        return kNoLevel;
    }
    return guarded(kNoLevel, [this] {
        ZVMEErrorPtr error;
        const double value = internalDevice_->queryMeteringValue(
            static_cast<std::int32_t>(deviceMeteringIndicator_), &error);
        return error ? kNoLevel : value;
    });
}

}  // namespace orvo
