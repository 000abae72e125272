#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "HID/IDevice.h"
#include "zor/medialib/ZvHumanInterfaceDevice.h"

namespace zor::log {
class Category;
}
namespace zor::net {
class IOChannelDispatcher;
}

// A USB telephony headset, handset or speakerphone on an opened HID device:
// its inputs become button and phone-key signals on the dispatcher that
// connected it; LEDs, display texts and icons become output and feature
// reports. Create it in a std::shared_ptr (posted input holds it weakly).
// Call it from the dispatcher that connected it.
class ZvUsbHid : public ZvHumanInterfaceDevice, public HID::IDeviceCallback {
public:
    ZvUsbHid(std::shared_ptr<HID::IDevice> device, ZvHidType type);
    ~ZvUsbHid() override;

    void SetHidDevice(std::shared_ptr<HID::IDevice> device) override;
    std::uint16_t GetVendorID() const override;
    std::uint16_t GetProductID() const override;
    std::string GetManufacturer() const override;
    std::string GetProduct() const override;
    std::string GetSerialNumber() const override;
    bool IsSpeakerphone() const override;
    bool IsHandset() const override;
    bool IsHeadset() const override;
    ZvHidType GetHidType() const override { return m_hidType; }
    void Connect() override;
    void Disconnect() override;
    bool HasButton(ZvHidButton button) override;
    bool HasLED(ZvHidLED led) override;
    bool HasLCDTextField(ZvHidLCDTextField field) override;
    bool SetLCDTextField(ZvHidLCDTextField field, const std::string& text) override;
    bool SetLED(ZvHidLED led, bool on) override;
    void SetButtons(const HID::TValue* values, std::size_t count) override;
    bool SetDisplaySetupInfo(std::uint16_t languageId, std::uint8_t majorVersion,
                             std::uint8_t minorVersion) override;
    bool SetIcons(std::uint8_t state, bool callForwarding, bool newVoicemail, bool speaker,
                  bool mute) override;
    bool SetDisplayControl(std::uint8_t screenSelect, bool backlight, bool clearDisplay,
                           bool enableDisplay) override;

    // HID::IDeviceCallback, on the HID reader thread: posts ProcessInput.
    void OnInput(std::uint16_t usagePage, std::uint16_t usage, std::int64_t value,
                 bool isAbsolute) override;

    void ProcessInput(std::uint16_t usagePage, std::uint16_t usage, std::int64_t value,
                      bool isAbsolute);
    void NotifyButton(ZvHidButton button, bool on);
    void NotifyButton(unsigned usage);
    // The display text protocol of page 0xFF99; false when the field cannot
    // be selected or a text report could not be written.
    bool SetLCDText(std::uint16_t usage, std::uint8_t fieldIndex, const std::string& text);

    static std::string GetManufacturer(const std::shared_ptr<HID::IDevice>& device);
    static std::string GetProduct(const std::shared_ptr<HID::IDevice>& device);
    static std::string GetSerialNumber(const std::shared_ptr<HID::IDevice>& device);

private:
    bool kindIs(const char* operation, std::uint16_t usage) const;

    std::shared_ptr<HID::IDevice> m_hidDevice;
    zor::log::Category& m_log;
    bool m_muteState = false;
    bool m_hookState = false;
    std::atomic<zor::net::IOChannelDispatcher*> m_inputDispatcher{nullptr};
    const ZvHidType m_hidType;
};
