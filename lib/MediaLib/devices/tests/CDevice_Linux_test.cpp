/*
 * Drives the Linux HID device, its enumerator and its path builder against a simulated set of USB
 * devices. A test adds devices to the rig, opens one by its path, pushes raw input reports or sets
 * outputs, and then compares the decoded inputs or the bytes written to the node. Input reaches
 * the callback on another thread, so tests wait for the pushed reports to be taken before they
 * compare. Paths join the USB location, vendor id and product id in hex, and a suffix names the
 * collection.
 */
#include "HID/CDevice_Linux.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <tuple>

#include "HID/CDeviceEnumerator_Linux.h"
#include "HID/HidPathBuilder.h"
#include "HidTestRig.h"
#include "LogCapture.h"

namespace {

using namespace std::chrono_literals;
using zor::test::HidTestRig;
using Bytes = std::vector<std::uint8_t>;

struct Input {
    std::uint16_t page, usage;
    std::int64_t value;
    bool absolute;
    bool operator==(const Input&) const = default;
};

// OnInput runs on the device's input thread while the test thread reads, so both lists are guarded
// and handed out as copies. They grow together, one thread name per input, in order of arrival.
class RecordingCallback : public HID::IDeviceCallback {
public:
    void OnInput(std::uint16_t page, std::uint16_t usage, std::int64_t value, bool abs) override {
        // Linux limits thread names to 16 bytes including the final zero, so this buffer holds the
        // longest one.
        char name[16] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard lock(m_mutex);
        m_inputs.push_back({page, usage, value, abs});
        m_threads.emplace_back(name);
        m_changed.notify_all();
    }
    std::vector<Input> Inputs() {
        std::lock_guard lock(m_mutex);
        return m_inputs;
    }
    std::vector<std::string> Threads() {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Input> m_inputs;
    std::vector<std::string> m_threads;
};

class Paths : public HID::IDeviceEnumeratorCallback {
public:
    void OnDeviceEnumerated(const char* path, const char* second) override {
        list.emplace_back(path);
        // The second argument is expected to be null for each path listed.
        EXPECT_EQ(second, nullptr);
    }
    std::vector<std::string> list;
};

// Parsing splits off the suffix as a hex type, and building puts it back. An unknown suffix such
// as "_77" is removed but gives type 0, while "_0B" alone yields its type and keeps its text.
TEST(HidPathBuilder, ParsesAndBuildsPaths) {
    struct Row {
        const char* full;
        std::uint32_t type;
        const char* base;
    };
    const Row rows[] = {
        {"0x1200000046d0a44_0B", 0x0B, "0x1200000046d0a44"},
        {"0x1200000046d0a44_FF99", 0xFF99, "0x1200000046d0a44"},
        {"0x1200000046d0a44_77", 0, "0x1200000046d0a44"},  // unknown suffix still goes
        {"0x1200000046d0a44", 0, "0x1200000046d0a44"},
        {"_0B", 0x0B, "_0B"},  // nothing before the "_": the text stays
    };
    for (const auto& r : rows) {
        HID::HidPathBuilder parsed(r.full);
        EXPECT_EQ(parsed.getDeviceType(), r.type) << r.full;
        EXPECT_EQ(parsed.getPath(), r.base) << r.full;
    }
    EXPECT_EQ(HID::HidPathBuilder(0xFF99, "0xab").getPath(), "0xab_FF99");
    EXPECT_EQ(HID::HidPathBuilder(0x0B, "0xab").getPath(), "0xab_0B");
    // Only the two known types add a suffix; type 5 leaves the base path as it is.
    EXPECT_EQ(HID::HidPathBuilder(5, "0xab").getPath(), "0xab");
}

TEST(CDeviceEnumerator_Linux, ListsTelephonyThenVendorCollectionsOfUsbHids) {
    HidTestRig rig;
    rig.AddHeadset();
    // A consumer-control HID on its own USB device: no collection of ours.
    HidTestRig::Hid consumer;
    consumer.usb = {"1-5", 0x1234, 0x5678, "Remote", 0x00, 1};
    consumer.node = "hidraw1";
    consumer.descriptor = {0x05, 0x0C, 0x09, 0x01, 0xA1, 0x01, 0x09, 0xE9, 0x15, 0x00, 0x25, 0x01,
                           0x75, 0x01, 0x95, 0x01, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0xC0};
    rig.Add(consumer);
    // A telephony HID whose USB device has no product id is never listed.
    HidTestRig::Hid noIds;
    noIds.usb = {"2-1", 0x0b0e, 0x0000, "Handset", 0x00, 1};
    noIds.node = "hidraw2";
    noIds.descriptor.assign(std::begin(zor::test::kHidHeadsetDescriptor),
                            std::end(zor::test::kHidHeadsetDescriptor));
    rig.Add(noIds);

    HID::CDeviceEnumerator_Linux enumerator;
    Paths paths;
    enumerator.Enumerate(&paths);
    // The whole list is compared, so this checks the order of the headset's two collections and
    // also that neither of the other devices appears.
    EXPECT_EQ(paths.list, (std::vector<std::string>{HidTestRig::kHeadsetTelephony,
                                                    HidTestRig::kHeadsetVendor}));
}

TEST(CDevice_Linux, OpensIgnoringCaseAndAnswersUsagesAndTexts) {
    HidTestRig rig;
    rig.AddHeadset(L"Casque D\u00e9luxe \U0001F3A7");
    HID::CDevice_Linux device;
    // Product id 0a45 differs from the headset's in the last digit, so nothing matches. The failed
    // call must leave the object usable, since the next line opens the right path with it.
    EXPECT_FALSE(device.Open("0x1200000046d0a45_0B"));
    ASSERT_TRUE(device.Open("0X1200000046D0A44_0B"));
    EXPECT_EQ(device.GetDeviceType(), 0x0Bu);
    std::uint16_t vid = 0, pid = 0;
    EXPECT_TRUE(device.GetAttributes(vid, pid));
    EXPECT_EQ(vid, 0x046d);
    EXPECT_EQ(pid, 0x0a44);
    HID::TUsageAndPage up;
    ASSERT_TRUE(device.GetUsageAndPage(up));
    EXPECT_EQ(up.usagePage, 0x0B);
    EXPECT_EQ(up.usage, 0x05);  // Headset

    wchar_t text[64];
    ASSERT_TRUE(device.GetProduct(text, 64));
    EXPECT_EQ(std::wstring(text), L"Casque D\u00e9luxe \U0001F3A7");
    // Filled with a character beforehand, to show that a buffer too small for the name comes back
    // as an empty string, with neither old text nor a cut-off name in it.
    wchar_t tiny[4] = {L'x'};
    EXPECT_FALSE(device.GetProduct(tiny, 4));
    EXPECT_EQ(tiny[0], L'\0');
    EXPECT_FALSE(device.GetIndexedString(1, text, 64));  // hidraw has no string requests

    EXPECT_TRUE(device.HasButton(HID::kReportTypeInput, {0x0B, 0x20}));
    EXPECT_TRUE(device.HasButton(HID::kReportTypeOutput, {0x08, 0x17}));
    EXPECT_FALSE(device.HasButton(HID::kReportTypeInput, {0x0B, 0x2B}));
    EXPECT_FALSE(device.HasUsagePage(0x0B));
    // Starts at 7 so that a call that fails yet still writes a result would be noticed.
    long value = 7;
    EXPECT_FALSE(device.GetValue(HID::kReportTypeInput, {0x0B, 0x20}, value));
    EXPECT_EQ(value, 7);
}

// The vendor path leads to the same node as the telephony path, but its usage is reported as 0 and
// it delivers no input, although Activate succeeds.
TEST(CDevice_Linux, VendorCollectionHasNoInputAndFixedUsage) {
    HidTestRig rig;
    const std::string node = rig.AddHeadset();
    HID::CDevice_Linux device;
    ASSERT_TRUE(device.Open(HidTestRig::kHeadsetVendor));
    HID::TUsageAndPage up;
    ASSERT_TRUE(device.GetUsageAndPage(up));
    EXPECT_EQ(up.usagePage, 0xFF99);
    EXPECT_EQ(up.usage, 0);
    RecordingCallback callback;
    EXPECT_TRUE(device.Activate(&callback));
    // The same report yields a hook switch input when the telephony collection is open. Waiting
    // until it is taken makes the empty list below mean "ignored" and not "not yet read".
    rig.Fake().PushInput(node, {0x01, 0x01, 0x00, 0x00});
    ASSERT_TRUE(rig.Fake().WaitInputTaken(node, 5s));
    EXPECT_TRUE(callback.Inputs().empty());
}

// Only changes are delivered. In the first case the hook bit stays set in all four reports but
// appears once in the wanted list, and the key gives one input when pressed and one when released.
// The second case uses the same headset under another product name, for which key presses are held
// back while the hook switch still comes through.
TEST(CDevice_Linux, DeliversTelephonyInputOnTheHidInputThread) {
    struct Case {
        std::wstring product;
        std::vector<Bytes> reports;
        std::vector<Input> want;
    };
    const Case cases[] = {
        {L"USB Headset",
         {{0x01, 0x01, 0x00, 0x00},   // hook on
          {0x01, 0x01, 0x03, 0x00},   // phone key 2 pressed
          {0x01, 0x01, 0x00, 0x02},   // key released; Button 7 (Button page: not delivered)
          {0x01, 0x11, 0x00, 0x00}},  // phone mute
         {{0x0B, 0x20, 1, true},
          {0x0B, 0xB2, 1, true},
          {0x0B, 0xB2, 0, true},
          {0x0B, 0x2F, 1, true}}},
        {L"Jabra DIAL 550",
         {{0x01, 0x01, 0x00, 0x00}, {0x01, 0x01, 0x03, 0x00}, {0x01, 0x01, 0x00, 0x00}},
         {{0x0B, 0x20, 1, true}, {0x0B, 0xB2, 0, true}}},  // presses dropped, releases kept
    };
    for (const auto& c : cases) {
        HidTestRig rig;
        const std::string node = rig.AddHeadset(c.product);
        HID::CDevice_Linux device;
        ASSERT_TRUE(device.Open(HidTestRig::kHeadsetTelephony));
        RecordingCallback callback;
        ASSERT_TRUE(device.Activate(&callback));
        for (const auto& r : c.reports)
            rig.Fake().PushInput(node, r);
        ASSERT_TRUE(rig.Fake().WaitInputTaken(node, 5s));
        EXPECT_EQ(callback.Inputs(), c.want);
        for (const auto& t : callback.Threads())
            EXPECT_EQ(t, "HidInput");
        bool on = false;
        EXPECT_TRUE(device.GetButton(HID::kReportTypeInput, {0x0B, 0x20}, on));
        // The hook bit is set in the last report of both cases, so the remembered state is on.
        EXPECT_TRUE(on);
        device.Deactivate();
        // After Deactivate the node is still read, as the wait shows, but the report no longer
        // reaches the callback: the count stays at 4 in the first case and 2 in the second.
        rig.Fake().PushInput(node, {0x01, 0x00, 0x00, 0x00});
        ASSERT_TRUE(rig.Fake().WaitInputTaken(node, 5s));
        EXPECT_EQ(callback.Inputs().size(), c.want.size());
    }
}

TEST(CDevice_Linux, ProgrammableButtonOfTelephonyPageArrivesAsButtonSeven) {
    HidTestRig rig;
    HidTestRig::Hid hid;
    hid.usb = {"1-6", 0x0b0e, 0x0300, "Handset", 0x00, 1};
    hid.node = "hidraw3";
    // Telephony: Handset; Hook Switch and Programmable Button as one-bit
    // variables, then usage 7 again as a 2-bit absolute value (no button).
    hid.descriptor = {0x05, 0x0B, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01,
                      0x95, 0x02, 0x09, 0x20, 0x09, 0x07, 0x81, 0x02, 0x25, 0x03, 0x75, 0x02,
                      0x95, 0x01, 0x09, 0x07, 0x81, 0x02, 0x95, 0x02, 0x81, 0x03, 0xC0};
    const std::string node = rig.Add(hid);
    HID::CDevice_Linux device;
    // Port 6 on bus 1 gives the location 1600000, followed by vendor 0b0e and product 0300.
    ASSERT_TRUE(device.Open("0x16000000b0e0300_0B"));
    RecordingCallback callback;
    ASSERT_TRUE(device.Activate(&callback));
    // The byte is 0x0A: bit 0, the hook switch, is 0 and unchanged, so it is not reported; bit 1,
    // the programmable button, is 1; bits 2 and 3 hold the value 2. The one-bit button is moved to
    // page 0x09, while the two-bit value of the same usage keeps page 0x0B.
    rig.Fake().PushInput(node, {0x02 | (0x02 << 2)});
    ASSERT_TRUE(rig.Fake().WaitInputTaken(node, 5s));
    EXPECT_EQ(callback.Inputs(),
              (std::vector<Input>{{0x09, 0x07, 1, true}, {0x0B, 0x07, 2, true}}));
}

TEST(CDevice_Linux, ReportBuffersSizedFromTheDescriptorAndWritesChecked) {
    HidTestRig rig;
    const std::string node = rig.AddHeadset();
    HID::CDevice_Linux device;
    std::vector<std::uint8_t>* buffer = nullptr;
    EXPECT_FALSE(device.GetReport(HID::kReportTypeOutput, {0x08, 0x17}, buffer));  // closed
    ASSERT_TRUE(device.Open(HidTestRig::kHeadsetVendor));

    struct Row {
        HID::EReportType type;
        std::uint16_t page, usage;
        std::size_t size;  // 0: no buffer
        std::uint8_t id;
    };
    // Sizes include the leading report id, so the LED report 2 takes two bytes: the id and one
    // data byte. The last two rows find no buffer: the hook switch is an input, and the LED exists
    // as an output but not as a feature.
    const Row rows[] = {
        {HID::kReportTypeOutput, 0x08, 0x17, 2, 2},
        {HID::kReportTypeOutput, 0xFF99, 0x85, 3, 3},
        {HID::kReportTypeOutput, 0xFF99, 0xFF24, 18, 4},
        {HID::kReportTypeOutput, 0xFF99, 0xFF18, 3, 5},
        {HID::kReportTypeOutput, 0xFF99, 0xFF11, 2, 6},
        {HID::kReportTypeFeature, 0xFF99, 0x65, 5, 7},
        {HID::kReportTypeInput, 0x0B, 0x20, 0, 0},
        {HID::kReportTypeFeature, 0x08, 0x17, 0, 0},
    };
    for (const auto& r : rows) {
        buffer = nullptr;
        const bool found = device.GetReport(r.type, {r.page, r.usage}, buffer);
        EXPECT_EQ(found, r.size != 0) << r.usage;
        if (found) {
            EXPECT_EQ(buffer->size(), r.size) << r.usage;
            EXPECT_EQ((*buffer)[0], r.id);
        }
    }
    // An empty report and a report of the input type are both refused.
    EXPECT_FALSE(device.WriteReport(HID::kReportTypeOutput, {}));
    EXPECT_FALSE(device.WriteReport(HID::kReportTypeInput, {0x01, 0x00, 0x00, 0x00}));

    // LEDs share report 2: its bits keep their last values between writes.
    ASSERT_TRUE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x17}, true));
    ASSERT_TRUE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x20}, true));
    ASSERT_TRUE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x17}, false));
    // Usage 0x17 is bit 0 and usage 0x20 is bit 3 of the data byte. The three calls give 0x01,
    // then 0x01 + 0x08 = 0x09, then 0x08 once bit 0 is cleared, with one write per call.
    EXPECT_EQ(rig.Fake().Writes(node),
              (std::vector<Bytes>{{0x02, 0x01}, {0x02, 0x09}, {0x02, 0x08}}));
    // Starts as true, so a GetButton that left it untouched would fail the check.
    bool on = true;
    ASSERT_TRUE(device.GetButton(HID::kReportTypeOutput, {0x08, 0x17}, on));
    EXPECT_FALSE(on);
    // A failed write is reported.
    rig.Fake().FailWrites(node, true);
    EXPECT_FALSE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x18}, true));
    const HID::TValue values[] = {{{0x08, 0x18}, 1}, {{0x08, 0x09}, 0}};
    EXPECT_FALSE(device.SetButtons(HID::kReportTypeOutput, values, 2));
    rig.Fake().FailWrites(node, false);
    EXPECT_TRUE(device.SetButtons(HID::kReportTypeOutput, values, 2));
    // An empty set of values counts as success.
    EXPECT_TRUE(device.SetButtons(HID::kReportTypeOutput, values, 0));
    EXPECT_FALSE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x4B}, true));  // no element
    EXPECT_FALSE(device.SetButton(HID::kReportTypeInput, {0x0B, 0x20}, true));   // an input
}

