/*
 * Measures the loudness of audio blocks, writes it into them and lends the latest value to the
 * video blocks that pass on a second pin pair. OnFrame of the inner filter does both jobs: the
 * audio path publishes the level and its time in relaxed atomics, and the video path reads the
 * level. get_last_frame_level reads both, so that it falls to 0 once audio blocks stop coming.
 * Muting reaches the audio path through another atomic.
 */
#include "zor/medialib/audio_level_filter.h"

#include "zor/base/Clock.h"
#include "zor/medialib/border_control_source_filter.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/SignalPrimitives.h"

#include <atomic>
#include <cmath>

namespace zor::medialib {

namespace {

constexpr const char* kVideoIn = "video_in";
constexpr const char* kVideoOut = "video_out";

std::int64_t Now() {
    return zor::base::MonotonicNow().count();
}

// A level is shown for 40 ms after its audio block.
constexpr std::int64_t kLastLevelAgeNs = 39'999'999;

}  // namespace

class audio_level_filter::impl : public put_buffer_border_control_filter {
public:
    explicit impl(bool keepExisting)
        : put_buffer_border_control_filter(IN_PIN_NAME, OUT_PIN_NAME, kVideoIn, kVideoOut),
          keep_existing_level(keepExisting) {}

    const char* GetFilterName() const override { return "audio_level_filter"; }

    Error OnStart(IMediaPin* pin) override {
        if (!is_second(pin)) {
            audio_started = true;
        }
        return output_for(pin).OnStart();
    }

    void OnStop(IMediaPin* pin) override {
        output_for(pin).OnStop();
        // A stopped audio path must not leave its last level on later video blocks, which take it
        // without an age check. Stopping the video path leaves the level alone.
        if (!is_second(pin)) {
            last_level.store(0, std::memory_order_relaxed);
            last_level_time.store(0, std::memory_order_relaxed);
            audio_started = false;
        }
    }

    Error OnFrame(IPutBufferPin* pin, mem_block* block) override {
        if (block == nullptr) {
            return output_for(pin).OnFrame(block);
        }
        if (is_second(pin)) {
            block->audio_level = last_level.load(std::memory_order_relaxed);
            block->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
            return m_second_out.OnFrame(block);
        }
        // With keep_existing_level set, a block already flagged keeps its level, even while muted;
        // the others are measured here, or get 0 when muted or without a whole sample.
        if (!keep_existing_level || (block->flags & MEMBLK_FLAG_AUDIO_LEVEL) == 0) {
            std::uint8_t level = 0;
            if (!muted.load(std::memory_order_relaxed) && block->data != nullptr &&
                block->length >= 2) {
                // The length is in bytes: 481 bytes give 240 samples, the odd byte left out.
                level = get_audio_level(reinterpret_cast<const std::int16_t*>(block->data),
                                        block->length / 2);
            }
            block->audio_level = level;
            block->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
        }
        last_level.store(block->audio_level, std::memory_order_relaxed);
        last_level_time.store(Now(), std::memory_order_relaxed);
        return m_first_out.OnFrame(block);
    }

    // Set by the controlling thread, read on the audio path.
    std::atomic<bool> muted{false};
    bool audio_started = false;  // audio path only
    // Written by the audio path, read by the video path and
    // get_last_frame_level; a level paired with a neighbouring time is
    // harmless.
    std::atomic<std::uint8_t> last_level{0};
    std::atomic<std::int64_t> last_level_time{0};
    const bool keep_existing_level;
};

audio_level_filter::audio_level_filter(bool keep_existing_level)
    : m_impl(std::make_unique<impl>(keep_existing_level)) {
    AddPin(IN_PIN_NAME, &m_impl->first_input());
    AddPin(OUT_PIN_NAME, &m_impl->first_output());
    AddPin(kVideoIn, &m_impl->second_input());
    AddPin(kVideoOut, &m_impl->second_output());
}

audio_level_filter::~audio_level_filter() = default;

std::uint8_t audio_level_filter::get_audio_level(const std::int16_t* samples, std::uint32_t count) {
    if (samples == nullptr || count == 0) {
        return 0;
    }
    std::int64_t sum = 0;
    // Counts beyond INT_MAX are measured over their first INT_MAX samples.
    const int n = count > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(count);
    // A sum of squares: fewer than 2^31 samples of at most 2^30 each stay below 2^61, so it fits
    // in 64 bits.
    zor::platform::DotProd_16s64s(samples, samples, n, &sum);
    // Full scale is 32767, squared in the divisor; as a double it keeps the product with n from
    // overflowing an int.
    const double rms = std::sqrt(static_cast<double>(sum) / (n * 1073676289.0));
    if (rms <= 0) {
        return 0;
    }
    // Decibels relative to full scale, shifted up by 127 below, so louder is higher. Samples all
    // at 16384 give an rms near 0.5, d near -6.02, cut to -6, and level 121.
    const double d = 20 * std::log10(rms);
    if (d <= -127) {
        return 0;
    }
    // Samples of -32768 lie slightly above the full scale of 32767, so d can be positive.
    if (d >= 0) {
        return 127;
    }
    return static_cast<std::uint8_t>(127 + static_cast<int>(d));
}

void audio_level_filter::on_muted(bool muted) {
    m_impl->muted.store(muted, std::memory_order_relaxed);
}

std::uint8_t audio_level_filter::get_last_frame_level() const {
    const std::int64_t time = m_impl->last_level_time.load(std::memory_order_relaxed);
    if (Now() - time > kLastLevelAgeNs) {
        return 0;
    }
    return m_impl->last_level.load(std::memory_order_relaxed);
}

PutBufferOutputPin& audio_level_filter::output_pin() {
    return m_impl->first_output();
}

}  // namespace zor::medialib
