/*
 * Checks how Codecs binds the codec kit: load opens the library in a folder and fills a table of
 * static function pointers, and unload clears it. The binding is all or nothing, so a refused
 * folder must leave each pointer null and an error code set. Because this state belongs to the
 * process, both fixtures unload after each test. The refusals run as a parameterised list of
 * folders, followed by a file that is no library and a kit under the wrong name.
 */
#include "zor/medialib/Codecs.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>
#include <cctype>
#include <string>

#include "TestFiles.h"

namespace zor::medialib {
namespace {

// The entry point list applies the macro to each name, so a newly listed entry is checked without
// a change here. A partly bound table makes this and all_entries_bound both false, so neither can
// stand for the negation of the other.
bool all_entries_null() {
    bool all = true;
#define ZOR_CHECK_NULL(name) all = all && Codecs::name == nullptr;
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CHECK_NULL)
#undef ZOR_CHECK_NULL
    return all;
}

bool all_entries_bound() {
    bool all = true;
#define ZOR_CHECK_BOUND(name) all = all && Codecs::name != nullptr;
    ZOR_CODEC_KIT_ENTRY_POINTS(ZOR_CHECK_BOUND)
#undef ZOR_CHECK_BOUND
    return all;
}

class CodecsLoad : public ::testing::Test {
protected:
    void TearDown() override { Codecs::unload(); }
};

TEST_F(CodecsLoad, LoadsTheStandInAndBindsEveryEntry) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR)) << Codecs::last_error_code.message();
    EXPECT_TRUE(Codecs::is_loaded());
    EXPECT_FALSE(Codecs::last_error_code);
    EXPECT_TRUE(all_entries_bound());
    std::int32_t version = 0;
    std::int32_t build = 0;
    // Calls through a bound pointer, which shows that it leads to a working function and is not
    // merely non-null.
    EXPECT_EQ(Codecs::v4_get_version(&version, &build), 0);
    EXPECT_GT(version, 0);
}

TEST_F(CodecsLoad, SecondLoadKeepsTheLibraryAndPointers) {
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    const auto open = Codecs::v4e_open;
    // Even a folder that holds no kit: nothing is reloaded.
    EXPECT_TRUE(Codecs::load("/nonexistent-kit-folder"));
    EXPECT_EQ(Codecs::v4e_open, open);
    EXPECT_TRUE(Codecs::is_loaded());
}

TEST_F(CodecsLoad, UnloadClearsEveryEntry) {
    Codecs::unload();  // nothing loaded: only clears
    EXPECT_TRUE(all_entries_null());
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    Codecs::unload();
    EXPECT_FALSE(Codecs::is_loaded());
    EXPECT_TRUE(all_entries_null());
    // And it loads again afterwards.
    EXPECT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
}

struct RefusedFolder {
    const char* name;
    std::string folder;
};

class CodecsRefused : public ::testing::TestWithParam<RefusedFolder> {
protected:
    void TearDown() override { Codecs::unload(); }
};

TEST_P(CodecsRefused, LeavesNothingBound) {
    EXPECT_FALSE(Codecs::load(GetParam().folder));
    EXPECT_FALSE(Codecs::is_loaded());
    EXPECT_TRUE(all_entries_null());
    EXPECT_TRUE(Codecs::last_error_code) << GetParam().name;
}

// With /a/b as the working folder, /opt/kit becomes ../../opt/kit. The argument must be absolute,
// because its first character is dropped as the leading slash. In the root folder the single ../
// stays at the root, so the result still holds.
std::string relative_to_cwd(const std::string& folder) {
    // Walks up from the working folder to the root, then down to folder:
    // the same files, named relatively.
    std::string up;
    const std::string cwd = boost::filesystem::current_path().string();
    for (const char c : cwd) {
        if (c == '/') {
            up += "../";
        }
    }
    return up + folder.substr(1);
}

// The relative path to the kit leads to a library that loads by its absolute path, so being
// relative is the reason for its refusal. The kit lacking an entry opens but cannot be bound
// completely.
INSTANTIATE_TEST_SUITE_P(
    Folders, CodecsRefused,
    ::testing::Values(RefusedFolder{"empty", ""}, RefusedFolder{"relative", "lib/codecs"},
                      RefusedFolder{"relative path to the kit",
                                    relative_to_cwd(VELMORA_CODECS_DIR)},
                      RefusedFolder{"missing folder", "/nonexistent-kit-folder"},
                      RefusedFolder{"kit lacking one entry", VELMORA_CODECS_LACKING_ENTRY_DIR}),
    [](const auto& info) {
        std::string n = info.param.name;
        // gtest accepts only letters, digits and underscores here, so "missing folder" becomes
        // missing_folder. The cast matters because isalnum is undefined for negative char values.
        for (char& c : n) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return n;
    });

TEST_F(CodecsLoad, RefusesAFileThatIsNoLibrary) {
    zor::test::TempDir dir;
    // The file has the name the loader expects, so the refusal must come from opening its
    // contents.
    dir.Write("libCodecs.so", "not a shared object");
    EXPECT_FALSE(Codecs::load(dir.Path()));
    EXPECT_TRUE(Codecs::last_error_code);
    EXPECT_TRUE(all_entries_null());
}

TEST_F(CodecsLoad, TriesOnlyTheDecoratedName) {
    // A kit under the plain name "Codecs" is not what the loader looks for.
    zor::test::TempDir dir;
    // The copied library is a good one, so a loader that also tried the plain name would succeed
    // and fail this test.
    boost::filesystem::copy_file(std::string(VELMORA_CODECS_DIR) + "/libCodecs.so",
                                 dir.Path("Codecs"));
    EXPECT_FALSE(Codecs::load(dir.Path()));
    EXPECT_TRUE(all_entries_null());
}

}  // namespace
}  // namespace zor::medialib
