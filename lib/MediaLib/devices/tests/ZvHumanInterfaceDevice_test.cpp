/*
 * Checks three pieces that need no real hardware: the names of the HID enums, the behaviour a HID
 * device inherits from its base, and the identifier that ties a HID to the sound device of the
 * same headset. A stub device implements the device interface with fixed answers and counts its
 * connects and disconnects, so the base can be driven through plain pointers. The identifier is
 * tested first as a path calculation, then as it is stored on real device objects. The stub serves
 * both the base test and the composite test.
 */
#include "zor/medialib/ZvHumanInterfaceDevice.h"

#include "zor/medialib/ZvCompositeDevice.h"
#include "zor/medialib/ZvMediaDevice.h"

#include <gtest/gtest.h>

namespace {

TEST(ZvHidNames, TypesAndButtons) {
    // A nullptr name marks a number outside the enum. 3 and -1 lie just past either end, so a new
    // enumerator with the value 3 needs its own row here.
    const std::vector<std::pair<int, const char*>> types = {
        {0, "Telephony"}, {1, "Consumer"}, {2, "LyncLED"}, {3, nullptr}, {-1, nullptr}};
    for (const auto& [value, name] : types) {
        const char* got = to_string(static_cast<ZvHidType>(value));
        if (name)
            EXPECT_STREQ(got, name) << value;
        else
            EXPECT_EQ(got, nullptr) << value;
    }
    // Same scheme as the types: 0 to 8 have names, while 9 and -1 must give nullptr rather than
    // some fallback text.
    const std::vector<std::pair<int, const char*>> buttons = {
        {0, "Hook"},      {1, "Flash"},  {2, "Speaker"}, {3, "Mute"},
        {4, "Send"},      {5, "Redial"}, {6, "Delete"},  {7, "SpeedDial"},
        {8, "VoiceMail"}, {9, nullptr},  {-1, nullptr}};
    for (const auto& [value, name] : buttons) {
        const char* got = to_string(static_cast<ZvHidButton>(value));
        if (name)
            EXPECT_STREQ(got, name) << value;
        else
            EXPECT_EQ(got, nullptr) << value;
    }
}

// The base's own behaviour: Shutdown disconnects; the signals carry the
// device itself.
class RecordingHid final : public ZvHumanInterfaceDevice {
public:
    void SetHidDevice(std::shared_ptr<HID::IDevice>) override {}
    std::uint16_t GetVendorID() const override { return 0x046d; }
    std::uint16_t GetProductID() const override { return 0x0a44; }
    std::string GetManufacturer() const override { return "Maker"; }
    std::string GetProduct() const override { return "Headset"; }
    std::string GetSerialNumber() const override { return ""; }
    bool IsSpeakerphone() const override { return false; }
    bool IsHandset() const override { return false; }
    bool IsHeadset() const override { return true; }
    ZvHidType GetHidType() const override { return ZvHidType::Telephony; }
    void Connect() override { ++connects; }
    void Disconnect() override { ++disconnects; }
    bool HasButton(ZvHidButton) override { return true; }
    bool HasLED(ZvHidLED) override { return true; }
    bool HasLCDTextField(ZvHidLCDTextField) override { return false; }
    bool SetLCDTextField(ZvHidLCDTextField, const std::string&) override { return false; }
    bool SetLED(ZvHidLED, bool) override { return true; }
    void SetButtons(const HID::TValue*, std::size_t) override {}
    bool SetDisplaySetupInfo(std::uint16_t, std::uint8_t, std::uint8_t) override { return false; }
    bool SetIcons(std::uint8_t, bool, bool, bool, bool) override { return false; }
    bool SetDisplayControl(std::uint8_t, bool, bool, bool) override { return false; }

