/*
 * Presents one audio or video device of the engine: its identifying texts, its flags and its level
 * metering. Plain properties are read from the ZvDevice on each call, so nothing here can go
 * stale. Metering is addressed by an indicator number, which is converted to the engine's enum on
 * the way in. The level query differs from the other reads in that it replaces the result on
 * failure.
 */
#include "EngineFacade/ZVMEDeviceImpl.h"

#include <utility>

namespace {

// The level of silence, also given while or where nothing meters.
constexpr double kSilence = -100.0;

// The facade's interface carries indicators as plain integers; the metering methods share this one
// conversion to the engine's enum. The number passes through unchanged.
ZvDevice::DeviceIndicator Indicator(std::int32_t indicator) {
    return static_cast<ZvDevice::DeviceIndicator>(indicator);
}

}  // namespace

const facade::FacadeIdentity ZVMEDeviceImpl::kIdentity = {
    "ZVMEDeviceImpl", "ZvDevice", "ZvDevice", "ZVMEDevice", "5B3BD4E8-9DAE-455F-89C9-51CD88833C61"};

std::shared_ptr<ZVMEDeviceImpl> ZVMEDeviceImpl::CreateFromDevice(
    std::shared_ptr<ZvDevice> device, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEDeviceImpl>(std::move(device), std::move(context));
}

ZVMEDeviceImpl::ZVMEDeviceImpl(std::shared_ptr<ZvDevice> device,
                               std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(device), std::move(context), kIdentity) {}

std::string ZVMEDeviceImpl::uniqueId() const {
    return GetText("-[ZVMEDeviceImpl uniqueId]",
                   [](ZvDevice& device) { return device.GetUniqueId(); });
}

std::string ZVMEDeviceImpl::name() const {
    return GetText("-[ZVMEDeviceImpl name]", [](ZvDevice& device) { return device.GetName(); });
}

std::string ZVMEDeviceImpl::compositeIdentifier() const {
    return GetText("-[ZVMEDeviceImpl compositeIdentifier]",
                   [](ZvDevice& device) { return device.GetCompositeIdentifier(); });
}

std::string ZVMEDeviceImpl::driverVersion() const {
    return GetText("-[ZVMEDeviceImpl driverVersion]",
                   [](ZvDevice& device) { return device.GetDriverVersion(); });
}

// The value comes from the engine's GetCategory, cast to its number.
std::int32_t ZVMEDeviceImpl::type() const {
    return GetValue<std::int32_t>("-[ZVMEDeviceImpl type]", [](ZvDevice& device) {
        return static_cast<std::int32_t>(device.GetCategory());
    });
}

bool ZVMEDeviceImpl::isExcluded() const {
    return GetValue<bool>("-[ZVMEDeviceImpl isExcluded]",
                          [](ZvDevice& device) { return device.IsExcluded(); });
}

bool ZVMEDeviceImpl::isInternal() const {
    return GetValue<bool>("-[ZVMEDeviceImpl isInternal]",
                          [](ZvDevice& device) { return device.IsInternal(); });
}

std::int32_t ZVMEDeviceImpl::indicators() const {
    return GetValue<std::int32_t>("-[ZVMEDeviceImpl indicators]",
                                  [](ZvDevice& device) { return device.GetIndicators(); });
}

// The value is passed to the engine as it came, with no check at this level; a refusal comes back
// as the returned error.
ZVMEErrorPtr ZVMEDeviceImpl::editProperties(std::int64_t value) {
    return Act("-[ZVMEDeviceImpl editProperties:]",
               [value](ZvDevice& device) { return device.EditProperties(value); });
}

ZVMEErrorPtr ZVMEDeviceImpl::enableMetering(std::int32_t indicator) {
    return Act("-[ZVMEDeviceImpl enableMetering:]", [indicator](ZvDevice& device) {
        return device.EnableMetering(Indicator(indicator));
    });
}

ZVMEErrorPtr ZVMEDeviceImpl::disableMetering(std::int32_t indicator) {
    return Act("-[ZVMEDeviceImpl disableMetering:]", [indicator](ZvDevice& device) {
        return device.DisableMetering(Indicator(indicator));
    });
}

// Returns a level together with an error. Query reports into a local because the method itself has
// to know whether it failed, even when the caller passed no error pointer.
double ZVMEDeviceImpl::queryMeteringValue(std::int32_t indicator, ZVMEErrorPtr* error) const {
    ZVMEErrorPtr failure;
    const double value = Query<double>(
        "-[ZVMEDeviceImpl queryMeteringValue:error:]", &failure,
        [indicator](ZvDevice& device) { return device.QueryMeteringValue(Indicator(indicator)); });
    // Set on success too, so a null here tells the caller that the level was really measured or
    // given by the engine. A returned -100.0 alone does not tell a failure from a silent device.
    if (error) {
        *error = failure;
    }
    // No level is silence, never 0 (full scale).
    return failure ? kSilence : value;
}

// Hands the caller's error pointer straight to Query, as the result needs no replacement on
// failure.
bool ZVMEDeviceImpl::isMeteringEnabled(std::int32_t indicator, ZVMEErrorPtr* error) const {
    return Query<bool>(
        "-[ZVMEDeviceImpl isMeteringEnabled:error:]", error,
        [indicator](ZvDevice& device) { return device.IsMeteringEnabled(Indicator(indicator)); });
}
