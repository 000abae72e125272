/*
 * Drives a USB telephony device through its HID reports and turns its input into button signals.
 * Connect records the current dispatcher and activates the device; from then on OnInput posts each
 * event to that dispatcher, where ProcessInput decodes it and NotifyButton raises a signal. In the
 * other direction the setters look up a report, fill its bytes and write it back. SetLED, SetIcons
 * and ProcessInput share m_hookState and m_muteState, which suppress repeated hook events and mark
 * mute changes.
 */
#include "zor/medialib/ZvUsbHid.h"

#include <algorithm>

#include "HID/HidText.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

constexpr std::uint16_t kPageLed = 0x08;
constexpr std::uint16_t kPageButton = 0x09;
constexpr std::uint16_t kPageTelephony = 0x0B;
constexpr std::uint16_t kPageVendor = 0xFF99;
constexpr std::uint16_t kUsageText = 0xFF24;
constexpr std::uint16_t kUsageDisplaySetup = 0x0065;
constexpr std::uint16_t kUsageIcons = 0xFF18;
constexpr std::uint16_t kUsageDisplayControl = 0xFF11;
// Set in byte 1 of a text report to tell the device that no further chunk follows.
constexpr std::uint8_t kLastChunk = 0x80;
// Counts wchar_t elements, not bytes, and includes the terminator, so a device text is cut after
// 255 characters.
constexpr std::size_t kTextBuffer = 256;

// The LED page usage of each ZvHidLED; 0 for none.
std::uint16_t ledUsage(ZvHidLED led) {
    switch (led) {
        case ZvHidLED::OffHook:
            return 0x17;
        case ZvHidLED::Ring:
            return 0x18;
        case ZvHidLED::Speaker:
            return 0x1E;
        case ZvHidLED::Mute:
            return 0x09;
        case ZvHidLED::MessageWaiting:
            return 0x19;
        case ZvHidLED::SendCalls:
            return 0x24;
        case ZvHidLED::Hold:
            return 0x20;
        default:
            return 0;
    }
}

// The vendor page usage of a display text field; 0 for an unsupported one.
std::uint16_t fieldUsage(ZvHidLCDTextField field) {
    // Indexed by the enum value, with 0 in front because no field has the value 0. The usages are
    // not in order: field 5 maps to 0x8A and field 6 to 0x86, so the table cannot be replaced by
    // adding an offset.
    static constexpr std::uint16_t kUsages[] = {0,    0x81, 0x82, 0x83, 0x84, 0x8A, 0x86,
                                                0x8B, 0x87, 0x85, 0x88, 0x89, 0x8C};
    const auto v = static_cast<std::int32_t>(field);
    return v >= 1 && v <= 12 ? kUsages[v] : 0;
}

// The four LEDs switched off on connect and disconnect: ring, mute, off-hook, hold.
const HID::TValue kLedsOff[] = {
    {{kPageLed, 0x18}, 0}, {{kPageLed, 0x09}, 0}, {{kPageLed, 0x17}, 0}, {{kPageLed, 0x20}, 0}};

const char* boolText(bool b) {
    return b ? "true" : "false";
}

using TextGetter = bool (HID::IDevice::*)(wchar_t*, std::size_t) const;

// Serves all three text getters through a pointer to member. A null device or a failed read gives
// an empty string, so callers cannot tell these from a device that has no text.
std::string readText(const std::shared_ptr<HID::IDevice>& device, TextGetter get) {
    if (!device)
        return {};
    wchar_t buffer[kTextBuffer] = {};
    if (!((*device).*get)(buffer, kTextBuffer))
        return {};
    // Forces a terminator in case the device filled the whole buffer; without it wcslen could run
    // past the end.
    buffer[kTextBuffer - 1] = L'\0';
    return HID::WideToUtf8(std::wstring_view(buffer, std::wcslen(buffer)));
}

}  // namespace

