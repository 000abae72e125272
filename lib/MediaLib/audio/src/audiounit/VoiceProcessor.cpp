#include "zor/medialib/VoiceProcessor.h"

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "zor/log/Category.h"

namespace zor::medialib {

namespace {

// Far-end blocks held for the capture blocks to come: half a second.
constexpr std::size_t kMaxHeldBlocks = 50;
// Blocks a restarted canceller mutes or suppresses: sent as captured.
constexpr std::size_t kRestartBlocks = 10;

// A device's NaN or infinity would stay in the canceller's state for good:
// such samples are made silent.
void ZeroNonFinite(float* block, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        if (!std::isfinite(block[i])) {
            block[i] = 0.0f;
        }
    }
}

// Tells when the canceller adds the far end to what we send: a canceller
// takes from the microphone, never adds. At the far end's strongest
// frequencies (picked anew every half second) it follows the power of the
// microphone and of the output, smoothed over two blocks; the output
// carrying four times the microphone's power there, and four times its share
// of the block, at no less than -43 dB of the block and -80 dBFS, is a
// diverged canceller. A locked tone does it: on a line of a G.711-coded far
// end's coding error, a near-end tone on the far end's clock is a linear
// function of it, which the canceller chases with a huge gain on that weak
// line, sending the far end's strong tone back.
class DivergenceGuard {
public:
    // A block of the far end, the microphone and the canceller's output,
    // `frames` each. True when the canceller has diverged.
    bool Diverged(const float* far, const float* in, const float* out, std::size_t frames) {
        if (frames != m_window.size()) {
            Restart(frames);
        }
        if (m_blocks++ % kPickEvery == 0) {
            Pick(far);
        }
        double inEnergy = 0;
        double outEnergy = 0;
        for (std::size_t i = 0; i < frames; ++i) {
            inEnergy += double(in[i]) * in[i];
            outEnergy += double(out[i]) * out[i];
        }
        m_inEnergy += kSmoothing * (inEnergy - m_inEnergy);
        m_outEnergy += kSmoothing * (outEnergy - m_outEnergy);
        const std::size_t bins = m_bins.size();
        for (std::size_t b = 0; b < bins; ++b) {
            m_twice[b] = 2 * m_bins[b].cosine;
        }
        Powers(in, bins, m_inPowers.data());
        Powers(out, bins, m_outPowers.data());
        Powers(far, bins, m_farPowers.data());
        // A tone of amplitude a has a Hann-windowed bin power of (a N / 4)^2,
        // (N / 8) times its energy over the block.
        const double toEnergy = 8.0 / double(frames);
        const double floor = kFloor * kFloor / 2 * double(frames);
        bool diverged = false;
        for (std::size_t b = 0; b < bins; ++b) {
            Bin& bin = m_bins[b];
            bin.inPower += kSmoothing * (m_inPowers[b] * toEnergy - bin.inPower);
            bin.outPower += kSmoothing * (m_outPowers[b] * toEnergy - bin.outPower);
            bin.farPower += kSmoothing * (m_farPowers[b] * toEnergy - bin.farPower);
            diverged = diverged ||
                       (m_blocks > kSettle && bin.outPower >= floor &&
                        bin.outPower >= kShare * m_outEnergy && bin.outPower >= kMore * bin.inPower &&
                        bin.outPower * m_inEnergy >= kMore * bin.inPower * m_outEnergy);
        }
        return diverged;
    }

    // Whether the microphone holds no echo of the far end, as the last
    // blocks judged show: then it can be sent as it is.
    bool EchoFree() const {
        return std::all_of(m_bins.begin(), m_bins.end(),
                           [](const Bin& b) { return b.inPower <= kEchoFree * b.farPower; });
    }

    // Anew, as after the canceller's reset.
    void Restart(std::size_t frames) {
        if (frames != m_window.size()) {
            m_window.resize(frames);
            m_windowed.resize(frames);
            m_all.clear();
            for (std::size_t i = 0; i < frames; ++i) {
                m_window[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(frames)));
            }
            for (std::size_t k = 1; 2 * k < frames; ++k) {
                m_all.push_back(2 * std::cos(2 * M_PI * double(k) / double(frames)));
            }
            const std::size_t most = std::max(m_all.size(), kBins);
            m_s1.resize(most);
            m_s2.resize(most);
            m_twice.resize(most);
            m_inPowers.resize(most);
            m_outPowers.resize(most);
            m_farPowers.resize(most);
        }
        m_blocks = 0;
        m_inEnergy = 0;
        m_outEnergy = 0;
        m_bins.clear();
    }

private:
    // Blocks between two picks: half a second.
    static constexpr std::size_t kPickEvery = 50;
    static constexpr std::size_t kBins = 4;
    // Blocks after a (re)start not judged: the canceller's start-up.
    static constexpr std::size_t kSettle = 10;
    // Each block's weight in the smoothed powers: about two blocks.
    static constexpr double kSmoothing = 0.5;
    static constexpr double kShare = 5e-5;
    static constexpr double kFloor = 1e-4;
    static constexpr double kMore = 4;
    // The microphone 40 dB or more below the far end at its strongest
    // frequencies: no echo path.
    static constexpr double kEchoFree = 1e-4;

    struct Bin {
        double cosine = 1;
        double inPower = 0;
        double outPower = 0;
        double farPower = 0;
    };

