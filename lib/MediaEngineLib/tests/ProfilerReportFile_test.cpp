/*
 * Checks WriteProfilerReportFile on real files in a temporary folder. It returns an empty string
 * on success and an error text on refusal, ends the report with a line feed and leaves the file at
 * mode 0600. The refusal tests use links, bad folders, other owners and a FIFO, and some need root
 * to change owners.
 */
#include "MediaEngineLib/ProfilerReportFile.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "TestFiles.h"

namespace {

using zor::test::ModeOf;
using zor::test::ReadWholeFile;
using zor::test::TempDir;

constexpr uid_t kOtherUser = 65534;

TEST(ProfilerReportFileWrite, NewFileIsPrivate) {
    TempDir dir;
    const std::string path = dir.Path("Profiler-12-20-2026--0800.csv");
    EXPECT_EQ(WriteProfilerReportFile(path, "Task name,Count\njob,3,"), "");
    EXPECT_EQ(ReadWholeFile(path), "Task name,Count\njob,3,\n");
    EXPECT_EQ(ModeOf(path), 0600);
}

// The old text is longer than the new, so a missing truncation would leave a tail.
TEST(ProfilerReportFileWrite, OwnFileIsTruncatedAndMadePrivate) {
    TempDir dir;
    const std::string path = dir.Write("r.csv", "an older and much longer report\n");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    EXPECT_EQ(WriteProfilerReportFile(path, "new"), "");
    EXPECT_EQ(ReadWholeFile(path), "new\n");
    EXPECT_EQ(ModeOf(path), 0600);
}

// The unchanged target shows that the link was not written through.
TEST(ProfilerReportFileRefusals, LinkMissingFolderOrFolderNotAFolder) {
    TempDir dir;
    const std::string target = dir.Write("target.txt", "keep");
    const std::string link = dir.Symlink(target, "link.csv");
    const std::string file = dir.Write("plain", "x");
    for (const std::string& path :
         {link, dir.Path("missing/r.csv"), file + "/r.csv", dir.Path("") + "/"}) {
        EXPECT_NE(WriteProfilerReportFile(path, "data"), "") << path;
    }
    EXPECT_EQ(ReadWholeFile(target), "keep");
}

TEST(ProfilerReportFileRefusals, FolderOfAnotherUser) {
    TempDir dir;
    std::string folder = "/";
    // Without root, "/" serves as the folder of another user; root must give one away.
    if (::geteuid() == 0) {
        folder = dir.MakeDirectory("theirs");
        ASSERT_EQ(::chown(folder.c_str(), kOtherUser, kOtherUser), 0);
    }
    EXPECT_EQ(WriteProfilerReportFile(folder + "/r.csv", "data"), "folder belongs to another user");
    EXPECT_EQ(ModeOf(folder + "/r.csv"), -1);
}

TEST(ProfilerReportFileRefusals, FileOfAnotherUserStaysWhole) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs a file of another user";
    }
    TempDir dir;
    const std::string path = dir.Write("r.csv", "theirs");
    ASSERT_EQ(::chown(path.c_str(), kOtherUser, kOtherUser), 0);
    // Mode 0666 lets anyone write, so the owner is what causes the refusal.
    ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
    EXPECT_EQ(WriteProfilerReportFile(path, "data"), "file is not this user's regular file");
    EXPECT_EQ(ReadWholeFile(path), "theirs");
}

// A plain open for writing would wait here for a reader that never comes.
TEST(ProfilerReportFileRefusals, FifoDoesNotBlock) {
    TempDir dir;
    const std::string path = dir.Path("fifo.csv");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    EXPECT_NE(WriteProfilerReportFile(path, "data"), "");
}

}  // namespace
