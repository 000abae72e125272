#pragma once

#include "zor/base/sig.h"
#include "zor/medialib/ZvDevice.h"

#include <boost/signals2/dummy_mutex.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace HID {
class IDevice;
struct TValue;
}  // namespace HID

enum class ZvHidType : std::int32_t {
    Telephony = 0,
    Consumer = 1,
    LyncLED = 2,
};

enum class ZvHidButton : std::int32_t {
    Hook = 0,
    Flash = 1,
    Speaker = 2,
    Mute = 3,
    Send = 4,
    Redial = 5,
    Delete = 6,
    SpeedDial = 7,
    VoiceMail = 8,
};

// LEDs of a call-control device (usage on the LED page 0x08 in brackets).
enum class ZvHidLED : std::int32_t {
    OffHook = 0,         // 0x17
    Ring = 1,            // 0x18
    Speaker = 2,         // 0x1E
    Mute = 3,            // 0x09
    MessageWaiting = 4,  // 0x19
    SendCalls = 5,       // 0x24
    Unsupported = 6,
    Hold = 7,  // 0x20
};

// Text fields of a device display; 0 and values above 12 are not supported.
enum class ZvHidLCDTextField : std::int32_t {
    None = 0,
    Field1 = 1,
    Field2 = 2,
    Field3 = 3,
    Field4 = 4,
    Field5 = 5,
    Field6 = 6,
    Field7 = 7,
    Field8 = 8,
    Field9 = 9,
    Field10 = 10,
    Field11 = 11,
    Field12 = 12,
};

// The names of the values above; null for any other value.
const char* to_string(ZvHidType type);
const char* to_string(ZvHidButton button);

// A call-control device: hook, buttons, LEDs, display. Its signals take no
// lock: connect and disconnect slots only on the thread that raises them.
class ZvHumanInterfaceDevice : public ZvDevice {
public:
    using ButtonSignal = zor::base::sig<void(ZvHumanInterfaceDevice*, ZvHidButton, bool),
                                        struct ZvHidButtonTag, boost::signals2::dummy_mutex>;
    using PhoneKeySignal = zor::base::sig<void(ZvHumanInterfaceDevice*, unsigned),
                                          struct ZvHidPhoneKeyTag, boost::signals2::dummy_mutex>;

    ZvHumanInterfaceDevice();
    ~ZvHumanInterfaceDevice() override;

    // Disconnects the device.
    void Shutdown() override;

    virtual void SetHidDevice(std::shared_ptr<HID::IDevice> device) = 0;
    virtual std::uint16_t GetVendorID() const = 0;
    virtual std::uint16_t GetProductID() const = 0;
    virtual std::string GetManufacturer() const = 0;
    virtual std::string GetProduct() const = 0;
    virtual std::string GetSerialNumber() const = 0;
    virtual bool IsSpeakerphone() const = 0;
    virtual bool IsHandset() const = 0;
    virtual bool IsHeadset() const = 0;
    // Whether the device cancels echo itself; false here.
    virtual bool IsAECCapable() const;
    // Whether the device is a wireless one; false here.
    virtual bool IsWireless() const;
    // The device's firmware version; empty here.
    virtual std::string GetFirmwareVersion() const;
    virtual ZvHidType GetHidType() const = 0;
    // Starts input and LEDs; call on the dispatcher that is to get input.
    virtual void Connect() = 0;
    virtual void Disconnect() = 0;
    virtual bool HasButton(ZvHidButton button) = 0;
    virtual bool HasLED(ZvHidLED led) = 0;
    virtual bool HasLCDTextField(ZvHidLCDTextField field) = 0;
    // `text` is UTF-8.
    virtual bool SetLCDTextField(ZvHidLCDTextField field, const std::string& text) = 0;
    virtual bool SetLED(ZvHidLED led, bool on) = 0;
    virtual void SetButtons(const HID::TValue* values, std::size_t count) = 0;
    virtual bool SetDisplaySetupInfo(std::uint16_t languageId, std::uint8_t majorVersion,
                                     std::uint8_t minorVersion) = 0;
    virtual bool SetIcons(std::uint8_t state, bool callForwarding, bool newVoicemail, bool speaker,
                          bool mute) = 0;
    virtual bool SetDisplayControl(std::uint8_t screenSelect, bool backlight, bool clearDisplay,
                                   bool enableDisplay) = 0;

    // (device, button, on)
    ButtonSignal::signal_type button_signal;
    // (device, telephony usage of the key, 0xB0 to 0xBB)
    PhoneKeySignal::signal_type phone_key_signal;
};
