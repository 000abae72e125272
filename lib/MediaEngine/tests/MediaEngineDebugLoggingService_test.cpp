/*
 * Drives DebugLogging through its memory-log export, its Log call and its JSON configuration
 * calls, and checks the results on the logging categories and on disk. Categories are shared by
 * the whole process, so the fixture resets the root before each test, and tests that change a
 * named category put it back themselves. For an export, a test puts a tagged appender on the root
 * and the service finds it by that tag. The directory tests apply a configuration text and read
 * the paths back from the resulting appenders.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "MediaEngine/DebugLogging.h"
#include "RecordingAppender.h"
#include "TestFiles.h"
#include "zor/base/Base64.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Reader.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"
#include "zor/log/Category.h"
#include "zor/log/MemoryAppender.h"

namespace {

namespace json = zor::base::json;
using zor::test::RunTool;
using zor::test::ShellQuote;
using zor::test::TempDir;

// A service with the logs base "<temp>/logs" and no settings file, on a root
// category without appenders.
class DebugLoggingService : public testing::Test {
protected:
    DebugLoggingService() {
        zor::log::Category::GetRoot().Reset();
        base = dir.MakeDirectory("logs");
        service = std::make_unique<DebugLogging>(base, dir.Path("settings.conf"));
    }
    ~DebugLoggingService() override { service.reset(); }

    // A memory log under the engine's tag whose content is `content` (its
    // last `ringSize` bytes when longer).
    zor::log::MemoryAppender& AddMemoryLog(const std::string& content,
                                           std::uint64_t ringSize = 1 << 20) {
        json::Object config;
        config.put("type", json::String("memory"));
        config.put("size", json::Integer(static_cast<std::int64_t>(ringSize)));
        config.put("tag", json::String("_GenericMemoryMapper_"));
        std::unique_ptr<zor::log::Appender> appender = zor::log::AppenderFactory::create(config);
        // Taken before ownership moves to the root category; the reference returned is valid only
        // while the root keeps the appender, so a later Reset ends its use.
        auto* memory = dynamic_cast<zor::log::MemoryAppender*>(appender.get());
        if (memory == nullptr) {
            throw std::runtime_error("no memory appender");
        }
        zor::log::Category::GetRoot().AddAppender(std::move(appender));
        memory->SyncLogger();  // its opening has run
        if (!content.empty()) {
            static_cast<zor::log::MemoryPolicy&>(*memory).DoAppend(std::string_view(content));
        }
        return *memory;
    }

    // The bytes a shell pipeline makes of the file `input`.
    std::string Decoded(const std::string& pipeline, const std::string& input) {
        const std::string output = dir.Path("decoded");
        const zor::test::ToolResult result =
            RunTool("cat " + ShellQuote(input) + " | " + pipeline + " > " + ShellQuote(output));
        EXPECT_EQ(result.status, 0) << pipeline;
        return zor::test::ReadWholeFile(output);
    }

    TempDir dir;
    std::string base;
    std::unique_ptr<DebugLogging> service;
};

TEST_F(DebugLoggingService, CompressedMemoryLogDecodesToItsContentWithTheStandardTools) {
    std::string text;
    // Each line is 69 bytes plus the digits of its number, so the 2000 lines come to 138,000 +
    // 6,890 = 144,890 bytes and fit the 1,048,576-byte ring without wrapping.
    for (int i = 0; i < 2000; ++i) {
        text += "2027-01-02 07:00:00.000 INFO endpoint.endpoint : call " + std::to_string(i) +
                " state changed\n";
    }
    // The last case writes 10,000 bytes to a 4,096-byte ring, so only the newest part can come
    // back. The one-byte and random cases cover input that gzip makes larger instead of smaller.
    const struct {
        const char* name;
        std::string content;
        std::uint64_t ringSize;
    } cases[] = {
        {"one byte", "x", 1 << 20},
        {"ten bytes", "0123456789", 1 << 20},
        {"log text", text, 1 << 20},
        {"incompressible", zor::test::RandomBytes(65536, 7), 1 << 20},
        {"wrapped ring", zor::test::RandomBytes(10000, 9), 4096},
    };
    const std::string python =
        "python3 -c 'import gzip,sys; "
        "sys.stdout.buffer.write(gzip.decompress(sys.stdin.buffer.read()))'";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the previous case's appender; otherwise two would carry the same tag and the
        // export could come from the wrong one.
        zor::log::Category::GetRoot().Reset();
        const zor::log::MemoryAppender& memory = AddMemoryLog(c.content, c.ringSize);
        // The expected bytes are what the appender itself reports, not c.content, because the
        // wrapped ring no longer holds all it was given.
        std::string current;
        ASSERT_TRUE(memory.GetCurrentLog(current));
        ASSERT_FALSE(current.empty());

        std::uint64_t size = 0;
        // The array belongs to the caller and needs delete[], which the unique_ptr does even when
        // an ASSERT leaves the test early.
        const std::unique_ptr<unsigned char[]> bytes(service->GetInMemoryLogCompressed(size));
        ASSERT_NE(bytes, nullptr);
        ASSERT_GE(size, 2u);
        EXPECT_EQ(bytes[0], 0x1F);
        EXPECT_EQ(bytes[1], 0x8B);
        const std::string gz =
            dir.Write("log.gz", std::string_view(reinterpret_cast<const char*>(bytes.get()), size));
        // A separate call, so equality also requires that exporting leaves the log unchanged and
        // gives the same gzip bytes each time.
        const std::string base64 = service->GetInMemoryLogCompressedBase64();
        EXPECT_EQ(base64, zor::base::b64_encode(bytes.get(), size));
        const std::string b64 = dir.Write("log.b64", base64);

        // Checks the stored checksum and length; the two decodes then compare the content, once by
        // way of the Base64 text and once from the raw bytes.
        EXPECT_EQ(RunTool("gzip -t " + ShellQuote(gz)).status, 0);
        EXPECT_TRUE(Decoded("base64 -d | gunzip", b64) == current);
        EXPECT_TRUE(Decoded(python, gz) == current);
        // Only repetitive text can be held to a ratio: for 144,890 bytes the limit is 36,222. The
        // gzip form of one byte is larger than its input.
        if (c.content == text) {
            EXPECT_LT(size, current.size() / 4);
        }
    }
}

// All three cases must look the same to the caller: a null array, size 0 and an empty Base64
// string. The tag alone is not enough, since an appender of type "null" has no log to hand out.
TEST_F(DebugLoggingService, NothingToHandOutWithoutAMemoryLogOrContent) {
    const struct {
        const char* name;
        const char* type;  // of the tagged appender; null for none
    } cases[] = {
        {"no tagged appender", nullptr},
        {"tagged appender of another type", "null"},
        {"empty memory log", "memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zor::log::Category::GetRoot().Reset();
        if (c.type != nullptr) {
            json::Object config;
            config.put("type", json::String(c.type));
            config.put("tag", json::String("_GenericMemoryMapper_"));
            std::unique_ptr<zor::log::Appender> appender =
                zor::log::AppenderFactory::create(config);
            ASSERT_NE(appender, nullptr);
            zor::log::Category::GetRoot().AddAppender(std::move(appender));
        }
        // Starts at a non-zero value so that the 0 checked below has to be written by the call.
        std::uint64_t size = 99;
        const std::unique_ptr<unsigned char[]> bytes(service->GetInMemoryLogCompressed(size));
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(service->GetInMemoryLogCompressedBase64(), "");
    }
}

// The threshold and the appender sit on "app.ui" while the message goes to "app.ui.panel", so the
// child category has to take both from its parent. An event's priority is the given level plus
// one: level 5 arrives as 6 and passes, while level 6 is already beyond the threshold. Log returns
// true even for the levels it drops.
TEST_F(DebugLoggingService, LogWritesTheMessageAsGivenUpToTheCategoryThreshold) {
    zor::log::Category& category = zor::log::Category::GetInstance("app.ui");
    category.SetPriority(zor::log::Priority::Info);
    auto recorder = std::make_unique<zor::log::test::RecordingAppender>();
    zor::log::test::RecordingAppender& recorded = *recorder;
    category.AddAppender(std::move(recorder));
    const struct {
        std::int32_t level;
        bool written;
    } cases[] = {{0, true}, {1, true},  {2, true},  {3, true},  {4, true},
                 {5, true}, {6, false}, {7, false}, {8, false}, {-1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        const std::size_t before = recorded.Count();
        // The text holds printf-style markers, so treating it as a format string would change it
        // or read arguments that do not exist.
        EXPECT_TRUE(service->Log(static_cast<LOG_LEVEL>(c.level), "app.ui.panel", "100% %s done"));
        ASSERT_EQ(recorded.Count(), before + (c.written ? 1 : 0));
        if (c.written) {
            const zor::log::EventPtr event = recorded.Events().back();
            EXPECT_EQ(event->GetPriority().GetLevel(), c.level + 1);
            EXPECT_EQ(recorded.Messages().back(), "100% %s done");
        }
    }
    category.remove_all_appenders();
    category.SetPriority(zor::log::Priority::NotSet);
}

// The output path of each of the root's appenders: a file set's "directory",
// a file's "fileName".
std::vector<std::string> FileSetDirectories() {
    std::vector<std::string> paths;
    for (const zor::log::AppenderPtr& appender : zor::log::Category::GetRoot().GetAllAppenders()) {
        const json::Object config = appender->getConfiguration();
        const json::String path = config.contains("directory") ? config.get("directory").asString()
                                                               : config.get("fileName").asString();
        if (path.isDefined()) {
            paths.push_back(path.get());
        }
    }
    return paths;
}

// The path goes into the JSON unescaped, so it must not contain quotes or backslashes. A type
// other than "file" gets the file-set keys.
std::string FileSetEntry(const std::string& type, const std::string& path) {
    if (type == "file") {
        return "{\"type\": \"file\", \"fileName\": \"" + path + "\"}";
    }
    return "{\"type\": \"" + type + "\", \"directory\": \"" + path +
           "\", \"numFileSets\": 2, \"numFilesInSet\": 2, \"maxFileSize\": 65536,"
           " \"identity\": \"T\"}";
}

TEST_F(DebugLoggingService, AppliedFileSetDirectoriesStayUnderTheLogsBase) {
    TempDir elsewhere;
    const std::string outside = elsewhere.Path("mine");
    // base/../.. is the temporary folder's parent: outside, by its name.
    const std::string upName =
        std::filesystem::path(dir.Path()).lexically_normal().parent_path().filename().string();
    // A directory outside the base becomes the base plus its own last name; "/" has no such name
    // and becomes the base itself. For a file the folder is moved and the file name kept. The case
    // holding the base's text has it in the middle of the path, so searching for the text instead
    // of comparing from the start would wrongly accept it.
    const struct {
        const char* name;
        std::vector<std::pair<const char*, std::string>> entries;
        std::vector<std::string> directories;
    } cases[] = {
        {"inside", {{"fileset", base + "/sub"}}, {base + "/sub"}},
        {"relative", {{"fileset", "rel"}}, {base + "/rel"}},
        {"absolute elsewhere", {{"fileset", outside}}, {base + "/mine"}},
        {"up from the base", {{"fileset", base + "/../.."}}, {base + "/" + upName}},
        {"the root", {{"fileset", "/"}}, {base}},
        {"holding the base's text", {{"fileset", elsewhere.Path() + base}}, {base + "/logs"}},
        {"type in other case", {{"FileSet", outside}}, {base + "/mine"}},
        {"single-threaded file set", {{"filesetST", outside}}, {base + "/mine"}},
        {"file inside", {{"file", base + "/x.log"}}, {base + "/x.log"}},
        {"file elsewhere", {{"file", outside + "/x.log"}}, {base + "/mine/x.log"}},
        {"relative file", {{"file", "x.log"}}, {base + "/x.log"}},
        {"two file sets",
         {{"fileset", base + "/a"}, {"fileset", outside}},
         {base + "/a", base + "/mine"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = "{\"root\": {\"priority\": \"debug\", \"appenders\": [";
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            text += (i ? ", " : "") + FileSetEntry(c.entries[i].first, c.entries[i].second);
        }
        text += "]}}";
        ASSERT_TRUE(service->SetConfiguration(text));
        // The list must equal this case's directories alone, so each applied configuration has to
        // replace the appenders of the one before.
        EXPECT_EQ(FileSetDirectories(), c.directories);
        EXPECT_EQ(zor::test::ModeOf(outside), -1);
    }
}

TEST_F(DebugLoggingService, WithoutALogsBaseDirectoriesAreKept) {
    DebugLogging unconfined("", dir.Path("settings.conf"));
    const std::string directory = dir.Path("other");
    ASSERT_TRUE(unconfined.SetConfiguration("{\"root\": {\"appenders\": [" +
                                            FileSetEntry("fileset", directory) + "]}}"));
    EXPECT_EQ(FileSetDirectories(), std::vector<std::string>{directory});
}

TEST_F(DebugLoggingService, TextThatFailsToParseIsNotApplied) {
    AddMemoryLog("kept");
    zor::log::Category::GetRoot().SetPriority(zor::log::Priority::Warn);
    // The second text starts with a complete object, so the rest must be checked before anything
    // is applied. The first two ask for trace, which would show as a change from Warn if part of
    // them took effect.
    const char* const texts[] = {
        "{\"root\": {\"priority\": \"trace\", \"appenders\": [",
        "{\"root\": {\"priority\": \"trace\"}} trailing",
        "not json",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(service->SetConfiguration(text));
        EXPECT_EQ(zor::log::Category::GetRoot().GetPriority().GetLevel(), zor::log::Priority::Warn);
        EXPECT_NE(zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_"), nullptr);
    }
}

TEST_F(DebugLoggingService, ConfigurationTextRoundTrips) {
    AddMemoryLog("line\n");
    zor::log::Category::GetRoot().SetPriority(zor::log::Priority::Notice);
    zor::log::Category::GetInstance("sip.core").SetPriority(zor::log::Priority::Trace);
    const std::string text = service->GetConfiguration();

    json::ErrorLog errors;
    const json::Object parsed = json::Reader().readString(text, errors);
    ASSERT_EQ(errors.getNumErrors(), 0u) << text;
    const json::Array appenders = parsed.get("root").asObject().get("appenders").asArray();
    ASSERT_EQ(appenders.getSize(), 1u) << text;
    EXPECT_EQ(appenders.getAt(0).asObject().get("type").asString().get(), "memory");
    EXPECT_EQ(appenders.getAt(0).asObject().get("tag").asString().get(), "_GenericMemoryMapper_");

    // Clears the root so that the tagged appender found afterwards can come only from the text
    // applied next.
    zor::log::Category::GetRoot().Reset();
    ASSERT_TRUE(service->SetConfiguration(text));
    EXPECT_EQ(zor::log::Category::GetRoot().GetPriority().GetLevel(), zor::log::Priority::Notice);
    EXPECT_EQ(zor::log::Category::GetInstance("sip.core").GetPriority().GetLevel(),
              zor::log::Priority::Trace);
    EXPECT_NE(zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_"), nullptr);
    zor::log::Category::GetInstance("sip.core").SetPriority(zor::log::Priority::NotSet);
}

}  // namespace
