/*
 * Imitates a HID that has every button and LED, and keeps what SetLED was given in two forms: the
 * full sequence of writes and the latest value for each LED. Code under test drives the LEDs
 * through the device interface, and the test then reads the public records or Led(). The records
 * have no lock, so read them on the thread that sets the LEDs or after it is done.
 */
#pragma once

// A telephony HID that records the LEDs it is told to set; tests raise its
// button and key signals themselves.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "zor/medialib/ZvHumanInterfaceDevice.h"

namespace zor::mediaengine::test {

class FakeHid : public ZvHumanInterfaceDevice {
public:
    // The product string is also the initial name, but it is stored separately, so a later SetName
    // leaves GetProduct unchanged.
    FakeHid(const std::string& id, const std::string& product,
            ZvHidType type = ZvHidType::Telephony)
        : m_product(product), m_type(type) {
        SetUniqueId(id);
        SetName(product);
    }

    void SetHidDevice(std::shared_ptr<HID::IDevice>) override {}
    std::uint16_t GetVendorID() const override { return 0x1234; }
    std::uint16_t GetProductID() const override { return 0x5678; }
    std::string GetManufacturer() const override { return "Test"; }
    std::string GetProduct() const override { return m_product; }
    std::string GetSerialNumber() const override { return {}; }
    bool IsSpeakerphone() const override { return false; }
    bool IsHandset() const override { return false; }
    bool IsHeadset() const override { return true; }
    ZvHidType GetHidType() const override { return m_type; }
    void Connect() override {}
    void Disconnect() override {}
    // True for any button or LED, so code that checks for support first still goes on to use it.
    bool HasButton(ZvHidButton) override { return true; }
    bool HasLED(ZvHidLED) override { return true; }
    bool HasLCDTextField(ZvHidLCDTextField) override { return false; }
    bool SetLCDTextField(ZvHidLCDTextField, const std::string&) override { return false; }
    // Always succeeds and records even a write that changes nothing. Setting one LED on, on, then
    // off leaves three entries in `writes` and a single false in `leds`.
    bool SetLED(ZvHidLED led, bool on) override {
        writes.emplace_back(led, on);
        leds[led] = on;
        return true;
    }
    void SetButtons(const HID::TValue*, std::size_t) override {}
    bool SetDisplaySetupInfo(std::uint16_t, std::uint8_t, std::uint8_t) override { return false; }
    bool SetIcons(std::uint8_t, bool, bool, bool, bool) override { return false; }
    bool SetDisplayControl(std::uint8_t, bool, bool, bool) override { return false; }

    // False both for an LED last set off and for one never set; look in `leds` for the key to tell
    // them apart.
    bool Led(ZvHidLED led) const {
        auto it = leds.find(led);
        return it != leds.end() && it->second;
    }

    // Every SetLED in order, and the last state of each LED.
    std::vector<std::pair<ZvHidLED, bool>> writes;
    // Holds only LEDs that were set at least once. Clearing `writes` between steps of a test
    // leaves these states in place.
    std::map<ZvHidLED, bool> leds;

private:
    std::string m_product;
    ZvHidType m_type;
};

}  // namespace zor::mediaengine::test
