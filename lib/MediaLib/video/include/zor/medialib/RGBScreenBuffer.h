#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

class RGBBlock;

namespace zor::medialib {

// User flag of an input block asking for the whole screen to go out soon.
inline constexpr std::uint32_t kScreenRedrawRequestFlag = 0x40;

// Keeps a full RGB picture of a screen, updated by rectangles (copies of new
// pixels, or moves of screen areas), and sends the whole picture on a timer
// of the dispatcher that starts it: 1 s after start, then every 0.2 s while
// the downstream accepts it. Updates reaching outside the screen or the
// block's data are clipped.
class RGBScreenBuffer : public put_buffer_filter {
public:
    class DrawTimer;

    RGBScreenBuffer();
    ~RGBScreenBuffer() override;

    const char* GetFilterName() const override { return "RGBScreen"; }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    // Sends the whole screen; the downstream result.
    Error Draw();
    Error BitBlt(RGBBlock* block);
    Error ScrBlt(RGBBlock* block);

private:
    void OnDrawTimer();

    VideoMedia m_media;
    std::uint32_t m_pitch = 0;
    std::uint32_t m_bytesPerPixel = 0;
    std::uint32_t m_rows = 0;  // rows of the buffer: the height rounded up to 64
    std::vector<std::uint8_t> m_screen;
    std::unique_ptr<DrawTimer> m_timer;
};

}  // namespace zor::medialib
