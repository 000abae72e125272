/*
 * Builds matching HID devices in two places: a sysfs tree that the platform code lists, and a fake
 * transport that stands in for the real device nodes. The constructor installs the transport and
 * the destructor removes it, so HID code under test should run within the rig's lifetime. Adding a
 * device writes its sysfs entries first, then reads them back through the platform's own listing
 * to fill the fake.
 */
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "FakeHidTransport.h"
#include "HidHeadsetDescriptor.h"
#include "SysfsFixture.h"
#include "TestFiles.h"
#include "zor/platform/HidRaw.h"

namespace zor::test {

// HID devices for tests: a sysfs tree with the USB device, its HID interface
// and hidraw node, and the fake transport that the HID layer then uses.
class HidTestRig {
public:
    // The setting lies outside the rig, so two rigs alive at once would replace each other's
    // transport, and the first one destroyed would clear it for both.
    HidTestRig() { zor::platform::SetHidTransportForTest(m_fake); }
    ~HidTestRig() { zor::platform::SetHidTransportForTest(nullptr); }

    FakeHidTransport& Fake() { return *m_fake; }
    const std::shared_ptr<FakeHidTransport>& Transport() const { return m_fake; }
    SysfsFixture& Sysfs() { return m_sysfs; }

    struct Hid {
        UsbDeviceSpec usb;  // added when its name is new
        int interfaceNumber = 0;
        std::string node;  // "hidraw0"
        std::vector<std::uint8_t> descriptor;
        // Optional, so a test can tell a string that is absent from one that is empty.
        std::optional<std::wstring> manufacturer = L"Velmora Labs";
        std::optional<std::wstring> product = L"USB Headset";
        std::optional<std::wstring> serial = L"SN-0042";
    };

    // Returns the node path ("/dev/hidraw0").
    std::string Add(const Hid& hid) {
        // Several HID interfaces can share one USB device. It is added under its name once, and
        // later calls only add an interface to it.
        bool known = false;
        for (const auto& n : m_usbNames)
            known = known || n == hid.usb.name;
        if (!known) {
            m_sysfs.AddUsbDevice(hid.usb);
            m_usbNames.push_back(hid.usb.name);
        }
        const std::string iface = m_sysfs.AddInterface(hid.usb.name, hid.interfaceNumber, 0x03);
        char hidName[32];
        // The running count keeps names apart even for equal IDs; the first headset becomes
        // 0003:046D:0A44.0001.
        std::snprintf(hidName, sizeof hidName, "0003:%04X:%04X.%04X", hid.usb.vendor,
                      hid.usb.product, ++m_hidCount);
        m_sysfs.AddClassNode(iface, std::string(hidName) + "/hidraw", "hidraw", hid.node);
        const std::string dir = m_sysfs.Root() + iface + "/" + hidName;
        char uevent[64];
        std::snprintf(uevent, sizeof uevent, "HID_ID=0003:%08X:%08X\nHID_NAME=x\n", hid.usb.vendor,
                      hid.usb.product);
        WriteWholeFile(dir + "/uevent", uevent);
        // Built from iterators because a descriptor may contain zero bytes, at which a C string
        // would end.
        WriteWholeFile(dir + "/report_descriptor",
                       std::string(hid.descriptor.begin(), hid.descriptor.end()));
        // The listing returns earlier devices too, so only the one with this node is handed to the
        // fake.
        for (const auto& info : zor::platform::ListHidRawDevices(m_sysfs.Root())) {
            if (info.node == "/dev/" + hid.node)
                m_fake->Add({info, zor::platform::ReadHidReportDescriptor(info.hidDevice),
                             hid.manufacturer, hid.product, hid.serial});
        }
        return "/dev/" + hid.node;
    }

    // The telephony headset of kHidHeadsetDescriptor on port 2 of bus 1.
    std::string AddHeadset(std::wstring product = L"USB Headset") {
        Hid hid;
        // Port and node are fixed, so this fits one headset per rig; use Add() for further
        // devices.
        hid.usb = {"1-2", 0x046d, 0x0a44, "USB Headset", 0x00, 4};
        hid.interfaceNumber = 3;
        hid.node = "hidraw0";
        hid.descriptor.assign(std::begin(kHidHeadsetDescriptor), std::end(kHidHeadsetDescriptor));
        hid.product = std::move(product);
        return Add(hid);
    }

    // Contains the vendor and product IDs set in AddHeadset (046d and 0a44), so these must change
    // together.
    static constexpr const char* kHeadsetTelephony = "0x1200000046d0a44_0B";
    static constexpr const char* kHeadsetVendor = "0x1200000046d0a44_FF99";

private:
    SysfsFixture m_sysfs;
    std::shared_ptr<FakeHidTransport> m_fake = std::make_shared<FakeHidTransport>();
    std::vector<std::string> m_usbNames;
    unsigned m_hidCount = 0;
};

}  // namespace zor::test