ZvUsbHid::ZvUsbHid(std::shared_ptr<HID::IDevice> device, ZvHidType type)
    : m_hidDevice(std::move(device)),
      m_log(zor::log::Category::GetInstance("HID")),
      m_hidType(type) {}

ZvUsbHid::~ZvUsbHid() {
    // No disconnect (the LEDs stay), but no input may reach a destroyed object.
    if (m_hidDevice)
        m_hidDevice->Deactivate();
}

void ZvUsbHid::SetHidDevice(std::shared_ptr<HID::IDevice> device) {
    m_hidDevice = std::move(device);
}

// Returns 0 when there is no device or its attributes cannot be read. GetProductID follows the
// same rule.
std::uint16_t ZvUsbHid::GetVendorID() const {
    FlfTrace trace(m_log, "GetVendorID");
    std::uint16_t vid = 0, pid = 0;
    return m_hidDevice && m_hidDevice->GetAttributes(vid, pid) ? vid : 0;
}

std::uint16_t ZvUsbHid::GetProductID() const {
    FlfTrace trace(m_log, "GetProductID");
    std::uint16_t vid = 0, pid = 0;
    return m_hidDevice && m_hidDevice->GetAttributes(vid, pid) ? pid : 0;
}

std::string ZvUsbHid::GetManufacturer() const {
    FlfTrace trace(m_log, "GetManufacturer");
    return GetManufacturer(m_hidDevice);
}

std::string ZvUsbHid::GetProduct() const {
    FlfTrace trace(m_log, "GetProduct");
    return GetProduct(m_hidDevice);
}

std::string ZvUsbHid::GetSerialNumber() const {
    FlfTrace trace(m_log, "GetSerialNumber");
    return GetSerialNumber(m_hidDevice);
}

std::string ZvUsbHid::GetManufacturer(const std::shared_ptr<HID::IDevice>& device) {
    return readText(device, &HID::IDevice::GetManufacturer);
}

std::string ZvUsbHid::GetProduct(const std::shared_ptr<HID::IDevice>& device) {
    return readText(device, &HID::IDevice::GetProduct);
}

std::string ZvUsbHid::GetSerialNumber(const std::shared_ptr<HID::IDevice>& device) {
    return readText(device, &HID::IDevice::GetSerialNumber);
}

// Compares the device's top-level usage with one on the telephony page. A device that cannot be
// read answers false to all three questions built on this, with an error in the log.
bool ZvUsbHid::kindIs(const char* operation, std::uint16_t usage) const {
    FlfTrace trace(m_log, operation);
    HID::TUsageAndPage up;
    if (!m_hidDevice || !m_hidDevice->GetUsageAndPage(up)) {
        m_log.Error("%s() : failed to get device usage and page", operation);
        return false;
    }
    return up.usagePage == kPageTelephony && up.usage == usage;
}

bool ZvUsbHid::IsSpeakerphone() const {
    return kindIs("IsSpeakerphone", 0x01);
}
bool ZvUsbHid::IsHandset() const {
    return kindIs("IsHandset", 0x04);
}
bool ZvUsbHid::IsHeadset() const {
    return kindIs("IsHeadset", 0x05);
}

// Must run on a dispatcher, because input is delivered there later; otherwise the device stays
// inactive and an error is logged. Connecting from a different dispatcher moves later input to
// that one.
void ZvUsbHid::Connect() {
    FlfTrace trace(m_log, "Connect");
    auto* dispatcher = zor::net::IOChannelDispatcher::GetCurrentDispatcher();
    if (dispatcher == nullptr) {
        // Input would have nowhere to go.
        m_log.Error("%s: not called on a dispatcher; HID input is not activated", "Connect");
        return;
    }
    // Stored before Activate, since input may arrive as soon as the device is active and OnInput
    // drops events while this is null.
    m_inputDispatcher = dispatcher;
    if (m_hidDevice && m_hidDevice->Activate(this))
        SetButtons(kLedsOff, std::size(kLedsOff));
    else
        m_log.Error("Failed to activate HID device");
}

