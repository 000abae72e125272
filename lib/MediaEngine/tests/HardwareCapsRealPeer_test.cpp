// The reports of this machine against the system's own tools: glxinfo on a
// private Xvfb for the OpenGL texts, /proc for cores and memory.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <utility>

#include "HardwareReportSchema.h"
#include "MediaEngine/HardwareCaps.h"
#include "MediaEngine/MediaEngine.h"
#include "TestFiles.h"
#include "XvfbServer.h"
#include "zor/medialib/X11WindowView.h"

// Reachable for the leak checker; external, so it is kept.
zor::medialib::X11WindowView* g_hardwareCapsKeepDriverLoaded = nullptr;

namespace {

using zor::test::RunTool;

std::string GlxinfoLine(const std::string& output, const std::string& label) {
    const std::regex pattern(label + ": ([^\n]*)");
    std::smatch match;
    return std::regex_search(output, match, pattern) ? match[1].str() : std::string("(none)");
}

// Sets DISPLAY for the test's life.
class DisplayScope {
public:
    explicit DisplayScope(const std::string& display) {
        if (const char* old = getenv("DISPLAY")) {
            m_old = old;
        }
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~DisplayScope() {
        if (m_old) {
            setenv("DISPLAY", m_old->c_str(), 1);
        } else {
            unsetenv("DISPLAY");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(HardwareCapsRealPeer, TheOpenGLTextsAreGlxinfosOnTheDisplay) {
    if (RunTool("which glxinfo").status != 0) {
        GTEST_SKIP() << "glxinfo (mesa-utils) is not installed";
    }
    zor::platform::test::XvfbServer server("1280x1024x24");
    if (server.Display().empty()) {
        GTEST_SKIP() << "Xvfb did not start";
    }
    // Mesa's driver leaks a little at every unload: one connection with a
    // context keeps it loaded for the process (never freed).
    g_hardwareCapsKeepDriverLoaded =
        zor::medialib::X11WindowView::Create(server.Display(), 0, 0, 16, 16).release();
    const DisplayScope display(server.Display());
    const auto glxinfo = RunTool("glxinfo -B 2>&1");
    ASSERT_EQ(glxinfo.status, 0) << glxinfo.output;

    MediaEngine engine(false);
    const HardwareCaps caps(&engine);
    const std::string report = caps.GetProgramInformation();
    EXPECT_EQ(ReportElement(report, "OpenGLRenderer"),
              GlxinfoLine(glxinfo.output, "OpenGL renderer string"));
    EXPECT_EQ(ReportElement(report, "OpenGLVendor"),
              GlxinfoLine(glxinfo.output, "OpenGL vendor string"));
    EXPECT_EQ(ReportElement(report, "OpenGLVersion"),
              GlxinfoLine(glxinfo.output, "OpenGL version string"));
    EXPECT_GT(std::stoul(ReportElement(report, "OpenGLMaxTextureSize")), 0u);
    EXPECT_EQ(ValidateReport(report), "valid") << report;
}

TEST(HardwareCapsRealPeer, CoresAndMemoryAgreeWithProc) {
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::set<std::pair<std::string, std::string>> cores;
    std::string line, physical = "0";
    unsigned processors = 0;
    while (std::getline(cpuinfo, line)) {
        if (line.rfind("processor", 0) == 0) {
            ++processors;
        } else if (line.rfind("physical id", 0) == 0) {
            physical = line.substr(line.find(':') + 2);
        } else if (line.rfind("core id", 0) == 0) {
            cores.emplace(physical, line.substr(line.find(':') + 2));
        }
    }
    const unsigned expectedCores = cores.empty() ? processors : static_cast<unsigned>(cores.size());
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kib = 0;
    meminfo >> key >> kib;
    ASSERT_EQ(key, "MemTotal:");

    MediaEngine engine(false);
    const HardwareCaps caps(&engine);
    const std::string report = caps.GetSystemEnvironment();
    EXPECT_EQ(ReportElement(report, "NumCPUCores"), std::to_string(expectedCores));
    EXPECT_EQ(ReportElement(report, "TotalMemory"), std::to_string(kib >> 10) + " MB");
    EXPECT_EQ(ValidateReport(report), "valid") << report;
}

}  // namespace
