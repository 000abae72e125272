#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "zor/medialib/RFC6184.h"
#include "zor/medialib/YUVVideoEncoderFilter.h"
#include "zor/sip/SdpH264Parameters.h"

struct v4e_encoder;
struct v4e_settings;

namespace zor::medialib {

class Profiler;

// Encodes planar 4:2:0 pictures into layered "X-H264UC": two temporal layers
// from the codec kit, each access unit announced by a PACSI carrying the UC
// SEI messages, all in STAP-A or FU-A payloads; enhancement-layer units go
// out flagged for the stream's SSRC + 1.
class H264UCEncoderFilter : public YUVVideoEncoderFilter {
public:
    // Percent of the bitrate per temporal layer.
    static constexpr std::array<std::uint8_t, 4> LAYER_BITRATE_WEIGHT = {40, 20, 20, 20};

    H264UCEncoderFilter();
    ~H264UCEncoderFilter() override;

    const char* GetFilterName() const override { return "H264UCEncoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    void set_resolution(const zor::mediadescription::VideoResolution& size) override;
    void set_framerate(unsigned ticks_per_frame) override;
    void set_bitrate(unsigned bits_per_second) override;
    Error EncodeFrame(const YUV420Block* picture, bool key_frame) override;
    void SetPType(std::uint8_t payload_type) override { m_payload_type = payload_type; }

    void set_parameters(const zor::sip::SdpH264UCParameters& parameters);
    Error OpenEncoder();
    void CloseEncoder();

    // Handles the NAL units of one retrieval from the encoder (step by step as
    // they come: SPS, PPS, prefix, slice) and sends each access unit.
    Error HandleNalUnits(const byte_string_list& units, std::int64_t time);
    // The stream-layout SEI for `layers` temporal layers of one size.
    static void build_stream_layout(byte_string& out, unsigned width, unsigned height,
                                    unsigned kbps, unsigned layers,
                                    const std::array<std::uint8_t, 4>& weights,
                                    const std::array<std::uint8_t, 4>& t_ids);

    std::uint32_t max_payload_size = 1380;  // written by the encoder chain
    bool multithreading = false;            // written by the encoder chain
    unsigned bitrate_kbps() const { return m_bitrate; }
    bool is_open() const { return m_encoder != nullptr; }
    // A named parameter of the open encoder's current settings.
    bool current_parameter(const char* name, std::int32_t& value) const;

private:
    Error SendFrame(const byte_string& slice, bool enhancement, std::int64_t time);
    Error Send(const byte_string& payload, bool marker, bool enhancement, std::int64_t time);

    zor::log::Category& m_log;
    v4e_encoder* m_encoder = nullptr;
    std::uint8_t m_payload_type = 255;
    unsigned m_bitrate = 500;
    zor::sip::SdpH264UCParameters m_parameters;
    unsigned m_mbps = 0;
    std::uint16_t m_nal_counter = 0;
    std::uint8_t m_ref_slices = 0;
    std::int32_t m_job = -1;
    bool m_screen = false;
    // The access unit being gathered.
    std::uint16_t m_pacsi_donc = 0;
    byte_string m_pacsi;
    byte_string m_stream_layout;
    byte_string m_bitstream_info;
    byte_string m_sps;
    byte_string m_pps;
    bool m_enhancement = false;
    // Layout inputs, from the encoder's current settings.
    unsigned m_layers = 2;
    std::array<std::uint8_t, 4> m_weights = LAYER_BITRATE_WEIGHT;
    std::array<std::uint8_t, 4> m_t_ids = {0, 1, 0, 1};
};

}  // namespace zor::medialib