// Switches the LEDs off before deactivating, while the device is still active. The destructor does
// just the second step, so a device destroyed without Disconnect keeps its lamps as they are.
void ZvUsbHid::Disconnect() {
    FlfTrace trace(m_log, "Disconnect");
    SetButtons(kLedsOff, std::size(kLedsOff));
    if (m_hidDevice)
        m_hidDevice->Deactivate();
}

bool ZvUsbHid::HasButton(ZvHidButton button) {
    FlfTrace trace(m_log, "HasButton", "button = %d", static_cast<int>(button));
    if (!m_hidDevice)
        return false;
    // Looks in the input reports, where the device tells the host about presses; HasLED and
    // HasLCDTextField look in the output reports instead.
    auto has = [&](std::uint16_t page, std::uint16_t usage) {
        return m_hidDevice->HasButton(HID::kReportTypeInput, {page, usage});
    };
    switch (button) {
        case ZvHidButton::Hook:
            return has(kPageTelephony, 0x20);
        case ZvHidButton::Flash:
            return has(kPageTelephony, 0x21);
        case ZvHidButton::Speaker:
            return has(kPageTelephony, 0x2B);
        case ZvHidButton::Mute:
            return has(kPageTelephony, 0x2F);
        case ZvHidButton::Send:
            return has(kPageTelephony, 0x31);
        case ZvHidButton::Redial:
            return has(kPageTelephony, 0x24);
        case ZvHidButton::Delete:
            // Delete has three possible usages, on the telephony page or on the button page; one
            // of them is enough.
            return has(kPageTelephony, 0x07) || has(kPageButton, 0x01) || has(kPageButton, 0x07);
        case ZvHidButton::SpeedDial:
            return has(kPageTelephony, 0x50);
        case ZvHidButton::VoiceMail:
            return has(kPageTelephony, 0x70);
    }
    // Reached by a value outside the enum, because the switch handles its cases without a default.
    m_log.Warn("%s: unsupported type button %d", "HasButton", static_cast<int>(button));
    return false;
}

bool ZvUsbHid::HasLED(ZvHidLED led) {
    FlfTrace trace(m_log, "HasLED", "led = %u", static_cast<unsigned>(led));
    // 0 doubles as "no such LED", so an unsupported value is caught before the device is asked.
    const std::uint16_t usage = ledUsage(led);
    if (usage == 0) {
        m_log.Warn("%s: unsupported led type %d", "HasLED", static_cast<int>(led));
        return false;
    }
    return m_hidDevice && m_hidDevice->HasButton(HID::kReportTypeOutput, {kPageLed, usage});
}

bool ZvUsbHid::HasLCDTextField(ZvHidLCDTextField field) {
    FlfTrace trace(m_log, "HasLCDTextField", "field = %d", static_cast<int>(field));
    const std::uint16_t usage = fieldUsage(field);
    if (usage == 0) {
        m_log.Warn("%s: unsupported ZvHidLCDTextField: %d", "HasLCDTextField",
                   static_cast<int>(field));
        return false;
    }
    return m_hidDevice && m_hidDevice->HasButton(HID::kReportTypeOutput, {kPageVendor, usage});
}

bool ZvUsbHid::SetLCDTextField(ZvHidLCDTextField field, const std::string& text) {
    FlfTrace trace(m_log, "SetLCDTextField", "field = %d, text = %s", static_cast<int>(field),
                   text.c_str());
    const std::uint16_t usage = fieldUsage(field);
    if (usage == 0) {
        m_log.Warn("%s: unsupported ZvHidLCDTextField: %d", "SetLCDTextField",
                   static_cast<int>(field));
        return false;
    }
    // The field index sent to the device is the low part of the usage, not the enum value: field 5
    // has usage 0x8A and therefore index 10.
    return SetLCDText(usage, static_cast<std::uint8_t>(usage - 0x80), text);
}

