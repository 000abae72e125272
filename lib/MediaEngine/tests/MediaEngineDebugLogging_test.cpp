/*
 * Checks how settings stored under DebugLogging's key become limits, directories, category
 * priorities and root appenders. The first tests question a DebugLogging object or its static
 * ConfineToLogsBase directly; the EngineLogging tests send a settings file through
 * InitializeDebugLogging on the engine's dispatcher and then look at the process-wide categories
 * or the disk. Settings have to be written before the service or engine reads them, and a file
 * with "Local" appended to its name replaces the main one entirely.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaEngine/DebugLogging.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/MediaEngine.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/base/StringUtils.h"
#include "zor/log/Category.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using zor::test::TempDir;

// One setting to store. A null text selects the integer, while an empty text is still written as a
// string, as the "net.route" case needs.
struct Entry {
    const char* name;
    const char* text;  // a string value
    int number;        // used when text is null
};

void WriteSettings(const std::string& file, const std::vector<Entry>& entries) {
    zor::base::SettingsIO store =
        zor::base::SettingsIO::CreateFileSettingsIO(file).CreateSubkeySettingsIO(
            DebugLogging::DEBUG_LOGGING_REG_KEY);
    long error = 0;
    for (const Entry& e : entries) {
        const bool ok = e.text != nullptr ? store.WriteString(e.name, e.text, error)
                                          : store.WriteInt(e.name, e.number, error);
        if (!ok) {
            throw std::runtime_error("settings write failed");
        }
    }
}

TEST(MediaEngineDebugLoggingTest, SettingsOutOfRangeGiveTheDefaults) {
    struct Case {
        std::vector<Entry> stored;
        std::int32_t sets, filesInSet, priority;
        std::int64_t maxSize;
    };
    // A size of 10,000,000 and 1 file set are both refused, giving 4,194,304 and 7. A priority of
    // 8 is accepted and 9 gives the default 7; 100 file sets are accepted, while 101 files in each
    // set give 28.
    const Case cases[] = {
        {{}, 7, 28, 7, 4194304},
        {{{"MaxFileSize", nullptr, 10000000}, {"NumberOfFileSets", nullptr, 1}}, 7, 28, 7, 4194304},
        {{{"MaxFileSize", nullptr, 65536},
          {"NumberOfFileSets", nullptr, 100},
          {"NumberOfFilesInEachSet", nullptr, 2},
          {"LoggingPriority", nullptr, 8}},
         100,
         2,
         8,
         65536},
        {{{"LoggingPriority", nullptr, 9}, {"NumberOfFilesInEachSet", nullptr, 101}},
         7,
         28,
         7,
         4194304},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string file = dir.Path("settings.conf");
        WriteSettings(file, c.stored);
        DebugLogging service(dir.Path("logs"), file);
        EXPECT_EQ(service.GetNumberOfFileSets(), c.sets);
        EXPECT_EQ(service.GetNumberOfFilesInEachSet(), c.filesInSet);
        EXPECT_EQ(service.GetMaxFileSize(), c.maxSize);
        EXPECT_EQ(service.GetLoggingPriority(), c.priority);
        EXPECT_FALSE(service.GetConsoleLogsEnabled());
        EXPECT_EQ(service.GetPathToLogsDirectory(), "");
    }
}

TEST(MediaEngineDebugLoggingTest, LocalFileAloneSuppliesTheSettings) {
    TempDir dir;
    const std::string file = dir.Path("settings.conf");
    WriteSettings(file, {{"NumberOfFileSets", nullptr, 10}, {"LoggingPriority", nullptr, 3}});
    // This file is settings.confLocal, and its presence alone hides settings.conf: the priority
    // stored there as 3 is not merged in, and the default 7 applies.
    WriteSettings(file + "Local", {{"NumberOfFileSets", nullptr, 20}});
    DebugLogging service(dir.Path("logs"), file);
    EXPECT_EQ(service.GetNumberOfFileSets(), 20);
    EXPECT_EQ(service.GetLoggingPriority(), 7);  // not taken from settings.conf
}

TEST(MediaEngineDebugLoggingTest, FileSetDirectoriesStayUnderTheLogsBase) {
    // Paths are judged by where they lead: "../../etc" joined to the base is /etc, which is
    // outside, so only "etc" is kept. "/logs/OrvoX" starts with the base's text but is a sibling
    // folder, so the comparison has to respect whole path components. "/logs/Orvo/../.." ends at
    // "/", which has no last name to keep.
    const struct {
        const char* configured;
        const char* directory;
    } cases[] = {
        {"/logs/Orvo/sub", "/logs/Orvo/sub"},
        {"/logs/Orvo", "/logs/Orvo"},
        {"rel/x", "/logs/Orvo/rel/x"},
        {"/elsewhere/keep", "/logs/Orvo/keep"},
        {"/logs/Orvo/../..", "/logs/Orvo"},
        {"/logs/Orvo/../Other/", "/logs/Orvo/Other"},
        {"../../etc", "/logs/Orvo/etc"},
        {"/logs/OrvoX", "/logs/Orvo/OrvoX"},
        {"/", "/logs/Orvo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DebugLogging::ConfineToLogsBase("/logs/Orvo", c.configured), c.directory)
            << c.configured;
    }
}

// The file set expands "$(NAME)" references when it opens its folder, so the
// folder is judged as expanded: a variable cannot lead out of the base.
TEST(MediaEngineDebugLoggingTest, VariablesInADirectoryAreJudgedExpanded) {
    ASSERT_EQ(::setenv("VelmoraTestLogUp", "../../..", 1), 0);
    ASSERT_EQ(::setenv("VelmoraTestLogSub", "sub", 1), 0);
    // "$(VelmoraTestLogUp)/etc" expands to ../../../etc, which leads to /etc and is confined to
    // /logs/Orvo/etc. A reference to an unset variable gives the base itself, without the "x" that
    // follows it.
    const struct {
        const char* configured;
        const char* directory;
    } cases[] = {
        {"$(VelmoraTestLogUp)/etc", "/logs/Orvo/etc"},
        {"/logs/Orvo/$(VelmoraTestLogUp)", "/logs/Orvo"},
        {"/logs/Orvo/$(VelmoraTestLogSub)", "/logs/Orvo/sub"},
        {"$(VelmoraTestLogUnsetName)/x", "/logs/Orvo"},
    };
    for (const auto& c : cases) {
        const std::string confined = DebugLogging::ConfineToLogsBase("/logs/Orvo", c.configured);
        EXPECT_EQ(confined, c.directory) << c.configured;
        // The result must hold no reference that a second expansion could change, since the file
        // set expands the name once more.
        EXPECT_EQ(zor::base::SubstituteVariables(confined), confined) << c.configured;
    }
    ::unsetenv("VelmoraTestLogUp");
    ::unsetenv("VelmoraTestLogSub");
}

// An engine on "DefDisp" whose debug logging a test sets up directly.
class EngineLogging : public testing::Test {
protected:
    EngineLogging() : engine(std::make_unique<MediaEngine>(false)) { dir.MakeDirectory("logs"); }
    ~EngineLogging() override { engine.reset(); }

    // Runs the setup on the dispatcher and waits for its result, so the captured references stay
    // valid. It needs the fixture's engine to be alive; the tests take 0 as success.
    std::uint32_t SetUpLogging(const std::string& settingsFile) {
        return MediaEngine::DefaultDispatcher::Get()->SyncCall(
            [&] { return engine->InitializeDebugLogging(settingsFile, dir.Path("logs")); });
    }

    TempDir dir;
    std::unique_ptr<MediaEngine> engine;
};

TEST_F(EngineLogging, CategoryPrioritiesForThisLibraryWinInEitherOrder) {
    struct Case {
        std::vector<Entry> stored;
        const char* category;
        zor::log::Priority expected;
    };
    // An entry prefixed with this library's name beats the plain one whichever is written first.
    // "ALL@" also applies here, the library name matches in any letter case, and an entry for
    // another library or with an empty value leaves the category at NotSet.
    const Case cases[] = {
        {{{"endpoint.endpoint", "debug", 0}, {"libVelmora@endpoint.endpoint", "error", 0}},
         "endpoint.endpoint",
         zor::log::Priority::Error},
        {{{"libVelmora@endpoint.endpoint", "error", 0}, {"endpoint.endpoint", "debug", 0}},
         "endpoint.endpoint",
         zor::log::Priority::Error},
        {{{"ALL@sip.core", "info", 0}}, "sip.core", zor::log::Priority::Info},
        {{{"LIBVELMORA@net.dns", "notice", 0}}, "net.dns", zor::log::Priority::Notice},
        {{{"libOther@net.tls", "trace", 0}}, "net.tls", zor::log::Priority::NotSet},
        {{{"net.route", "", 0}}, "net.route", zor::log::Priority::NotSet},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string file = dir.Path("settings" + std::to_string(n++) + ".conf");
        WriteSettings(file, c.stored);
        ASSERT_EQ(SetUpLogging(file), 0u);
        EXPECT_EQ(zor::log::Category::GetInstance(c.category).GetPriority().GetLevel(),
                  c.expected.GetLevel())
            << c.stored.front().name;
    }
}

TEST_F(EngineLogging, LocalFileAloneSuppliesTheCategoryPriorities) {
    const std::string file = dir.Path("settings.conf");
    WriteSettings(file, {{"net.first", "debug", 0}});
    WriteSettings(file + "Local", {{"net.second", "info", 0}});
    ASSERT_EQ(SetUpLogging(file), 0u);
    EXPECT_EQ(zor::log::Category::GetInstance("net.second").GetPriority().GetLevel(),
              zor::log::Priority::Info);
    // Categories keep their priority across tests, so expecting NotSet works only while no other
    // test in this process sets this name.
    EXPECT_EQ(zor::log::Category::GetInstance("net.first").GetPriority().GetLevel(),
              zor::log::Priority::NotSet);
}

TEST_F(EngineLogging, AConfiguredDirectoryElsewhereLandsUnderTheLogsBase) {
    TempDir elsewhere;
    const std::string file = dir.Path("settings.conf");
    const std::string outside = elsewhere.Path("mine");
    WriteSettings(file, {{"PathToLogsDirectory", outside.c_str(), 0}});
    ASSERT_EQ(SetUpLogging(file), 0u);
    EXPECT_GE(zor::test::ModeOf(dir.Path("logs/mine")), 0);
    EXPECT_EQ(zor::test::ModeOf(outside), -1);
}

TEST_F(EngineLogging, AppendersOnTheRootFollowTheSettings) {
    const std::string file = dir.Path("settings.conf");
    WriteSettings(file, {{"LoggingPriority", nullptr, 6}});
    ASSERT_EQ(SetUpLogging(file), 0u);
    zor::log::Category& root = zor::log::Category::GetRoot();
    EXPECT_EQ(root.GetAllAppenders().size(), 2u);
    EXPECT_NE(root.find_first_appender_by_type("memory"), nullptr);
    EXPECT_NE(root.find_first_appender_by_type("fileset"), nullptr);
    EXPECT_EQ(root.GetPriority().GetLevel(), 6);
    EXPECT_NE(zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_"), nullptr);
    // No PathToLogsDirectory is stored, so the file set goes to its default folder under the base.
    EXPECT_GE(zor::test::ModeOf(dir.Path("logs/MediaEngineDebugLogs")), 0);

    const std::string console = dir.Path("console.conf");
    WriteSettings(console, {{"ConsoleLogsEnabled", nullptr, 1}});
    ASSERT_EQ(SetUpLogging(console), 0u);
    // The console joins the memory and file-set appenders on the same engine. A second setup must
    // not stack on the first, which would leave 2 + 3 = 5.
    EXPECT_EQ(root.GetAllAppenders().size(), 3u);
    EXPECT_NE(root.find_first_appender_by_type("console"), nullptr);
}

}  // namespace
