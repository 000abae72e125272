/*
 * Drives the USB HID device and its finder against a simulated headset, comparing the signals
 * raised and the exact report bytes written. The fixture opens the telephony collection, records
 * each signal as an event under a mutex, and reads back what was written to the fake node. Input
 * enters either directly through ProcessInput or as raw reports, which a reader picks up and which
 * reach the handlers on the dispatcher thread. Connect has to be called on the dispatcher for that
 * second path to deliver anything. The display tests open the vendor collection as a second device
 * on the same node, and the last tests cover enumeration and the installation of the finder.
 */
#include "zor/medialib/ZvUsbHid.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DispatcherFixture.h"
#include "HID/CDevice_Linux.h"
#include "HidTestRig.h"
#include "LogCapture.h"
#include "zor/medialib/LinuxUsbUtility.h"
#include "zor/medialib/ZvHumanInterfaceDeviceFinder.h"

namespace {

using namespace std::chrono_literals;
using zor::test::HidTestRig;
using Bytes = std::vector<std::uint8_t>;

// A button event ('B', button, on) or a phone key ('K', usage).
struct Event {
    // 'B' or 'K'. For 'K' the on field is set to true by the recorder and carries no information.
    char kind;
    int value;
    bool on;
    bool operator==(const Event&) const = default;
};
// Lets a failed comparison print readable events: button 3 switched on appears as B3+, and
// switched off as B3-.
std::ostream& operator<<(std::ostream& os, const Event& e) {
    return os << e.kind << e.value << (e.on ? "+" : "-");
}

// Handlers may run on the dispatcher thread while the test thread looks at the results, so
// m_events is read and changed under m_mutex.
class ZvUsbHidTest : public zor::net::test::DispatcherFixture {
protected:
    // The device is opened but not connected here. Tests that feed raw reports call Connect
    // themselves; those using ProcessInput do without it.
    void SetUp() override {
        m_node = m_rig.AddHeadset(L"Casque D\u00e9luxe \U0001F3A7");
        auto device = std::make_shared<HID::CDevice_Linux>();
        ASSERT_TRUE(device->Open(HidTestRig::kHeadsetTelephony));
        m_hid = std::make_shared<ZvUsbHid>(device, ZvHidType::Telephony);
        // The handler compares the pointer it receives with m_hid, so a signal that carries
        // another device fails whichever test raised it.
        m_hid->button_signal.connect([this](ZvHumanInterfaceDevice* d, ZvHidButton b, bool on) {
            EXPECT_EQ(d, m_hid.get());
            std::lock_guard lock(m_mutex);
            m_events.push_back({'B', static_cast<int>(b), on});
            m_changed.notify_all();
        });
        m_hid->phone_key_signal.connect([this](ZvHumanInterfaceDevice*, unsigned usage) {
            std::lock_guard lock(m_mutex);
            m_events.push_back({'K', static_cast<int>(usage), true});
            m_changed.notify_all();
        });
    }
    // The headset's vendor collection. Not opened by default: its reader
    // would take the input reports meant for the telephony one.
    void OpenDisplay() {
        m_vendor = std::make_shared<HID::CDevice_Linux>();
        ASSERT_TRUE(m_vendor->Open(HidTestRig::kHeadsetVendor));
        m_display = std::make_shared<ZvUsbHid>(m_vendor, ZvHidType::Telephony);
    }
    // The devices are released on the dispatcher thread, where their signals are delivered, and
    // SyncCall returns after that is done. No handler can then be running on that thread with a
    // device that is half destroyed.
    void TearDown() override {
        m_dispatcher->SyncCall([&] {
            m_hid.reset();
            m_display.reset();
        });
    }