// Writes in two stages: one report selects the field, then one or more text reports carry the
// content as UTF-16 code units, low byte first. Returns false as soon as a write fails, so the
// display may then hold part of the text.
bool ZvUsbHid::SetLCDText(std::uint16_t usage, std::uint8_t fieldIndex, const std::string& text) {
    FlfTrace trace(m_log, "SetLCDText", "usage = %d, field_index = %d, text = %s",
                   static_cast<int>(usage), static_cast<int>(fieldIndex), text.c_str());
    if (!m_hidDevice)
        return false;
    // GetReport hands out a pointer to a report that this method neither creates nor frees. It is
    // edited in place and passed back to WriteReport, and byte 0 is left as it was received. The
    // size test covers bytes 1 and 2 written below.
    std::vector<std::uint8_t>* select = nullptr;
    if (!m_hidDevice->GetReport(HID::kReportTypeOutput, {kPageVendor, usage}, select) ||
        select->size() < 3)
        return false;
    (*select)[1] = fieldIndex;
    (*select)[2] = 0x80;
    if (!m_hidDevice->WriteReport(HID::kReportTypeOutput, *select))
        return false;
    std::vector<std::uint8_t>* data = nullptr;
    if (!m_hidDevice->GetReport(HID::kReportTypeOutput, {kPageVendor, kUsageText}, data))
        return true;  // the field was selected; the device takes no text
    auto& buffer = *data;
    // Byte 1 flags the last chunk; code units follow from byte 2, as many as
    // the report (sized from the descriptor) holds.
    if (buffer.size() < 4)
        return false;
    // Two bytes are taken by byte 0 and the flag byte, and a code unit needs two more. A 64-byte
    // report holds (64 - 2) / 2 = 31 units, so 40 units go out as 31 and then 9, the second with
    // kLastChunk. The test for 4 bytes above keeps this at 1 or more; with 0 the loop would not
    // advance.
    const std::size_t perChunk = (buffer.size() - 2) / 2;
    const std::u16string units = HID::Utf8ToUtf16(text);
    // The loop below would send nothing for empty text and the old content would stay, so one
    // zeroed report marked as the last chunk is written instead.
    if (units.empty()) {
        std::fill(buffer.begin() + 1, buffer.end(), 0);
        buffer[1] = kLastChunk;
        return m_hidDevice->WriteReport(HID::kReportTypeOutput, buffer);
    }
    for (std::size_t offset = 0; offset < units.size(); offset += perChunk) {
        const std::size_t remaining = units.size() - offset;
        // The same buffer serves all chunks. Zeroing it first removes units of the previous chunk
        // behind a shorter last one, and also clears the last-chunk flag.
        std::fill(buffer.begin() + 1, buffer.end(), 0);
        if (remaining <= perChunk)
            buffer[1] = kLastChunk;
        const std::size_t n = std::min(perChunk, remaining);
        // Units are cut purely by count, so a character made of two UTF-16 units can be divided
        // between two reports.
        for (std::size_t k = 0; k < n; ++k) {
            buffer[2 + 2 * k] = static_cast<std::uint8_t>(units[offset + k] & 0xFF);
            buffer[3 + 2 * k] = static_cast<std::uint8_t>(units[offset + k] >> 8);
        }
        if (!m_hidDevice->WriteReport(HID::kReportTypeOutput, buffer))
            return false;
    }
    return true;
}

// Records the hook and mute state as well as lighting the lamp. The state is stored before the
// write, so it changes even when there is no device or the write fails. Ringing is refused while
// off hook, yet the call reports success; switching the ring lamp off goes through in either
// state.
bool ZvUsbHid::SetLED(ZvHidLED led, bool on) {
    FlfTrace trace(m_log, "SetLED", "led = %d, on = %s", static_cast<int>(led), boolText(on));
    const std::uint16_t usage = ledUsage(led);
    if (usage == 0) {
        m_log.Warn("%s: led %d is not supported", "SetLED", static_cast<int>(led));
        return false;
    }
    if (led == ZvHidLED::OffHook)
        m_hookState = on;
    if (led == ZvHidLED::Mute)
        m_muteState = on;
    if (led == ZvHidLED::Ring && on && m_hookState)
        return true;  // no ring while off hook
    return m_hidDevice && m_hidDevice->SetButton(HID::kReportTypeOutput, {kPageLed, usage}, on);
}

