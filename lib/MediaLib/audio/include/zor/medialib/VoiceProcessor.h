#pragma once

#include <cstddef>
#include <memory>

namespace zor::medialib {

// The audio unit's voice processing: webrtc-audio-processing's echo
// canceller (delay-agnostic, moderate suppression; restarted, the microphone
// sent meanwhile, when it adds the far end to what we send) with the
// high-pass filter, and its adaptive digital gain control. Blocks are 10 ms of mono
// float samples in [-1, 1] at 8, 16, 32 or 48 kHz, NaN and infinities taken
// as silence. Far-end blocks are held and handed over one before each
// capture block, up to half a second of them. One thread at a time.
class VoiceProcessor {
public:
    VoiceProcessor();
    ~VoiceProcessor();
    VoiceProcessor(const VoiceProcessor&) = delete;
    VoiceProcessor& operator=(const VoiceProcessor&) = delete;

    static bool HandlesRate(unsigned rate);

    // False when the library could not make its processor.
    bool Valid() const;
    // `on` false bypasses everything; `agc` is the gain control within it.
    void Configure(bool on, bool agc);
    // A block of what the speaker played.
    void Reverse(const float* block, std::size_t frames, unsigned rate);
    // A block of the microphone, processed in place; `delayMs` from playout
    // to capture of its echo.
    void Capture(float* block, std::size_t frames, unsigned rate, int delayMs);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace zor::medialib
