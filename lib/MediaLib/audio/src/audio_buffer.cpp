/*
 * Queues 16-bit samples in a ring of fixed-length frames and hands them out one frame at a time,
 * with an audio level kept per frame slot. on_frame takes blocks of varying length and, once the
 * queue passes a threshold, admits only loud blocks with detected voice, discarding the oldest
 * frames if room runs out. on_load moves one frame to the output area, padding a short one with
 * silence. The read position moves in whole frames while the write position may stop inside one.
 * The methods take no lock, so calls from different threads must be serialised by the owner.
 */
#include "zor/medialib/audio_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include <webrtc/modules/audio_processing/include/audio_processing.h>
#include <webrtc/modules/interface/module_common_types.h>

#include "zor/log/Category.h"
#include "zor/medialib/SampleArrays.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

// webrtc-audio-processing's voice detection on a processor of its own, fed
// in 10 ms steps. Moderate likelihood is the VAD's aggressiveness mode 1.
class audio_buffer::voice_detector {
public:
    // An unsupported rate or a failed setup leaves m_apm empty, and detect then answers -1 for
    // every call.
    explicit voice_detector(std::uint32_t sample_rate) : m_rate(sample_rate) {
        if (!RateSupported(sample_rate)) {
            return;
        }
        m_apm.reset(webrtc::AudioProcessing::Create());
        if (!m_apm) {
            return;
        }
        webrtc::VoiceDetection* vad = m_apm->voice_detection();
        if (vad->set_likelihood(webrtc::VoiceDetection::kModerateLikelihood) != 0 ||
            vad->set_frame_size_ms(10) != 0 || vad->Enable(true) != 0) {
            m_apm.reset();
        }
    }

    // Returns 1 for voice, 0 for none and -1 when the block cannot be judged. The count must be
    // one, two or three whole 10 ms steps: at 16000 Hz a step is 160 samples, so 320 is processed
    // in two passes and 640 is refused.
    int detect(const std::int16_t* samples, std::uint32_t count) {
        const std::uint32_t step = m_rate / 100;
        // m_apm is tested first because it exists only for supported rates, which keeps step above
        // zero for the divisions that follow.
        if (!m_apm || count == 0 || count % step != 0 || count / step > 3) {
            return -1;
        }
        bool voice = false;
        for (std::uint32_t offset = 0; offset < count; offset += step) {
            m_frame.sample_rate_hz_ = static_cast<int>(m_rate);
            m_frame.num_channels_ = 1;
            m_frame.samples_per_channel_ = step;
            std::memcpy(m_frame.data_, samples + offset, step * sizeof(std::int16_t));
            if (m_apm->ProcessStream(&m_frame) != webrtc::AudioProcessing::kNoError) {
                return -1;
            }
            // Once voice is found only the query is skipped; the remaining steps still go through
            // ProcessStream, so the detector sees the stream without gaps.
            voice = voice || m_apm->voice_detection()->stream_has_voice();
        }
        return voice ? 1 : 0;
    }

private:
    static bool RateSupported(std::uint32_t rate) {
        return rate == 8000 || rate == 16000 || rate == 32000 || rate == 48000;
    }

    std::uint32_t m_rate;
    std::unique_ptr<webrtc::AudioProcessing> m_apm;
    webrtc::AudioFrame m_frame;
};

// Frame length is raised to at least 1 because it is a divisor throughout, and slots to at least 2
// because one frame of room stays free. Capacity and threshold are counted in samples and computed
// from the adjusted members, so those must be declared before them.
audio_buffer::audio_buffer(std::uint32_t id, std::uint32_t sample_rate, std::uint32_t frame_length,
                           std::uint32_t frame_slots, std::uint32_t threshold_frames)
    : m_sampleRate(sample_rate),
      m_frameLength(std::max<std::uint32_t>(frame_length, 1)),
      m_frameSlots(std::max<std::uint32_t>(frame_slots, 2)),
      m_capacity(m_frameSlots * m_frameLength),
      m_threshold(threshold_frames * m_frameLength),
      m_vad(std::make_unique<voice_detector>(sample_rate)),
      m_category(zor::log::Category::GetInstance(
          zor::log::Category::concat("medialib.audio.buffer", "#" + std::to_string(id)))) {
    m_ring = reinterpret_cast<std::int16_t*>(
        zor::platform::AlignedMalloc(m_capacity * sizeof(std::int16_t)));
    m_levels = zor::platform::AlignedMalloc(m_frameSlots);
    // Sized for floats; 16-bit output fills only the first half.
    m_output =
        reinterpret_cast<float*>(zor::platform::AlignedMalloc(m_frameLength * sizeof(float)));
    if (!m_ring || !m_levels || !m_output) {
        throw std::bad_alloc();
    }
    std::memset(m_ring, 0, m_capacity * sizeof(std::int16_t));
    std::memset(m_levels, 0, m_frameSlots);
    std::memset(m_output, 0, m_frameLength * sizeof(float));
}

