/*
 * Answers whether a video payload class can be used, by asking the encoder for H.264 classes and
 * m_others for the rest.
 */
#include "zor/medialib/VideoCodecAvailability.h"

#include "zor/medialib/VideoCodecFactory.h"

namespace zor::medialib {

bool VideoCodecAvailability::IsAvailable(PayloadClass payloadClass, unsigned clockRate) const {
    switch (payloadClass) {
        case PayloadClass::H264:
        case PayloadClass::H264_SVC:
        case PayloadClass::H264UC: {
            if (clockRate != 90000) {
                return false;
            }
            VideoEncoder::capabilities_t caps{};
            // Only the success of the hardware query counts; caps is discarded.
            return get_video_encoder_capabilities(true, h264, VideoEncoder::normal, caps);
        }
        default:
            // Without m_others, every other class counts as available.
            return m_others == nullptr || m_others->IsAvailable(payloadClass, clockRate);
    }
}

}  // namespace zor::medialib