    std::vector<Event> Events() {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Waits for at least n events, for up to 5 seconds, and returns false if they do not come.
    // Compare Events() afterwards to notice surplus ones.
    bool WaitEvents(std::size_t n) {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_events.size() >= n; });
    }
    // Takes the reports written so far and clears them, so each call shows what was written since
    // the last one. The reports are joined into one byte string, which loses their borders; use
    // WriteList where the number of reports matters.
    Bytes Writes() {
        const auto w = m_rig.Fake().Writes(m_node);
        m_rig.Fake().ClearWrites(m_node);
        Bytes flat;
        for (const auto& r : w)
            flat.insert(flat.end(), r.begin(), r.end());
        return flat;
    }
    std::vector<Bytes> WriteList() {
        auto w = m_rig.Fake().Writes(m_node);
        m_rig.Fake().ClearWrites(m_node);
        return w;
    }

    HidTestRig m_rig;
    std::string m_node;
    std::shared_ptr<ZvUsbHid> m_hid;
    std::shared_ptr<HID::CDevice_Linux> m_vendor;
    std::shared_ptr<ZvUsbHid> m_display;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Event> m_events;
};

// The ZvHidButton values as plain ints, since Event stores the button as an int.
constexpr int kHook = 0, kFlash = 1, kMute = 3, kRedial = 5, kDelete = 6, kVoiceMail = 8;

