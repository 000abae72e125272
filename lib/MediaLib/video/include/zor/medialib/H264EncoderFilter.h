#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "zor/medialib/H264EncoderInterface.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/VideoEncoder.h"
#include "zor/medialib/VideoEncoderFilter.h"
#include "zor/medialib/object_pool_mem_block.h"
#include "zor/sip/SdpH264Parameters.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

// Encodes planar 4:2:0 pictures into H.264 AVC and sends them on as RTP
// payloads (single NAL units, STAP-A, FU-A). Size, rate, bitrate and new
// parameters from other threads are taken between pictures; the encoder is
// reconfigured where it can be and reopened where not.
class H264EncoderFilter : public VideoEncoderFilter, public H264EncoderInterface {
public:
    // (hardware allowed, arguments, encoder out, capabilities out) -> opened.
    using encoder_opener =
        std::function<bool(bool, const VideoEncoder::open_arg_t&, std::unique_ptr<VideoEncoder>&,
                           VideoEncoder::capabilities_t&)>;

    // Without an opener the filter uses the codec factory's.
    explicit H264EncoderFilter(encoder_opener opener = {});
    ~H264EncoderFilter() override;

    const char* GetFilterName() const override { return "H264EncoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    void set_resolution(const zor::mediadescription::VideoResolution& size) override;
    void set_framerate(unsigned ticks_per_frame) override;
    void set_bitrate(unsigned bits_per_second) override;
    void on_incoming_fir() override;
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    void set_parameters(const zor::sip::SdpH264AVCParameters& parameters,
                        std::uint8_t payload_type_override) override;
    void SetPType(std::uint8_t payload_type) override;
    void set_max_payload_size(std::size_t bytes) override;
    void enable_multithreading(bool on) override;
    void enable_legacy_mode(bool on);
    void set_hw_acceleration(bool on);

    bool open_encoder();
    void close_encoder();

    // The open dump file's path; empty when none is written.
    const std::string& dump_path() const { return m_dump_path; }

private:
    struct parameter_set {
        zor::sip::SdpH264AVCParameters parameters;
        std::uint8_t payload_type_override = 255;
    };

    bool is_screen_content() const;
    void take_pending_parameters();
    bool reconfigure_or_reopen(bool resolution, bool frame_rate, bool bitrate,
                               const zor::mediadescription::VideoResolution& old_size,
                               unsigned old_ticks, unsigned old_bitrate);
    void fill_bitrates(std::uint32_t& bitrate, std::uint32_t& max_bitrate) const;
    void open_dump();
    void close_dump();
    Error send(const std::vector<std::string>& units, const compressed_video_t& out,
               std::uint32_t width, std::uint32_t height, bool idr);

    zor::log::Category& m_log;
    encoder_opener m_opener;
    bool m_hw_main = false;
    bool m_hw_presentation = false;
    zor::sip::SdpH264AVCParameters m_parameters;
    std::unique_ptr<parameter_set> m_current;
    std::atomic<parameter_set*> m_pending{nullptr};
    std::uint8_t m_payload_type = 255;
    // Set by the owner while the encoding thread cuts payloads.
    std::atomic<std::size_t> m_max_payload_size{1380};
    bool m_multithreading = false;
    bool m_legacy_mode = false;
    VideoMedia m_media;
    unsigned m_bitrate = 320;  // kbit/s
    std::atomic<unsigned> m_pending_bitrate{0};
    std::atomic<unsigned> m_pending_ticks{0};
    std::atomic<bool> m_resolution_changed{false};
    std::atomic<bool> m_fir{false};
    std::chrono::nanoseconds m_frame_duration{0};
    std::unique_ptr<VideoEncoder> m_encoder;
    VideoEncoder::capabilities_t m_capabilities{};
    bool m_dump_enabled = false;
    std::string m_dump_folder;
    int m_dump_fd = -1;
    std::string m_dump_path;
    object_pool_mem_block_with_shared_data m_pool;
};

}  // namespace zor::medialib
