/*
 * Follows a log line from the appLog calls to its two destinations, the engine's debug log and the
 * system log, and checks how standard error is captured in a console log file. A recording engine
 * and a replaced log sink stand in for the destinations, so lines, levels and categories can be
 * compared as data. The engine is served by a worker behind a queue, so a test calls flush() or
 * terminate() before it reads the records. The logger, the sink and descriptor 2 belong to the
 * whole process; the helper objects and fixtures put them back at the end of their scope.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <ZVME/ZVMEDebugLogging.h>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/ZVLogger.h"
#include "Core/Base/Log.h"

namespace {

// The engine's debug log as the logger sees it: records every line; can hold
// the calls (a busy dispatcher) and answer errors.
class RecordingDebugLogging : public ZVMEDebugLogging {
public:
    struct Record {
        int level;
        std::string category;
        std::string message;
    };

    // The call is counted and announced before it waits, so waitForCaller() can return while the
    // line is still held. The wait gives up m, so hold() and taken() work meanwhile. A missing
    // category or message is recorded as empty text, and the line is recorded even when an error
    // is answered.
    ZVMEErrorPtr log(std::int32_t level, const std::optional<std::string>& category,
                     const std::optional<std::string>& message) override {
        std::unique_lock lock(m);
        ++callers;
        entered.notify_all();
        open.wait(lock, [&] { return !held; });
        records.push_back({level, category.value_or(""), message.value_or("")});
        return failing ? std::make_shared<ZVMEError>(0, nullptr, 0, "") : nullptr;
    }
    std::string configuration() const override { return "{}"; }
    ZVMEErrorPtr setConfiguration(const std::optional<std::string>&) override { return nullptr; }
    std::optional<std::vector<std::uint8_t>> inMemoryLogCompressed() const override {
        return std::nullopt;
    }
    std::string inMemoryLogCompressedBase64() const override { return ""; }
    std::string description() const override { return "recording"; }
    bool isImplementedBy(const void*) const override { return false; }

    // Turning the hold off must notify open, or a call already waiting in log() would stay there.
    void hold(bool on) {
        {
            std::lock_guard lock(m);
            held = on;
        }
        open.notify_all();
    }
    std::vector<Record> taken() {
        std::lock_guard lock(m);
        return records;
    }
    // callers is never reset, so this returns at once if a call has come in before, even one
    // already finished.
    void waitForCaller() {
        std::unique_lock lock(m);
        entered.wait(lock, [&] { return callers > 0; });
    }

    std::mutex m;
    std::condition_variable open;
    std::condition_variable entered;
    int callers = 0;
    bool held = false;
    // log() reads this under m but tests set it without the lock, so set it before the first line
    // is logged.
    bool failing = false;
    std::vector<Record> records;
};

// Lines of the system log (the log hook) while it lives.
struct SystemLog {
    SystemLog() {
        // The sink keeps this object's address, so the destructor must take it out again. The text
        // is copied because a string_view does not own what it shows.
        orvo::setLogSink([this](orvo::LogLevel level, std::string_view line) {
            std::lock_guard lock(m);
            lines.emplace_back(static_cast<int>(level), std::string(line));
        });
    }
    ~SystemLog() { orvo::resetLogSink(); }
    std::vector<std::pair<int, std::string>> taken() {
        std::lock_guard lock(m);
        return lines;
    }
    std::mutex m;
    std::vector<std::pair<int, std::string>> lines;
};

// Connects the logger to a recording engine for one scope. Declared after a SystemLog, it is
// destroyed first, so terminate() runs while that sink is still in place.
struct Connected {
    Connected() : engine(std::make_shared<RecordingDebugLogging>()) {
        EXPECT_TRUE(orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(engine));
    }
    ~Connected() { orvo::ZVLogger::terminate(); }
    std::shared_ptr<RecordingDebugLogging> engine;
};

// Levels 0 to 7 pass unchanged and other numbers become 6: 8, -1 and INT_MAX all arrive as 6. The
// mapping is checked in engineLogLevel() itself and again in the level the engine receives.
TEST(AppLogTest, LevelClamp) {
    const struct {
        int level, engine;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 3},    {4, 4},  {5, 5},       {6, 6},
                 {7, 7}, {8, 6}, {9, 6}, {1000, 6}, {-1, 6}, {INT_MIN, 6}, {INT_MAX, 6}};
    Connected c;
    for (const auto& k : cases) {
        EXPECT_EQ(orvo::engineLogLevel(k.level), k.engine) << k.level;
        // The message is the level as given, so a record can be matched to its case: {8, 6} must
        // arrive as level 6 with the text 8.
        orvo::appLogMessage(k.level, {}, QString::number(k.level));
    }
    orvo::ZVLogger::flush();
    const auto records = c.engine->taken();
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(records[i].level, cases[i].engine) << cases[i].level;
        EXPECT_EQ(records[i].message, std::to_string(cases[i].level));
    }
}

// A category is joined to the base name with a dot, and an empty or null one leaves the base name
// alone. The location prefix is the method, the line number, then the error description, if there
// is one, set directly against the message.
TEST(AppLogTest, CategoriesAndPrefixes) {
    const struct {
        const char16_t* category;
        const char* engine;
    } categories[] = {{u"", "Orvo[OSX]"}, {u"HVNMainCoordinator", "Orvo[OSX].HVNMainCoordinator"}};
    for (const auto& k : categories) {
        EXPECT_EQ(orvo::engineLogCategory(QStringView(k.category)), k.engine);
    }
    EXPECT_EQ(orvo::engineLogCategory(QStringView()), "Orvo[OSX]");

    // The description holds conversion marks, as do the method and message of the third case, so a
    // line that passed through a format function on its way would come out changed.
    const orvo::AppError error{"D", 3, {{"NSLocalizedDescription", "100% %@ %s done"}}};
    const struct {
        const char* method;
        int line;
        const orvo::AppError* error;
        const char* message;
        const char* text;
    } lines[] = {
        {"-[AppCoordinator start]", 62, nullptr, "isMainThread = YES",
         "-[AppCoordinator start] [Line: 62] isMainThread = YES"},
        {"-[AppCoordinator start]", 62, &error, "failed",
         "-[AppCoordinator start] [Line: 62] [Error description: 100% %@ %s done]failed"},
        {"%s%n%@", 1, nullptr, "%d%%", "%s%n%@ [Line: 1] %d%%"},
    };
    SystemLog system;
    Connected c;
    for (const auto& k : lines) {
        orvo::appLogWithLocation(6, k.method, k.line, k.error, QString::fromUtf8(k.message));
    }
    orvo::ZVLogger::flush();
    const auto records = c.engine->taken();
    const auto printed = system.taken();
    ASSERT_EQ(records.size(), std::size(lines));
    ASSERT_EQ(printed.size(), std::size(lines));
    for (std::size_t i = 0; i < std::size(lines); ++i) {
        EXPECT_EQ(records[i].message, lines[i].text);
        EXPECT_EQ(records[i].category, "Orvo[OSX]");
        EXPECT_EQ(printed[i].second, lines[i].text);
        EXPECT_EQ(printed[i].first, 6);
    }
}

// One run of these tests was ended by a SIGTERM from outside the process
// (nothing in them sends one). While they run, a SIGTERM prints who sent it
// (pid, uid, command line), to which thread and in which test, then ends
// the process as it would have.
class ZVLoggerTest : public ::testing::Test {
protected:
    // Writes the test's name into a static buffer ahead of time, because snprintf and the gtest
    // calls are not async-signal-safe and the handler cannot make them.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::snprintf(running, sizeof running, "%s.%s", info->test_suite_name(), info->name());
        struct sigaction trace {};
        trace.sa_sigaction = traceTermination;
        trace.sa_flags = SA_SIGINFO;
        sigemptyset(&trace.sa_mask);
        ::sigaction(SIGTERM, &trace, &previous);
    }
    void TearDown() override { ::sigaction(SIGTERM, &previous, nullptr); }

private:
    // Appends at the cursor, moves it on and cuts the text at end. NUL bytes become spaces because
    // they separate the arguments in a process's cmdline file.
    static void put(char*& at, const char* end, const char* text, std::size_t size) {
        for (std::size_t i = 0; i < size && at < end; ++i) {
            *at++ = text[i] != '\0' ? text[i] : ' ';
        }
    }
    static void put(char*& at, const char* end, const char* text) {
        put(at, end, text, std::strlen(text));
    }
    // Fills the buffer from its right end: -42 stores 2, 4 and the minus sign, then passes three
    // characters on by length, as no NUL follows them. Negating as unsigned keeps the lowest long
    // from overflowing, and the do loop gives 0 its one digit.
    static void putNumber(char*& at, const char* end, long value) {
        char digits[24];
        char* d = std::end(digits);
        const bool negative = value < 0;
        unsigned long v = negative ? 0UL - static_cast<unsigned long>(value) : value;
        do {
            *--d = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        if (negative) {
            *--d = '-';
        }
        put(at, end, d, static_cast<std::size_t>(std::end(digits) - d));
    }
    // Async-signal-safe calls only.
    static void traceTermination(int signal, siginfo_t* info, void*) {
        char line[1024] = {};
        char* at = line;
        // One byte is kept back, so the line feed added last fits even when the text was cut.
        const char* end = line + sizeof line - 1;
        put(at, end, "*** SIGTERM from pid ");
        putNumber(at, end, info->si_pid);
        put(at, end, " uid ");
        putNumber(at, end, static_cast<long>(info->si_uid));
        put(at, end, " code ");
        putNumber(at, end, info->si_code);
        put(at, end, " (");
        char path[64] = "/proc/";
        char* p = path + 6;
        // The pid goes after the six characters of /proc/ and stops 16 bytes short of the end,
        // which leaves room for the nine bytes of /cmdline with its NUL.
        putNumber(p, path + sizeof path - 16, info->si_pid);
        std::memcpy(p, "/cmdline", 9);
        const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            char command[400];
            const ssize_t n = ::read(fd, command, sizeof command);
            ::close(fd);
            put(at, end, command, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            put(at, end, "gone");
        }
        put(at, end, ") to thread ");
        putNumber(at, end, static_cast<long>(::gettid()));
        put(at, end, " of ");
        putNumber(at, end, static_cast<long>(::getpid()));
        put(at, end, " in ");
        put(at, end, running);
        *at++ = '\n';
        // A single write call is given the whole line. Then the earlier disposition is restored
        // and the signal raised again; SIGTERM is blocked while its handler runs, so it takes
        // effect on return.
        [[maybe_unused]] const ssize_t written =
            ::write(STDERR_FILENO, line, static_cast<std::size_t>(at - line));
        ::sigaction(SIGTERM, &previous, nullptr);
        ::raise(signal);
    }

    static inline char running[256] = {};
    static inline struct sigaction previous {};
};

// One line is logged before, during and after the connection. All three reach the system log, but
// the engine gets just the middle one.
TEST_F(ZVLoggerTest, OnlyTheConnectedSpanReachesTheEngine) {
    SystemLog system;
    auto engine = std::make_shared<RecordingDebugLogging>();
    EXPECT_FALSE(orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(nullptr));
    orvo::appLogMessage(6, {}, "before");
    ASSERT_TRUE(orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(engine));
    EXPECT_FALSE(orvo::ZVLogger::createSharedLoggerWithDebugLoggingProxy(
        std::make_shared<RecordingDebugLogging>()));
    EXPECT_TRUE(orvo::ZVLogger::hasSharedLogger());
    orvo::appLogMessage(6, u"X", "during");
    // No flush comes before this, so terminate() itself has to hand over the queued line before it
    // lets the engine go.
    orvo::ZVLogger::terminate();
    EXPECT_FALSE(orvo::ZVLogger::hasSharedLogger());
    orvo::appLogMessage(6, {}, "after");
    const auto records = engine->taken();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].category, "Orvo[OSX].X");
    EXPECT_EQ(records[0].message, "during");
    EXPECT_EQ(system.taken().size(), 3u);
    EXPECT_EQ(engine.use_count(), 1);  // the logger let it go
}

// The system log shows the line itself and then one report of the failure. The flush makes sure
// the engine has answered before the lines are read.
TEST_F(ZVLoggerTest, AnEngineErrorCostsTheLineAndOneSystemLine) {
    SystemLog system;
    Connected c;
    c.engine->failing = true;
    orvo::appLogMessage(2, {}, "lost");
    orvo::ZVLogger::flush();
    const auto printed = system.taken();
    ASSERT_EQ(printed.size(), 2u);
    EXPECT_EQ(printed[0].second, "lost");
    EXPECT_EQ(printed[1].second, "*** exception ZVLogger: Could not write to log");
}

// With the engine's dispatcher busy, callers do not wait: the queue takes
// its limit, counts the rest, and reports the count once it has drained.
TEST_F(ZVLoggerTest, ABusyEngineNeverBlocksCallers) {
    Connected c;
    c.engine->hold(true);
    orvo::appLogMessage(6, {}, "first");
    // Without this wait the first line might still take up a place in the queue, and the dropped
    // count would come out one higher.
    c.engine->waitForCaller();  // the worker holds the first line
    const std::uint64_t droppedBefore = orvo::ZVLogger::droppedLines();
    constexpr int kThreads = 4;
    const int perThread = static_cast<int>(orvo::ZVLogger::kQueueLimit);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread alone logs enough to fill the queue. With a limit of 1000, four threads
        // would log 4000 lines, of which 1000 are queued and 3000 dropped.
        threads.emplace_back([&] {
            for (int i = 0; i < perThread; ++i) {
                orvo::ZVLogger::logWithLevel(7, {}, "burst");
            }
        });
    }
    for (auto& t : threads) {
        t.join();  // all returned with the engine still held
    }
    const std::uint64_t dropped = orvo::ZVLogger::droppedLines() - droppedBefore;
    const std::uint64_t burst = kThreads * static_cast<std::uint64_t>(perThread);
    EXPECT_EQ(dropped, burst - orvo::ZVLogger::kQueueLimit);
    // The hold must end before the flush, which would otherwise wait for a line the engine cannot
    // finish.
    c.engine->hold(false);
    orvo::ZVLogger::flush();
    const auto records = c.engine->taken();
    // The first line, the queue, the report.
    EXPECT_EQ(records.size(), 1 + orvo::ZVLogger::kQueueLimit + 1);
    EXPECT_EQ(records.back().message,
              "*** ZVLogger: " + std::to_string(dropped) + " lines dropped");
    EXPECT_EQ(records.back().category, "Orvo[OSX].ZVLogger");
}

// Standard error goes to the console log file while static logging is on.
class StaticLogTest : public ::testing::Test {
protected:
    // Keeps a second descriptor for the real standard error, because static logging redirects
    // descriptor 2 for the whole process.
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        savedStderr = ::dup(STDERR_FILENO);
    }
    void TearDown() override {
        orvo::ZVLogger::setStaticLoggingActive(false);
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(savedStderr);
    }
    QString folder() const { return dir.filePath("Logs/Orvo/MediaEngineDebugLogs/Console.Logs"); }
    QTemporaryDir dir;
    int savedStderr = -1;
};

TEST_F(StaticLogTest, OneFileCapturesStandardErrorAndSyncsPer1024Bytes) {
    ASSERT_TRUE(orvo::ZVLogger::setStaticLoggingActive(true, folder()));
    ASSERT_TRUE(orvo::ZVLogger::setStaticLoggingActive(true, folder()));
    const QString path = orvo::ZVLogger::staticLogFilePath();
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files).size(), 1);
    EXPECT_TRUE(QFileInfo(path).fileName().contains(QRegularExpression("^Orvo\\.\\d{14}\\.log$")));

    const std::uint64_t syncsBefore = orvo::ZVLogger::staticLogSyncCount();
    // 20 lines of 100 bytes (99 and the line feed): 2000 bytes.
    const QString line(99, QLatin1Char('x'));
    // Syncs since the start, read after a flush so that the line has been written. The eleventh
    // line brings the total to 1100 bytes, so the value turns from 0 to 1 at index 10.
    std::vector<std::uint64_t> syncs;
    for (int i = 0; i < 20; ++i) {
        orvo::appLogMessage(6, {}, line);
        orvo::ZVLogger::flush();
        syncs.push_back(orvo::ZVLogger::staticLogSyncCount() - syncsBefore);
    }
    // Synced after 1100 bytes (first beyond 1024), then again past 2124: once.
    const std::vector<std::uint64_t> expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(syncs, expected);
    EXPECT_TRUE(orvo::ZVLogger::setStaticLoggingActive(false));
    EXPECT_FALSE(orvo::ZVLogger::staticLoggingActive());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.size(), 2000);
}

// A process killed right after writing to standard error: the lines, ours
// and a raw write as a crash path makes it, still reach the file in order.
TEST_F(StaticLogTest, WhatADyingProcessWroteLastReachesTheFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The dying child runs this test again: a folder both can name.
    const QString where = qEnvironmentVariable("ORVO_TEST_HOME") + "/dying/Console.Logs";
    // Clears what an earlier run left, since exactly one file is expected. The child passes
    // through here too, before it starts logging.
    QDir(where).removeRecursively();
    // No flush stands between the two writes in the child, so the expected order requires the
    // routine line to be in the pipe before appLogMessage() returns.
    EXPECT_EXIT(
        {
            orvo::ZVLogger::setStaticLoggingActive(true, where);
            orvo::appLogMessage(6, {}, "routine");
            const char last[] = "last words\n";
            [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, last, sizeof last - 1);
            ::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    const QStringList files = QDir(where).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(where).filePath(files[0]));
    // The drainer writes once the killed process's end of the pipe is gone.
    QByteArray text;
    // Reads the file again and again until the last line is there or 20 seconds are over; the
    // comparison after the loop then shows what is missing.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!text.endsWith("last words\n") && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        text = file.readAll();
        file.close();
    }
    EXPECT_EQ(text, "routine\nlast words\n");
}

TEST_F(StaticLogTest, AFolderThatCannotBeMadeLeavesItOff) {
    // A plain file takes the name of the first folder in the path, so the folders below it cannot
    // be created.
    QFile blocker(dir.filePath("Logs"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(orvo::ZVLogger::setStaticLoggingActive(true, folder()));
    EXPECT_FALSE(orvo::ZVLogger::staticLoggingActive());
}

// The process that reads the other end of our standard error's pipe.
pid_t pipeReader() {
    namespace fs = std::filesystem;
    std::error_code ec;
    // The link of a pipe descriptor reads pipe: and an inode number in brackets. The text is the
    // same for both ends, which is why our own process is skipped below.
    const fs::path ours = fs::read_symlink("/proc/self/fd/2", ec);
    if (ec || ours.string().rfind("pipe:", 0) != 0) {
        return -1;
    }
    for (const auto& process : fs::directory_iterator("/proc", ec)) {
        const std::string name = process.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(name) == ::getpid()) {
            continue;
        }
        for (const auto& fd : fs::directory_iterator(process.path() / "fd", ec)) {
            std::error_code linkError;
            if (fs::read_symlink(fd.path(), linkError) == ours) {
                return std::stoi(name);
            }
        }
    }
    return -1;
}

// A flush while the drainer is stopped waits without waking, and returns
// once the drainer resumes or is killed, with the line in the file.
TEST_F(StaticLogTest, AFlushWaitsForAStoppedDrainerWithoutPolling) {
    for (const int after : {SIGCONT, SIGKILL}) {
        SCOPED_TRACE(after == SIGCONT ? "resumed" : "killed");
        ASSERT_TRUE(orvo::ZVLogger::setStaticLoggingActive(true, folder()));
        const QString path = orvo::ZVLogger::staticLogFilePath();
        const pid_t drainer = pipeReader();
        // Stops the test when no drainer was found: kill() with -1 would signal every process it
        // may reach.
        ASSERT_GT(drainer, 0);
        ASSERT_EQ(::kill(drainer, SIGSTOP), 0);
        orvo::appLogMessage(6, {}, "while stopped");
        std::atomic<bool> done{false};
        long wakeUps = -1;
        std::thread flusher([&] {
            // RUSAGE_THREAD counts for the calling thread alone, so both readings have to be taken
            // in here. A thread that sleeps and wakes in a loop adds a context switch each time.
            rusage before{};
            ::getrusage(RUSAGE_THREAD, &before);
            orvo::ZVLogger::flush();
            rusage now{};
            ::getrusage(RUSAGE_THREAD, &now);
            wakeUps = (now.ru_nvcsw - before.ru_nvcsw) + (now.ru_nivcsw - before.ru_nivcsw);
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_FALSE(done) << "the flush returned before the drainer wrote";
        ASSERT_EQ(::kill(drainer, after), 0);
        flusher.join();
        // A 200 µs sleep loop wakes about 1,500 times in 300 ms.
        EXPECT_LT(wakeUps, 20);
        EXPECT_TRUE(orvo::ZVLogger::setStaticLoggingActive(false));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.readAll().endsWith("while stopped\n"));
        QFile::remove(path);
    }
}

}  // namespace