// Sends all values in one call to the device. It bypasses SetLED, so switching off the kLedsOff
// lamps leaves m_hookState and m_muteState as they were.
void ZvUsbHid::SetButtons(const HID::TValue* values, std::size_t count) {
    FlfTrace trace(m_log, "SetButtons");
    if (count == 0) {
        m_log.Debug("No buttons were set");
        return;
    }
    if (!m_hidDevice)
        return;
    // This loop serves the log alone: values for usages the device lacks are not logged, but they
    // are still passed on below.
    for (std::size_t i = 0; i < count; ++i) {
        if (m_hidDevice->HasButton(HID::kReportTypeOutput, values[i].usageAndPage))
            m_log.Debug("button page=%d usage=%d will be set to %d",
                        static_cast<int>(values[i].usageAndPage.usagePage),
                        static_cast<int>(values[i].usageAndPage.usage),
                        static_cast<int>(values[i].value));
    }
    m_hidDevice->SetButtons(HID::kReportTypeOutput, values, count);
}

// Fills a feature report, not an output report. The test for 5 bytes covers the highest index
// written, 4.
bool ZvUsbHid::SetDisplaySetupInfo(std::uint16_t languageId, std::uint8_t majorVersion,
                                   std::uint8_t minorVersion) {
    FlfTrace trace(m_log, "SetDisplaySetupInfo",
                   "language_id = %d, display_major_version = %d, display_minor_version = %d",
                   static_cast<int>(languageId), static_cast<int>(majorVersion),
                   static_cast<int>(minorVersion));
    std::vector<std::uint8_t>* b = nullptr;
    if (!m_hidDevice ||
        !m_hidDevice->GetReport(HID::kReportTypeFeature, {kPageVendor, kUsageDisplaySetup}, b) ||
        b->size() < 5)
        return false;
    auto& buffer = *b;
    // Low byte first: language 0x0409 becomes 0x09 in byte 1 and 0x04 in byte 2. The minor version
    // comes before the major one, the reverse of the parameter order.
    buffer[1] = static_cast<std::uint8_t>(languageId & 0xFF);
    buffer[2] = static_cast<std::uint8_t>(languageId >> 8);
    buffer[3] = minorVersion;
    buffer[4] = majorVersion;
    const bool ok = m_hidDevice->WriteReport(HID::kReportTypeFeature, buffer);
    m_log.Trace("%s: dump buffer :%04x %04x %04x %04x %04x %d", "SetDisplaySetupInfo",
                static_cast<unsigned>(buffer[0]), static_cast<unsigned>(buffer[1]),
                static_cast<unsigned>(buffer[2]), static_cast<unsigned>(buffer[3]),
                static_cast<unsigned>(buffer[4]), ok ? 1 : 0);
    return ok;
}