    // Public counters, read directly by the test. They show which of the two calls the base made
    // by itself.
    int connects = 0;
    int disconnects = 0;
};

TEST(ZvHumanInterfaceDeviceBase, ShutdownDisconnectsAndSignalsCarryTheDevice) {
    auto hid = std::make_shared<RecordingHid>();
    EXPECT_EQ(hid->GetCategory(), ZvDevice::HUMAN_INTERFACE);
    EXPECT_FALSE(hid->IsAECCapable());
    EXPECT_FALSE(hid->IsWireless());
    EXPECT_EQ(hid->GetFirmwareVersion(), "");
    std::shared_ptr<ZvDevice> asDevice = hid;
    // The call goes through a ZvDevice pointer, as a caller that knows nothing of HIDs would make
    // it. It must still reach the stub's Disconnect, once, and must not connect.
    asDevice->Shutdown();
    EXPECT_EQ(hid->disconnects, 1);
    EXPECT_EQ(hid->connects, 0);

    std::vector<std::tuple<ZvHumanInterfaceDevice*, ZvHidButton, bool>> buttons;
    std::vector<unsigned> keys;
    hid->button_signal.connect(
        [&](ZvHumanInterfaceDevice* d, ZvHidButton b, bool on) { buttons.emplace_back(d, b, on); });
    hid->phone_key_signal.connect(
        [&](ZvHumanInterfaceDevice*, unsigned usage) { keys.push_back(usage); });
    // The signals are raised by hand and the vectors are checked straight afterwards, so the
    // handlers have to run inside the call. They capture locals by reference, which works because
    // the device is not used after this test body.
    hid->button_signal(hid.get(), ZvHidButton::Mute, true);
    hid->phone_key_signal(hid.get(), 0xBB);
    // ASSERT stops the test here, because the next lines index buttons[0].
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(std::get<0>(buttons[0]), hid.get());
    EXPECT_EQ(std::get<1>(buttons[0]), ZvHidButton::Mute);
    EXPECT_EQ(keys, std::vector<unsigned>{0xBB});
}

TEST(ZvCompositeDevice, IdentifiersOfHidsAndSoundDevices) {
    struct Row {
        bool isHid;
        const char* path;
        bool found;
        std::string identifier;
    };
    // A HID path is cut at the underscore, so 0x1200000046d0a44_0B gives 0x1200000046d0a44, while
    // a sound path is kept whole, suffix included. "_0B" also stays whole, since a cut there would
    // leave nothing. Empty and null paths return false and leave the output argument as it was.
    const std::vector<Row> rows = {
        {true, "0x1200000046d0a44_0B", true, "0x1200000046d0a44"},
        {true, "0x1200000046d0a44_FF99", true, "0x1200000046d0a44"},
        {true, "0x1200000046d0a44_XX", true, "0x1200000046d0a44"},  // any suffix goes
        {true, "0x1200000046d0a44", true, "0x1200000046d0a44"},
        {true, "_0B", true, "_0B"},
        {false, "0x1200000046d0a44", true, "0x1200000046d0a44"},
        {false, "0x1200000046d0a44_0B", true, "0x1200000046d0a44_0B"},
        {true, "", false, "kept"},
        {false, nullptr, false, "kept"},
    };
    for (const auto& row : rows) {
        // Set afresh for each row, so that a failed lookup can be seen to leave the old text in
        // place.
        std::string identifier = "kept";
        EXPECT_EQ(ZvCompositeDevice::FindCompositeIdentifier(row.isHid, identifier, row.path),
                  row.found);
        EXPECT_EQ(identifier, row.identifier) << (row.path ? row.path : "null");
    }

    // A headset's HID and its sound device end up with the same identifier.
    auto hid = std::make_shared<RecordingHid>();
    auto sound =
        std::make_shared<ZvMediaDevice>(ZvDevice::AUDIO_RENDER, ZvMediaDevice::SOURCE_DEVICE);
    ZvCompositeDevice::AddCompositeInfoToDevice(true, hid, "0x1200000046d0a44_0B");
    ZvCompositeDevice::AddCompositeInfoToDevice(false, sound, "0x1200000046d0a44");
    EXPECT_EQ(hid->GetCompositeIdentifier(), "0x1200000046d0a44");
    EXPECT_EQ(hid->GetCompositeIdentifier(), sound->GetCompositeIdentifier());
    // An empty path must not wipe an identifier that was set before.
    ZvCompositeDevice::AddCompositeInfoToDevice(false, sound, "");
    EXPECT_EQ(sound->GetCompositeIdentifier(), "0x1200000046d0a44");
    // Once the device is excluded, even a usable path such as 0x1 no longer changes its
    // identifier.
    sound->SetExcluded(true);
    ZvCompositeDevice::AddCompositeInfoToDevice(false, sound, "0x1");
    EXPECT_EQ(sound->GetCompositeIdentifier(), "0x1200000046d0a44");
}

}  // namespace