TEST_F(ZvUsbHidTest, InputBecomesSignals) {
    struct In {
        std::uint16_t page, usage;
        std::int64_t value;
        // Absolute input carries the state itself; relative input reports a press, and a mute
        // press then toggles the state.
        bool absolute = true;
    };
    struct Row {
        const char* name;
        bool offHookLed;  // SetLED(OffHook, ...) before the inputs
        std::vector<In> inputs;
        std::vector<Event> want;
    };
    // Hook input is compared with the off-hook LED, not with the previous input. With the LED off,
    // two inputs of 1 give two events, and with the LED on an input of 1 gives none. Flash,
    // redial, voice mail and delete fire on the press with on set to false, and their release is
    // silent.
    const Row rows[] = {
        {"hook on", false, {{0x0B, 0x20, 1}}, {{'B', kHook, true}}},
        {"hook state is the off-hook LED's",
         false,
         {{0x0B, 0x20, 1}, {0x0B, 0x20, 1}},
         {{'B', kHook, true}, {'B', kHook, true}}},
        {"hook equal to the LED", true, {{0x0B, 0x20, 1}}, {}},
        {"on hook while LED on", true, {{0x0B, 0x20, 0}}, {{'B', kHook, false}}},
        {"flash once per press", false, {{0x0B, 0x21, 1}, {0x0B, 0x21, 0}}, {{'B', kFlash, false}}},
        {"redial", false, {{0x0B, 0x24, 1}, {0x0B, 0x24, 0}}, {{'B', kRedial, false}}},
        {"drop", false, {{0x0B, 0x26, 1}, {0x0B, 0x26, 0}}, {{'B', kHook, true}}},
        {"voice mail", false, {{0x0B, 0x70, 1}}, {{'B', kVoiceMail, false}}},
        {"relative mute 0", false, {{0x0B, 0x2F, 0, false}}, {}},
        {"relative mute toggles",
         false,
         {{0x0B, 0x2F, 1, false}, {0x0B, 0x2F, 1, false}},
         {{'B', kMute, true}, {'B', kMute, false}}},
        {"absolute mute every time",
         false,
         {{0x0B, 0x2F, 1}, {0x0B, 0x2F, 1}, {0x0B, 0x2F, 0}},
         {{'B', kMute, true}, {'B', kMute, true}, {'B', kMute, false}}},
        {"button 1 skipped", false, {{0x09, 0x01, 1}}, {}},
        {"button 7 is delete on press",
         false,
         {{0x09, 0x07, 1}, {0x09, 0x07, 0}},
         {{'B', kDelete, false}}},
        {"phone keys on press",
         false,
         {{0x0B, 0xB0, 1}, {0x0B, 0xB0, 0}, {0x0B, 0xB9, 1}, {0x0B, 0xBA, 1}, {0x0B, 0xBB, 1}},
         {{'K', 0xB0, true}, {'K', 0xB9, true}, {'K', 0xBA, true}, {'K', 0xBB, true}}},
        {"other usages and pages", false, {{0x0B, 0x2B, 1}, {0x0C, 0xE9, 1}, {0x0B, 0xBC, 1}}, {}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        m_dispatcher->SyncCall([&] {
            // One device object serves all rows, so the LEDs that decide the hook and mute results
            // are set again before each row.
            m_hid->SetLED(ZvHidLED::OffHook, r.offHookLed);
            m_hid->SetLED(ZvHidLED::Mute, false);
            {
                // The lock has its own block because the handlers take the same mutex during
                // ProcessInput on this very thread. Holding it any longer would deadlock.
                std::lock_guard lock(m_mutex);
                m_events.clear();
            }
            for (const auto& in : r.inputs)
                m_hid->ProcessInput(in.page, in.usage, in.value, in.absolute);
        });
        EXPECT_EQ(Events(), r.want);
    }
}

TEST_F(ZvUsbHidTest, GoingOffHookTurnsTheRingLedOffAfterTheSignal) {
    m_dispatcher->SyncCall([&] {
        m_hid->SetLED(ZvHidLED::OffHook, false);
        m_hid->SetLED(ZvHidLED::Ring, true);
        // Throws away the reports of the two SetLED calls, so that the check below sees just what
        // the hook input caused.
        Writes();
        m_hid->ProcessInput(0x0B, 0x20, 1, true);
    });
    EXPECT_EQ(Events(), (std::vector<Event>{{'B', kHook, true}}));
    EXPECT_EQ(Writes(), (Bytes{0x02, 0x00}));  // ring bit (bit 1) cleared
}

TEST_F(ZvUsbHidTest, ConnectDeliversDeviceInputOnTheDispatcher) {
    m_dispatcher->SyncCall([&] { m_hid->Connect(); });
    // Ring, mute, off-hook and hold off: one write of report 2 each.
    EXPECT_EQ(WriteList(), (std::vector<Bytes>(4, Bytes{0x02, 0x00})));
    // Written by a handler on the dispatcher thread. The button event comes before the phone key,
    // so once two events have been counted this value is set.
    std::thread::id signalled;
    m_hid->button_signal.connect([&](ZvHumanInterfaceDevice*, ZvHidButton, bool) {
        signalled = std::this_thread::get_id();
    });
    // The first report raises the hook. The second repeats the hook byte, which gives no new
    // event, and adds 5 in the next byte, which arrives as phone key usage 0xB4.
    m_rig.Fake().PushInput(m_node, {0x01, 0x01, 0x00, 0x00});
    m_rig.Fake().PushInput(m_node, {0x01, 0x01, 0x05, 0x00});
    ASSERT_TRUE(WaitEvents(2));
    EXPECT_EQ(Events(), (std::vector<Event>{{'B', kHook, true}, {'K', 0xB4, true}}));
    const auto dispatcherThread = m_dispatcher->SyncCall([] { return std::this_thread::get_id(); });
    EXPECT_EQ(dispatcherThread, signalled);
    m_dispatcher->SyncCall([&] {
        // Clears earlier reports, so the four counted below are those of Disconnect.
        Writes();
        m_hid->Disconnect();
    });
    EXPECT_EQ(WriteList().size(), 4u);
    m_rig.Fake().PushInput(m_node, {0x01, 0x00, 0x00, 0x00});
    // Waits until the reader has taken the report. The empty SyncCall then lets anything already
    // queued on the dispatcher run, so a count still at 2 means the input was dropped and not
    // merely late.
    ASSERT_TRUE(m_rig.Fake().WaitInputTaken(m_node, 5s));
    m_dispatcher->SyncCall([] {});
    EXPECT_EQ(Events().size(), 2u);
}

TEST_F(ZvUsbHidTest, ConnectOffADispatcherLogsAndActivatesNothing) {
    zor::net::test::LogCapture log("HID");
    // Called on the test thread, which has no dispatcher. The call logs an error and writes no LED
    // report, and input that is still read from the node raises no signal.
    m_hid->Connect();
    EXPECT_FALSE(log.Messages(zor::log::Priority::Error).empty());
    EXPECT_TRUE(WriteList().empty());
    m_rig.Fake().PushInput(m_node, {0x01, 0x01, 0x00, 0x00});
    ASSERT_TRUE(m_rig.Fake().WaitInputTaken(m_node, 5s));
    m_dispatcher->SyncCall([] {});
    EXPECT_TRUE(Events().empty());
}

TEST_F(ZvUsbHidTest, LedsButtonsAndFailedWrites) {
    OpenDisplay();
    m_dispatcher->SyncCall([&] {
        EXPECT_TRUE(m_hid->SetLED(ZvHidLED::OffHook, true));
        // Discards the off-hook report, so that the empty result below speaks for the ring request
        // alone.
        Writes();
        EXPECT_TRUE(m_hid->SetLED(ZvHidLED::Ring, true));  // off hook: nothing sent
        EXPECT_TRUE(Writes().empty());
        EXPECT_TRUE(m_hid->SetLED(ZvHidLED::OffHook, false));
        EXPECT_TRUE(m_hid->SetLED(ZvHidLED::Ring, true));
        // Two reports: 02 00 from switching off-hook off, then 02 02 with the ring bit set. The
        // ring request made while off hook succeeded but left no bytes behind.
        EXPECT_EQ(Writes(), (Bytes{0x02, 0x00, 0x02, 0x02}));
        EXPECT_FALSE(m_hid->SetLED(ZvHidLED::Unsupported, true));
        EXPECT_FALSE(m_hid->HasLED(ZvHidLED::Unsupported));
        EXPECT_TRUE(m_hid->HasLED(ZvHidLED::SendCalls));
        EXPECT_TRUE(m_hid->HasButton(ZvHidButton::Hook));
        EXPECT_TRUE(m_hid->HasButton(ZvHidButton::Delete));
        EXPECT_FALSE(m_hid->HasButton(ZvHidButton::Speaker));
        // 9 is one past VoiceMail, the last named button.
        EXPECT_FALSE(m_hid->HasButton(static_cast<ZvHidButton>(9)));
        zor::net::test::LogCapture log("HID");
        m_hid->SetButtons(nullptr, 0);
        EXPECT_EQ(log.Count("No buttons were set"), 1u);
        EXPECT_TRUE(Writes().empty());
        // Both devices write to the same node, so one switch makes the telephony and the display
        // writes fail. Each setter has to pass the failure on as false.
        m_rig.Fake().FailWrites(m_node, true);
        EXPECT_FALSE(m_hid->SetLED(ZvHidLED::Hold, true));
        EXPECT_FALSE(m_display->SetLCDTextField(ZvHidLCDTextField::Field1, "x"));
        EXPECT_FALSE(m_display->SetIcons(1, false, false, false, true));
        m_rig.Fake().FailWrites(m_node, false);
        EXPECT_TRUE(m_hid->IsHeadset());
        EXPECT_FALSE(m_hid->IsHandset());
        EXPECT_FALSE(m_hid->IsSpeakerphone());
        EXPECT_EQ(m_hid->GetVendorID(), 0x046d);
        EXPECT_EQ(m_hid->GetProductID(), 0x0a44);
        // The product name set as wide text in SetUp comes back as UTF-8: U+00E9 becomes C3 A9 and
        // U+1F3A7 becomes F0 9F 8E A7.
        EXPECT_EQ(m_hid->GetProduct(), "Casque D\xc3\xa9luxe \xf0\x9f\x8e\xa7");
        EXPECT_EQ(m_hid->GetManufacturer(), "Velmora Labs");
        EXPECT_EQ(m_hid->GetSerialNumber(), "SN-0042");
    });
}

// Builds the text report expected for one chunk: report number 4, the flag, then up to eight
// UTF-16 units, low byte first, so U+20AC is stored as AC 20. Unused places stay zero. Pass no
// more than 8 units, because the buffer has 18 bytes and a ninth would be written past its end.
Bytes TextReport(std::uint8_t flag, std::u16string units) {
    Bytes r(18, 0);
    r[0] = 0x04;
    r[1] = flag;
    for (std::size_t i = 0; i < units.size(); ++i) {
        r[2 + 2 * i] = static_cast<std::uint8_t>(units[i] & 0xFF);
        r[3 + 2 * i] = static_cast<std::uint8_t>(units[i] >> 8);
    }
    return r;
}

TEST_F(ZvUsbHidTest, DisplayTextsAreSentInChunks) {
    OpenDisplay();
    struct Row {
        ZvHidLCDTextField field;
        std::string text;
        std::vector<Bytes> want;
    };
    // Each text starts with a report that selects the field, and its code does not follow the
    // field number: Field5 is 0x0A and Field9 is 0x05. Flag 0x80 marks the last chunk. An empty
    // text still sends one chunk, and exactly 8 units fit in one with no empty chunk after it.
    // Length counts UTF-16 units, so the third text has 4.
    const Row rows[] = {
        {ZvHidLCDTextField::Field1, "", {{0x03, 0x01, 0x80}, TextReport(0x80, u"")}},
        {ZvHidLCDTextField::Field5,
         "Incoming call: Alice",  // 20 units: 8, 8 and 4
         {{0x03, 0x0A, 0x80},
          TextReport(0, u"Incoming"),
          TextReport(0, u" call: A"),
          TextReport(0x80, u"lice")}},
        {ZvHidLCDTextField::Field9,
         "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80",  // é € and a surrogate pair
         {{0x03, 0x05, 0x80}, TextReport(0x80, u"\u00e9\u20ac\U0001F600")}},
        {ZvHidLCDTextField::Field12,
         "12345678",
         {{0x03, 0x0C, 0x80}, TextReport(0x80, u"12345678")}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_TRUE(m_display->SetLCDTextField(r.field, r.text));
        EXPECT_EQ(WriteList(), r.want);
    }
    // None and 13 lie outside the usable fields. They are refused before the selection report goes
    // out, as the empty write list confirms.
    EXPECT_FALSE(m_display->SetLCDTextField(ZvHidLCDTextField::None, "x"));
    EXPECT_FALSE(m_display->HasLCDTextField(static_cast<ZvHidLCDTextField>(13)));
    EXPECT_TRUE(m_display->HasLCDTextField(ZvHidLCDTextField::Field7));
    EXPECT_TRUE(WriteList().empty());
}

TEST_F(ZvUsbHidTest, DisplayReports) {
    OpenDisplay();
    // These calls depend on their order, because the device remembers the last mute state. The
    // 0x30 in the third report comes from the last argument going from true to false. The first
    // argument 0x13 is sent as 0x03.
    EXPECT_TRUE(m_display->SetIcons(0x13, true, false, true, true));
    EXPECT_TRUE(m_display->SetIcons(0x02, false, true, false, true));  // same mute: no mute bits
    EXPECT_TRUE(m_display->SetIcons(0x02, false, false, false, false));
    EXPECT_TRUE(m_display->SetDisplayControl(2, true, false, true));
    EXPECT_EQ(WriteList(),
              (std::vector<Bytes>{
                  {0x05, 0x03, 0x11}, {0x05, 0x02, 0x02}, {0x05, 0x02, 0x30}, {0x06, 0x15}}));
    // This one goes out as a feature report, so it is looked up in a separate list. 0x0409 is sent
    // low byte first as 09 04, and the last two arguments swap places: 2, 1 becomes 01 02.
    EXPECT_TRUE(m_display->SetDisplaySetupInfo(0x0409, 2, 1));
    EXPECT_EQ(m_rig.Fake().FeatureWrites(m_node),
              (std::vector<Bytes>{{0x07, 0x09, 0x04, 0x01, 0x02}}));
    // A device without the display reports answers false.
    HidTestRig::Hid plain;
    plain.usb = {"1-7", 0x0b0e, 0x0400, "Plain", 0x00, 1};
    plain.node = "hidraw4";
    plain.descriptor = {0x05, 0x0B, 0x09, 0x05, 0xA1, 0x01, 0x09, 0x20, 0x15, 0x00, 0x25, 0x01,
                        0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0xC0};
    m_rig.Add(plain);
    auto device = std::make_shared<HID::CDevice_Linux>();
    // The path is made of the digits of port 1-7, the ids 0b0e and 0400, and the collection suffix
    // _0B.
    ASSERT_TRUE(device->Open("0x17000000b0e0400_0B"));
    ZvUsbHid hid(device, ZvHidType::Telephony);
    EXPECT_FALSE(hid.SetIcons(1, false, false, false, true));
    EXPECT_FALSE(hid.SetDisplayControl(0, false, false, false));
    EXPECT_FALSE(hid.SetDisplaySetupInfo(0x0409, 1, 0));
    EXPECT_FALSE(hid.SetLCDTextField(ZvHidLCDTextField::Field1, "x"));
}

TEST(ZvHumanInterfaceDeviceFinder, ListsTelephonyHidsWithAHookSwitch) {
    HidTestRig rig;
    rig.AddHeadset();
    // A second HID that the finder must leave out, so that a result of one device proves the
    // filter works and not just that one device was plugged in.
    HidTestRig::Hid noHook;
    noHook.usb = {"1-8", 0x0b0e, 0x0500, "Keypad", 0x00, 1};
    noHook.node = "hidraw5";
    noHook.product = L"Keypad";
    noHook.descriptor = {0x05, 0x0B, 0x09, 0x06, 0xA1, 0x01, 0x09, 0x21, 0x15, 0x00, 0x25, 0x01,
                         0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0xC0};
    rig.Add(noHook);
    zor::net::test::LogCapture log("ZvHumanInterfaceDeviceFinder");
    ZvHumanInterfaceDeviceFinder finder(std::make_shared<ZvDeviceConfig>());
    EXPECT_EQ(finder.GetDefaultDevice(), nullptr);
    EXPECT_EQ(finder.GetCategory(), ZvDevice::HUMAN_INTERFACE);
    std::vector<std::shared_ptr<ZvDevice>> devices;
    finder.EnumerateDevices(devices);
    // Has to stop the test on failure, since devices[0] is used from here on.
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0]->GetUniqueId(), HidTestRig::kHeadsetTelephony);
    EXPECT_EQ(devices[0]->GetName(), "USB Headset");
    // The same identifier as the sound device of the same USB device.
    EXPECT_EQ(devices[0]->GetCompositeIdentifier(),
              LinuxUsbUtility::getUsbPath(zor::platform::SysfsTree(rig.Sysfs().Root()), "1-2"));
    EXPECT_EQ(devices[0]->GetCompositeIdentifier(), "0x1200000046d0a44");
    // A borrowed pointer; the vector keeps the device alive.
    auto* hid = dynamic_cast<ZvUsbHid*>(devices[0].get());
    ASSERT_NE(hid, nullptr);
    EXPECT_EQ(hid->GetHidType(), ZvHidType::Telephony);
    // The headset's vendor collection is no telephony device; the keypad
    // without a hook switch is left out without a line.
    EXPECT_EQ(log.Count("Skip this non-telephony device"), 1u);
    // The serial number is logged at debug only.
    for (const auto& m : log.Messages(zor::log::Priority::Info))
        EXPECT_EQ(m.find("SN-0042"), std::string::npos) << m;
    std::shared_ptr<ZvDevice> none;
    // The device part of this path exists but the suffix _77 does not, so the whole path has to
    // match.
    EXPECT_FALSE(finder.CreateDevice("0x1200000046d0a44_77", none));
}

}  // namespace

namespace {

TEST(ZvHumanInterfaceDeviceFinder, InstalledAsTheHidFinder) {
    // The factory is shared by the whole process. Installing an empty one returns the previous
    // factory and ensures that the finder created below comes from Install. The previous one is
    // put back at the end so that other tests are not affected.
    auto previous = InstallHIDFinderFactory({});
    ZvHumanInterfaceDeviceFinder::Install();
    // The finder comes back as a plain pointer that the caller owns, hence the unique_ptr.
    std::unique_ptr<ZvDeviceFinder> finder(CreateHIDFinder(std::make_shared<ZvDeviceConfig>()));
    EXPECT_NE(dynamic_cast<ZvHumanInterfaceDeviceFinder*>(finder.get()), nullptr);
    InstallHIDFinderFactory(previous);
}

}  // namespace
