#include "zor/medialib/VoiceProcessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cmath>
#include <vector>

namespace zor::medialib {

namespace {

// Far-end blocks held for the capture blocks to come: half a second.
constexpr std::size_t kMaxHeldBlocks = 50;

// A device's NaN or infinity would stay in the canceller's state for good:
// such samples are made silent.
void ZeroNonFinite(float* block, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (!std::isfinite(block[i])) {
            block[i] = 0.0f;
        }
    }
}

}  // namespace

struct VoiceProcessor::Impl {
    struct Held {
        std::vector<float> samples;
        unsigned rate = 0;
    };

    std::unique_ptr<webrtc::AudioProcessing> apm;
    // Far-end blocks not yet handed over: a ring, `count` from `first`,
    // whose slots keep their storage.
    std::vector<Held> held = std::vector<Held>(kMaxHeldBlocks);
    std::size_t first = 0;
    std::size_t count = 0;
    // Until the far end's first block the canceller is given silence, so
    // that its far-end stream runs from the first capture block on.
    bool farEndSeen = false;
    std::vector<float> silence;
    // The capture's rate, 0 before its first block.
    unsigned captureRate = 0;
};

VoiceProcessor::VoiceProcessor() : m_impl(std::make_unique<Impl>()) {
    // The delay is estimated from the signals: the stream latencies are
    // estimates. The extended filter is left off: its longer filter and
    // stronger suppression take near-end sound that merely shares a band
    // with a loud far end (1.7-2.2 dB of a steady tone beside a G.711 tone).
    webrtc::Config config;
    config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(true));
    m_impl->apm.reset(webrtc::AudioProcessing::Create(config));
    Configure(true, true);
}

VoiceProcessor::~VoiceProcessor() = default;

bool VoiceProcessor::HandlesRate(unsigned rate) {
    return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
}

bool VoiceProcessor::Valid() const {
    return m_impl->apm != nullptr;
}

void VoiceProcessor::Configure(bool on, bool agc) {
    webrtc::AudioProcessing* apm = m_impl->apm.get();
    if (apm == nullptr) {
        return;
    }
    apm->echo_cancellation()->Enable(on);
    apm->echo_cancellation()->set_suppression_level(webrtc::EchoCancellation::kModerateSuppression);
    apm->gain_control()->set_mode(webrtc::GainControl::kAdaptiveDigital);
    apm->gain_control()->Enable(on && agc);
    apm->high_pass_filter()->Enable(on);
}

void VoiceProcessor::Reverse(const float* block, std::size_t frames, unsigned rate) {
    if (m_impl->apm == nullptr || !HandlesRate(rate) || frames != rate / 100) {
        return;
    }
    Impl& p = *m_impl;
    if (p.count == kMaxHeldBlocks) {
        p.first = (p.first + 1) % kMaxHeldBlocks;
        --p.count;
    }
    Impl::Held& slot = p.held[(p.first + p.count) % kMaxHeldBlocks];
    slot.samples.assign(block, block + frames);
    ZeroNonFinite(slot.samples.data(), frames);
    slot.rate = rate;
    ++p.count;
    p.farEndSeen = true;
}

void VoiceProcessor::Capture(float* block, std::size_t frames, unsigned rate, int delayMs) {
    if (m_impl->apm == nullptr || !HandlesRate(rate) || frames != rate / 100) {
        return;
    }
    // One far-end block before each capture block: the canceller follows
    // the two streams 10 ms by 10 ms, however the device delivers them.
    Impl& p = *m_impl;
    if (rate != p.captureRate) {
        // Another call: the far end held is the call before's, and its far
        // end starts anew, from silence at this rate, so that the canceller
        // restarts once, not again when that far end comes.
        p.captureRate = rate;
        p.count = 0;
        p.farEndSeen = false;
    }
    if (p.count != 0) {
        const Impl::Held& slot = p.held[p.first];
        const float* channels[1] = {slot.samples.data()};
        p.apm->AnalyzeReverseStream(channels, slot.samples.size(), static_cast<int>(slot.rate),
                                    webrtc::AudioProcessing::kMono);
        p.first = (p.first + 1) % kMaxHeldBlocks;
        --p.count;
    } else if (!p.farEndSeen) {
        p.silence.assign(frames, 0.0f);
        const float* channels[1] = {p.silence.data()};
        p.apm->AnalyzeReverseStream(channels, frames, static_cast<int>(rate),
                                    webrtc::AudioProcessing::kMono);
    }
    ZeroNonFinite(block, frames);
    p.apm->set_stream_delay_ms(delayMs);
    float* channels[1] = {block};
    p.apm->ProcessStream(channels, frames, static_cast<int>(rate), webrtc::AudioProcessing::kMono,
                         static_cast<int>(rate), webrtc::AudioProcessing::kMono, channels);
}

}  // namespace zor::medialib
