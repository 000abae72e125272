#pragma once

#include <cstdint>
#include <memory>

namespace zor::log {
class Category;
}

namespace zor::medialib {

// A ring of 16-bit mono samples with one level byte per frame, between a
// producer that delivers blocks at its own pace and a consumer that takes one
// frame per clock tick. Above the threshold it drops quiet or voiceless
// blocks, and it drops frames from the head instead of overflowing. No lock:
// the owner serializes every call.
class audio_buffer {
public:
    // Levels below this count as quiet.
    static constexpr std::uint8_t kQuietLevel = 20;

    audio_buffer(std::uint32_t id, std::uint32_t sample_rate, std::uint32_t frame_length,
                 std::uint32_t frame_slots, std::uint32_t threshold_frames);
    ~audio_buffer();
    audio_buffer(const audio_buffer&) = delete;
    audio_buffer& operator=(const audio_buffer&) = delete;

    // 0 when stored, 1 when dropped.
    int on_frame(const std::int16_t* samples, std::uint32_t count, std::uint8_t level);
    // Moves the oldest frame into the output frame, as floats or as int16
    // samples; false when the buffer was empty.
    bool on_load(bool as_float);
    // At a stream's start or stop; the quiet-frame count and the previous
    // level are kept.
    void reset();
    // Replaces the whole content with one frame (frame-length samples) at the
    // ring's start, as if stored into an empty ring.
    void replace_with_frame(const std::int16_t* samples, std::uint8_t level);

    const float* output_frame() const { return m_output; }
    // The output frame as int16 samples, after on_load(false).
    const std::int16_t* output_samples() const {
        return reinterpret_cast<const std::int16_t*>(m_output);
    }
    bool output_silent() const { return m_outputSilent; }
    std::uint8_t current_level() const { return m_currentLevel; }
    std::uint8_t previous_level() const { return m_previousLevel; }
    std::uint32_t quiet_frame_count() const { return m_quietFrames; }
    // Samples waiting to be loaded.
    std::uint32_t queued_samples() const;
    std::uint32_t frame_length() const { return m_frameLength; }
    std::uint32_t sample_rate() const { return m_sampleRate; }

    // The voice detector's answer for `count` samples at the buffer's rate: 1
    // voice, 0 none, -1 when the rate or length is not one it handles.
    int detect_voice(const std::int16_t* samples, std::uint32_t count);

private:
    class voice_detector;

    void update_quiet_count(std::uint32_t count, std::uint8_t level);
    void zero_output();

    std::uint32_t m_sampleRate;
    std::uint32_t m_frameLength;
    std::uint32_t m_frameSlots;
    std::uint32_t m_capacity;
    std::uint32_t m_threshold;
    std::int16_t* m_ring = nullptr;
    std::uint8_t* m_levels = nullptr;
    float* m_output = nullptr;
    bool m_outputSilent = true;
    std::uint8_t m_currentLevel = 0;
    std::uint8_t m_previousLevel = 0;
    std::uint32_t m_quietFrames = 0;
    std::unique_ptr<voice_detector> m_vad;
    std::uint32_t m_read = 0;
    std::uint32_t m_write = 0;
    zor::log::Category& m_category;
};

}  // namespace zor::medialib
