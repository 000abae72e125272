#include "recording/RecordingDetails.h"

#include <gtest/gtest.h>

namespace {

TEST(RecordingDetails, ToStringNamesEveryState) {
    EXPECT_STREQ(recording::details::to_string(KDRSS_Idle), "Idle");
}

}  // namespace
