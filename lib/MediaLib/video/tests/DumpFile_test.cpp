/*
 * Checks that dump files are created only as new files inside a folder that nobody but its owner
 * can write to. CreateDumpFile does the folder check and the creation in one call, while
 * DumpFolder keeps a checked folder open between open and close. Failures of create come back as
 * -1.
 */
#include "zor/medialib/DumpFile.h"

#include "TestFiles.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zor::medialib {
namespace {

using zor::test::TempDir;

TEST(DumpFile, NewFileOfThisUserOnlyInAPrivateFolder) {
    TempDir dir;
    const std::string folder = dir.MakeDirectory("dumps");
    ::chmod(folder.c_str(), 0700);
    const int fd = CreateDumpFile(folder, "a.h264");
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::write(fd, "x", 1), 1);
    ::close(fd);
    EXPECT_EQ(zor::test::ModeOf(folder + "/a.h264"), 0600);
    // Never over a file that is there, never through a link.
    EXPECT_EQ(CreateDumpFile(folder, "a.h264"), -1);
    const std::string target = dir.Path("elsewhere");
    // The link points to a file that does not exist. The later access check proves that nothing
    // was created at its target.
    ASSERT_EQ(::symlink(target.c_str(), (folder + "/link").c_str()), 0);
    EXPECT_EQ(CreateDumpFile(folder, "link"), -1);
    EXPECT_NE(::access(target.c_str(), F_OK), 0);
}

TEST(DumpFile, FolderMustExistAndBeWritableByThisUserOnly) {
    TempDir dir;
    DumpFolder folder;
    EXPECT_EQ(folder.open(dir.Path("nowhere")), DumpFolder::Status::Missing);
    EXPECT_FALSE(folder.is_open());
    EXPECT_EQ(folder.create("a"), -1);
    // Each mode gives write permission to the group, to others or to both, and one such bit is
    // enough for refusal. Read access is fine, as 0755 below shows.
    for (mode_t mode : {0777, 0770, 0720, 0702}) {
        // The mode is printed in decimal, so 0777 becomes shared511. It only has to keep the names
        // distinct.
        const std::string shared = dir.MakeDirectory("shared" + std::to_string(mode));
        ::chmod(shared.c_str(), mode);
        EXPECT_EQ(folder.open(shared), DumpFolder::Status::NotPrivate) << std::oct << mode;
        EXPECT_EQ(CreateDumpFile(shared, "a"), -1);
    }
    const std::string own = dir.MakeDirectory("own");
    ::chmod(own.c_str(), 0755);
    ASSERT_EQ(folder.open(own), DumpFolder::Status::Ok);
    // Files go to the folder that was checked, even after its path moves.
    ASSERT_EQ(::rename(own.c_str(), dir.Path("moved").c_str()), 0);
    const int fd = folder.create("b");
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(::access(dir.Path("moved/b").c_str(), F_OK), 0);
    folder.close();
    EXPECT_EQ(folder.create("c"), -1);
}

}  // namespace
}  // namespace zor::medialib
