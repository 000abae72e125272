#include "zor/medialib/LinuxUsbUtility.h"

std::optional<std::uint32_t> LinuxUsbUtility::LocationIdFromDevpath(unsigned long,
                                                                    const std::string&) {
    return std::nullopt;
}
std::optional<std::uint32_t> LinuxUsbUtility::getLocationIdValue(const Tree&, const std::string&) {
    return std::nullopt;
}
std::string LinuxUsbUtility::getLocationId(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::getVid(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::getPid(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::getGuid(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::createGuidVidPid(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::createVidPid(const Tree&, const std::string&) { return {}; }
std::string LinuxUsbUtility::getUsbPath(const Tree&, const std::string&) { return {}; }
bool LinuxUsbUtility::isCompositeDevice(const Tree&, const std::string&) { return false; }
std::optional<std::string> LinuxUsbUtility::findDeviceFor(ZvDevice::DeviceCategory,
                                                          const std::string&, const Tree&) {
    return std::nullopt;
}
bool LinuxUsbUtility::isComposite(ZvDevice::DeviceCategory, const std::string&, const Tree&) {
    return false;
}
std::string LinuxUsbUtility::getDeviceUsbPath(ZvDevice::DeviceCategory, const std::string&,
                                              const Tree&) {
    return {};
}
std::string LinuxUsbUtility::getVid(ZvDevice::DeviceCategory, const std::string&, const Tree&) {
    return {};
}
std::string LinuxUsbUtility::getPid(ZvDevice::DeviceCategory, const std::string&, const Tree&) {
    return {};
}
bool LinuxUsbUtility::findUsbDevice(const std::vector<std::string>&, const std::string&,
                                    const Tree&) {
    return false;
}
