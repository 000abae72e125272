// The SDP model stands on the SIP text model and the media core.
#include "zor/medialib/PayloadClass.h"
#include "zor/sip/LineScanner.h"

#include <gtest/gtest.h>

namespace {

TEST(SdpLayering, SeesSipAndMediaCore) {
    EXPECT_EQ(static_cast<int>(zor::medialib::PayloadClass::H264UC), 17);
}

}  // namespace
