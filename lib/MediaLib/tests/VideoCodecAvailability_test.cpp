/*
 * Checks that H.264 classes are available at 90000 Hz when the platform encoder offers them or the
 * codec kit is loaded, and that audio classes are answered by the audio availability.
 */
#include "zor/medialib/VideoCodecAvailability.h"

#include <gtest/gtest.h>

#include "zor/medialib/AudioCodecAvailability.h"
#include "zor/medialib/Codecs.h"
#include "zor/medialib/VideoEncoderApple.h"

namespace zor::medialib {
namespace {

class VideoAvailability : public ::testing::Test {
protected:
    // The kit is loaded process-wide, so it is unloaded even after a failed assertion and later
    // tests start without it.
    void TearDown() override { Codecs::unload(); }
};

TEST_F(VideoAvailability, H264WithThePlatformCoderOrTheKit) {
    Codecs::unload();
    VideoEncoder::capabilities_t caps{};
    const bool platform = VideoEncoderApple::get_capabilities(h264, VideoEncoder::normal, caps);
    const VideoCodecAvailability availability(std::make_shared<AudioCodecAvailability>());
    for (const PayloadClass c :
         {PayloadClass::H264, PayloadClass::H264_SVC, PayloadClass::H264UC}) {
        // Without the kit the platform encoder alone decides.
        EXPECT_EQ(availability.IsAvailable(c, 90000), platform);
    }
    // The same availability object is asked again, so its answers have to follow a later load.
    ASSERT_TRUE(Codecs::load(VELMORA_CODECS_DIR));
    for (const PayloadClass c :
         {PayloadClass::H264, PayloadClass::H264_SVC, PayloadClass::H264UC}) {
        EXPECT_TRUE(availability.IsAvailable(c, 90000));
        EXPECT_FALSE(availability.IsAvailable(c, 8000));
    }
    // Audio answers come from the audio classes' own availability.
    EXPECT_TRUE(availability.IsAvailable(PayloadClass::PCMU, 8000));
    EXPECT_EQ(availability.IsAvailable(PayloadClass::SILK, 16000),
              AudioCodecAvailability().IsAvailable(PayloadClass::SILK, 16000));
    EXPECT_TRUE(VideoCodecAvailability().IsAvailable(PayloadClass::SILK, 16000));
}

}  // namespace
}  // namespace zor::medialib
