#include <gtest/gtest.h>

#include <string>

#include "MediaEngine/OsUtils.h"
#include "TestFiles.h"

namespace {

using OsUtils = MediaEngine::OsUtils;

struct NormalizeCase {
    const char* profile;
    std::size_t position;    // OsUtils::npos when accepted
    const char* normalized;  // when accepted
};

TEST(MediaEngineProfileTest, NormalizeReportsTheFirstBadCharacterOrRewrites) {
    const NormalizeCase cases[] = {
        {"Orvo", OsUtils::npos, "Orvo"},
        {"a.b", 1, nullptr},
        {"<a>.b", 3, nullptr},    // "." wins over earlier bad characters
        {"a?b:c", 3, nullptr},    // ":" is checked before "?"
        {"ab\"c:d", 2, nullptr},  // double quote before ":"
        {"x*y|z", 1, nullptr},
        {"pro<file", 3, nullptr},
        {"a/b", OsUtils::npos, "a\\b"},
        {"a\\b", OsUtils::npos, "a\\b"},
        {"/a", OsUtils::npos, "a"},
        {"//a//b/", OsUtils::npos, "a\\b"},
        {"/", 0, nullptr},  // nothing left
        {"\\/\\", 0, nullptr},
    };
    for (const NormalizeCase& c : cases) {
        std::string profile = c.profile;
        EXPECT_EQ(OsUtils::app_profile_normalize(profile), c.position) << c.profile;
        if (c.normalized != nullptr) {
            EXPECT_EQ(profile, c.normalized) << c.profile;
        }
    }
}

TEST(MediaEngineProfileTest, SlashAndBackslashNameTheSameNestedDirectories) {
    for (std::string profile : {"a/b", "a\\b", "/a//b"}) {
        ASSERT_EQ(OsUtils::app_profile_normalize(profile), OsUtils::npos);
        EXPECT_EQ(OsUtils::profile_directory("/base", profile), "/base/a/b");
    }
}

TEST(MediaEngineProfileTest, LibrariesAreFoundBesideTheEngineInstalledFolderFirst) {
    zor::test::TempDir dir;
    OsUtils::set_engine_library_folder_for_test(dir.Path());
    EXPECT_EQ(OsUtils::dylib_path_find_osx("Kit"), "");
    dir.Write("codecs/libKit.so", "");
    EXPECT_EQ(OsUtils::dylib_path_find_osx("Kit"), dir.Path("codecs"));
    dir.Write("velmora/libKit.so", "");
    EXPECT_EQ(OsUtils::dylib_path_find_osx("Kit"), dir.Path("velmora"));
    dir.MakeDirectory("velmora/libOther.so");  // a directory is no library
    EXPECT_EQ(OsUtils::dylib_path_find_osx("Other"), "");
    OsUtils::set_engine_library_folder_for_test("");
}

TEST(MediaEngineProfileTest, TheBuildTreeKitAndModuleNameAreFound) {
    // The tests run against build/lib/libVelmora.so, beside build/lib/codecs.
    const std::string folder = OsUtils::dylib_path_find_osx("Codecs");
    EXPECT_EQ(folder, OsUtils::engine_library_folder() + "/codecs");
    EXPECT_EQ(OsUtils::engine_module_name(), "libVelmora");
}

}  // namespace
