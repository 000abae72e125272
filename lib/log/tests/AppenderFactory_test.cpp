/*
 * Checks appenders and categories built from JSON text by what they write and report. Create turns
 * the text into an appender. Threaded appenders write on another thread, so their output is read
 * after a SyncLogger call, after their destruction, or where the caller's thread did the writing.
 * File tests work in a temporary directory, and console tests capture the standard streams. The
 * last group sets whole configurations on the process-wide category tree and reads them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "JsonText.h"
#include "RecordingAppender.h"
#include "TestFiles.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/ConsolePolicy.h"
#include "zor/log/ConsoleSTAppender.h"
#include "zor/log/FilePolicy.h"
#include "zor/log/NullAppender.h"
#include "zor/log/PacketAppender.h"

namespace zor::log {
namespace {

namespace json = base::json;
using zor::test::ListNames;
using zor::test::ModeOf;
using zor::test::ParseJson;
using zor::test::ReadWholeFile;
using zor::test::TempDir;

// Gives null when the factory is unknown or refuses the configuration, which many tests count on.
std::unique_ptr<Appender> Create(const std::string& text) {
    return AppenderFactory::create(ParseJson(text));
}

TEST(AppenderFactoryTest, KnownTypesRegisterInTheirFixedOrder) {
    std::vector<std::string> types;
    for (AppenderFactory* f : AppenderFactory::GetFactories()) {
        types.push_back(f->getType());
    }
    std::vector<std::string> known = {"null", "packet", "console", "consoleMT", "file"};
    std::vector<std::string> seen;
    for (const std::string& t : types) {
        // Types outside the known list may be registered too; they are left out and only the order
        // of these five is compared.
        for (const std::string& k : known) {
            if (t == k) {
                seen.push_back(t);
            }
        }
    }
    EXPECT_EQ(seen, known);
    EXPECT_EQ(types.front(), "null");
}

TEST(AppenderFactoryTest, TypesAreCaseInsensitive) {
    auto console = Create(R"({"type": "CONSOLE"})");
    ASSERT_TRUE(console);
    EXPECT_NE(dynamic_cast<ConsoleSTAppender*>(console.get()), nullptr);
    EXPECT_STREQ(console->getType(), "console");

    auto threaded = Create(R"({"type": "consolemt"})");
    ASSERT_TRUE(threaded);
    EXPECT_NE(dynamic_cast<ThreadAppender<ConsolePolicy>*>(threaded.get()), nullptr);
    EXPECT_STREQ(threaded->getType(), "consoleMT");

    // An unknown type, a missing one and one that is not a string all give no appender.
    EXPECT_FALSE(Create(R"({"type": "nosuchtype"})"));
    EXPECT_FALSE(Create(R"({"priority": "info"})"));
    EXPECT_FALSE(Create(R"({"type": 5})"));
    EXPECT_EQ(AppenderFactory::findFactory("NULL"), &NullAppender::m_Factory);
}

// The json text is inserted as it stands and so brings its own quotes: "Debug" with quotes is a
// string, a bare 7 is a number. The level is compared only when an appender was made.
struct PriorityCase {
    const char* json;  // the "priority" property, or "" for none
    bool made;
    int level;
};

class AppenderPriorityTest : public ::testing::TestWithParam<PriorityCase> {};

TEST_P(AppenderPriorityTest, PriorityParsing) {
    const PriorityCase& c = GetParam();
    std::string text = std::string(R"({"type": "null")") +
                       (*c.json ? std::string(", \"priority\": ") + c.json : "") + "}";
    auto appender = Create(text);
    ASSERT_EQ(static_cast<bool>(appender), c.made) << text;
    if (appender) {
        EXPECT_EQ(appender->GetPriority(), c.level) << text;
    }
}

// A missing or numeric priority counts as not set, level 9, while a string must be a known name:
// an empty one or "verbose" makes creation fail. Words match whatever their letter case, but "<not
// set>" only exactly as written.
INSTANTIATE_TEST_SUITE_P(
    Table, AppenderPriorityTest,
    ::testing::Values(PriorityCase{"", true, 9}, PriorityCase{R"("Debug")", true, 7},
                      PriorityCase{R"("warning")", true, 4}, PriorityCase{R"("ALERT")", true, 1},
                      PriorityCase{R"("emergency")", true, 1}, PriorityCase{R"("none")", true, 0},
                      PriorityCase{R"("trace")", true, 8}, PriorityCase{R"("<not set>")", true, 9},
                      PriorityCase{R"("<NOT SET>")", false, 0},
                      PriorityCase{R"("verbose")", false, 0}, PriorityCase{R"("")", false, 0},
                      PriorityCase{"7", true, 9}));

TEST(AppenderFactoryTest, TagIsReportedOnlyWhenNotANumber) {
    // An integer at the front is enough for a number, so "12abc" and " -3" are left out of the
    // report just as "12" is. GetTag returns the text in full either way.
    struct Case {
        const char* tag;
        bool reported;
    } cases[] = {{"12", false}, {"12abc", false}, {" -3", false}, {"mem", true}, {"", false}};
    for (const Case& c : cases) {
        auto appender = Create(std::string(R"({"type": "null", "tag": ")") + c.tag + "\"}");
        ASSERT_TRUE(appender);
        EXPECT_EQ(appender->GetTag(), c.tag);
        json::Object config = appender->getConfiguration();
        EXPECT_EQ(config.contains("tag"), c.reported) << c.tag;
        if (c.reported) {
            EXPECT_EQ(config.get("tag").asString().get(), c.tag);
        }
        EXPECT_EQ(config.getName(0), "type");
        EXPECT_EQ(config.getName(1), "priority");
        EXPECT_EQ(config.get("priority").asString().get(), "<not set>");
    }
}

TEST(AppenderFactoryTest, UpdateConfigurationOfTheBase) {
    auto appender = Create(R"({"type": "null", "priority": "info", "tag": "t1"})");
    appender->UpdateConfiguration(ParseJson(R"({"priority": 3})"));  // wrong type: ignored
    EXPECT_EQ(appender->GetPriority(), Priority::Info);
    // Unlike creation, an update with an unknown name does not fail: it sets the priority to not
    // set. An empty tag clears "t1".
    appender->UpdateConfiguration(ParseJson(R"({"priority": "bogus", "tag": ""})"));
    EXPECT_EQ(appender->GetPriority(), Priority::NotSet);
    EXPECT_EQ(appender->GetTag(), "");
}

TEST(ConsoleAppenderTest, WritesLinesToStdoutOrStderr) {
    auto out = Create(R"({"type": "console", "priority": "info"})");
    auto err = Create(R"({"type": "Console", "useStderr": true})");
    auto name = MakeSharedString("console.test");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    out->Append(loging_event_factory::create(name, Priority::Info, "to stdout"));
    // Debug is 7, past the appender's info at 6, so this one is filtered out; err has no priority
    // of its own and writes its debug line.
    out->Append(loging_event_factory::create(name, Priority::Debug, "dropped"));
    err->Append(loging_event_factory::create(name, Priority::Debug, "to stderr"));
    // Both captures end before the first check, so that a failure message is not swallowed.
    std::string stdoutText = ::testing::internal::GetCapturedStdout();
    std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stdoutText.find(" console.test info: to stdout\n"), std::string::npos) << stdoutText;
    EXPECT_EQ(stdoutText.find("dropped"), std::string::npos);
    EXPECT_NE(stderrText.find(" console.test debug: to stderr\n"), std::string::npos);

    // The fallback given to get is the opposite of the expected value, so a missing property fails
    // the check.
    EXPECT_FALSE(out->getConfiguration().get("useStderr").asBoolean().get(true));
    EXPECT_TRUE(err->getConfiguration().get("useStderr").asBoolean().get(false));
    out->UpdateConfiguration(ParseJson(R"({"useStderr": true})"));
    EXPECT_TRUE(out->getConfiguration().get("useStderr").asBoolean().get(false));
}

TEST(ConsoleAppenderTest, ThreadedConsoleWritesOnItsLoggerThread) {
    auto out = Create(R"({"type": "consoleMT"})");
    auto err = Create(R"({"type": "consoleMT", "useStderr": true})");
    // The threaded console reports useStderr only when it is on; the plain one above reports false
    // as well.
    EXPECT_FALSE(out->getConfiguration().contains("useStderr"));
    EXPECT_TRUE(err->getConfiguration().get("useStderr").asBoolean().get(false));
    auto name = MakeSharedString("consolemt.test");
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    out->Append(loging_event_factory::create(name, Priority::Info, "threaded out"));
    err->Append(loging_event_factory::create(name, Priority::Info, "threaded err"));
    // Waits until the queued lines are written, which must come before the captures end. Syncing
    // out alone relies on both appenders sharing one logger, where the sync record stands behind
    // both events.
    dynamic_cast<ThreadAppenderLogger&>(*out).SyncLogger();
    std::string stdoutText = ::testing::internal::GetCapturedStdout();
    std::string stderrText = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(stdoutText.find(" consolemt.test info: threaded out\n"), std::string::npos);
    EXPECT_NE(stderrText.find(" consolemt.test info: threaded err\n"), std::string::npos);
}

TEST(PacketAppenderTest, WritesEachBinaryEventToItsOwnFile) {
    TempDir dir;
    const std::string folder = dir.Path("dumps");
    auto appender = Create(R"({"type": "packet", "prefix": ")" + folder + R"(/pkt%04u.bin"})");
    ASSERT_TRUE(appender);
    auto name = MakeSharedString("sip.packets");
    // The zero byte shows that the length, not a terminator, decides how much is written.
    const char first[] = {'I', 'N', 'V', 0, 1};
    appender->Append(loging_event_factory::create(name, Priority::Info, first, sizeof first));
    appender->Append(loging_event_factory::create(name, Priority::Info, "text is ignored"));
    appender->Append(
        loging_event_factory::create(name, Priority::Info, zor::net::ZBuffer(std::string("2nd"))));

    // The text event between the two took no number, so the files are 1 and 2 and there is no 3.
    EXPECT_EQ(ReadWholeFile(folder + "/pkt0001.bin"), std::string(first, sizeof first));
    EXPECT_EQ(ReadWholeFile(folder + "/pkt0002.bin"), "2nd");
    EXPECT_EQ(::access((folder + "/pkt0003.bin").c_str(), F_OK), -1);
    EXPECT_EQ(ModeOf(folder + "/pkt0001.bin"), 0600);
    // The folder was missing, so the first open failed with ENOENT and OpenPrivateFile made it
    // before trying again.
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(appender->getConfiguration().get("prefix").asString().get(), folder + "/pkt%04u.bin");
}

TEST(PacketAppenderTest, DoesNotFollowAPlantedLink) {
    TempDir dir;
    const std::string victim = dir.Write("victim", "keep");
    // The first dump gets number 1, so "p%u" becomes "p1", the name of the link. O_NOFOLLOW makes
    // the open fail, and the target is not truncated.
    dir.Symlink(victim, "p1");
    auto appender = Create(R"({"type": "packet", "prefix": ")" + dir.Path() + R"(/p%u"})");
    appender->Append(
        loging_event_factory::create(MakeSharedString("x"), Priority::Info, "\x01\x02", 2));
    EXPECT_EQ(ReadWholeFile(victim), "keep");
}

TEST(PacketAppenderTest, RefusesUnsafePrefixes) {
    for (const char* prefix : {"/tmp/%s.bin", "/tmp/%u-%u.bin", "/tmp/%n", "/tmp/%lu", ""}) {
        ::testing::internal::CaptureStderr();
        auto appender = Create(std::string(R"({"type": "packet", "prefix": ")") + prefix + "\"}");
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(appender) << prefix;
        // An empty prefix is turned down before IsUsablePrefix runs, so it prints nothing.
        if (*prefix) {
            EXPECT_NE(err.find("Refusing packet prefix"), std::string::npos) << err;
        }
    }
    EXPECT_FALSE(Create(R"({"type": "packet"})"));

    // An update with a bad prefix keeps the old one.
    TempDir dir;
    auto appender = Create(R"({"type": "packet", "prefix": ")" + dir.Path() + R"(/a%u"})");
    ::testing::internal::CaptureStderr();
    appender->UpdateConfiguration(ParseJson(R"({"prefix": "%s"})"));
    ::testing::internal::GetCapturedStderr();
    appender->UpdateConfiguration(ParseJson(R"({"prefix": ""})"));
    EXPECT_EQ(appender->getConfiguration().get("prefix").asString().get(), dir.Path("a%u"));
}

TEST(PacketAppenderTest, OverlongNameLosesTheEvent) {
    TempDir dir;
    // 300 characters pass the format check, which is all creation asks, but exceed the 264-byte
    // name buffer, so DoAppend returns before it opens a file.
    std::string longName(300, 'n');
    auto appender =
        Create(R"({"type": "packet", "prefix": ")" + dir.Path() + "/" + longName + R"(%u"})");
    ASSERT_TRUE(appender);
    appender->Append(loging_event_factory::create(MakeSharedString("x"), Priority::Info, "ab", 2));
    EXPECT_EQ(ListNames(dir.Path()), std::vector<std::string>{});
}

class FilePolicyTest : public ::testing::Test {
protected:
    // HOME points at the temporary directory, so "$(HOME)" in a file name stays inside it. The
    // flag tells a HOME that was empty from one that was unset, since TearDown restores them
    // differently.
    void SetUp() override {
        const char* home = std::getenv("HOME");
        m_hadHome = home != nullptr;
        m_home = home ? home : "";
        ::setenv("HOME", m_dir.Path().c_str(), 1);
    }
    void TearDown() override {
        if (m_hadHome) {
            ::setenv("HOME", m_home.c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    static void Sync(Appender& appender) {
        // The cast to a reference throws when the appender has no logger thread, so misuse fails
        // the test.
        dynamic_cast<ThreadAppenderLogger&>(appender).SyncLogger();
    }

    TempDir m_dir;
    std::string m_home;
    bool m_hadHome = false;
};

const std::string kBanner = "\n=================\n== Log started ==\n=================\n\n";

TEST_F(FilePolicyTest, ExpandsHomeAndWritesBannerThenLines) {
    auto appender = Create(R"({"type": "file", "fileName": "$(HOME)/engine.log", "flush": true})");
    ASSERT_TRUE(appender);
    appender->Append(loging_event_factory::create(MakeSharedString("f"), Priority::Info, "one"));
    Sync(*appender);
    const std::string path = m_dir.Path("engine.log");
    std::string content = ReadWholeFile(path);
    ASSERT_EQ(content.rfind(kBanner, 0), 0u) << content;
    EXPECT_NE(content.find(" f info: one\n"), std::string::npos);
    EXPECT_EQ(ModeOf(path), 0600);

    json::Object config = appender->getConfiguration();
    EXPECT_EQ(config.get("fileName").asString().get(), "$(HOME)/engine.log");
    EXPECT_TRUE(config.get("flush").asBoolean().get(false));

    // The same name does not reopen (no second banner); a reopen does.
    appender->UpdateConfiguration(ParseJson(R"({"fileName": "$(HOME)/engine.log"})"));
    appender->Append(loging_event_factory::create(MakeSharedString("f"), Priority::Info, "two"));
    Sync(*appender);
    content = ReadWholeFile(path);
    // The first banner starts at 0, so a search from 1 finds only a second one.
    EXPECT_EQ(content.find(kBanner, 1), std::string::npos);
    // Reopen goes through the logger thread here, hence the Sync before the file is read again.
    appender->Reopen();
    Sync(*appender);
    EXPECT_NE(ReadWholeFile(path).find(kBanner, 1), std::string::npos);

    // A new name reopens at once, in the caller's thread.
    appender->UpdateConfiguration(ParseJson(R"({"fileName": "$(HOME)/sub/other.log"})"));
    // No Sync is needed: the banner is there when the update returns, and the missing folder has
    // been made.
    EXPECT_EQ(ReadWholeFile(m_dir.Path("sub/other.log")), kBanner);
    EXPECT_EQ(ModeOf(m_dir.Path("sub")), 0700);
    appender.reset();
    // The first file keeps its lines after the switch to the new name.
    EXPECT_NE(ReadWholeFile(path).find(" f info: two\n"), std::string::npos);
}

TEST_F(FilePolicyTest, FileNameTakesTheNtpSecondsOfTheReopen) {
    auto appender = Create(R"({"type": "file", "fileName": "$(HOME)/log-%u.txt"})");
    ASSERT_TRUE(appender);
    Sync(*appender);
    appender.reset();
    // The only file in the directory: log-<NTP seconds>.txt, close to now.
    const std::vector<std::string> names = ListNames(m_dir.Path());
    ASSERT_FALSE(names.empty());
    const std::string& name = names[0];
    ASSERT_EQ(name.rfind("log-", 0), 0u) << name;
    // stoul stops at the dot, so "log-123.txt" gives 123.
    unsigned long seconds = std::stoul(name.substr(4));
    // NTP counts from 1900 and Unix time from 1970, 2208988800 seconds later. The name may be up
    // to 60 seconds old, but not from the future.
    unsigned long now = static_cast<unsigned long>(::time(nullptr)) + 2208988800ul;
    EXPECT_LE(seconds, now);
    EXPECT_GE(seconds + 60, now);
}

TEST_F(FilePolicyTest, RefusesBadFileNames) {
    for (const char* name : {"%s.log", "%u%u%u.log", "%n", "%lu", "%08.3f"}) {
        ::testing::internal::CaptureStderr();
        auto appender = Create(std::string(R"({"type": "file", "fileName": ")") + name + "\"}");
        std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_FALSE(appender) << name;
        EXPECT_NE(err.find("Refusing file appender fileName"), std::string::npos) << err;
    }
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(Create(R"({"type": "file", "fileName": ""})"));
    EXPECT_FALSE(Create(R"({"type": "file"})"));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("\"fileName\" is missing or empty"),
              std::string::npos);
    // A refused appender must not leave a user on the file logger; this holds only if earlier
    // tests have let go of theirs too.
    EXPECT_FALSE(ThreadAppenderLogger::IsLoggerRunningForTest(LoggerThreadFile));
}

TEST_F(FilePolicyTest, UnopenableFileDropsTextUntilReopen) {
    // No folder can be made under /proc, so the open fails in spite of the retry. The test passes
    // if creation, Append and Sync get through without a throw or a hang.
    auto appender = Create(R"({"type": "file", "fileName": "/proc/no/such/dir/x.log"})");
    ASSERT_TRUE(appender);
    appender->Append(loging_event_factory::create(MakeSharedString("f"), Priority::Info, "lost"));
    Sync(*appender);
}

TEST_F(FilePolicyTest, UnsetVariableKeepsTheNameUnexpanded) {
    ::unsetenv("VELMORA_NO_SUCH_VARIABLE");
    char cwd[4096];
    ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
    // The unexpanded name is relative, so the file lands in the working directory; that is why the
    // test moves into the temporary one and back at the end.
    ASSERT_EQ(::chdir(m_dir.Path().c_str()), 0);
    auto appender = Create(R"({"type": "file", "fileName": "$(VELMORA_NO_SUCH_VARIABLE).log"})");
    appender.reset();  // closes (and so flushes) the file
    EXPECT_EQ(ReadWholeFile(m_dir.Path("$(VELMORA_NO_SUCH_VARIABLE).log")), kBanner);
    ASSERT_EQ(::chdir(cwd), 0);
}

TEST(NoLoggingTest, SilencesPreformattedLinesToo) {
    auto appender = std::make_unique<test::RecordingAppender>(Priority::Info);
    // A switch shared by the whole process: left on, it would silence later tests.
    Appender::m_bNoLogging = true;
    appender->Append(std::make_shared<PreformattedEvent>("line\n"));
    Appender::m_bNoLogging = false;
    appender->Append(std::make_shared<PreformattedEvent>("line\n"));
    appender->Append(loging_event_factory::create(nullptr, Priority::Debug, "debug"));
    // Of three events the first meets the switch and the third, at debug, is past the info limit;
    // the second remains.
    EXPECT_EQ(appender->Count(), 1u);
}

// --- the whole configuration ---

class ConfigurationTest : public ::testing::Test {
protected:
    // Categories outlive a test, so each starts from an empty configuration and leaves one behind.
    void SetUp() override { Category::setEmptyConfiguration(); }
    void TearDown() override { Category::setEmptyConfiguration(); }
};

TEST_F(ConfigurationTest, WorkedExample) {
    // The child is listed before its parent "cfg.sip", so entries must not depend on their order.
    Category::setConfiguration(ParseJson(R"({
      "root": {"priority": "info", "appenders": [{"type": "console", "priority": "debug"}]},
      "cfg.sip.transaction": {"priority": "trace", "additivity": false},
      "cfg.sip": {"priority": "notice"}
    })"));
    Category& root = Category::GetRoot();
    Category& sip = Category::GetInstance("cfg.sip");
    Category& transaction = Category::GetInstance("cfg.sip.transaction");
    EXPECT_EQ(root.GetPriority(), Priority::Info);
    ASSERT_EQ(root.GetAllAppenders().size(), 1u);
    EXPECT_STREQ(root.GetAllAppenders()[0]->getType(), "console");
    EXPECT_EQ(root.GetAllAppenders()[0]->GetPriority(), Priority::Debug);
    EXPECT_EQ(sip.GetPriority(), Priority::Notice);
    EXPECT_EQ(transaction.GetPriority(), Priority::Trace);
    EXPECT_FALSE(transaction.GetAdditivity());
    // Has no priority of its own and takes notice from "cfg.sip", not info from the root.
    EXPECT_EQ(Category::GetInstance("cfg.sip.transport").GetEffectivePriority(), Priority::Notice);

    // Level 8 on the transaction reaches no appender.
    ::testing::internal::CaptureStdout();
    // With additivity off the line does not climb to the root, and the category has no appender
    // itself. The root's console, set to debug (7), would refuse level 8 in any case.
    transaction.Trace("not written");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

    json::Object config = Category::getConfiguration();
    EXPECT_EQ(config.getName(0), "root");
    std::vector<std::string> names;
    for (std::size_t i = 0; i < config.getNumNames(); ++i) {
        names.push_back(config.getName(i));
    }
    auto sipAt = std::find(names.begin(), names.end(), "cfg.sip");
    ASSERT_NE(sipAt, names.end());
    ASSERT_NE(sipAt + 1, names.end());
    // The parent is followed directly by its child, although the input had them the other way
    // round.
    EXPECT_EQ(*(sipAt + 1), "cfg.sip.transaction");

    json::Object rootConfig = config.get("root").asObject();
    EXPECT_EQ(rootConfig.getName(0), "priority");
    EXPECT_EQ(rootConfig.get("priority").asString().get(), "info");
    json::Array appenders = rootConfig.get("appenders").asArray();
    ASSERT_EQ(appenders.getSize(), 1u);
    json::Object console = appenders.getAt(0).asObject();
    EXPECT_EQ(console.get("type").asString().get(), "console");
    EXPECT_EQ(console.get("priority").asString().get(), "debug");
    EXPECT_FALSE(console.get("useStderr").asBoolean().get(true));

    json::Object txConfig = config.get("cfg.sip.transaction").asObject();
    EXPECT_EQ(txConfig.get("priority").asString().get(), "trace");
    EXPECT_FALSE(txConfig.get("additivity").asBoolean().get(true));
    EXPECT_EQ(txConfig.getNumNames(), 2u);
    EXPECT_FALSE(config.contains("cfg"));  // nothing set there
}

TEST_F(ConfigurationTest, OrderOfGetConfiguration) {
    // Children before later siblings; newest child first.
    Category::setConfiguration(ParseJson(R"({
      "ord.a": {"priority": "info"},
      "ord.b": {"priority": "info"},
      "ord.a.x": {"priority": "debug"},
      "ord.b.y": {"priority": "debug", "debugOptions": ["one", 3, "two"]}
    })"));
    json::Object config = Category::getConfiguration();
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < config.getNumNames(); ++i) {
        // Skips the root and whatever else is reported; the order of the rest is kept.
        if (config.getName(i).rfind("ord.", 0) == 0) {
            ours.push_back(config.getName(i));
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"ord.b", "ord.b.y", "ord.a", "ord.a.x"}));
    json::Array options = config.get("ord.b.y").asObject().get("debugOptions").asArray();
    // The number 3 is skipped, and the two strings come back newest first.
    ASSERT_EQ(options.getSize(), 2u);
    EXPECT_EQ(options.getAt(0).asString().get(), "two");
    EXPECT_EQ(options.getAt(1).asString().get(), "one");
    EXPECT_TRUE(Category::GetInstance("ord.b.y").HasDebugOption("one"));
}

TEST_F(ConfigurationTest, EmptyConfigurationReportsOnlyTheRoot) {
    // Set beforehand to show that a new configuration clears what it does not mention.
    Category::GetInstance("empty.x").SetPriority(Priority::Debug);
    Category::setConfiguration(json::Object());
    json::Object config = Category::getConfiguration();
    ASSERT_EQ(config.getNumNames(), 1u);
    EXPECT_EQ(config.getName(0), "root");
    json::Object root = config.get("root").asObject();
    EXPECT_EQ(root.getNumNames(), 1u);
    EXPECT_EQ(root.get("priority").asString().get(), "error");
}

TEST_F(ConfigurationTest, BadEntriesAreReportedAndSkipped) {
    ::testing::internal::CaptureStderr();
    Category::setConfiguration(ParseJson(R"({
      "bad.string": "info",
      "bad.appenders": {"priority": 7, "additivity": "no",
                        "appenders": [{"type": "nosuch"}, 5, {"type": "null"},
                                      {"type": "null", "priority": "verbose"}]},
      "ROOT": {"priority": "<not set>"}
    })"));
    std::string err = ::testing::internal::GetCapturedStderr();
    // One line per bad entry, in input order: the string in place of an object, then "nosuch", 5
    // and the "verbose" priority. The wrong types of priority and additivity pass without a
    // message.
    EXPECT_EQ(err,
              "Missing configuration for category bad.string\n"
              "Incorrect appender information for category bad.appenders\n"
              "Missing appender information for category bad.appenders\n"
              "Incorrect appender information for category bad.appenders\n");
    Category& c = Category::GetInstance("bad.appenders");
    EXPECT_EQ(c.GetPriority(), Priority::NotSet);  // a number is no priority
    EXPECT_TRUE(c.GetAdditivity());
    // Only the plain null appender survives; a bad neighbour does not stop it.
    EXPECT_EQ(c.GetAllAppenders().size(), 1u);
    EXPECT_EQ(Category::GetRoot().GetPriority(), Priority::Error);  // 9 on the root is ignored
}

TEST_F(ConfigurationTest, TagsFromConfigurationAreFound) {
    Category::setConfiguration(ParseJson(R"({
      "root": {"appenders": [{"type": "null", "tag": "_GenericMemoryMapper_"}]}
    })"));
    AppenderPtr found = Category::FindAppenderByTag("_GenericMemoryMapper_");
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->getType(), "null");
    Category::setEmptyConfiguration();
    // The tag is gone with the configuration, though found still holds the appender.
    EXPECT_FALSE(Category::FindAppenderByTag("_GenericMemoryMapper_"));
}

}  // namespace
}  // namespace zor::log
