// ITU-T G.722.1 frame coder: 7 kHz (320 samples, 14 regions) and Annex C 14 kHz (640 samples,
// 28 regions) at any bit count per frame. Code words are 16-bit values in the coder's own
// order; the first bit of a frame is the most significant bit of the first word.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zor::platform {

class G7221FrameEncoder {
public:
    static constexpr unsigned kMaxSamplesPerFrame = 640;

    // samples_per_frame: 320 or 640 (anything else is taken as 320).
    explicit G7221FrameEncoder(unsigned samples_per_frame);

    // Forgets the previous frame (the transform's overlap).
    void Reset();

    unsigned samples_per_frame() const { return m_samples_per_frame; }

    // Codes one frame of samples_per_frame() samples at bits_per_frame bits with `regions`
    // regions (14 for 320 samples, 28 for 640) into (bits_per_frame + 15) / 16 words, the bits
    // after the coded ones set. Returns false and writes nothing when the shape is not
    // supported, fewer samples are given or the words do not fit in word_room.
    bool EncodeFrame(const std::int16_t* samples, std::size_t sample_count, unsigned bits_per_frame,
                     unsigned regions, std::int16_t* words, std::size_t word_room);

private:
    unsigned m_samples_per_frame;
    float m_previous[kMaxSamplesPerFrame];
};

class G7221FrameDecoder {
public:
    static constexpr unsigned kMaxSamplesPerFrame = 640;

    explicit G7221FrameDecoder(unsigned samples_per_frame);

    // Clears the overlap, the concealment frame and the noise generator.
    void Reset();

    unsigned samples_per_frame() const { return m_samples_per_frame; }

    // Decodes one frame of bits_per_frame bits from at most word_count words into
    // samples_per_frame() samples. Any bit pattern decodes; a frame found damaged (or lost)
    // repeats the last good frame's spectrum once, then silence. Returns false and writes
    // nothing when the shape is not supported or sample_room is too small.
    bool DecodeFrame(const std::int16_t* words, std::size_t word_count, unsigned bits_per_frame,
                     unsigned regions, bool frame_lost, std::int16_t* samples,
                     std::size_t sample_room);

private:
    unsigned m_samples_per_frame;
    float m_backup[kMaxSamplesPerFrame];
    float m_overlap[kMaxSamplesPerFrame];
    std::uint16_t m_random[4];
};

}  // namespace zor::platform
