/*
 * Checks where log lines end up once InstallLoggers has run: in a dated file under the given
 * folder and, depending on level and verbosity, on standard error. Lines enter through spdlog
 * directly or through the application's own log functions, and the tests read the file back to
 * find them. The default logger and the log sink are shared by the whole process, so a test has to
 * clear them before the next one installs its own.
 */
#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "App/Bridge/AppLog.h"
#include "App/Bridge/InstallLoggers.h"
#include "Core/Base/Log.h"
#include "Descriptors.h"

namespace {

TEST(InstallLoggersTest, DefaultLoggerWritesTheDatedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Logs/Orvo");
    ASSERT_TRUE(orvo::InstallLoggers(folder));
    spdlog::info("served {}", 404);
    spdlog::default_logger()->flush();
    // The file name carries a date, so it is found by pattern, and exactly one match is required.
    const QStringList files = QDir(folder).entryList({"Orvo_*.log"}, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    QFile file(QDir(folder).filePath(files.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("served 404"));
    spdlog::drop_all();
}

// The open log file reaches no program the application starts.
TEST(InstallLoggersTest, TheFileIsCloseOnExec) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Taken before the install, so that the later check can tell the log file's descriptor from
    // those that were already open.
    const std::set<int> before = zor::test::OpenDescriptors();
    ASSERT_TRUE(orvo::InstallLoggers(dir.filePath("Logs/Orvo")));
    spdlog::info("served {}", 404);
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
    spdlog::drop_all();
}

TEST(InstallLoggersTest, AnUnusableFolderKeepsTheConsole) {
    QTemporaryDir dir;
    // A plain file stands where the log folder's parent should be, so "file/Logs" cannot be
    // created. The install reports failure but still leaves a default logger with a single sink.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(orvo::InstallLoggers(dir.filePath("file/Logs")));
    ASSERT_TRUE(spdlog::default_logger());
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u);
    spdlog::drop_all();
}

// What standard error takes while it lives (a file in place of fd 2).
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const QString& path) : file_(path) {
        file_.open(QIODevice::ReadWrite | QIODevice::Truncate);
        // The real standard error is duplicated before dup2 replaces it; in the other order there
        // would be nothing to put back.
        saved_ = ::dup(STDERR_FILENO);
        ::dup2(file_.handle(), STDERR_FILENO);
    }
    ~StandardErrorCapture() { restore(); }
    // May be called more than once: saved_ becomes -1 after the first call, so the destructor that
    // follows does not touch fd 2 again.
    QByteArray restore() {
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
            saved_ = -1;
        }
        // Fd 2 was a duplicate of this file's descriptor and shared its offset, so the position is
        // at the end of what was written and has to go back to the start.
        file_.seek(0);
        return file_.readAll();
    }

private:
    QFile file_;
    int saved_ = -1;
};

// Returns nothing unless exactly one dated file exists, so a missing or second file makes the
// callers' contains checks fail.
QByteArray datedFile(const QString& folder) {
    const QStringList files = QDir(folder).entryList({"Orvo_*.log"}, QDir::Files);
    if (files.size() != 1) {
        return {};
    }
    QFile file(QDir(folder).filePath(files.first()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The application log's lines: each in the dated file; on standard error
// warnings and errors only, unless verbose.
TEST(InstallLoggersTest, TheFileTakesEveryLineStandardErrorTheWarningsAndErrors) {
    // Example: level 6 has onConsole false and onVerboseConsole true, so "line at 6" must be
    // missing from standard error in the first round and present in the second, and in the file
    // both times.
    const struct {
        int level;
        bool onConsole;
        bool onVerboseConsole;
    } rows[] = {
        {2, true, true}, {3, true, true}, {6, false, true}, {7, false, true}, {9, false, true}};
    for (const bool verbose : {false, true}) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString folder = dir.filePath("Logs/Orvo");
        // In place before the install, so that the console output is caught from the start.
        StandardErrorCapture console(dir.filePath("stderr"));
        ASSERT_TRUE(orvo::InstallLoggers(folder, verbose));
        for (const auto& row : rows) {
            orvo::appLogWithLocation(row.level, "void Probe::run()", 42, nullptr,
                                     QStringLiteral("line at %1").arg(row.level));
        }
        spdlog::default_logger()->flush();
        const QByteArray shown = console.restore();
        const QByteArray kept = datedFile(folder);
        for (const auto& row : rows) {
            const QByteArray line =
                "void Probe::run() [Line: 42] line at " + QByteArray::number(row.level);
            EXPECT_TRUE(kept.contains(line)) << row.level << kept.toStdString();
            EXPECT_EQ(shown.contains(line), verbose ? row.onVerboseConsole : row.onConsole)
                << verbose << " " << row.level << shown.toStdString();
        }
        // The application's hook holds a logger of its own, which drop_all alone would not
        // release; it would go on pointing at this round's folder.
        orvo::resetLogSink();
        spdlog::drop_all();
    }
}

// The hook owns its logger: a line logged after the framework's registry was
// emptied still reaches the file.
TEST(InstallLoggersTest, TheHookKeepsItsLoggerWhenTheRegistryLetsItGo) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Logs/Orvo");
    ASSERT_TRUE(orvo::InstallLoggers(folder));
    spdlog::drop_all();
    orvo::log(orvo::LogLevel::Info, "after the registry let go");
    // Nothing flushes here, so the hook gives up its logger before the file is read.
    orvo::resetLogSink();
    EXPECT_TRUE(datedFile(folder).contains("after the registry let go"))
        << datedFile(folder).toStdString();
}

}  // namespace
