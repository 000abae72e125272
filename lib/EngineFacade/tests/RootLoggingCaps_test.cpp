/*
 * Runs the debug-logging and hardware-capability facades against a real media engine, and judges
 * what they return with outside tools such as gzip, base64, xmllint, python3 and ss. Each test
 * initializes the root under a profile name, fetches the facade objects from it and leaves them in
 * the fixture, whose TearDown releases them in order and waits for the engine to end. The logging
 * categories and appenders are looked up through static functions of the process, so a test can
 * check them beside the facade, and the engine of one test must be gone before the next begins.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "EngineFacade/ZVMEDebugLoggingImpl.h"
#include "EngineFacade/ZVMEHardwareCapsImpl.h"
#include "EngineFacade/ZVMEMediaEngineImpl.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "TestFiles.h"
#include "ZVME/ZVME.h"
#include "zor/log/Category.h"
#include "zor/log/MemoryAppender.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/net/log/NetworkPolicy.h"

// The profiles live in the folder that ZVMEMediaEngine_test names for this
// process.
namespace {

using zor::test::RunTool;
using zor::test::ShellQuote;

// Upper bound for the wait in TearDown; a normal run leaves the loop as soon as the count reaches
// zero.
constexpr std::chrono::seconds kLimit{20};

struct RootLoggingCapsTest : ::testing::Test {
    void TearDown() override {
        // The facade objects go before the root they came from, and the root goes before the wait,
        // because a reference still held here could keep the dispatcher in use until the limit.
        logging.reset();
        caps.reset();
        root.reset();
        // Nothing later in TearDown runs this queue, so blocks still waiting for the main thread
        // get their turn now.
        queue->RunPending();
        const auto deadline = std::chrono::steady_clock::now() + kLimit;
        // Polls, since the last reference may go on another thread. The loop ends at zero or at
        // the deadline, and the check after it tells which of the two it was.
        while (MediaEngine::DefaultDispatcher::GetRefCount() != 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), 0);
        facade::JoinOffEngineWork();
    }

    // Every record handed to the in-memory log has been written to it.
    static void SyncMemoryLog() {
        // An ASSERT in this helper returns from the helper only, so the test goes on after a
        // failure here. The shared pointer keeps the appender alive while the raw memory pointer
        // is in use.
        zor::log::AppenderPtr appender =
            zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_");
        ASSERT_NE(appender, nullptr);
        auto* memory = dynamic_cast<zor::log::MemoryAppender*>(appender.get());
        ASSERT_NE(memory, nullptr);
        memory->SyncLogger();
    }

    // A python3 program over the configuration text; its output.
    std::string Python(const std::string& program, const std::string& configuration,
                       const std::string& arguments = "") {
        // The file is argv[1] of the program. Further arguments are appended as they are, so the
        // caller supplies the leading space and must pass nothing that the shell would interpret.
        const std::string file = dir.Write("configuration.json", configuration);
        const zor::test::ToolResult result =
            RunTool("python3 -c " + ShellQuote(program) + " " + ShellQuote(file) + arguments);
        EXPECT_EQ(result.status, 0) << result.output << configuration;
        return result.output;
    }

    // What xmllint's `xpath` gives of an XML text it reads as one document.
    std::string Xml(const std::string& text, const std::string& xpath) {
        // Parsing comes first on its own, with the error output merged in, so that a malformed
        // report fails with xmllint's explanation and not just with an empty XPath result.
        const std::string file = dir.Write("report.xml", text);
        const zor::test::ToolResult check =
            RunTool("xmllint --noout " + ShellQuote(file) + " 2>&1");
        EXPECT_EQ(check.status, 0) << check.output;
        zor::test::ToolResult result =
            RunTool("xmllint --xpath " + ShellQuote(xpath) + " " + ShellQuote(file));
        EXPECT_EQ(result.status, 0);
        // Strips the line end that the tool prints, so that a count reads "1" and not "1\n". The
        // emptiness test must come first, as back() on an empty string is undefined.
        while (!result.output.empty() && result.output.back() == '\n') {
            result.output.pop_back();
        }
        return result.output;
    }

    // Members are built in this order and destroyed in reverse: root needs queue to exist already,
    // and the directory outlasts everything declared after it.
    zor::test::TempDir dir;
    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    std::shared_ptr<ZVMEDebugLogging> logging;
    std::shared_ptr<ZVMEHardwareCaps> caps;
};

TEST_F(RootLoggingCapsTest, TheObjectsComeOnceInitializeHasMadeThem) {
    ASSERT_NE(root, nullptr);
    // Before initialize the getters give null rather than an object without an engine behind it.
    EXPECT_EQ(root->debugLogging(), nullptr);
    EXPECT_EQ(root->hardwareCaps(), nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingObjects"), nullptr);
    logging = root->debugLogging();
    caps = root->hardwareCaps();
    ASSERT_NE(logging, nullptr);
    ASSERT_NE(caps, nullptr);
    auto engine = std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Impl();
    // Compares with the engine's own object, which proves that the facade wraps this engine's
    // logging and not merely some logging.
    EXPECT_TRUE(logging->isImplementedBy(engine->GetDebugLogging().get()));
    EXPECT_TRUE(caps->isImplementedBy(engine->GetHardwareCaps().get()));
    // Each request makes a new object over the same engine object.
    auto again = root->debugLogging();
    EXPECT_NE(again, logging);
    EXPECT_TRUE(again->isImplementedBy(engine->GetDebugLogging().get()));
    // Gives up the test's own engine reference before terminate is called.
    engine.reset();

    EXPECT_EQ(root->terminate(), nullptr);
    // Termination puts the getter back to the null it gave at the start.
    EXPECT_EQ(root->hardwareCaps(), nullptr);
}

// The application's records reach the engine's log by its categories'
// thresholds; the in-memory log comes as one gzip member that gzip reads,
// and its Base64 form decodes to the same bytes.
TEST_F(RootLoggingCapsTest, RecordsReachTheInMemoryLogWhichComesCompressed) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingMemory"), nullptr);
    logging = root->debugLogging();
    ASSERT_NE(logging, nullptr);
    // The threshold is set on the parent and the records go to its child, so the rows also show
    // inheritance. At Warn, level 3 is written and level 5 is not; under FacadeNew, 6 is written
    // and 7 is not.
    zor::log::Category::GetInstance("FacadeApp").SetPriority(zor::log::Priority::Warn);
    const struct {
        std::int32_t level;
        const char* category;
        const char* message;
        bool written;
    } rows[] = {
        {9, "FacadeApp.Child", "record nine", false},
        {-1, "FacadeApp.Child", "record minus one", false},
        {2, "FacadeApp.Child", "record two", true},
        {3, "FacadeApp.Child", "record three", true},
        {5, "FacadeApp.Child", "record five", false},
        {0, "FacadeApp.Child", "record zero", true},
        // A new category below the root, at the root's threshold (debug).
        {6, "FacadeNew.Leaf", "record six", true},
        {7, "FacadeNew.Leaf", "record seven", false},
    };
    for (const auto& row : rows) {
        // A record that is filtered out, or whose level is out of range such as -1 or 9, is still
        // no error.
        EXPECT_EQ(logging->log(row.level, row.category, row.message), nullptr) << row.message;
    }
    EXPECT_EQ(zor::log::Category::GetInstance("FacadeNew.Leaf").GetFullName(), "FacadeNew.Leaf");
    // Without this the compressed copy could be taken before the last records have arrived in it.
    SyncMemoryLog();

    const std::optional<std::vector<std::uint8_t>> data = logging->inMemoryLogCompressed();
    const std::string base64 = logging->inMemoryLogCompressedBase64();
    ASSERT_TRUE(data.has_value());
    // Guards the two index accesses that follow, which check the first two bytes of the gzip
    // format.
    ASSERT_GE(data->size(), 2u);
    EXPECT_EQ((*data)[0], 0x1F);
    EXPECT_EQ((*data)[1], 0x8B);
    const std::string bytes(data->begin(), data->end());
    const std::string gz = dir.Write("memory.gz", bytes);
    // The -t option decompresses without writing and checks the stored checksum, so a truncated
    // member fails here.
    const zor::test::ToolResult test = RunTool("gzip -t " + ShellQuote(gz) + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    const std::string encoded = dir.Write("memory.b64", base64);
    const zor::test::ToolResult decoded = RunTool("base64 -d " + ShellQuote(encoded));
    EXPECT_EQ(decoded.status, 0);
    EXPECT_EQ(decoded.output, bytes);

    const zor::test::ToolResult text = RunTool("gzip -dc " + ShellQuote(gz));
    ASSERT_EQ(text.status, 0);
    for (const auto& row : rows) {
        // The newline ties the match to the end of a line, so the message has to be the last thing
        // in its record.
        const std::size_t at = text.output.find(std::string(row.message) + "\n");
        EXPECT_EQ(at != std::string::npos, row.written) << row.message;
        if (at != std::string::npos) {
            // For a record on the very first line rfind finds nothing and returns npos; adding 1
            // wraps to 0, the start of the text. Otherwise the sum is the position just after the
            // previous line end.
            const std::size_t line = text.output.rfind('\n', at) + 1;
            EXPECT_NE(text.output.substr(line, at - line).find(row.category), std::string::npos)
                << text.output.substr(line, at - line);
        }
    }

    // Without an in-memory log: empty data, not none, and "".
    ASSERT_EQ(logging->setConfiguration(std::string("{\"root\": {\"priority\": \"debug\"}}")),
              nullptr);
    // The configuration just set names no appender, so the in-memory log has gone. The optional
    // still holds a value, an empty vector, and callers must check both.
    const std::optional<std::vector<std::uint8_t>> none = logging->inMemoryLogCompressed();
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
    EXPECT_EQ(logging->inMemoryLogCompressedBase64(), "");
}

// A network appender added through the configuration listens on the
// loopback address only, and the configuration shows the port it took.
TEST_F(RootLoggingCapsTest, TheConfigurationIsJsonAndANetworkAppenderListensOnLoopback) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingNetwork"), nullptr);
    logging = root->debugLogging();
    ASSERT_NE(logging, nullptr);

    // The first port of the appender's range is taken.
    const int taken = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The address below keeps port 0, so bind lets the system pick a free port, and getsockname
    // then tells which one.
    ASSERT_GE(taken, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(taken, 1), 0);
    // getsockname reads this as the size of the buffer and writes back the size used, so it must
    // be set before the call.
    socklen_t length = sizeof address;
    ASSERT_EQ(::getsockname(taken, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const unsigned first = ntohs(address.sin_port);

    std::string fingerprint;
    // Builds 32 pairs joined by colons, A0:A1 and so on up to A9, then from A0 again, ending in
    // A1. There is no colon before the first pair, and no character that needs quoting in the
    // shell.
    for (int i = 0; i < 32; ++i) {
        fingerprint += (i ? ":" : "") + std::string("A") + std::to_string(i % 10);
    }
    // Sorting makes the printed line independent of the order in which the configuration lists its
    // appenders.
    const std::string types =
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "print(' '.join(sorted(a['type'] for a in d['root']['appenders'])))\n";
    const std::string original = logging->configuration();
    const std::string before = Python(types, original);
    EXPECT_NE(before.find("fileset"), std::string::npos) << before;
    EXPECT_NE(before.find("memory"), std::string::npos) << before;

    // The current configuration is extended rather than replaced, so the fileset and memory
    // appenders stay. The range of 3 starts at the occupied port, which leaves the appender the
    // ports after it to try.
    const std::string withNetwork = Python(
        "import json,sys\n"
        "d=json.load(open(sys.argv[1]))\n"
        "d['root']['appenders'].append({'type':'network','port':int(sys.argv[2]),'range':3,"
        "'clientFingerprint':sys.argv[3]})\n"
        "print(json.dumps(d))\n",
        original, " " + std::to_string(first) + " " + fingerprint);
    // The reader's answer is reported; an unreadable text changes nothing.
    const struct {
        // The order of the rows matters: a broken text follows the good one, so the network
        // appender found after the loop shows that the failed call did not undo the earlier one.
        std::optional<std::string> text;
        bool taken;
    } rows[] = {
        {std::string("{ \"root\": "), false},
        {std::nullopt, false},
        {withNetwork, true},
        {std::string("{\"root\": {\"appenders\": [ }"), false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text.value_or("(none)"));
        ZVMEErrorPtr error = logging->setConfiguration(row.text);
        if (row.taken) {
            EXPECT_EQ(error, nullptr);
        } else {
            ASSERT_NE(error, nullptr);
            // The code is 0 even for a refusal. Failure is told by the presence of the error
            // object, not by its code.
            EXPECT_EQ(error->code(), 0);
        }
    }

    zor::log::AppenderPtr appender =
        zor::log::Category::GetRoot().find_first_appender_by_type("network");
    auto* network = dynamic_cast<zor::log::network_appender*>(appender.get());
    ASSERT_NE(network, nullptr);
    const unsigned port = network->GetListeningPort();
    EXPECT_NE(port, 0u);
    // The first port was still held by the test's socket when the appender looked for one, hence
    // the close only after this check.
    EXPECT_NE(port, first);
    ::close(taken);

    // The fourth column is the local address. The exact comparison with a single line also rules
    // out a second listener on that port, such as one on a wildcard address.
    const zor::test::ToolResult ss = RunTool(
        "ss -ltnH " + ShellQuote("sport = :" + std::to_string(port)) + " | awk '{print $4}'");
    ASSERT_EQ(ss.status, 0);
    EXPECT_EQ(ss.output, "127.0.0.1:" + std::to_string(port) + "\n");

    const std::string after = logging->configuration();
    EXPECT_EQ(Python(types, after), "fileset memory network\n");
    EXPECT_EQ(
        Python("import json,sys\n"
               "d=json.load(open(sys.argv[1]))\n"
               "print([a['port'] for a in d['root']['appenders'] if a['type']=='network'][0])\n",
               after),
        std::to_string(port) + "\n");
}

TEST_F(RootLoggingCapsTest, HardwareReportsAreXmlDocuments) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeCaps"), nullptr);
    caps = root->hardwareCaps();
    ASSERT_NE(caps, nullptr);
    // The engine's system report: "SystemEnvironment" within its root.
    const std::string system = caps->systemEnvironment();
    EXPECT_EQ(Xml(system, "name(/*)"), "SystemInformation");
    // Matching by local-name() finds the element whether or not the report declares a namespace.
    EXPECT_EQ(Xml(system, "count(/*/*[local-name()='SystemEnvironment'])"), "1");
    EXPECT_EQ(Xml(caps->programInformation(), "name(/*)"), "ProgramInfo");
    // Without data about a terminal these two give empty text, which is not an XML document, so
    // they are not passed to Xml.
    EXPECT_EQ(caps->terminalSystemEnvironment(), "");
    EXPECT_EQ(caps->terminalProgramInformation(), "");
    // The initial text is not XML, so the last check would fail if a successful call left the
    // string unwritten.
    std::string devices = "before";
    // A null destination is answered with an error object, again with code 0.
    ZVMEErrorPtr error = caps->getDevicesInformation(nullptr);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code(), 0);
    EXPECT_EQ(caps->getDevicesInformation(&devices), nullptr);
    EXPECT_FALSE(Xml(devices, "name(/*)").empty()) << devices;
}

}  // namespace

