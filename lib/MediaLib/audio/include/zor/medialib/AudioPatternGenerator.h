#pragma once

#include "zor/base/ActivePushQueue.h"
#include "zor/base/SequenceGuard.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/Pins.h"

#include <cstdint>
#include <memory>
#include <random>

class mem_block;

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::base {
class Timer;
}  // namespace zor::base

namespace zor::medialib {

// Produces a test signal or silence in 20 ms blocks of 16 kHz mono 16-bit
// audio, timed by a timer on the dispatcher that called Start. The blocks
// reach OUT_PIN_NAME on the queue's own thread, so the pin sees one thread.
class AudioPatternGenerator : public Filter, public zor::base::ActivePushQueueConsumer<mem_block*> {
public:
    enum Pattern : int {
        SquareWave = 0,  // 200 Hz, near full scale
        WhiteNoise = 1,
        SineTone = 2,   // amplitude 5000 at the tone frequency
        PinkNoise = 3,  // 0..8185, not centred on zero
        Silence = 4,
    };
    static constexpr std::int64_t kBlockNanos = 20'000'000;

    AudioPatternGenerator();
    ~AudioPatternGenerator() override;

    const char* GetFilterName() const override { return "AudioPatternGenerator"; }

    void SetGenerationPattern(Pattern pattern) { m_pattern = pattern; }
    Pattern GetGenerationPattern() const { return m_pattern; }
    void SetToneFrequency(double hz) { m_toneFrequency = hz; }
    void FillMediaProperties();

    // On a dispatcher thread; false when the output refuses the format or no
    // dispatcher runs the caller.
    bool Start();
    void Stop();

    // The timer's work: one block, then the timer is armed for the next.
    void OnGenerateSampleEvent();
    void OnConsume(mem_block*& block) override;

private:
    void Fill(std::int16_t* samples, std::size_t n);
    int PinkNoiseStep();

    std::unique_ptr<zor::base::Timer> m_timer;
    std::unique_ptr<mem_block> m_marker;
    PutBufferOutputPin m_outPin;
    AudioMedia m_format;
    Pattern m_pattern = SquareWave;
    double m_toneFrequency = 400.0;
    int m_tonePhase = 0;
    struct PinkNoiseState {
        int key = 0;
        int rows[5] = {};
    } m_pink;
    std::minstd_rand m_random;
    std::int64_t m_nextTime = 0;
    zor::log::Category& m_category;
    zor::base::SequenceGuard m_sequence;
    // Last: stopped and joined before the pin and the rest go.
    zor::base::ActivePushQueue<mem_block*> m_queue;
};

}  // namespace zor::medialib
