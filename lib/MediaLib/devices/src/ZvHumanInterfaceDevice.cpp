/*
 * Names the HID type and button enumerators and supplies the common base for human-interface
 * devices, whose Shutdown disconnects and whose optional features default to absent.
 */
#include "zor/medialib/ZvHumanInterfaceDevice.h"

const char* to_string(ZvHidType type) {
    switch (type) {
        case ZvHidType::Telephony:
            return "Telephony";
        case ZvHidType::Consumer:
            return "Consumer";
        case ZvHidType::LyncLED:
            return "LyncLED";
    }
    // Reached by a value outside the enum; the null result must not go to a %s format unchecked.
    // With no default case, compilers can warn when an enumerator is added but not named here.
    return nullptr;
}

const char* to_string(ZvHidButton button) {
    switch (button) {
        case ZvHidButton::Hook:
            return "Hook";
        case ZvHidButton::Flash:
            return "Flash";
        case ZvHidButton::Speaker:
            return "Speaker";
        case ZvHidButton::Mute:
            return "Mute";
        case ZvHidButton::Send:
            return "Send";
        case ZvHidButton::Redial:
            return "Redial";
        case ZvHidButton::Delete:
            return "Delete";
        case ZvHidButton::SpeedDial:
            return "SpeedDial";
        case ZvHidButton::VoiceMail:
            return "VoiceMail";
    }
    return nullptr;
}

ZvHumanInterfaceDevice::ZvHumanInterfaceDevice() : ZvDevice(HUMAN_INTERFACE) {}

ZvHumanInterfaceDevice::~ZvHumanInterfaceDevice() = default;

// The destructor does not disconnect, so work done in Disconnect, such as ZvUsbHid switching its
// LEDs off, needs this call first.
void ZvHumanInterfaceDevice::Shutdown() {
    Disconnect();
}

bool ZvHumanInterfaceDevice::IsAECCapable() const {
    return false;
}

bool ZvHumanInterfaceDevice::IsWireless() const {
    return false;
}

std::string ZvHumanInterfaceDevice::GetFirmwareVersion() const {
    return {};
}