namespace {

// An application that keeps a debug-logging object across a new start
// releases it later: the logging of the new start stays.
TEST_F(RootLoggingCapsTest, AnObjectOfAnEarlierStartLeavesTheNewLoggingInPlace) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingRestart"), nullptr);
    logging = root->debugLogging();
    ASSERT_NE(logging, nullptr);
    ASSERT_EQ(root->terminate(), nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingRestart"), nullptr);
    std::shared_ptr<ZVMEDebugLogging> current = root->debugLogging();
    ASSERT_NE(current, nullptr);
    auto engine = std::dynamic_pointer_cast<ZVMEMediaEngineImpl>(root)->Impl();
    // The kept object still wraps the logging of the first start, so it does not match the second
    // engine's.
    EXPECT_FALSE(logging->isImplementedBy(engine->GetDebugLogging().get()));
    engine.reset();

    logging.reset();
    // The empty call waits its turn on the dispatcher, so work queued there earlier has finished
    // when it returns. Without it the checks below could pass before the old object's release had
    // run.
    MediaEngine::DefaultDispatcher::Get()->SyncCall([] {});  // the release posted before
    // Appenders of both kinds must survive the release, and the record logged next shows that the
    // memory log still works.
    EXPECT_NE(zor::log::Category::FindAppenderByTag("_GenericMemoryMapper_"), nullptr);
    EXPECT_NE(zor::log::Category::GetRoot().find_first_appender_by_type("fileset"), nullptr);
    ASSERT_EQ(current->log(2, "FacadeApp.Restart", "after the restart"), nullptr);
    SyncMemoryLog();
    const auto data = current->inMemoryLogCompressed();
    ASSERT_TRUE(data.has_value());
    EXPECT_FALSE(data->empty());
}

}  // namespace

