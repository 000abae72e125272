#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "zor/base/SequenceGuard.h"
#include "zor/base/SequenceLock.h"
#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/AspectRatio.h"
#include "zor/medialib/FecType.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/H264EncoderFilter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

namespace zor::base {
class SettingsIO;
}
namespace zor::log {
class Category;
}

namespace zor::medialib {

class CodecOption;
class Profiler;
class VideoCodecPerformanceListener;
class VideoEncoderFilter;
class bandwidth_estimator_holder;

// Kept for the chain's owner; the chain does not call it.
class VideoResolutionControlInterface;

// One outgoing video stream from raw pictures to RTP payloads: frame-rate
// limiter, scaler, letterbox, dump and size probe in a fixed row, then the encoder
// of the negotiated codec and an optional ULP FEC encoder. Limits set from
// the owner's thread are applied on the media thread between pictures.
class VideoEncoderChain : public Filter, public IPutBufferPinOwner {
public:
    explicit VideoEncoderChain(const std::string& name,
                               H264EncoderFilter::encoder_opener opener = {});
    ~VideoEncoderChain() override;

    const char* GetFilterName() const override { return "VideoEncoderChain"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    void SetCodec(const Codec& codec);
    void set_minimum_resolution(const zor::mediadescription::VideoResolution& size);
    void set_maximum_resolution(const zor::mediadescription::VideoResolution& size);
    void set_presentation_max_fs(unsigned macroblocks);
    void set_encoding_bitrate(unsigned bits_per_second);
    void SetNegotiatedBitRate(unsigned bits_per_second);
    void set_maximum_frame_rate(unsigned fps);
    zor::mediadescription::VideoResolution GetResolution() const;
    zor::mediadescription::VideoResolution get_initial_resolution(AspectRatio& ratio) const;
    unsigned get_max_bitrate_for_resolution(const zor::mediadescription::VideoResolution& size,
                                            unsigned frame_rate) const;
    void enable_h264_encoder_multithreading(bool on);
    void transmit_iframe(unsigned);
    void set_fec_type(FecType type);
    void set_fec_ptype(unsigned char payload_type) const;
    unsigned set_fec_level(unsigned level) const;
    void SetMaximumPayloadSize(unsigned bytes);
    void LoadKnowledge(zor::base::SettingsIO& settings);
    void ConnectPerformanceMonitor(const std::shared_ptr<Profiler>& profiler);
    void set_video_codec_performance_listener(VideoCodecPerformanceListener* listener);
    void set_video_resolution_control(VideoResolutionControlInterface* control);

    // Assigned directly by the video codec graph.
    std::shared_ptr<bandwidth_estimator_holder> estimator_holder;

    // What the chain decided; for its owner's logs and tests.
    zor::mediadescription::VideoResolution transmit_resolution() const;
    unsigned encoding_bitrate() const { return m_encoding_bitrate; }
    VideoEncoderFilter* current_encoder() const { return m_current_encoder; }
    bool built() const;

private:
    struct filters;

    bool is_screen() const;
    void connect_encoder_output();
    void apply_bitrate();
    void apply_tx_resolution_h264();
    void apply_tx_resolution_h264uc();
    void apply_resolution();
    void apply_framerate();

    zor::log::Category& m_log;
    std::unique_ptr<filters> m_filters;
    PayloadClass m_codec_class = PayloadClass::NONE;
    std::atomic<unsigned> m_negotiated_bitrate{0};
    std::uint8_t m_payload_type = 255;
    std::uint32_t m_codec_flags = 0;
    std::shared_ptr<CodecOption> m_codec_option;
    VideoEncoderFilter* m_current_encoder = nullptr;
    VideoMedia m_input_media;
    // The two sizes come from the owner's thread.
    mutable std::mutex m_sizes_mutex;
    std::optional<zor::mediadescription::VideoResolution> m_minimum_resolution;
    zor::mediadescription::VideoResolution m_maximum_resolution =
        zor::mediadescription::QVGA_RESOLUTION;
    std::atomic<bool> m_resolution_changed{false};
    std::atomic<unsigned> m_maximum_frame_rate{zor::mediadescription::MAX_FPS};
    std::atomic<bool> m_frame_rate_changed{false};
    std::atomic<unsigned> m_encoding_bitrate{0};
    std::atomic<bool> m_bitrate_changed{false};
    // Written on the media thread, read from the owner's: under m_sizes_mutex.
    zor::mediadescription::VideoResolution m_transmit_resolution;
    std::atomic<unsigned> m_presentation_max_fs{0};
    PutBufferPin m_in_pin;
    PutBufferOutputPin m_out_pin;
    std::int32_t m_profiler_job = -1;
    std::atomic<bool> m_started{false};
    std::map<PayloadClass, void (VideoEncoderChain::*)()> m_tx_resolution_appliers;
    VideoResolutionControlInterface* m_resolution_control = nullptr;
    // The stream's calls come from its source's thread, and at a stop from
    // the stopping thread (a last black picture among them): one lock orders
    // them, and the guard checks it is held.
    zor::base::SequenceLock m_input_lock;
    zor::base::SequenceGuard m_sequence;
};

}  // namespace zor::medialib
