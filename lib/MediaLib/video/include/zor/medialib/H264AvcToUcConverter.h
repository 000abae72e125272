#pragma once

#include <atomic>
#include <cstdint>

#include "zor/mediadescription/VideoResolution.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/RFC6184.h"

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Turns an already encoded AVC stream (one NAL unit per block, one access unit
// per frame) into the single-layer "X-H264UC" form: a PACSI with the UC SEI
// messages ahead of every access unit, all packed into RFC 6184 payloads.
// Transparent while disabled.
class H264AvcToUcConverter : public source_filter_impl<put_buffer_filter> {
public:
    H264AvcToUcConverter();
    ~H264AvcToUcConverter() override;

    const char* GetFilterName() const override { return "H264AvcToUcConverter"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;

    void Enable(bool enable);
    void SetBitrate(unsigned bits_per_second);
    void SetResolution(const zor::mediadescription::VideoResolution& resolution);

    // Written by the graph's owner (its maximum RTP payload less the FEC header).
    std::atomic<std::uint32_t> max_payload_size{1420};

private:
    Error Send(const byte_string& payload, bool marker, std::int64_t time);
    Error SendChain(const byte_string_list& payloads, bool marker, std::int64_t time);

    zor::log::Category& m_log;
    std::atomic<bool> m_enabled{false};  // set by the graph's owner, read per frame
    std::uint8_t m_payload_type = 0;
    std::uint16_t m_nal_counter = 0;
    std::uint8_t m_au_counter = 0;
    unsigned m_bitrate = 0;
    unsigned m_width = 0;
    unsigned m_height = 0;
};

}  // namespace zor::medialib