audio_buffer::~audio_buffer() {
    zor::platform::AlignedFree(m_ring);
    zor::platform::AlignedFree(m_levels);
    zor::platform::AlignedFree(m_output);
}

// Positions are sample offsets below the capacity, and equal ones mean empty. With capacity 8000,
// read 7840 and write 160, the queue holds 160 + 8000 - 7840 = 320 samples.
std::uint32_t audio_buffer::queued_samples() const {
    return m_write >= m_read ? m_write - m_read : m_write + m_capacity - m_read;
}

int audio_buffer::detect_voice(const std::int16_t* samples, std::uint32_t count) {
    return m_vad->detect(samples, count);
}

// Counts consecutive quiet audio in whole frames: one block at or above kQuietLevel resets it, and
// a quiet block shorter than a frame adds 0.
void audio_buffer::update_quiet_count(std::uint32_t count, std::uint8_t level) {
    if (level >= kQuietLevel) {
        m_quietFrames = 0;
    } else {
        m_quietFrames += count / m_frameLength;
    }
}

void audio_buffer::zero_output() {
    // The flag spares clearing the output again on each load from an empty ring; on_load resets it
    // when it writes a frame.
    if (!m_outputSilent) {
        std::memset(m_output, 0, m_frameLength * sizeof(float));
        m_outputSilent = true;
        m_currentLevel = 0;
    }
}

// Returns 0 when the block was stored and 1 when it was dropped. A block longer than the ring can
// take is cut at its end.
int audio_buffer::on_frame(const std::int16_t* samples, std::uint32_t count, std::uint8_t level) {
    // One frame of room always stays free: equal positions mean empty, so a
    // block of the whole capacity would read as an empty ring.
    count = std::min(count, m_capacity - m_frameLength);
    const std::uint32_t fill = queued_samples();
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        m_category.Trace("on_frame(): current length %u ms (%u frames)",
                         static_cast<unsigned>(std::uint64_t(fill) * 1000 / m_sampleRate),
                         fill / m_frameLength);
    }
    // Below the threshold everything is stored, silence included. With 320-sample frames and a
    // threshold of two frames, 640 queued plus 320 new gives 960 > 640, so the new block must pass
    // both checks.
    if (fill + count > m_threshold) {
        if (level < kQuietLevel) {
            m_category.Trace("dropping quiet frame");
            return 1;
        }
        // Only the first frame of the block is examined. An answer of -1 is treated like no voice.
        if (detect_voice(samples, std::min(m_frameLength, count)) != 1) {
            m_category.Trace("dropping new frame since voice is not detected");
            return 1;
        }
        // With 160-sample frames and four slots, 480 queued plus 160 new reaches the capacity of
        // 640. Three frames are stored, so max(2, 1) = 2 are dropped; 160 samples remain, and 320
        // are queued after the write. Dropping whole frames keeps the read position on a frame
        // boundary.
        if (fill + count >= m_capacity) {
            // Never more than the whole frames stored: reading past the write
            // position would turn the ring into stale data.
            const std::uint32_t stored = fill / m_frameLength;
            const std::uint32_t drop =
                std::min(std::max<std::uint32_t>(2, count / m_frameLength), stored);
            m_category.Warn("dropping the first %u packets in queue", drop);
            m_read = (m_read + drop * m_frameLength) % m_capacity;
        }
    }
    // Samples, continuing at the ring's start past its end.
    const std::uint32_t first = std::min(count, m_capacity - m_write);
    std::memcpy(m_ring + m_write, samples, first * sizeof(std::int16_t));
    std::memcpy(m_ring, samples + first, (count - first) * sizeof(std::int16_t));

    // Levels: a slot the write starts inside already holds the level of its
    // first `offset` samples.
    std::uint32_t slot = m_write / m_frameLength;
    const std::uint32_t offset = m_write % m_frameLength;
    // Signed, because the first slot may cover more than the block: 80 samples at the start of a
    // 160-sample slot leave -80, and the loop below does not run.
    std::int64_t covered;
    if (offset != 0) {
        // Averages by sample count. With a 160-sample frame, 40 samples at level 20 followed by
        // level 60 give (20 * 40 + 60 * 120) / 160 = 50.
        m_levels[slot] =
            static_cast<std::uint8_t>((std::uint32_t(m_levels[slot]) * offset +
                                       std::uint32_t(level) * (m_frameLength - offset)) /
                                      m_frameLength);
        covered = m_frameLength - offset;
    } else {
        m_levels[slot] = level;
        covered = m_frameLength;
    }
    for (std::int64_t remaining = std::int64_t(count) - covered; remaining > 0;
         remaining -= m_frameLength) {
        slot = (slot + 1) % m_frameSlots;
        m_levels[slot] = level;
    }
    update_quiet_count(count, level);
    // The write position moves last, since the sample copy and the level slots above are both
    // computed from its old value.
    m_write = (m_write + count) % m_capacity;
    return 0;
}

