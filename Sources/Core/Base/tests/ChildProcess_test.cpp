// Child processes started by QProcess from the tests' GUI thread: they run
// and report as they should, and the thread that started them keeps its
// synchronization visible to the race detector afterwards.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr int kWaitMs = 30000;

struct ChildCase {
    const char* what;
    const char* program;
    QStringList arguments;
    QProcess::ProcessError error;  // UnknownError: it ran
    int exitCode;
    QByteArray output;
};

const ChildCase kChildCases[] = {
    {"success", "/bin/true", {}, QProcess::UnknownError, 0, ""},
    {"exit code and output",
     "/bin/sh",
     {"-c", "printf out; exit 3"},
     QProcess::UnknownError,
     3,
     "out"},
    {"no such program", "/nonexistent/program", {}, QProcess::FailedToStart, -1, ""},
};

TEST(ChildProcess, RunsAndReports) {
    for (const ChildCase& c : kChildCases) {
        SCOPED_TRACE(c.what);
        QProcess child;
        child.start(QString::fromLatin1(c.program), c.arguments);
        if (c.error == QProcess::FailedToStart) {
            EXPECT_FALSE(child.waitForStarted(kWaitMs));
            EXPECT_EQ(child.error(), QProcess::FailedToStart);
            continue;
        }
        ASSERT_TRUE(child.waitForFinished(kWaitMs)) << child.errorString().toStdString();
        EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(child.exitCode(), c.exitCode);
        EXPECT_EQ(child.readAllStandardOutput(), c.output);
    }
}

// Memory handed to another thread and back under a mutex alone: the race
// detector must see both sides of each hand-off.
TEST(ChildProcess, StartingThreadKeepsItsLocksSeen) {
    QProcess child;
    child.start(QStringLiteral("/bin/true"), {});
    ASSERT_TRUE(child.waitForFinished(kWaitMs)) << child.errorString().toStdString();

    std::mutex mutex;
    int* handed = nullptr;
    bool back = false;
    std::thread other([&] {
        for (;;) {
            std::lock_guard lock(mutex);
            if (handed != nullptr) {
                *handed = 2;
                back = true;
                return;
            }
        }
    });
    auto value = std::make_unique<int>(1);
    {
        std::lock_guard lock(mutex);
        handed = value.get();
    }
    for (;;) {
        std::lock_guard lock(mutex);
        if (back) {
            break;
        }
    }
    EXPECT_EQ(*value, 2);
    other.join();
}

}  // namespace
