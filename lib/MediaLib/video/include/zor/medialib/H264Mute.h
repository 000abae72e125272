#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "zor/medialib/FilterTemplates.h"

namespace zor::medialib {

class CompressedMedia;

// Passes a camera's Annex B H.264 stream through, learns the picture size from
// its sequence parameter sets, and when the stream stops sends three black
// pictures so the receiver shows black instead of the last picture. With the
// switch off it only passes the stream through and sends nothing at the stop.
class H264Mute : public source_filter_impl<put_buffer_filter> {
public:
    // Annex B streams of SPS, PPS and one black IDR picture (Y 0, full range).
    static const std::uint8_t _black_frame_160x120[];
    static const std::size_t _black_frame_160x120_size;
    static const std::uint8_t _black_frame_320x176[];
    static const std::size_t _black_frame_320x176_size;

    H264Mute();
    ~H264Mute() override;

    const char* GetFilterName() const override { return "H264Mute"; }
    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* chain) override;

    // The switch may be set from another thread; it is read at each stop.
    void Enable(bool on) { m_enabled.store(on); }
    bool enabled() const { return m_enabled.load(); }

    std::uint16_t width() const { return m_width; }
    std::uint16_t height() const { return m_height; }

private:
    std::atomic<bool> m_enabled{true};
    bool m_started = false;
    std::unique_ptr<CompressedMedia> m_media;
    std::int64_t m_last_timestamp = 0;
    std::uint16_t m_width = 0;
    std::uint16_t m_height = 0;
};

// Displayed size of an SPS NAL unit (header byte first, emulation prevention
// bytes in place); false when it does not parse.
bool ParseSpsPictureSize(const std::uint8_t* nal, std::size_t size, unsigned& width,
                         unsigned& height);

}  // namespace zor::medialib
