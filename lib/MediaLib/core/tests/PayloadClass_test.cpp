/*
 * Pins the numbers of three payload classes, on both sides of the unused 10 to 12, against
 * renumbering.
 */
#include "zor/medialib/PayloadClass.h"

#include <gtest/gtest.h>

namespace zor::medialib {
namespace {

TEST(PayloadClass, ValuesAreTheWireValues) {
    EXPECT_EQ(static_cast<int>(PayloadClass::TELEPHONE_EVENT), 9);
    EXPECT_EQ(static_cast<int>(PayloadClass::H264), 13);
    EXPECT_EQ(static_cast<int>(PayloadClass::MJPG), 20);
}

}  // namespace
}  // namespace zor::medialib
