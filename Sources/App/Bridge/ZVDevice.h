// One engine device as the application sees it: texts, type by name, and
// level metering. A view made on demand; compare devices by uniqueId().
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class ZVMEDevice;

namespace orvo {

inline constexpr const char* ZVDeviceTypeVideoCapture = "ZVDeviceTypeVideoCapture";
inline constexpr const char* ZVDeviceTypeAudioCapture = "ZVDeviceTypeAudioCapture";
inline constexpr const char* ZVDeviceTypeAudioRender = "ZVDeviceTypeAudioRender";
inline constexpr const char* ZVDeviceTypeHumanInterface = "ZVDeviceTypeHumanInterface";
inline constexpr const char* ZVDeviceTypeUnknown = "ZVDeviceTypeUnknown";

class ZVDevice {
public:
    explicit ZVDevice(std::shared_ptr<ZVMEDevice> device);

    const std::shared_ptr<ZVMEDevice>& proxyObject() const { return internalDevice_; }

    // "" without a device.
    QString name() const;
    QString uniqueId() const;
    QString compositeId() const;
    QString description() const { return name(); }
    // ZVDeviceTypeUnknown also for a device the engine no longer has.
    QString type() const;
    static QString deviceTypeStringValue(std::int32_t engineType);
    // The engine type of a type name; 0 for any other text.
    static std::int32_t engineType(const QString& type);
    bool isInternal() const;

    // On: meters every indicator the device has (none: stays off).
    void setMeteringEnabled(bool enabled);
    bool isMeteringEnabled() const;
    // -100.0 while off, without a device or when the engine cannot answer.
    double meteringValue() const;

private:
    std::shared_ptr<ZVMEDevice> internalDevice_;
    std::uint32_t deviceMeteringIndicator_ = 0;
};

using ZVDevicePtr = std::shared_ptr<ZVDevice>;

// A new view over `device`, or null for none.
ZVDevicePtr makeZVDevice(std::shared_ptr<ZVMEDevice> device);

}  // namespace orvo
