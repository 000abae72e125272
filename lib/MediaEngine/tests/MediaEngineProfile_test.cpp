/*
 * Checks how a profile name and the environment become file system paths, and where the codec
 * libraries are looked for. A name is first normalized in place, with npos as the sign of success,
 * and the rewritten name is then joined to a base folder. The base folders depend on environment
 * variables, which are changed for one case at a time and restored after it. The library search is
 * pointed at a temporary folder through a static setting that outlasts a single call.
 */
#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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
    // Positions count from 0. In "//a//b/" the outer separators vanish and the doubled one becomes
    // a single backslash, giving "a\b".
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
        // Normalizing rewrites its argument, so each case works on its own copy. After a refusal
        // the text is not looked at.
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
        // The normalized name holds backslashes, here "a\b", and profile_directory turns them into
        // directory levels.
        EXPECT_EQ(OsUtils::profile_directory("/base", profile), "/base/a/b");
    }
}

// Sets or unsets environment variables for its life, restoring them after.
class ScopedEnvironment {
public:
    // Null unsets the variable. The old value is copied before setenv, which may invalidate the
    // pointer from getenv, and nullopt keeps "was not set" apart from "was empty". The name is
    // kept as a pointer, so it must outlive this object, as a literal does.
    ScopedEnvironment& Set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
        return *this;
    }
    // Goes backwards so that a name set twice ends with its first saved value, the original one.
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            it->second ? ::setenv(it->first, it->second->c_str(), 1) : ::unsetenv(it->first);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

TEST(MediaEngineProfileTest, BaseFoldersFollowXdgThenHomeThenThePasswdEntry) {
    const passwd* entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, because getpwuid returns static storage that a later passwd lookup may
    // overwrite.
    const std::string passwdHome = entry->pw_dir;
    struct Case {
        const char *home, *data, *state;
        std::string settings, logs;
    };
    const Case cases[] = {
        {"/h", "/d", "/s", "/d", "/s/Logs"},
        {"/h", nullptr, nullptr, "/h/.local/share", "/h/.local/state/Logs"},
        {"/h", "rel/d", "", "/h/.local/share", "/h/.local/state/Logs"},  // not absolute
        {nullptr, nullptr, nullptr, passwdHome + "/.local/share",
         passwdHome + "/.local/state/Logs"},
    };
    for (const Case& c : cases) {
        // Destroyed at the end of each round, so no case sees the variables of the one before.
        ScopedEnvironment env;
        env.Set("HOME", c.home).Set("XDG_DATA_HOME", c.data).Set("XDG_STATE_HOME", c.state);
        EXPECT_EQ(OsUtils::settings_base_directory(), c.settings) << (c.home ? c.home : "no HOME");
        EXPECT_EQ(OsUtils::logs_base_directory(), c.logs) << (c.home ? c.home : "no HOME");
    }
}

TEST(MediaEngineProfileTest, LibrariesAreFoundBesideTheEngineInstalledFolderFirst) {
    zor::test::TempDir dir;
    OsUtils::set_engine_library_folder_for_test(dir.Path());
    EXPECT_EQ(OsUtils::dylib_path_find_osx("Kit"), "");
    dir.Write("codecs/libKit.so", "");
    // The result is the folder and not the file. Once velmora also has the library, that folder
    // wins over codecs.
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
