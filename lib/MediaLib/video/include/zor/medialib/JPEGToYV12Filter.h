#pragma once

#include <cstdint>
#include <memory>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

namespace zor::log {
class Category;
}

namespace zor::medialib {

class JPEGDecoder;

// Turns a stream of JPEG pictures (the data of each chain's first block) into
// planar 4:2:0 pictures. The output is described and started by the first
// picture and again at every size change; OnStart only makes the decoder.
class JPEGToYV12Filter : public source_filter_impl<put_buffer_filter> {
public:
    JPEGToYV12Filter();
    ~JPEGToYV12Filter() override;

    const char* GetFilterName() const override { return "JPEGToYV12Filter"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Written by the owning graph before the filter runs.
    VideoMedia::SourceType source_type = VideoMedia::UNKNOWN_SOURCE_TYPE;

private:
    Error OnNewResolution();
    void DeallocateBuffers();

    std::shared_ptr<JPEGDecoder> m_decoder;
    std::unique_ptr<Media> m_inputMedia;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::shared_ptr<std::uint8_t> m_y;
    std::shared_ptr<std::uint8_t> m_u;
    std::shared_ptr<std::uint8_t> m_v;
    zor::log::Category& m_log;
};

}  // namespace zor::medialib
