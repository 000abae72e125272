#pragma once

#include <cstdint>

// A telephony headset's report descriptor written from the HID Usage Tables
// (Telephony page 0x0B, LED page 0x08, Button page 0x09) with the vendor
// display collection of page 0xFF99.
//
// Report 1 (input, 3 data bytes): hook switch, flash, redial, drop, phone
//   mute, voice mail (1 bit each), 2 bits padding; the phone keypad as a
//   4-bit array (values 1..12 select Phone Key 0..9, Star, Pound), 4 bits
//   padding; Button 1 and Button 7, 6 bits padding.
// Report 2 (output, 1 byte): LEDs off-hook, ring, mute, hold, message
//   waiting, speaker, send calls, 1 bit padding.
// Report 3 (output, 2 bytes): display field select (array over 0x81..0x8C,
//   values 1..12), a vendor flags byte 0xFF25.
// Report 4 (output, 17 bytes): text flags byte 0xFF26, eight 16-bit text
//   code units 0xFF24.
// Report 5 (output, 2 bytes): icons 0xFF18.
// Report 6 (output, 1 byte): display control 0xFF11.
// Report 7 (feature, 4 bytes): display setup 0x0065.
namespace zor::test {

inline constexpr std::uint8_t kHidHeadsetDescriptor[] = {
    0x05, 0x0B,                    // Usage Page (Telephony)
    0x09, 0x05,                    // Usage (Headset)
    0xA1, 0x01,                    // Collection (Application)
    0x85, 0x01,                    //   Report ID (1)
    0x15, 0x00,                    //   Logical Minimum (0)
    0x25, 0x01,                    //   Logical Maximum (1)
    0x09, 0x20,                    //   Usage (Hook Switch)
    0x09, 0x21,                    //   Usage (Flash)
    0x09, 0x24,                    //   Usage (Redial)
    0x09, 0x26,                    //   Usage (Drop)
    0x09, 0x2F,                    //   Usage (Phone Mute)
    0x09, 0x70,                    //   Usage (Voice Mail)
    0x75, 0x01,                    //   Report Size (1)
    0x95, 0x06,                    //   Report Count (6)
    0x81, 0x02,                    //   Input (Data, Variable, Absolute)
    0x95, 0x02,                    //   Report Count (2)
    0x81, 0x03,                    //   Input (Constant, Variable)
    0x19, 0xB0,                    //   Usage Minimum (Phone Key 0)
    0x29, 0xBB,                    //   Usage Maximum (Phone Key Pound)
    0x15, 0x01,                    //   Logical Minimum (1)
    0x25, 0x0C,                    //   Logical Maximum (12)
    0x75, 0x04,                    //   Report Size (4)
    0x95, 0x01,                    //   Report Count (1)
    0x81, 0x00,                    //   Input (Data, Array, Absolute)
    0x81, 0x03,                    //   Input (Constant)
    0x05, 0x09,                    //   Usage Page (Button)
    0x09, 0x01,                    //   Usage (Button 1)
    0x09, 0x07,                    //   Usage (Button 7)
    0x15, 0x00,                    //   Logical Minimum (0)
    0x25, 0x01,                    //   Logical Maximum (1)
    0x75, 0x01,                    //   Report Size (1)
    0x95, 0x02,                    //   Report Count (2)
    0x81, 0x02,                    //   Input (Data, Variable, Absolute)
    0x95, 0x06,                    //   Report Count (6)
    0x81, 0x03,                    //   Input (Constant)
    0x05, 0x08,                    //   Usage Page (LED)
    0x85, 0x02,                    //   Report ID (2)
    0x09, 0x17,                    //   Usage (Off-Hook)
    0x09, 0x18,                    //   Usage (Ring)
    0x09, 0x09,                    //   Usage (Mute)
    0x09, 0x20,                    //   Usage (Hold)
    0x09, 0x19,                    //   Usage (Message Waiting)
    0x09, 0x1E,                    //   Usage (Speaker)
    0x09, 0x24,                    //   Usage (Send Calls)
    0x95, 0x07,                    //   Report Count (7)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x95, 0x01,                    //   Report Count (1)
    0x91, 0x03,                    //   Output (Constant)
    0xC0,                          // End Collection
    0x06, 0x99, 0xFF,              // Usage Page (0xFF99)
    0x09, 0x01,                    // Usage (1)
    0xA1, 0x01,                    // Collection (Application)
    0x85, 0x03,                    //   Report ID (3)
    0x19, 0x81,                    //   Usage Minimum (0x81)
    0x29, 0x8C,                    //   Usage Maximum (0x8C)
    0x15, 0x01,                    //   Logical Minimum (1)
    0x25, 0x0C,                    //   Logical Maximum (12)
    0x75, 0x08,                    //   Report Size (8)
    0x95, 0x01,                    //   Report Count (1)
    0x91, 0x00,                    //   Output (Data, Array, Absolute)
    0x0A, 0x25, 0xFF,              //   Usage (0xFF25)
    0x15, 0x00,                    //   Logical Minimum (0)
    0x26, 0xFF, 0x00,              //   Logical Maximum (255)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x85, 0x04,                    //   Report ID (4)
    0x0A, 0x26, 0xFF,              //   Usage (0xFF26)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x0A, 0x24, 0xFF,              //   Usage (0xFF24)
    0x27, 0xFF, 0xFF, 0x00, 0x00,  // Logical Maximum (65535)
    0x75, 0x10,                    //   Report Size (16)
    0x95, 0x08,                    //   Report Count (8)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x85, 0x05,                    //   Report ID (5)
    0x0A, 0x18, 0xFF,              //   Usage (0xFF18)
    0x26, 0xFF, 0x00,              //   Logical Maximum (255)
    0x75, 0x08,                    //   Report Size (8)
    0x95, 0x02,                    //   Report Count (2)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x85, 0x06,                    //   Report ID (6)
    0x0A, 0x11, 0xFF,              //   Usage (0xFF11)
    0x95, 0x01,                    //   Report Count (1)
    0x91, 0x02,                    //   Output (Data, Variable, Absolute)
    0x85, 0x07,                    //   Report ID (7)
    0x09, 0x65,                    //   Usage (0x65)
    0x95, 0x04,                    //   Report Count (4)
    0xB1, 0x02,                    //   Feature (Data, Variable, Absolute)
    0xC0,                          // End Collection
};

}  // namespace zor::test
