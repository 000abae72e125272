/*
 * Checks that two helpers do nothing on success and otherwise throw an exception whose text and
 * status can be read back.
 */
#include "zor/medialib/SoundException.h"

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

TEST(SoundException, ThrowIfFailedCarriesDescriptionAndStatus) {
    EXPECT_NO_THROW(ThrowIfFailed(0, "AudioConverterNewSpecific failed"));
    try {
        // The four bytes 66 6d 74 3f are printable and appear as 'fmt?'. The bytes of -50 are not,
        // so that status is shown in decimal.
        ThrowIfFailed(0x666d743f, "AudioConverterNewSpecific failed");
        FAIL() << "no exception";
    } catch (const SoundException& e) {
        EXPECT_STREQ(e.what(), "AudioConverterNewSpecific failed('fmt?')");
        EXPECT_EQ(e.status(), 0x666d743f);
    }
    try {
        ThrowIfFailed(-50, "open");
        FAIL() << "no exception";
    } catch (const std::exception& e) {  // caught as a standard exception too
        EXPECT_STREQ(e.what(), "open(-50)");
    }
}

TEST(SoundException, ThrowIfFailedAVFoundationThrowsOnFalseWithStatusZero) {
    EXPECT_NO_THROW(ThrowIfFailedAVFoundation(true, "start"));
    try {
        ThrowIfFailedAVFoundation(false, "start capture");
        FAIL() << "no exception";
    } catch (const SoundException& e) {
        EXPECT_STREQ(e.what(), "start capture");
        // A boolean carries no code, so the status is 0 and the text has no suffix.
        EXPECT_EQ(e.status(), 0);
    }
}

}  // namespace
}  // namespace zor::medialib
