/*
 * Exercises the engine object inside the test process, without a completed start. An engine holds
 * the default dispatcher from construction to destruction, so the first test can expect a null
 * dispatcher only while no other engine is alive. The one Initialize call is in a death test,
 * where the abort hits a child process.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/MediaEngine.h"
#include "zor/base/MediaVersion.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

TEST(MediaEngineRootTest, ConstructionHoldsDefDispUntilDestruction) {
    ASSERT_EQ(MediaEngine::DefaultDispatcher::Get(), nullptr);
    {
        MediaEngine engine(false);
        EXPECT_EQ(MediaEngine::DefaultDispatcher::GetRefCount(), 1);
        EXPECT_EQ(MediaVersion::GetCurrentApplication(), 1);
        // Not initialised: Terminate returns at once, as often as called.
        EXPECT_TRUE(engine.Terminate());
        EXPECT_TRUE(engine.Terminate());
        EXPECT_FALSE(engine.IsInitialized());
        EXPECT_EQ(engine.GetRemoteMode(), 0u);
    }
    EXPECT_EQ(MediaEngine::DefaultDispatcher::Get(), nullptr);
}

#ifndef NDEBUG
TEST(MediaEngineRootDeathTest, InitializeOffDefDispAborts) {
    // This style runs the test program anew for the statement instead of only forking, which would
    // carry over no thread but the calling one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            MediaEngine engine(false);
            engine.Initialize("Orvo");
        },
        "MediaEngine::Initialize called off its dispatcher");
}
#endif

TEST(MediaEngineRootTest, VersionTexts) {
    MediaEngine engine(false);
    EXPECT_EQ(engine.GetVersion(), MediaVersion::GetVersionString());
    EXPECT_EQ(engine.GetAppUserAgent(), engine.GetVersion() + "/mediaengine_tests");
    // "Mmm dd yyyy hh:mm:ss"
    const std::string date = engine.GetBuildDate();
    // "Mmm dd yyyy" takes 11 characters, so the space is at index 11, the colons are at 14 and 17,
    // and the length is 11 + 1 + 8 = 20.
    ASSERT_EQ(date.size(), 20u) << date;
    EXPECT_EQ(date[11], ' ');
    EXPECT_EQ(date[14], ':');
    EXPECT_EQ(date[17], ':');
}

TEST(MediaEngineRootTest, InitializationExceptionKeepsItsTextInCopies) {
    std::unique_ptr<zor::base::Exception> copy;
    {
        MediaEngine::InitializationException e(std::string("profile \"P\" is in use"), 80001);
        // The copy is read after the original is destroyed, so it must own its text.
        copy.reset(e.Clone());
    }
    EXPECT_STREQ(copy->GetDescription(), "profile \"P\" is in use");
    EXPECT_EQ(copy->GetCode(), 80001);
    EXPECT_STREQ(MediaEngine::InitializationException(80021).GetDescription(),
                 "Media Engine initialization failed");
}

}  // namespace
