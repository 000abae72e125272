/*
 * Checks that the application number selects the version record and the product name that the
 * other static calls report. That number is shared by the whole class, so each test sets it before
 * reading anything that depends on it, and the fixture puts the old one back.
 */
#include "zor/base/MediaVersion.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Without the restore, a number set by one test would leak into the next, and the test for the
// starting values would depend on the order of execution.
class MediaVersionTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = MediaVersion::GetCurrentApplication(); }
    void TearDown() override { MediaVersion::SetCurrentApplication(m_saved); }

private:
    std::int32_t m_saved = 0;
};

TEST_F(MediaVersionTest, ApplicationSelectsTheRecord) {
    // Applications 2 and 4 report 6.0, the others 6.2. The row with -2 shows that a number without
    // a product of its own is stored unchanged and gets the 6.2 record.
    const struct {
        std::int32_t application;
        std::uint32_t minor;
        const char* text;
    } cases[] = {
        {0, 2, "6.2.0.64 64bit Orvo6_2"},  {1, 2, "6.2.0.64 64bit Orvo6_2"},
        {2, 0, "6.0.0.64 64bit Orvo6_2"},  {3, 2, "6.2.0.64 64bit Orvo6_2"},
        {4, 0, "6.0.0.64 64bit Orvo6_2"},  {5, 2, "6.2.0.64 64bit Orvo6_2"},
        {-2, 2, "6.2.0.64 64bit Orvo6_2"},
    };
    for (const auto& c : cases) {
        MediaVersion::SetCurrentApplication(c.application);
        EXPECT_EQ(MediaVersion::GetCurrentApplication(), c.application);
        EXPECT_EQ(MediaVersion::GetVersionString(), c.text) << c.application;
        EXPECT_EQ(MediaVersion::GetMinorVersion(), c.minor) << c.application;
        EXPECT_EQ(MediaVersion::GetMajorVersion(), 6u);
        EXPECT_EQ(MediaVersion::GetBuildNumber(), 64u);
        EXPECT_EQ(MediaVersion::GetPatchNumber(), 0u);
        EXPECT_EQ(MediaVersion::GetWordLength(), MediaVersion::WordLength64);
        EXPECT_EQ(MediaVersion::GetCodeName(), "Orvo6_2");
        const std::uint32_t* level = MediaVersion::GetBuildLevel();
        // Stops the test here on null, since the next lines read four elements through the
        // pointer.
        ASSERT_NE(level, nullptr);
        EXPECT_EQ(level[0], 114u);
        EXPECT_EQ(level[1], 2021u);
        EXPECT_EQ(level[2], 5u);
        EXPECT_EQ(level[3], 12u);
    }
}

TEST_F(MediaVersionTest, StartsWithApplicationZeroAndTheSecondRecord) {
    // Holds in a fresh process; the fixture restores the value after each test.
    EXPECT_EQ(MediaVersion::GetCurrentApplication(), 0);
    EXPECT_EQ(MediaVersion::GetVersionString(), "6.2.0.64 64bit Orvo6_2");
}

TEST_F(MediaVersionTest, NameAndVersionJoinsProductNameAndVersion) {
    for (std::int32_t application : {0, 1, 2, 3, 4, 9}) {
        MediaVersion::SetCurrentApplication(application);
        const char* name = MediaVersion::GetApplicationName();
        ASSERT_NE(name, nullptr);
        EXPECT_GT(std::strlen(name), 0u);
        EXPECT_EQ(MediaVersion::GetNameAndVersionString(),
                  std::string(name) + ", version " + MediaVersion::GetVersionString());
    }
    // Numbers 1 to 4 each have their own product; others share the default.
    MediaVersion::SetCurrentApplication(0);
    // Kept as a std::string so that the checks below compare the text, not the addresses of two C
    // strings.
    const std::string fallback = MediaVersion::GetApplicationName();
    MediaVersion::SetCurrentApplication(42);
    EXPECT_EQ(MediaVersion::GetApplicationName(), fallback);
    for (std::int32_t application = 1; application <= 4; ++application) {
        MediaVersion::SetCurrentApplication(application);
        EXPECT_NE(MediaVersion::GetApplicationName(), fallback) << application;
    }
}

}  // namespace
