/*
 * Finds DTMF digits in 8 kHz audio and reports a digit after its tone has ended. Each block is
 * shifted into a sliding window, and the whole window is searched for one column and one row
 * frequency. The outcome goes into a bit history that decides when a tone counts as finished. The
 * history counts blocks, not milliseconds, so the block length sets how long a tone and its
 * following gap must last. A finished digit passes the sync cache, if there is one, before it
 * reaches the listener.
 */
#include "zor/medialib/AudioDTMFToneDetector.h"

#include "zor/base/Clock.h"
#include "zor/base/NtpTime.h"
#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/DTMFEventSyncCache.h"
#include "zor/medialib/EngineConstants.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/dtmf_events_listener.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/SignalPrimitives.h"

#include <algorithm>
#include <complex>
#include <cstring>

namespace zor::medialib {

namespace {

constexpr std::uint32_t kRate = 8000;
// Energy and power floors of the window, in squared sample units.
constexpr double kMinEnergy = 3590672.47;
constexpr double kMinTonePower = 184709798.5;
// The strongest frequency of a group against the others of the group.
constexpr double kGroupDominance = 6.31;
// The fundamental against its own second harmonic: columns, rows.
constexpr double kColumnHarmonic = 63.1;
constexpr double kRowHarmonic = 1.995;
// Twist: column over row, row over column.
constexpr double kMaxColumnTwist = 3.98;
constexpr double kMaxRowTwist = 6.31;
// The two tones carry more than 1/38 of the window's energy.
constexpr double kEnergyShare = 38.0;
constexpr std::uint16_t kReportedDuration = 212;

// Picks the strongest of the four frequencies of a group; -1 when it does not
// qualify or a Goertzel step fails.
int StrongestOfGroup(const double* window, int count, const unsigned (&freqs)[4],
                     double harmonicRatio, double& power, zor::log::Category& category) {
    double fundamental[4];
    double harmonic[4];
    for (int i = 0; i < 4; ++i) {
        // Goertzel takes frequencies as a fraction of the sample rate. A 1000 Hz entry gives
        // 0.125, and its second harmonic 0.25.
        const double relative[2] = {static_cast<double>(freqs[i]) / kRate, 2.0 * freqs[i] / kRate};
        std::complex<double> values[2];
        const int status = zor::platform::GoertzTwo_64f(window, count, values, relative);
        if (status != zor::platform::kSignalOk) {
            category.Debug("ippsGoertzTwo failed, error %d ", status);
            return -1;
        }
        // std::norm is the squared magnitude, so the thresholds compare powers: a ratio of 6.31 is
        // about 8 dB.
        fundamental[i] = std::norm(values[0]);
        harmonic[i] = std::norm(values[1]);
    }
    int best = 0;
    for (int i = 1; i < 4; ++i) {
        if (fundamental[i] > fundamental[best]) {
            best = i;
        }
    }
    const double p = fundamental[best];
    // A key tone is nearly a pure sine, while speech usually carries strong harmonics. Comparing
    // with the second harmonic keeps voices from passing as digits.
    if (p < kMinTonePower || !(p > harmonicRatio * harmonic[best])) {
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        // Two strong frequencies in one group are not a key. With p at 631 million, another one
        // above 100 million rejects the group.
        if (i != best && p < kGroupDominance * fundamental[i]) {
            return -1;
        }
    }
    power = p;
    return best;
}

}  // namespace

// A length of 0 selects the default. The window starts as silence, so it can be analysed before it
// has filled with audio.
AudioDTMFToneDetector::DTMFDetectorWindow::DTMFDetectorWindow(unsigned length)
    : m_samples(length == 0 ? kDefaultLength : length, 0) {}

AudioDTMFToneDetector::DTMFDetectorWindow::~DTMFDetectorWindow() = default;

void AudioDTMFToneDetector::DTMFDetectorWindow::Push(const std::int16_t* samples, unsigned count) {
    const unsigned n = length();
    // A block at least as long as the window replaces it, and only its newest samples are kept.
    if (count >= n) {
        std::memcpy(m_samples.data(), samples + (count - n), n * sizeof(std::int16_t));
        return;
    }
    // Keeps the samples in time order with the newest last. With a window of 200 and a block of
    // 80, 120 samples move to the front. The ranges overlap, hence memmove.
    std::memmove(m_samples.data(), m_samples.data() + count, (n - count) * sizeof(std::int16_t));
    std::memcpy(m_samples.data() + (n - count), samples, count * sizeof(std::int16_t));
}

AudioDTMFToneDetector::AudioDTMFToneDetector()
    : m_in(this),
      m_window(DTMFDetectorWindow::kDefaultLength),
      m_category(zor::log::Category::GetInstance("medialib.AudioDTMFToneDetector")) {
    AddPin(IN_PIN_NAME, &m_in);
}

AudioDTMFToneDetector::~AudioDTMFToneDetector() = default;

bool AudioDTMFToneDetector::IsEnabled(const zor::base::SettingsIO& settings) {
    // Needs both an MCU build or role as given by IS_MCU and the setting, which counts as off when
    // absent.
    return IS_MCU && settings.ReadBoolean(settingkeys::DTMF_TONE_DETECTOR_ENABLED, false);
}

Error AudioDTMFToneDetector::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType ||
        (media.clock_rate != kRate && media.clock_rate != m_sample_rate)) {
        return Error::MediaNotSupported;
    }
    m_sample_rate = kRate;
    return Error::Success;
}

