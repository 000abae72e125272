/*
 * Builds file set appenders from JSON through AppenderFactory and checks what they leave on disk.
 * The "fileset" type queues events for a logger thread, so a test must call SyncLogger or destroy
 * the appender before it reads the files; "filesetST" writes within Append. The fixture supplies a
 * temporary directory and a simulated clock, because directory names and expiry both depend on the
 * time.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "JsonText.h"
#include "SimulatedClock.h"
#include "TestFiles.h"
#include "zor/base/NtpTime.h"
#include "zor/log/Appender.h"
#include "zor/log/Event.h"
#include "zor/log/FileSetPolicy.h"
#include "zor/log/MemoryAppender.h"
#include "zor/log/SingleThreadedFileSetAppender.h"

namespace zor::log {
namespace {

using namespace std::chrono_literals;
using zor::test::CompactJson;
using zor::test::ListNames;
using zor::test::ParseJson;
using zor::test::ReadWholeFile;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;
using zor::test::ToolResult;
using zor::test::WriteWholeFile;

// The text as a JSON string literal (paths hold no quotes or backslashes).
std::string Quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// A preformatted event is written exactly as given, without the layout that adds such things as
// the category name.
EventPtr Line(std::string text) {
    return std::make_shared<PreformattedEvent>(std::move(text));
}

// Counts back from the engine's wall clock in days of 86400 seconds. The stamp is used as it
// stands in set names, and with three more digits in file names.
std::string StampDaysAgo(int days) {
    std::time_t now = base::NtpTime::SystemNow().getTime();
    return FileSet::get_timestamp_string(now - std::time_t(days) * 86400, false);
}

class FileSetAppenderTest : public testing::Test {
protected:
    // Near the real time, and at least one hour so the first expiry pass runs.
    base::test::SimulatedClock clock{std::max<base::Clock::duration>(base::MonotonicNow(), 1h)};
    TempDir tmp;
    // Only a path so far; the directory does not exist until an appender or a test makes it. It
    // must be declared after tmp, which its initializer uses.
    std::string base = tmp.Path("logs");

    // The extra text goes right before the closing brace, so it must start with a comma, as in
    // ,"zip":false.
    std::string Config(const std::string& type, const std::string& extra = "",
                       int numFileSets = 2) const {
        return "{\"type\":\"" + type + "\",\"numFileSets\":" + std::to_string(numFileSets) +
               ",\"numFilesInSet\":1,\"maxFileSize\":65536,"
               "\"directory\":" +
               Quoted(base) + ",\"identity\":\"MediaEngine\",\"flush\":true" + extra + "}";
    }

    // The one set directory below base.
    std::string OnlySet() const {
        std::vector<std::string> sets = ListNames(base);
        // A fatal assertion cannot be used in a function that returns a value, hence the empty
        // result on failure.
        EXPECT_EQ(sets.size(), 1u);
        return sets.empty() ? std::string() : base + "/" + sets[0];
    }
};

TEST_F(FileSetAppenderTest, FactoriesRegisterInTableOrder) {
    const std::vector<std::string> table = {"null",      "packet", "memory",  "console",
                                            "consoleMT", "file",   "fileset", "filesetST"};
    std::vector<std::string> seen;
    for (AppenderFactory* factory : AppenderFactory::GetFactories()) {
        // Factories outside the table are skipped, so another registered type does not fail the
        // test; only the relative order of these eight counts.
        if (std::find(table.begin(), table.end(), factory->getType()) != table.end()) {
            seen.push_back(factory->getType());
        }
    }
    EXPECT_EQ(seen, table);
    // The lookup ignores case: "FILESETst" finds "filesetST" and not "fileset".
    EXPECT_EQ(AppenderFactory::findFactory("FILESETst"), &SingleThreadedFileSetAppender::m_factory);
    EXPECT_EQ(AppenderFactory::findFactory("FileSet"), &FileSetPolicy::m_Factory);
    EXPECT_EQ(AppenderFactory::findFactory("Memory"), &MemoryAppender::m_factory);
}

TEST_F(FileSetAppenderTest, ThreadedSetWritesOnLoggerThreadAndRollsOver) {
    std::unique_ptr<Appender> appender = AppenderFactory::create(ParseJson(Config("fileset")));
    ASSERT_TRUE(appender);
    EXPECT_STREQ(appender->getType(), "fileset");
    auto* threaded = dynamic_cast<ThreadAppender<FileSetPolicy>*>(appender.get());
    ASSERT_NE(threaded, nullptr);

    appender->Append(Line("first line\n"));
    appender->Append(std::make_shared<event_with_string>(MakeSharedString("fileset.test"),
                                                         Priority::Info, "laid out"));
    // Waits until the logger thread has written both events; without it the file could still be
    // missing or incomplete.
    threaded->SyncLogger();
    const std::string set = OnlySet();
    std::vector<std::string> files = ListNames(set);
    ASSERT_EQ(files.size(), 1u);
    std::string content = ReadWholeFile(set + "/" + files[0]);
    // Searching backwards from position 0 can match only at the start, so a result of 0 means
    // "starts with".
    EXPECT_EQ(content.rfind("first line\n", 0), 0u);
    EXPECT_NE(content.find("laid out"), std::string::npos);
    EXPECT_NE(content.find("fileset.test"), std::string::npos);

    // As long as maxFileSize itself, so the file is over the limit once this is written, and the
    // following append starts a new one.
    const std::string big(65536, 'b');
    appender->Append(Line(big));
    appender->Append(Line("after rollover\n"));
    appender.reset();  // writes what is queued, then closes on the logger thread

    const std::string firstFile = files[0];
    files = ListNames(set);
    ASSERT_EQ(files.size(), 2u);
    ASSERT_EQ(files[0], firstFile + ".1.gz") << "the rolled-over file is compressed";
    ToolResult out = RunTool("zcat " + ShellQuote(set + "/" + files[0]));
    EXPECT_EQ(out.status, 0);
    // Compared inside EXPECT_TRUE so that a failure does not print more than 64 KB of text.
    EXPECT_TRUE(out.output == content + big);
    EXPECT_EQ(ReadWholeFile(set + "/" + files[1]), "after rollover\n");
}

TEST_F(FileSetAppenderTest, ConfigurationReportsSetPropertiesInOrder) {
    std::unique_ptr<Appender> appender = AppenderFactory::create(ParseJson(Config(
        "fileset",
        ",\"tag\":\"disk\",\"zip\":false,\"hostname\":\"h\",\"instanceID\":\"i\",\"expire\":3")));
    ASSERT_TRUE(appender);
    // "instanceID" and "expire" are not reported, nor "zip" when off.
    EXPECT_EQ(CompactJson(appender->getConfiguration()),
              R"({type:"fileset",priority:"<not set>",tag:"disk",numFileSets:2,numFilesInSet:1,)"
              R"(maxFileSize:65536,directory:)" +
                  Quoted(base) + R"(,identity:"MediaEngine",hostname:"h",flush:true})");

    // No "zip" is configured here, yet it is reported as true, so compression is on by default.
    std::unique_ptr<Appender> st =
        AppenderFactory::create(ParseJson(Config("filesetST", ",\"priority\":\"debug\"")));
    ASSERT_TRUE(st);
    EXPECT_EQ(CompactJson(st->getConfiguration()),
              R"({type:"filesetST",priority:"debug",numFileSets:2,numFilesInSet:1,)"
              R"(maxFileSize:65536,directory:)" +
                  Quoted(base) + R"(,identity:"MediaEngine",flush:true,zip:true})");
}

TEST_F(FileSetAppenderTest, UnusableConfigurationMakesNoAppender) {
    // In turn: a size one byte below the accepted minimum of 65536, no directory, and a set count
    // given as a string instead of a number.
    const std::string bad[] = {
        "{\"type\":\"fileset\",\"numFileSets\":2,\"numFilesInSet\":1,\"maxFileSize\":65535,"
        "\"directory\":" +
            Quoted(base) + "}",
        "{\"type\":\"filesetST\",\"numFileSets\":2,\"numFilesInSet\":1,\"maxFileSize\":65536}",
        "{\"type\":\"fileset\",\"numFileSets\":\"2\",\"numFilesInSet\":1,\"maxFileSize\":65536,"
        "\"directory\":" +
            Quoted(base) + "}",
    };
    for (const std::string& config : bad) {
        EXPECT_EQ(AppenderFactory::create(ParseJson(config)), nullptr) << config;
    }
}

TEST_F(FileSetAppenderTest, SingleThreadedUpdateAppliesOnlySetPropertiesAndStartsNewSet) {
    std::unique_ptr<Appender> appender =
        AppenderFactory::create(ParseJson(Config("filesetST", ",\"tag\":\"st\"")));
    ASSERT_TRUE(appender);
    appender->Append(Line("written at once\n"));
    const std::string first = OnlySet();
    EXPECT_EQ(ReadWholeFile(first + "/" + ListNames(first).at(0)), "written at once\n");

    clock.Advance(2s);  // the next set gets a directory of its own
    appender->UpdateConfiguration(
        ParseJson("{\"priority\":\"error\",\"tag\":\"other\",\"hostname\":\"host\"}"));
    // The update leaves priority and tag as they were; of the three properties sent, only the host
    // name takes effect, in the new file's name.
    EXPECT_EQ(appender->GetPriority().GetLevel(), Priority::NotSet);
    EXPECT_EQ(appender->GetTag(), "st");
    std::vector<std::string> sets = ListNames(base);
    ASSERT_EQ(sets.size(), 2u);
    const std::string second = base + "/" + sets[1];
    EXPECT_EQ(ListNames(second).at(0).rfind("MediaEngine_host", 0), 0u);

    // Unlike creation through the factory, which yields null for a bad configuration, an update
    // throws.
    EXPECT_THROW(appender->UpdateConfiguration(ParseJson("{\"maxFileSize\":100}")),
                 Appender::CreateException);
}

// Property values of the wrong type: "zip" reads as off and "expire" as never.
TEST_F(FileSetAppenderTest, ExpiryAndZipFromConfiguration) {
    struct Case {
        const char* extra;
        bool oldSetKept;
        bool zip;
    };
    // The old set is 15 days old: it goes under the default expiry and under 10 days, and stays
    // with 20 days, with 0, and with "7", which is a string and so not read as a number.
    const Case cases[] = {
        {"", false, true},
        {",\"expire\":0", true, true},
        {",\"expire\":\"7\",\"zip\":\"yes\"", true, false},
        {",\"expire\":20", true, true},
        {",\"expire\":10", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        TempDir dir;
        // Config() reads this member, so it must point into the new directory before the appender
        // is created.
        base = dir.Path("logs");
        ASSERT_EQ(::mkdir(base.c_str(), 0700), 0);
        const std::string old = "Logs." + StampDaysAgo(15);
        ASSERT_EQ(::mkdir((base + "/" + old).c_str(), 0700), 0);
        // substr(5) drops "Logs." from the set name; "000" supplies the milliseconds. The name has
        // to look like a log file of this identity, or expiry would leave it alone.
        WriteWholeFile(base + "/" + old + "/MediaEngine_" + old.substr(5) + "000.log", "old\n");

        clock.Advance(1h);  // every case gets its first expiry pass
        std::unique_ptr<Appender> appender =
            AppenderFactory::create(ParseJson(Config("filesetST", c.extra, 9)));
        ASSERT_TRUE(appender);
        EXPECT_EQ(ListNames(base + "/" + old).size() == 1, c.oldSetKept);
        EXPECT_EQ(appender->getConfiguration().contains("zip"), c.zip);

        appender->Append(Line(std::string(65536, 'z')));
        appender->Append(Line("next\n"));
        std::vector<std::string> sets = ListNames(base);
        const std::string current = base + "/" + sets.back();
        std::vector<std::string> files = ListNames(current);
        // The first text fills the file and the second rolls over. With one plain file allowed,
        // the full one is either kept as a compressed copy, giving two files, or deleted, leaving
        // one.
        ASSERT_EQ(files.size(), c.zip ? 2u : 1u);
        appender.reset();
    }
}

}  // namespace
}  // namespace zor::log
