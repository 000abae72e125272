#include "MediaEngine/HardwareCaps.h"

#include <gtest/gtest.h>

#include <string>

#include "EndpointTestSupport.h"
#include "HardwareReportSchema.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngine/MediaEngine.h"
#include "TestFiles.h"
#include "endpoint/MediaControls.h"
#include "zor/base/MediaVersion.h"

namespace {

using zor::test::TempDir;

// A machine of 16 GiB with a known serial, under fixture roots.
struct FixtureMachine {
    TempDir root;
    FixtureMachine() {
        root.Write("proc/meminfo", "MemTotal:       16777216 kB\nMemFree:         1000000 kB\n");
        root.Write("sys/class/dmi/id/product_name", "Standard PC (Q35 + ICH9, 2009)\n");
        root.Write("sys/class/dmi/id/product_serial", "SN-0042-7788\n");
        root.Write("sys/class/dmi/id/bios_version", "1.16.2-debian-1.16.2-1\n");
        root.Write("etc/os-release", "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\n");
    }
    SysInfoProvider Provider() const {
        return SysInfoProvider(
            zor::platform::SystemPaths{root.Path("proc"), root.Path("sys"), root.Path("etc")});
    }
};

TEST(HardwareCapsTest, TheSystemReportHoldsTheMachinesValuesInTheirForms) {
    FixtureMachine machine;
    MediaEngine engine(false);
    const HardwareCaps caps(&engine, machine.Provider());
    const std::string report = caps.GetSystemEnvironment();
    EXPECT_EQ(report.rfind("<?xml version=\"1.0\"?>", 0), 0u) << report;
    EXPECT_NE(report.find("<SystemInformation xmlns=\"http://www.zelvane.com/mediaengine/2009/"
                          "namespace\">"),
              std::string::npos)
        << report;
    // 17,179,869,184 bytes.
    EXPECT_EQ(ReportElement(report, "TotalMemory"), "16384 MB");
    EXPECT_EQ(ReportElement(report, "RemoteMode"), "NONE");
    EXPECT_EQ(ReportElement(report, "OSVersion"), "Debian GNU/Linux 12 12");
    EXPECT_EQ(ReportElement(report, "ModelIdentifier"), "Standard PC (Q35 + ICH9, 2009)");
    EXPECT_EQ(ReportElement(report, "SerialNumber"), "SN-0042-7788");
    EXPECT_EQ(ReportElement(caps.GetSystemEnvironmentForLog(), "SerialNumber"), "****7788");
    EXPECT_EQ(ValidateReport(report), "valid") << report;
}

TEST(HardwareCapsTest, SerialNumbersAreMaskedToTheirLastFourCharacters) {
    const struct {
        const char* serial;
        const char* masked;
    } cases[] = {{"", ""},
                 {"1", "****"},
                 {"1234", "****"},
                 {"12345", "****2345"},
                 {"SN-0042-7788", "****7788"}};
    for (const auto& c : cases) {
        EXPECT_EQ(HardwareCaps::MaskSerialNumber(c.serial), c.masked) << c.serial;
    }
}

TEST(HardwareCapsTest, TheProgramReportNeedsTheEngineRoot) {
    FixtureMachine machine;
    const HardwareCaps orphan(nullptr, machine.Provider());
    EXPECT_EQ(orphan.GetProgramInformation(), "");
    EXPECT_EQ(orphan.GetTerminalSystemEnvironment(), "");
    EXPECT_EQ(orphan.GetTerminalProgramInformation(), "");

    MediaEngine engine(false);
    const HardwareCaps caps(&engine);
    const std::string report = caps.GetProgramInformation();
    // A program has no bundle version here: the engine's own version stands in.
    EXPECT_EQ(ReportElement(report, "ExeVersion"), MediaVersion::GetVersionString());
    EXPECT_EQ(ReportElement(report, "ExeName"), "mediaengine_tests");
    EXPECT_EQ(ReportElement(report, "Version"), engine.GetVersion());
    EXPECT_EQ(ReportElement(report, "Build"), engine.GetBuildDate());
    EXPECT_NE(report.find("<Framework>"), std::string::npos);
    EXPECT_EQ(ValidateReport(report), "valid") << report;
    EXPECT_EQ(caps.GetTerminalSystemEnvironment(), "");
    EXPECT_EQ(caps.GetTerminalProgramInformation(), "");
}

class HardwareCapsDevicesTest : public mediaengine::test::EndpointFixture {};

// The device report of an endpoint's media controls: every group present, in
// order, also with no device in use.
TEST_F(HardwareCapsDevicesTest, TheDeviceReportListsTheMediaControlsDevices) {
    Construct();
    Start();
    const std::string report = OnDispatcher(
        [&] { return HardwareCaps::DevicesReport(*endpoint->GetDesktopMediaControls()); });
    EXPECT_EQ(report.rfind("<?xml version=\"1.0\"?>", 0), 0u) << report;
    EXPECT_EQ(ValidateReport(report), "valid") << report;
    for (const char* element : {"VideoInputDevice", "AudioInputDevice", "AudioOutputDevice",
                                "MasterVolume", "WaveVolume", "MicVolume"}) {
        EXPECT_NE(ReportElement(report, element), "(none)") << element;
    }
    // Without an engine root there is no report.
    EXPECT_EQ(HardwareCaps(nullptr).GetDevicesInformation(), "");
}

}  // namespace