Error AudioDTMFToneDetector::OnStart(IMediaPin*) {
    return Error::Success;
}

void AudioDTMFToneDetector::OnStop(IMediaPin*) {}

Error AudioDTMFToneDetector::OnFrame(IPutBufferPin*, mem_block* block) {
    if (m_sample_rate != kRate) {
        return Error::MediaNotSupported;
    }
    if (block == nullptr || block->data == nullptr) {
        return Error::InvalidInput;
    }
    // The block length is in bytes and the samples are 16-bit: 320 bytes are 160 samples.
    m_window.Push(reinterpret_cast<const std::int16_t*>(block->data), block->length / 2);
    const std::uint32_t tone = AnalyzeWindow();

    // Two bits per analysed block, the newest lowest: 2 when the current tone
    // was seen. A tone is reported once two blocks without it follow at least
    // two blocks with it.
    if (tone != kNoTone) {
        if (tone == m_current_tone) {
            m_history = static_cast<std::uint16_t>(m_history * 4 + 2);
        } else {
            // A different tone starts the history over, with this block as its first sighting.
            m_current_tone = tone;
            m_history = 2;
        }
    } else if ((m_history & 0xF3) == 0xA0) {
        SendDTMFToneEvent(m_current_tone);
        // Cleared so that continued silence does not report the digit again, and the same key
        // pressed later counts as new.
        m_history = 0;
        m_current_tone = kNoTone;
    } else {
        m_history = static_cast<std::uint16_t>(m_history * 4);
    }
    return Error::Success;
}

std::uint32_t AudioDTMFToneDetector::AnalyzeWindow() const {
    const unsigned n = m_window.length();
    double samples[DTMFDetectorWindow::kDefaultLength];
    // The array on the stack has the default length, so a longer window is analysed only up to
    // that many samples.
    const unsigned count = std::min(n, DTMFDetectorWindow::kDefaultLength);
    double energy = 0;
    for (unsigned i = 0; i < count; ++i) {
        samples[i] = m_window.data()[i];
        energy += samples[i] * samples[i];
    }
    // Quiet windows leave here, before the costlier frequency search.
    if (energy < kMinEnergy) {
        return kNoTone;
    }
    double high = 0;
    double low = 0;
    const int column = StrongestOfGroup(samples, static_cast<int>(count), DTMF_Freq_H,
                                        kColumnHarmonic, high, m_category);
    if (column < 0) {
        return kNoTone;
    }
    const int row = StrongestOfGroup(samples, static_cast<int>(count), DTMF_Freq_L, kRowHarmonic,
                                     low, m_category);
    if (row < 0) {
        return kNoTone;
    }
    // The two tones must be of similar strength and stand out from the rest. With low at 200
    // million, high must stay below 796 million; with a sum of 400 million, the window's energy
    // must be below about 10.5 million.
    if (high >= kMaxColumnTwist * low || low >= kMaxRowTwist * high ||
        kEnergyShare * energy >= low + high) {
        return kNoTone;
    }
    // The table is laid out row by row with four columns: row 1, column 2 is entry 6.
    return DTMF_Tone[row * 4 + column];
}

void AudioDTMFToneDetector::SendDTMFToneEvent(std::uint32_t tone) {
    m_category.Debug("%s. DTMFTone = %d", "SendDTMFToneEvent", static_cast<int>(tone));
    // Without a listener the tone is dropped before the cache is asked.
    if (m_listener == nullptr) {
        return;
    }
    const DTMFEvent event(static_cast<std::uint8_t>(tone), false, 0, kReportedDuration);
    // A digit may arrive both as a tone and as a telephone event; the cache decides whether this
    // one is skipped. Without a cache each detected tone is reported.
    if (m_cache) {
        zor::base::NtpTime now;
        now.set_time(zor::base::MonotonicNow());
        if (m_cache->CheckEventForSkipping(event, now, DTMF_TRANSMISSION_INBAND)) {
            m_category.Debug("%s. DTMFTone (%d) was skipped ", "SendDTMFToneEvent",
                             static_cast<int>(tone));
            return;
        }
    }
    m_listener->on_dtmf_event(event);
}

}  // namespace zor::medialib