TEST(CDevice_Linux, ActivateWithoutCallbackLogsAndRegistersNothing) {
    HidTestRig rig;
    const std::string node = rig.AddHeadset();
    zor::net::test::LogCapture log("CDevice_Linux");
    HID::CDevice_Linux device;
    ASSERT_TRUE(device.Open(HidTestRig::kHeadsetTelephony));
    // A null callback is not a failure for the caller: the call returns true and leaves one log
    // entry.
    EXPECT_TRUE(device.Activate(nullptr));
    EXPECT_EQ(log.Count("invalid callback pointer"), 1u);
    device.Close();
    // Close also forgets the type parsed from the path and releases the node.
    EXPECT_EQ(device.GetDeviceType(), 0u);
    EXPECT_FALSE(rig.Fake().IsOpen(node));
}

}  // namespace

namespace {

TEST(CDevice_Linux, UnnumberedReportsAreWrittenAfterAZeroByte) {
    HidTestRig rig;
    HidTestRig::Hid hid;
    hid.usb = {"1-9", 0x0b0e, 0x0600, "Handset", 0x00, 1};
    hid.node = "hidraw6";
    // Telephony Handset: hook switch in, off-hook and ring LEDs out; no report ids.
    hid.descriptor = {0x05, 0x0B, 0x09, 0x04, 0xA1, 0x01, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95,
                      0x01, 0x09, 0x20, 0x81, 0x02, 0x95, 0x07, 0x81, 0x03, 0x05, 0x08, 0x95, 0x02,
                      0x09, 0x17, 0x09, 0x18, 0x91, 0x02, 0x95, 0x06, 0x91, 0x03, 0xC0};
    const std::string node = rig.Add(hid);
    HID::CDevice_Linux device;
    ASSERT_TRUE(device.Open("0x19000000b0e0600_0B"));
    ASSERT_TRUE(device.SetButton(HID::kReportTypeOutput, {0x08, 0x18}, true));
    // Without report ids, hidraw expects a zero byte ahead of the data on a write. The ring LED is
    // the second of the two output bits, which gives 0x02.
    EXPECT_EQ(rig.Fake().Writes(node), (std::vector<Bytes>{{0x00, 0x02}}));
    RecordingCallback callback;
    ASSERT_TRUE(device.Activate(&callback));
    // Input from such a device carries no leading zero: the single byte is already data, and its
    // bit 0 is the hook switch.
    rig.Fake().PushInput(node, {0x01});
    ASSERT_TRUE(rig.Fake().WaitInputTaken(node, 5s));
    EXPECT_EQ(callback.Inputs(), (std::vector<Input>{{0x0B, 0x20, 1, true}}));
}

}  // namespace