namespace {

// Application threads log, read and replace the configuration and fetch
// the in-memory log at once, on shared objects.
TEST_F(RootLoggingCapsTest, ThreadsLogAndReconfigureAtOnce) {
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("FacadeLoggingThreads"), nullptr);
    logging = root->debugLogging();
    caps = root->hardwareCaps();
    ASSERT_NE(logging, nullptr);
    ASSERT_NE(caps, nullptr);
    // Taken before the threads start and written back unchanged by them, so each replacement
    // installs a configuration with the same appenders as before.
    const std::string original = logging->configuration();
    constexpr int kThreads = 8;
    constexpr int kRounds = 30;
    // Counts failed rounds across all threads; with 8 threads of 30 rounds it could reach 240.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The index is captured by value because the loop changes it while the thread runs. The
        // rest is captured by reference, which holds only because the threads are joined before
        // these locals go.
        threads.emplace_back([&, t] {
            // Each thread uses an object of its own beside the shared one, so calls through
            // separate facades over the same engine logging overlap too.
            std::shared_ptr<ZVMEDebugLogging> own = root->debugLogging();
            for (int i = 0; i < kRounds; ++i) {
                const std::string category = "FacadeThreads.T" + std::to_string(t);
                // Each step runs only if the ones before it succeeded, so a round counts at most
                // once, however much would have failed in it.
                bool ok = logging->log(3, category, "round " + std::to_string(i)) == nullptr;
                ok = ok && own->log(9, category, "ignored") == nullptr;
                ok = ok && logging->configuration().find("appenders") != std::string::npos;
                // Staggers the replacements: thread 3 writes the configuration in rounds 3, 13 and
                // 23, while the other threads are logging and reading.
                if (i % 10 == t % 10) {
                    ok = ok && own->setConfiguration(original) == nullptr;
                }
                ok = ok && own->inMemoryLogCompressed().has_value();
                ok = ok && !caps->programInformation().empty();
                if (!ok) {
                    wrong.fetch_add(1);
                }
            }
        });
    }
    // Joining comes before the count is read, so no round can be missed.
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
