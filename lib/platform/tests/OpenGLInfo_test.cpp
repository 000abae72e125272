/*
 * Checks QueryOpenGLInfo, which has a helper process look at the display and parses what it
 * prints: names and values in turn, each ended by a zero byte. The tests steer it through
 * environment variables. One uses a private X server and then searches this process's own memory
 * map; the others put a shell script in the helper's place to control the report or to show which
 * variables arrive.
 */
#include "zor/platform/OpenGLInfo.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "TestFiles.h"
#include "XvfbServer.h"

namespace zor::platform {
namespace {

using zor::test::TempDir;

// Sets an environment variable for one scope (unset before and after).
class ScopedVariable {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. The value may be a temporary, since setenv copies it.
    ScopedVariable(const char* name, const std::string& value) : m_name(name) {
        ::setenv(name, value.c_str(), 1);
    }
    // Removes the variable instead of restoring an earlier value, so scopes for the same name must
    // not be nested.
    ~ScopedVariable() { ::unsetenv(m_name); }
    // A copy would unset the variable as soon as the first of the two went away.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
};

// Each mapped library appears here with its path, so a search for part of its file name tells
// whether it is loaded.
std::string Maps() {
    std::ifstream file("/proc/self/maps");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A context of a private X server's software driver is read, and none of the
// driver's code comes into this process (Mesa's LLVM could never leave it).
TEST(OpenGLInfoTest, TheDisplaysContextIsReadWithoutLoadingTheDriverHere) {
    zor::platform::test::XvfbServer server("640x480x24");
    if (server.Display().empty()) {
        GTEST_SKIP() << "no Xvfb";
    }
    // Declared after the server, so the variable is gone before the server stops.
    ScopedVariable display("DISPLAY", server.Display());
    const std::optional<OpenGLInfo> info = QueryOpenGLInfo();
    ASSERT_TRUE(info);
    ASSERT_TRUE(info->renderer);
    EXPECT_FALSE(info->renderer->empty());
    EXPECT_TRUE(info->vendor);
    EXPECT_TRUE(info->version);
    // Low floors that a working driver passes; they catch limits left at zero.
    EXPECT_GE(info->maxTextureUnits, 1u);
    EXPECT_GE(info->maxTextureSize, 64u);
    EXPECT_GE(info->max3DTextureSize, 16u);
    EXPECT_GE(info->maxCubeMapTextureSize, 16u);
    // Taken after the query, or a driver loaded by it would not show.
    const std::string maps = Maps();
    for (const char* driver : {"libGLX_mesa", "_dri.so", "libgallium", "libLLVM"}) {
        EXPECT_EQ(maps.find(driver), std::string::npos) << driver;
    }
}

// What the helper answers, read strictly: a stand-in prints the report.
TEST(OpenGLInfoTest, TheHelpersReportIsTakenOnlyWhole) {
    using namespace std::string_literals;
    // The s suffix keeps the zero bytes inside the literals. Before a digit the zero is written
    // with three octal digits, because \016384 would start with the single character \016;
    // \00016384 is a zero byte and then 16384.
    const struct {
        const char* name;
        std::string report;
        int exitCode;
        // Whether a result is expected at all. An empty report with exit code 0 counts as read,
        // while a well-formed one with exit code 1 does not.
        bool read;
        std::optional<std::string> renderer;
        // Stays 0 when the report does not name it. The case above 32 bits uses 4294967296, one
        // more than the field can hold.
        std::uint32_t maxTextureSize;
    } cases[] = {
        {"whole",
         "renderer\0llvmpipe (LLVM 15, 256 bits)\0vendor\0Mesa\0version\0"
         "4.5 Mesa\0maxTextureUnits\0008\0maxTextureSize\00016384\0"
         "max3DTextureSize\0002048\0maxCubeMapTextureSize\00016384\0"s,
         0, true, "llvmpipe (LLVM 15, 256 bits)", 16384},
        {"no texts", "maxTextureSize\0004096\0"s, 0, true, std::nullopt, 4096},
        {"nothing", "", 0, true, std::nullopt, 0},
        {"failed", "renderer\0x\0"s, 1, false, std::nullopt, 0},
        {"unended value", "renderer\0llvmpipe"s, 0, false, std::nullopt, 0},
        {"unended name", "renderer"s, 0, false, std::nullopt, 0},
        {"not a number", "maxTextureSize\0big\0"s, 0, false, std::nullopt, 0},
        {"negative", "maxTextureSize\0-1\0"s, 0, false, std::nullopt, 0},
        {"above 32 bits", "maxTextureSize\0004294967296\0"s, 0, false, std::nullopt, 0},
        {"unknown name", "maxWidth\0001\0"s, 0, false, std::nullopt, 0},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The report goes through a file of its own because shell script text cannot carry zero
        // bytes.
        const std::string report = dir.Write("report", c.report);
        const std::string helper =
            dir.Write("helper", "#!/bin/sh\n/bin/cat '" + report + "'\nexit " +
                                    std::to_string(c.exitCode) + "\n");
        // Without the execute bit the script could not be started as a program.
        ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);
        ScopedVariable program("VELMORA_GL_HELPER", helper);
        const std::optional<OpenGLInfo> info = QueryOpenGLInfo();
        ASSERT_EQ(info.has_value(), c.read);
        if (info) {
            EXPECT_EQ(info->renderer, c.renderer);
            EXPECT_EQ(info->maxTextureSize, c.maxTextureSize);
        }
    }
}

// The helper gets the display and the driver's settings, nothing else of
// this process's environment; a missing helper gives nothing.
TEST(OpenGLInfoTest, TheHelperSeesOnlyTheDriversEnvironment) {
    TempDir dir;
    // The shell's printf turns \000 into the zero bytes that end the name and the value. A
    // variable that did not arrive expands to nothing.
    const std::string helper =
        dir.Write("helper",
                  "#!/bin/sh\nprintf 'renderer\\000%s\\000' \"$DISPLAY|$MESA_DEBUG|$LP_NUM_THREADS|"
                  "$VELMORA_GL_TEST_SECRET\"\n");
    ASSERT_EQ(::chmod(helper.c_str(), 0700), 0);
    // No server needs to run at :57, since the script only prints the text.
    ScopedVariable display("DISPLAY", ":57");
    ScopedVariable mesa("MESA_DEBUG", "silent");
    ScopedVariable threads("LP_NUM_THREADS", "0");
    ScopedVariable secret("VELMORA_GL_TEST_SECRET", "s3cret");
    {
        ScopedVariable program("VELMORA_GL_HELPER", helper);
        const std::optional<OpenGLInfo> info = QueryOpenGLInfo();
        ASSERT_TRUE(info);
        // Nothing follows the last bar: the fourth variable is set here but did not reach the
        // helper.
        EXPECT_EQ(info->renderer, ":57|silent|0|");
    }
    // No file was written at this path, so there is no program to start.
    ScopedVariable missing("VELMORA_GL_HELPER", dir.Path("none"));
    EXPECT_FALSE(QueryOpenGLInfo());
}

}  // namespace
}  // namespace zor::platform
