#include "zor/platform/Process.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>

#include <gtest/gtest.h>

#include "TestFiles.h"

namespace zor::platform {
namespace {

using zor::test::TempDir;

std::string FileName(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(ProcessTest, ExecutablePathFromFixtureLink) {
    TempDir tree;
    const std::string proc = tree.Path("proc");
    EXPECT_FALSE(ReadExecutablePath(proc));
    tree.Symlink("/opt/orvo/bin/orvo", "proc/self/exe");
    EXPECT_EQ(ReadExecutablePath(proc), "/opt/orvo/bin/orvo");

    // Longer than the first buffer.
    std::string deep = "/" + std::string(300, 'd') + "/" + std::string(200, 'e') + "/app";
    TempDir other;
    other.Symlink(deep, "proc/self/exe");
    EXPECT_EQ(ReadExecutablePath(other.Path("proc")), deep);
}

TEST(ProcessTest, ProcessNameFromComm) {
    TempDir tree;
    EXPECT_FALSE(ReadProcessName(tree.Path("proc")));
    tree.Write("proc/self/comm", "orvo\n");
    EXPECT_EQ(ReadProcessName(tree.Path("proc")), "orvo");
}

TEST(ProcessTest, RealProcessPathAndName) {
    auto path = ReadExecutablePath("/proc");
    ASSERT_TRUE(path);
    EXPECT_EQ(path->front(), '/');
    EXPECT_EQ(FileName(*path), "platform_tests");
    auto name = ReadProcessName("/proc");
    ASSERT_TRUE(name);
    EXPECT_FALSE(name->empty());
    EXPECT_LE(name->size(), 15u);
    EXPECT_TRUE(ReadModificationTime(*path));
}

TEST(ProcessTest, ModificationTimeAndLocalFormat) {
    TempDir tree;
    tree.Write("file", "x");
    timespec times[2] = {{1000000000, 0}, {1000000000, 0}};  // 2001-09-09 01:46:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, tree.Path("file").c_str(), times, 0), 0);
    EXPECT_EQ(ReadModificationTime(tree.Path("file")), 1000000000);
    EXPECT_FALSE(ReadModificationTime(tree.Path("missing")));

    // This test runs in a process of its own: changing TZ is safe.
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    std::setlocale(LC_TIME, "C");
    EXPECT_EQ(FormatLocalTime(1000000000, "%x %X"), "09/09/01 01:46:40");
    ::setenv("TZ", "EST5", 1);
    ::tzset();
    EXPECT_EQ(FormatLocalTime(1000000000, "%x %X"), "09/08/01 20:46:40");
    ::unsetenv("TZ");
    ::tzset();
}

TEST(ProcessTest, LoadedObjectsIncludeThisLibraryAndLibc) {
    auto objects = ListLoadedObjects();
    ASSERT_FALSE(objects.empty());
    bool velmora = false, libc = false;
    for (auto& path : objects) {
        EXPECT_FALSE(path.empty());
        velmora = velmora || FileName(path).rfind("libVelmora.so", 0) == 0;
        libc = libc || FileName(path) == "libc.so.6";
    }
    EXPECT_TRUE(velmora);
    EXPECT_TRUE(libc);
}

TEST(ProcessTest, ObjectPathOfAddressInLibrary) {
    auto path = ObjectPathOf(reinterpret_cast<const void*>(&ListLoadedObjects));
    ASSERT_TRUE(path);
    EXPECT_EQ(FileName(*path).rfind("libVelmora.so", 0), 0u) << *path;
    EXPECT_FALSE(ObjectPathOf(nullptr));
}

TEST(ProcessTest, SharedObjectNames) {
    const struct {
        const char* name;
        bool shared;
    } cases[] = {
        {"libfoo.so", true},
        {"libfoo.so.1", true},
        {"libfoo.so.1.2.3", true},
        {"libfoo.so.1.so", true},
        {"libfoo.so.bak", false},
        {"libfoo.so.", false},
        {"libfoo.so.1.", false},
        {"libfoo.so..1", false},
        {".so", false},
        {"libfoo.soname", false},
        {"libfoo.a", false},
        {"so", false},
        {"libfoo.so.x.so.1", true},
        {"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(IsSharedObjectName(c.name), c.shared);
    }
}

TEST(ProcessTest, ListSharedObjectFilesFiltersDirectory) {
    TempDir tree;
    EXPECT_FALSE(ListSharedObjectFiles(tree.Path("missing")));
    for (const char* name : {"libA.so", "libB.so.2.1", "notes.txt", "libC.so.bak", "libD.a"}) {
        tree.Write(std::string("lib/") + name, "");
    }
    tree.MakeDirectory("lib/subdir.so");
    auto names = ListSharedObjectFiles(tree.Path("lib"));
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{"libA.so", "libB.so.2.1"}));
}

}  // namespace
}  // namespace zor::platform
