#pragma once

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/RtpPacketizer.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/knowledge_consumer.h"

namespace zor::medialib {

// The kind of filter every video encoder of the encoder chain is: raw
// pictures in, RTP payloads out, steered by the chain through these
// operations. The chain does not look at the setters' results.
class VideoEncoderFilter : public source_filter_impl<put_buffer_filter>,
                           public RtpPacketizer,
                           public knowledge_consumer,
                           public VideoCodecPerformanceReporter {
public:
    VideoEncoderFilter() { is_encoder = true; }
    ~VideoEncoderFilter() override = default;

    virtual void set_resolution(const zor::mediadescription::VideoResolution& size) = 0;
    // Ticks of the 90 kHz clock per picture.
    virtual void set_framerate(unsigned /*ticks_per_frame*/) {}
    virtual void set_bitrate(unsigned /*bits_per_second*/) {}
    // The far end asked for a key frame. May come from another thread.
    virtual void on_incoming_fir() {}
    void load_knowledge(const zor::base::SettingsIO& /*settings*/) override {}
};

}  // namespace zor::medialib
