/*
 * Runs a filter that ends a chain through its whole sequence of connect, media change, start,
 * frames and stop.
 */
#include "zor/medialib/NullPushFilter.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

TEST(NullPushFilter, AcceptsEverythingOnItsInputAndDropsFrames) {
    NullPushFilter sink;
    PutBufferOutputPin source(&sink);  // any owner will do for an output
    EXPECT_STREQ(sink.GetFilterName(), "NullPushFilter");
    ASSERT_EQ(source.connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    EXPECT_EQ(source.OnMediaChange(TextMedia(TextMedia::T140)), Error::Success);
    EXPECT_EQ(source.OnStart(), Error::Success);
    mem_block block(3);
    EXPECT_EQ(source.OnFrame(&block), Error::Success);
    // A null frame is accepted like a real one.
    EXPECT_EQ(source.OnFrame(nullptr), Error::Success);
    source.OnStop();
    // Nothing can be connected behind this filter.
    EXPECT_EQ(sink.find_pin(OUT_PIN_NAME), nullptr);
    // Ends the connection while both pins still exist.
    source.connect(nullptr);
}

}  // namespace
}  // namespace zor::medialib