// Sends the call state and the icon bits in one report. The mute bits are added just when mute
// differs from m_muteState, so repeating a call does not signal the change twice.
bool ZvUsbHid::SetIcons(std::uint8_t state, bool callForwarding, bool newVoicemail, bool speaker,
                        bool mute) {
    FlfTrace trace(m_log, "SetIcons",
                   "state = %d, callForwarding = %d, newVoicemail = %d, speaker = %d, mute = %d",
                   static_cast<int>(state), callForwarding ? 1 : 0, newVoicemail ? 1 : 0,
                   speaker ? 1 : 0, mute ? 1 : 0);
    std::vector<std::uint8_t>* b = nullptr;
    if (!m_hidDevice ||
        !m_hidDevice->GetReport(HID::kReportTypeOutput, {kPageVendor, kUsageIcons}, b) ||
        b->size() < 3)
        return false;
    auto& buffer = *b;
    // With m_muteState false, a call with forwarding, voicemail and mute all true gives 0x01 |
    // 0x02 | 0x10 = 0x13. The same call again gives 0x03, because m_muteState is now true. A later
    // call with mute false adds 0x30 instead.
    std::uint8_t bits = (callForwarding ? 0x01 : 0) | (newVoicemail ? 0x02 : 0);
    if (mute != m_muteState) {
        bits |= mute ? 0x10 : 0x30;
        m_muteState = mute;
    }
    // The mask keeps the low four bits, so a state above 15 wraps: 0x12 is sent as 2.
    buffer[1] = state & 0x0F;
    buffer[2] = bits;
    return m_hidDevice->WriteReport(HID::kReportTypeOutput, buffer);
}

bool ZvUsbHid::SetDisplayControl(std::uint8_t screenSelect, bool backlight, bool clearDisplay,
                                 bool enableDisplay) {
    FlfTrace trace(m_log, "SetDisplayControl",
                   "screenSelect = %d, backlight = %s, clearDisplay = %s, enableDisplay = %s",
                   static_cast<int>(screenSelect), boolText(backlight), boolText(clearDisplay),
                   boolText(enableDisplay));
    std::vector<std::uint8_t>* b = nullptr;
    if (!m_hidDevice ||
        !m_hidDevice->GetReport(HID::kReportTypeOutput, {kPageVendor, kUsageDisplayControl}, b) ||
        b->size() < 2)
        return false;
    auto& buffer = *b;
    // Packs the screen number above three flag bits: screen 2 with backlight and display enabled
    // gives 0x10 | 0x04 | 0x01 = 0x15. The cast keeps eight bits, so screen numbers from 32 up
    // lose their high bits.
    buffer[1] = static_cast<std::uint8_t>((screenSelect << 3) | (backlight ? 0x04 : 0) |
                                          (clearDisplay ? 0x02 : 0) | (enableDisplay ? 0x01 : 0));
    return m_hidDevice->WriteReport(HID::kReportTypeOutput, buffer);
}

// Called by the activated device. It decodes nothing itself and just moves the event to the
// dispatcher stored by Connect, so the signals are raised there and not in the device's callback.
void ZvUsbHid::OnInput(std::uint16_t usagePage, std::uint16_t usage, std::int64_t value,
                       bool isAbsolute) {
    FlfTrace trace(m_log, "OnInput", "usage_page = %d, usage = %d, value = %d, is_absolute = %s",
                   static_cast<int>(usagePage), static_cast<int>(usage), static_cast<int>(value),
                   boolText(isAbsolute));
    auto* dispatcher = m_inputDispatcher.load();
    if (dispatcher == nullptr)
        return;
    // A weak pointer is captured rather than this, since the object may be gone when the task
    // runs; the event is then dropped. It also means the object must be owned by a shared_ptr, as
    // with make_shared in the finder: without an owner the pointer is empty and no input gets
    // through.
    std::weak_ptr<ZvDevice> weak = weak_from_this();
    dispatcher->Post([weak, usagePage, usage, value, isAbsolute] {
        // The lock holds a reference until ProcessInput returns, so a signal handler that releases
        // the device cannot destroy it halfway through.
        if (auto self = weak.lock())
            static_cast<ZvUsbHid*>(self.get())->ProcessInput(usagePage, usage, value, isAbsolute);
    });
}