// Returns false with silent output when the ring is empty, otherwise true after consuming one
// frame. as_float selects converted floats or the raw 16-bit samples in the same output area.
bool audio_buffer::on_load(bool as_float) {
    if (m_read == m_write) {
        zero_output();
        return false;
    }
    const std::uint32_t fill = queued_samples();
    if (fill < m_frameLength) {
        // The read position is on a frame boundary, so the padding ends
        // within the ring.
        const std::uint32_t pad = m_frameLength - fill;
        std::memset(m_ring + m_write, 0, pad * sizeof(std::int16_t));
        // Moving the write position to the frame's end makes the padded frame count as whole, so
        // the read step below lands exactly on it and the ring is empty.
        m_write += pad;
        if (m_write >= m_capacity) {
            m_write = 0;
        }
    }
    const std::int16_t* frame = m_ring + m_read;
    if (as_float) {
        ConvertShortToFloat(frame, m_output, static_cast<int>(m_frameLength));
    } else {
        std::memcpy(m_output, frame, m_frameLength * sizeof(std::int16_t));
    }
    m_outputSilent = false;
    m_previousLevel = m_currentLevel;
    // Valid as a slot index because the read position is a multiple of the frame length.
    m_currentLevel = m_levels[m_read / m_frameLength];
    m_read += m_frameLength;
    if (m_read >= m_capacity) {
        m_read = 0;
    }
    if (m_category.IsEnabledFor(zor::log::Priority::Trace)) {
        if (fill > m_frameLength) {
            const std::uint32_t rest = fill - m_frameLength;
            m_category.Trace("on_load(): remaining length %u ms (%u frames)",
                             static_cast<unsigned>(std::uint64_t(rest) * 1000 / m_sampleRate),
                             rest / m_frameLength);
        } else {
            m_category.Trace("on_load(): buffer is now empty");
        }
    }
    return true;
}

void audio_buffer::reset() {
    std::memset(m_ring, 0, m_capacity * sizeof(std::int16_t));
    std::memset(m_levels, 0, m_frameSlots);
    zero_output();
    m_read = 0;
    m_write = 0;
}

// Discards everything queued and leaves exactly one frame, so samples must hold a full frame. With
// at least two slots the write position stays below the capacity, and old samples beyond it are
// outside the queued range.
void audio_buffer::replace_with_frame(const std::int16_t* samples, std::uint8_t level) {
    std::memcpy(m_ring, samples, m_frameLength * sizeof(std::int16_t));
    m_levels[0] = level;
    m_read = 0;
    m_write = m_frameLength;
    update_quiet_count(m_frameLength, level);
}

}  // namespace zor::medialib
