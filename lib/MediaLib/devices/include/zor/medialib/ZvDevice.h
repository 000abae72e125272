#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// One device of the device model: a microphone, speaker, camera, call-control
// HID or a pseudo-device standing in for one. Held by std::shared_ptr only.
class ZvDevice : public std::enable_shared_from_this<ZvDevice> {
public:
    enum DeviceCategory : std::int32_t {
        UNDEFINED = 0,
        VIDEO_CAPTURE = 1,
        AUDIO_CAPTURE = 2,
        AUDIO_RENDER = 3,
        HUMAN_INTERFACE = 4,
    };
    // 2 at construction, 5 while excluded; the camera capture working on a
    // camera writes 0 to 3.
    enum DeviceStatus : std::int32_t {
        STATUS_UNAVAILABLE = 0,
        STATUS_INOPERABLE = 1,
        STATUS_READY_TO_USE = 2,
        STATUS_IN_USE_BY_MEDIA_ENGINE = 3,
        STATUS_IN_USE_BY_ANOTHER_PROCESS = 4,
        STATUS_EXCLUDED = 5,
        STATUS_CREATED = STATUS_READY_TO_USE,
        STATUS_CAPTURING = STATUS_IN_USE_BY_MEDIA_ENGINE,
        // The camera capture leaves an excluded device's status as it is.
        STATUS_RESERVED = STATUS_EXCLUDED,
    };
    enum DeviceIndicator : std::int32_t {
        INDICATOR_NONE = 0,
        INPUT_LEVEL = 1,
        OUTPUT_LEVEL = 2,
    };

    explicit ZvDevice(DeviceCategory category);
    virtual ~ZvDevice();
    ZvDevice(const ZvDevice&) = delete;
    ZvDevice& operator=(const ZvDevice&) = delete;

    DeviceCategory GetCategory() const { return m_category; }
    const std::string& GetUniqueId() const { return m_uniqueId; }
    const std::string& GetName() const { return m_name; }
    const std::string& GetDriverVersion() const { return m_driverVersion; }
    const std::string& GetCompositeIdentifier() const { return m_compositeIdentifier; }
    std::int32_t GetStatus() const { return m_status.load(); }
    bool IsExcluded() const { return GetStatus() == STATUS_EXCLUDED; }

    // The identity setters leave an excluded device unchanged.
    void SetUniqueId(const std::string& id);
    void SetName(const std::string& name);
    void SetCompositeIdentifier(const std::string& id);
    void SetDriverVersion(const std::string& version) { m_driverVersion = version; }
    // Written by the camera capture working on the device.
    void SetStatus(std::int32_t status) { m_status.store(status); }
    // Excluding keeps the status it replaces; including restores it.
    void SetExcluded(bool excluded);

    virtual bool IsInternal() const;
    // ASCII case-insensitive comparisons.
    virtual bool IsSameUniqueId(const std::string& id) const;
    virtual bool IsSameName(const std::string& name) const;
    // Same category, unique id and name, byte for byte.
    virtual bool isEqual(const ZvDevice* other) const;
    virtual bool IsDefault() const;
    virtual bool IsDefaultCommunication() const;
    virtual void SetDefault(bool on);
    virtual void SetDefaultCommunication(bool on);
    virtual bool EditProperties(std::int64_t parameter);
    // Called for every known device when the inventory shuts down.
    virtual void Shutdown();
    // A set of DeviceIndicator values.
    virtual int GetIndicators() const;
    // These three throw std::runtime_error unless a device meters.
    virtual bool EnableMetering(DeviceIndicator indicator);
    virtual double QueryMeteringValue(DeviceIndicator indicator) const;
    virtual bool DisableMetering(DeviceIndicator indicator);
    virtual bool IsMeteringEnabled(DeviceIndicator indicator) const;

private:
    const DeviceCategory m_category;
    std::string m_uniqueId;
    std::string m_name;
    std::string m_driverVersion;
    std::string m_compositeIdentifier;
    std::atomic<std::int32_t> m_status{STATUS_CREATED};
    std::int32_t m_statusBeforeExclusion = STATUS_CREATED;
    std::atomic<bool> m_default{false};
    std::atomic<bool> m_defaultCommunication{false};
};

// The log text of a category: "VIDEO_CAPTURE", ..., "Undefined" for others.
const char* ZvDeviceCategoryName(std::int32_t category);
// The log text of an indicator: "INPUT level", "OUTPUT level", else "NONE".
const char* ZvDeviceIndicatorName(std::int32_t indicator);
