#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/H264SequenceControl.h"
#include "zor/medialib/VideoCodecPerformanceReporter.h"
#include "zor/medialib/VideoDecoder.h"
#include "zor/medialib/knowledge_consumer.h"

namespace zor::log {
class Category;
}  // namespace zor::log

class yuv420_block_buffer;

namespace zor::medialib {

// Decodes received H.264 frames into planar 4:2:0 pictures. AVC frames (chains
// of RTP payloads) pass the sequence check first; "X-H264UC" frames arrive as
// NAL units from the depacketizer, already checked per SSRC, and only wait for
// SPS, PPS and IDR after a start or a refused frame. Can dump every accepted
// frame as Annex B.
// Its performance reporter is left without a listener: decoding is never reported.
class H264DecoderFilter : public source_filter_impl<put_buffer_filter>,
                          public knowledge_consumer,
                          public VideoCodecPerformanceReporter {
public:
    // Opens a decoder, choosing the platform one when hardware is allowed.
    using DecoderFactory = std::function<bool(bool hardware, const VideoDecoder::open_arg_t& arg,
                                              std::unique_ptr<VideoDecoder>& decoder)>;

    // Opens its decoder through the video codec factory.
    H264DecoderFilter();
    explicit H264DecoderFilter(DecoderFactory factory);
    ~H264DecoderFilter() override;

    const char* GetFilterName() const override { return "H264DecoderFilter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* frame) override;
    void load_knowledge(const zor::base::SettingsIO& settings) override;

    // Path of the dump file of the current start; empty when none.
    const std::string& dump_path() const { return m_dump_path; }

private:
    bool CollectUcUnits(const mem_block* frame, byte_string_list& units);
    void OpenDump();
    Error Deliver(const uncompressed_video_t& picture);

    zor::log::Category& m_log;
    DecoderFactory m_factory;
    bool m_hardware_allowed = true;
    bool m_wait_for_idr = true;
    H264SequenceControl m_sequence_control;
    std::unique_ptr<VideoDecoder> m_decoder;
    bool m_dump_enabled = false;
    std::string m_dump_folder;
    std::unique_ptr<yuv420_block_buffer> m_image;
    std::FILE* m_dump = nullptr;
    std::string m_dump_path;
    bool m_layered = false;  // "X-H264UC" input
    bool m_uc_waiting_for_idr = true;
};

}  // namespace zor::medialib
