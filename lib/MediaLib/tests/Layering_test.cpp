// The media framework stands on the media core.
#include "zor/medialib/PayloadClass.h"

#include <gtest/gtest.h>

namespace {

TEST(MediaLibLayering, SeesMediaCore) {
    EXPECT_EQ(static_cast<int>(zor::medialib::PayloadClass::OPUS), 6);
}

}  // namespace
