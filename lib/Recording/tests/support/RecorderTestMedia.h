#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"
#include "zor/medialib/mem_block.h"

namespace recording::test {

// Bounded wait for a condition another thread makes true (checked every
// millisecond); false at the limit.
bool WaitUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// 20 ms of a sine (amplitude 0 gives silence) at `rate`, 16-bit mono,
// starting at sample `offset` of the tone.
std::vector<std::int16_t> ToneFrame(std::uint32_t rate, double hz, double amplitude,
                                    std::uint64_t offset = 0);
// The power of `hz` in the samples (Goertzel), normalised so that a full
// sine of amplitude A gives A.
double ToneAmplitude(const std::vector<std::int16_t>& samples, std::uint32_t rate, double hz);

// A put-buffer output pin that sends 16-bit mono audio with its level.
class AudioSource {
public:
    explicit AudioSource(std::uint32_t rate);
    zor::medialib::PutBufferOutputPin pin{nullptr};
    std::uint32_t rate;
    zor::medialib::Error Announce();
    zor::medialib::Error Start() { return pin.OnStart(); }
    void Stop() { pin.OnStop(); }
    // One 20 ms frame stamped `time` (steady-clock ns).
    zor::medialib::Error Send(const std::vector<std::int16_t>& samples, std::int64_t time);
};

// A picture of one luma value (chroma grey), owned.
std::unique_ptr<yuv420_block_buffer> SolidPicture(unsigned width, unsigned height, std::uint8_t y);

// A put-buffer output pin that sends I420 pictures.
class VideoSource {
public:
    VideoSource(unsigned width, unsigned height);
    zor::medialib::PutBufferOutputPin pin{nullptr};
    unsigned width;
    unsigned height;
    zor::medialib::Error Announce();
    zor::medialib::Error Start() { return pin.OnStart(); }
    void Stop() { pin.OnStop(); }
    zor::medialib::Error Send(std::uint8_t y, std::int64_t time);
};

// The end of a chain: keeps what reaches it, on any thread.
class MediaSink : public zor::medialib::Filter, public zor::medialib::IPutBufferPinOwner {
public:
    struct Frame {
        std::int64_t time = 0;
        std::vector<std::int16_t> samples;  // audio
        unsigned width = 0;                 // video
        unsigned height = 0;
        std::vector<std::uint8_t> y;  // the luma plane, rows packed
    };

    MediaSink();
    const char* GetFilterName() const override { return "MediaSink"; }

    zor::medialib::Error OnMediaChange(zor::medialib::IMediaPin*,
                                       const zor::medialib::Media& media) override;
    zor::medialib::Error OnStart(zor::medialib::IMediaPin*) override;
    void OnStop(zor::medialib::IMediaPin*) override;
    zor::medialib::Error OnFrame(zor::medialib::IPutBufferPin*, mem_block* block) override;

    std::vector<std::string> Events() const;
    std::vector<Frame> Frames() const;
    std::size_t FrameCount() const;
    // Bounded wait (10 s) for at least `count` frames.
    bool WaitFrames(std::size_t count) const;

    zor::medialib::PutBufferPin in;
    // Keep the luma plane of video frames.
    bool keep_pictures = false;

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<std::string> m_events;
    std::vector<Frame> m_frames;
};

}  // namespace recording::test