    // The powers of the block's Hann-windowed DFT at `bins` frequencies,
    // given as twice their cosines in m_twice (Goertzel's recursion, the
    // frequencies side by side).
    void Powers(const float* x, std::size_t bins, double* powers) {
        const std::size_t n = m_window.size();
        for (std::size_t i = 0; i < n; ++i) {
            m_windowed[i] = m_window[i] * x[i];
        }
        double* s1 = m_s1.data();
        double* s2 = m_s2.data();
        const double* c = m_twice.data();
        std::fill(s1, s1 + bins, 0.0);
        std::fill(s2, s2 + bins, 0.0);
        for (std::size_t i = 0; i < n; ++i) {
            const double v = m_windowed[i];
            for (std::size_t b = 0; b < bins; ++b) {
                const double s0 = v + c[b] * s1[b] - s2[b];
                s2[b] = s1[b];
                s1[b] = s0;
            }
        }
        for (std::size_t b = 0; b < bins; ++b) {
            powers[b] = s1[b] * s1[b] + s2[b] * s2[b] - c[b] * s1[b] * s2[b];
        }
    }

    // The far end's strongest DFT bins in this block, DC and Nyquist left
    // out; a bin kept keeps its smoothed powers.
    void Pick(const float* far) {
        const std::size_t count = m_all.size();
        std::copy(m_all.begin(), m_all.end(), m_twice.begin());
        Powers(far, count, m_inPowers.data());
        std::array<std::pair<double, std::size_t>, kBins> best{};
        for (std::size_t k = 0; k < count; ++k) {
            if (m_inPowers[k] > best.back().first) {
                best.back() = {m_inPowers[k], k};
                std::sort(best.begin(), best.end(), std::greater<>());
            }
        }
        std::vector<Bin> bins;
        for (const auto& [power, k] : best) {
            if (power <= 0) {
                continue;
            }
            const double cosine = m_all[k] / 2;
            const auto kept = std::find_if(m_bins.begin(), m_bins.end(),
                                           [&](const Bin& b) { return b.cosine == cosine; });
            bins.push_back(kept != m_bins.end() ? *kept : Bin{cosine});
        }
        m_bins = std::move(bins);
    }

    std::vector<float> m_window;
    std::vector<float> m_windowed;
    // Twice the cosine of every DFT bin's frequency, from the first on.
    std::vector<double> m_all;
    std::vector<double> m_s1;
    std::vector<double> m_s2;
    std::vector<double> m_twice;
    std::vector<double> m_inPowers;
    std::vector<double> m_outPowers;
    std::vector<double> m_farPowers;
    std::vector<Bin> m_bins;
    std::size_t m_blocks = 0;
    double m_inEnergy = 0;
    double m_outEnergy = 0;
};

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
    DivergenceGuard guard;
    // Blocks still to be sent as the microphone gave them, while the
    // canceller starts anew.
    std::size_t bypass = 0;
    // The microphone's block, for the guard and to be sent in place of a
    // diverged canceller's.
    std::vector<float> microphone;
    // Canceller restarts since the processor was made.
    std::uint64_t restarts = 0;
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
        p.bypass = 0;
    }
    // The far-end block the canceller is given with this block, when at its rate.
    const float* far = nullptr;
    if (p.count != 0) {
        const Impl::Held& slot = p.held[p.first];
        const float* channels[1] = {slot.samples.data()};
        p.apm->AnalyzeReverseStream(channels, slot.samples.size(), static_cast<int>(slot.rate),
                                    webrtc::AudioProcessing::kMono);
        if (slot.rate == rate) {
            far = slot.samples.data();
        }
        p.first = (p.first + 1) % kMaxHeldBlocks;
        --p.count;
    } else if (!p.farEndSeen) {
        p.silence.assign(frames, 0.0f);
        const float* channels[1] = {p.silence.data()};
        p.apm->AnalyzeReverseStream(channels, frames, static_cast<int>(rate),
                                    webrtc::AudioProcessing::kMono);
    }
    ZeroNonFinite(block, frames);
    const bool guarded = far != nullptr && p.apm->echo_cancellation()->is_enabled();
    if (guarded || p.bypass != 0) {
        p.microphone.assign(block, block + frames);
    }
    p.apm->set_stream_delay_ms(delayMs);
    float* channels[1] = {block};
    p.apm->ProcessStream(channels, frames, static_cast<int>(rate), webrtc::AudioProcessing::kMono,
                         static_cast<int>(rate), webrtc::AudioProcessing::kMono, channels);
    if (guarded && p.guard.Diverged(far, p.microphone.data(), block, frames)) {
        // Turning it off and on again starts the canceller's filter and
        // delay estimate anew; the other components keep their state. The
        // microphone goes out while it starts only where it holds no echo
        // to leak; else the restarted canceller's own output does.
        const bool echoFree = p.guard.EchoFree();
        p.apm->echo_cancellation()->Enable(false);
        p.apm->echo_cancellation()->Enable(true);
        p.guard.Restart(frames);
        p.bypass = echoFree ? kRestartBlocks + 1 : 0;
        // The first and then every hundredth.
        if (p.restarts++ % 100 == 0) {
            static zor::log::Category& log =
                zor::log::Category::GetInstance("medialib.VoiceProcessor");
            log.Info("%s: the echo canceller added the far end to what we send and was "
                     "restarted (%llu times; microphone sent meanwhile: %s)",
                     "Capture", static_cast<unsigned long long>(p.restarts),
                     echoFree ? "yes" : "no");
        }
    }
    if (p.bypass != 0) {
        --p.bypass;
        std::copy(p.microphone.begin(), p.microphone.end(), block);
    }
}

}  // namespace zor::medialib
