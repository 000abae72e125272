#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "App/Bridge/InstallLoggers.h"
#include "Descriptors.h"

namespace {

TEST(InstallLoggersTest, DefaultLoggerWritesTheDatedFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath("Logs/Orvo");
    ASSERT_TRUE(orvo::InstallLoggers(folder));
    spdlog::info("served {}", 404);
    spdlog::default_logger()->flush();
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
    const std::set<int> before = zor::test::OpenDescriptors();
    ASSERT_TRUE(orvo::InstallLoggers(dir.filePath("Logs/Orvo")));
    spdlog::info("served {}", 404);
    const std::vector<std::string> inheritable = zor::test::OpenedWithoutCloseOnExec(before);
    EXPECT_TRUE(inheritable.empty()) << ::testing::PrintToString(inheritable);
    spdlog::drop_all();
}

TEST(InstallLoggersTest, AnUnusableFolderKeepsTheConsole) {
    QTemporaryDir dir;
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(orvo::InstallLoggers(dir.filePath("file/Logs")));
    ASSERT_TRUE(spdlog::default_logger());
    EXPECT_EQ(spdlog::default_logger()->sinks().size(), 1u);
    spdlog::drop_all();
}

}  // namespace
