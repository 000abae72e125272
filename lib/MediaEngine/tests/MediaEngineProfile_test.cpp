#include <gtest/gtest.h>

#include <string>

#include "MediaEngine/OsUtils.h"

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

}  // namespace