// Decodes one event. For most buttons a nonzero value is the press and raises a signal with on =
// false, while the zero that follows on release is ignored; the hook switch and mute carry a state
// instead. Usages without a case here are dropped silently.
void ZvUsbHid::ProcessInput(std::uint16_t usagePage, std::uint16_t usage, std::int64_t value,
                            bool isAbsolute) {
    FlfTrace trace(m_log, "ProcessInput", "usage_page = %04x, usage = %04x, value = %04x",
                   static_cast<unsigned>(usagePage), static_cast<unsigned>(usage),
                   static_cast<unsigned>(value));
    const char* op = "ProcessInput";
    if (usagePage == kPageButton) {
        if (usage == 0x01) {
            m_log.Trace("%s: Button 1. It will be skipped.", op);
        } else if (usage == 0x07 && value != 0) {
            m_log.Trace("%s: Button 7 - Delete", op);
            NotifyButton(ZvHidButton::Delete, false);
        }
        // The button page ends here whatever the usage, so its numbers cannot be taken for
        // telephony usages with the same value.
        return;
    }
    if (usagePage != kPageTelephony)
        return;
    switch (usage) {
        case 0x20: {
            const bool on = value != 0;
            m_log.Trace("%s: Hook Switch button, on = %s", op, boolText(on));
            // Filters events that repeat the known state, such as the switch confirming a hook
            // change the program made itself. ProcessInput does not update m_hookState; SetLED
            // does when called with OffHook, so the receiver of the signal has to make that call
            // for the filter to follow.
            if (on == m_hookState)
                return;
            NotifyButton(ZvHidButton::Hook, on);
            // Picking up ends the ringing, so the ring lamp goes off without waiting for the
            // receiver of the signal.
            if (on)
                SetLED(ZvHidLED::Ring, false);
            return;
        }
        case 0x21:
            if (value != 0) {
                m_log.Trace("%s: Flash button", op);
                NotifyButton(ZvHidButton::Flash, false);
            }
            return;
        case 0x24:
            if (value != 0) {
                m_log.Trace("%s: Redial button", op);
                NotifyButton(ZvHidButton::Redial, false);
            }
            return;
        case 0x26:
            if (value != 0) {
                m_log.Trace("Drop button");
                NotifyButton(ZvHidButton::Hook, true);
            }
            return;
        case 0x2F: {
            bool mute = m_muteState;
            // An absolute value is the mute state itself, and a relative one is a press that
            // toggles it. Starting unmuted, relative events 1, 0, 1 give muted, nothing, unmuted;
            // without the return for 0, a release would be reported as another mute event.
            if (isAbsolute)
                mute = value != 0;
            else if (value != 0)
                mute = !m_muteState;
            else
                return;
            // Stored before the signal, so a handler that calls SetIcons with the same mute value
            // sends no mute bits. Unlike the hook case, an absolute event that repeats the current
            // state is still signalled.
            m_muteState = mute;
            m_log.Trace("%s: Mute button. Notify mute ON = %s", op, boolText(mute));
            NotifyButton(ZvHidButton::Mute, mute);
            return;
        }
        case 0x70:
            if (value != 0) {
                m_log.Trace("%s: Voice Mail button", op);
                NotifyButton(ZvHidButton::VoiceMail, false);
            }
            return;
        default:
            // Twelve consecutive usages share one path and are passed on undecoded: usage 0xB5
            // raises phone_key_signal with 181, and the receiver does the mapping.
            if (usage >= 0xB0 && usage <= 0xBB && value != 0) {
                m_log.Trace("%s: Button %d", op, static_cast<int>(usage));
                NotifyButton(static_cast<unsigned>(usage));
            }
            return;
    }
}

// Passes the sender along, so one handler can serve several devices. The overload below raises
// phone_key_signal instead, for keys that have no ZvHidButton value.
void ZvUsbHid::NotifyButton(ZvHidButton button, bool on) {
    FlfTrace trace(m_log, "NotifyButton", "button = %d, on = %s", static_cast<int>(button),
                   boolText(on));
    button_signal(this, button, on);
}

void ZvUsbHid::NotifyButton(unsigned usage) {
    FlfTrace trace(m_log, "NotifyButton", "Usage = %d", static_cast<int>(usage));
    phone_key_signal(this, usage);
}
