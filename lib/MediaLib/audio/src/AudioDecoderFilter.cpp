/*
 * Turns compressed audio blocks into 16-bit PCM frames of a fixed size, leaving the codec work to
 * virtual methods such as Decode. OnMediaChange sets the output format and buffer sizes that the
 * rest relies on. OnFrame then works out how many samples were lost, fills m_decodeBuffer with
 * concealed and decoded samples, and lets SendFrames cut it into frames. A tail shorter than a
 * frame waits in m_pending for the next packet or for OnStop. The last sequence number and
 * timestamp link one packet to the next, and m_lastFrame feeds the concealment.
 */
#include "zor/medialib/AudioDecoderFilter.h"

#include "zor/base/SettingsIO.h"
#include "zor/log/Category.h"
#include "zor/medialib/EngineConstants.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/SettingKeys.h"
#include "zor/medialib/audio_level_filter.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zor::medialib {

namespace {

// Counts steps between sequence numbers, so a gap of 10 means nine missing packets. Wider gaps are
// not concealed.
constexpr std::uint32_t kMaxConcealedGap = 10;

// Drops the fraction toward zero and saturates: -1.9 becomes -1 and 40000.7 becomes 32767. Without
// the clamp an out-of-range cast would be undefined.
std::int16_t TruncateToShort(double v) {
    return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

}  // namespace

AudioDecoderFilter::AudioDecoderFilter()
    : m_packetPin(this), m_log(zor::log::Category::GetInstance("medialib.AudioDecoderFilter")) {
    AddPin(PUT_OUT_PIN_NAME, &m_packetPin);
    m_comfortNoiseVolume = static_cast<float>(
        root_settings::instance().ReadInt("ComfortNoiseVolume", 0, 2147483647, 25));
}

AudioDecoderFilter::~AudioDecoderFilter() {
    // A tail still pending here, when no stop came before, is freed without being sent.
    MemFreeBlockAndData(m_pending);
    m_pending = nullptr;
    RemovePin(&m_packetPin);
}

// Media changes, starts and stops go to one pin only, the packet pin if it is connected. Frames
// still go to out_pin either way.
PutBufferOutputPin& AudioDecoderFilter::control_pin() {
    return m_packetPin.is_connected() ? m_packetPin : out_pin;
}

Error AudioDecoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != CompressedMedia::kType ||
        !IsSupportedMedia(static_cast<const CompressedMedia&>(media))) {
        return Error::MediaNotSupported;
    }
    // Nothing is altered until the media is accepted, so a refused change keeps the old format. A
    // ticks_per_frame of 0 keeps the previous value.
    m_outputMedia.clock_rate = media.clock_rate;
    if (media.ticks_per_frame != 0) {
        m_outputMedia.ticks_per_frame = media.ticks_per_frame;
    }
    m_decodeBuffer.resize(m_outputMedia.clock_rate);
    m_lastFrame.resize(samples_per_frame(nullptr));
    return control_pin().OnMediaChange(m_outputMedia);
}

Error AudioDecoderFilter::OnStart(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        m_profilerJob = profiler->CreateJob(GetProfilerJobName());
    }
    ProcessStartEvent();
    // Zero stands for "no packet yet", so the first packet after a start never counts as following
    // a gap.
    m_lastSequence = 0;
    m_lastTimestamp = 0;
    return control_pin().OnStart();
}

void AudioDecoderFilter::OnStop(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        profiler->DeleteJob(m_profilerJob);
    }
    m_profilerJob = 0xFFFFFFFFu;
    // The tail must go out before the stop is passed on. The block is sent at full length, with
    // silence after the samples it holds.
    if (m_pending != nullptr) {
        out_pin.OnFrame(m_pending);
        MemFreeBlockAndData(m_pending);
        m_pending = nullptr;
    }
    m_pendingFill = 0;
    ProcessStopEvent();
    control_pin().OnStop();
}

// Returns the packet's samples plus those to conceal before it, also given separately in packet
// and lost. With last sequence 100, new sequence 103 and 320 samples per packet, the gap is 3,
// expected is 960, lost is 640 and the result 960.
std::uint32_t AudioDecoderFilter::calculate_samples_to_decode(mem_block* block, std::uint32_t& lost,
                                                              std::uint32_t& packet) {
    lost = 0;
    packet = get_samples_in_packet(block);
    const std::uint32_t frame = samples_per_frame(block);
    // A packet shorter than a frame still decodes: its samples wait in the
    // pending block for the next packet's.
    if (packet == 0) {
        return 0;
    }
    if (m_lastSequence != 0) {
        // The 16-bit cast handles wraparound: 65535 followed by 1 gives 2. A duplicate gives 0,
        // and a packet one step late gives 65535, so neither triggers concealment.
        const std::uint32_t gap =
            static_cast<std::uint16_t>(block->sequence_number - m_lastSequence);
        if (gap >= 2 && gap <= kMaxConcealedGap && m_lastTimestamp != 0) {
            std::uint64_t expected = static_cast<std::uint64_t>(gap) * packet;
            const std::uint32_t span =
                block->timestamp > m_lastTimestamp ? block->timestamp - m_lastTimestamp : 0;
            // The timestamps may only raise the estimate, and only if they span whole frames
            // within the limit. With 320-sample frames, a span of 1280 lifts the expected 960
            // above to 1280, so lost becomes 960.
            if (span != 0 && frame != 0 && span <= kMaxConcealedGap * frame && span % frame == 0) {
                expected = std::max<std::uint64_t>(expected, span);
            }
            lost = static_cast<std::uint32_t>(expected - packet);
        }
    }
    m_log.Log(zor::log::Priority::Trace,
              "calculate samples: stamp = %u, seq = %hu, plc = %u, packet = %u", block->timestamp,
              block->sequence_number, lost, packet);
    return packet + lost;
}

Error AudioDecoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr || !IsAllowedData(block)) {
        return Error::NotConfigured;
    }
    std::uint32_t samples = 0;
    // Comfort noise bypasses loss detection and Decode, and yields one frame of ticks_per_frame
    // samples.
    if ((block->flags & MEMBLK_FLAG_COMFORT_NOISE) != 0) {
        samples = m_outputMedia.ticks_per_frame;
        if (m_decodeBuffer.size() < samples) {
            m_decodeBuffer.resize(samples);
        }
        if (!decode_cn(block, m_decodeBuffer.data(), samples)) {
            m_log.Debug("Error on decoding comfort noise: seq = %hhu, last decoded = %hhu",
                        static_cast<std::uint8_t>(block->sequence_number),
                        static_cast<std::uint8_t>(m_lastSequence));
            return Error::NotCarriedOut;
        }
        // decode_cn takes the count by reference and may change it, so it is held to the buffer's
        // size.
        samples =
            std::min<std::uint32_t>(samples, static_cast<std::uint32_t>(m_decodeBuffer.size()));
        // The block's own timestamp is not used here; the clock moves on by the samples generated
        // per channel.
        m_lastTimestamp += samples / std::max<std::uint32_t>(m_outputMedia.channels, 1);
        m_lastSequence = block->sequence_number;
        if ((block->flags & MEMBLK_FLAG_AUDIO_LEVEL) == 0) {
            block->audio_level = 0;
            block->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
        }
        return SendFrames(block, samples);
    }

    std::uint32_t lost = 0;
    std::uint32_t packet = 0;
    std::uint32_t total = calculate_samples_to_decode(block, lost, packet);
    if (total == 0) {
        m_log.Debug(
            "Wrong number of samples on decoding packet: stamp = %u, seq = %hu, samples = %u",
            block->timestamp, block->sequence_number, packet);
        return Error::NotCarriedOut;
    }
    // The zeros matter: decode_plc writes whole frames only, and what it skips must be silence.
    m_decodeBuffer.assign(total, 0);
    // Updated before decoding, so a packet that fails to decode still counts as received when the
    // next gap is measured.
    m_lastTimestamp = block->timestamp;
    m_lastSequence = block->sequence_number;

    std::uint32_t offset = 0;
    bool decoded = false;
    if (lost > 0) {
        if (supports_inband_fec()) {
            std::uint32_t restored = lost;
            std::uint32_t all = total;
            if (!decode_inband_fec(block, m_decodeBuffer.data(), restored, all)) {
                m_log.Debug("Error on decoding inband fec: seq = %hhu, last decoded = %hhu",
                            static_cast<std::uint8_t>(block->sequence_number),
                            static_cast<std::uint8_t>(m_lastSequence));
                return Error::NotCarriedOut;
            }
            // The FEC decoder is expected to write both the lost samples and the packet's own, so
            // Decode is skipped.
            decoded = true;
        } else {
            std::uint32_t concealed = lost;
            if (!decode_plc(m_decodeBuffer.data(), concealed)) {
                m_log.Debug("Error on generating PLC data: last decoded = %hhu, lost samples = %u",
                            static_cast<std::uint8_t>(m_lastSequence), lost);
                return Error::NotCarriedOut;
            }
            // The packet's samples follow the concealed ones.
            offset = std::min(concealed, total);
        }
    }
    if (!decoded && packet > 0) {
        std::uint32_t n = total - offset;  // the room left for the packet's samples
        const auto& profiler = GetProfiler();
        if (profiler) {
            profiler->StartJob(m_profilerJob);
        }
        const bool ok = Decode(block->data, block->length, m_decodeBuffer.data() + offset, n);
        if (profiler) {
            profiler->EndJob(m_profilerJob);
        }
        if (!ok) {
            m_log.Debug("Error on decoding frame: seq = %hhu, stamp = %u",
                        static_cast<std::uint8_t>(block->sequence_number), block->timestamp);
            return Error::NotCarriedOut;
        }
        // Decode receives the room in n and reports its count there. If it reports fewer, total
        // shrinks: with offset 640 and room for 320, a result of 160 makes total 800.
        n = std::min(n, total - offset);
        if (offset + n != total) {
            m_log.Log(zor::log::Priority::Trace,
                      "total_samples_decoded = %u, frame_samples_decoded = %u", total, n);
            total = offset + n;
        }
        const std::uint32_t frame = samples_per_frame(block);
        const std::uint32_t frameBytes = bytes_per_frame(block);
        // Keeps the newest samples for decode_plc. With total 960 and 640 bytes per frame, samples
        // 640 to 959 are copied; the checks keep the start from falling before the buffer.
        if (frame != 0 && total >= frame && frameBytes / 2 <= total) {
            m_lastFrame.resize(frameBytes / 2);
            std::memcpy(m_lastFrame.data(), m_decodeBuffer.data() + (total - frameBytes / 2),
                        frameBytes / 2 * 2);
        }
    }
    m_lastTimestamp = block->timestamp;
    if ((block->flags & MEMBLK_FLAG_AUDIO_LEVEL) == 0) {
        // A level that came with the block is kept; otherwise it is measured over concealed and
        // decoded samples together.
        block->audio_level = audio_level_filter::get_audio_level(m_decodeBuffer.data(), total);
        block->flags |= MEMBLK_FLAG_AUDIO_LEVEL;
    }
    return SendFrames(block, total);
}

void AudioDecoderFilter::StampFrame(mem_block& frame, const mem_block* input, std::uint32_t offset,
                                    std::uint32_t rate, bool first) {
    MemCopyUserFlags(&frame, input);
    // The offset is in bytes, two per sample: 640 bytes at 16000 Hz are 320 samples or 20 ms,
    // which adds 20000000 to the time. A rate of 0 adds nothing.
    const std::int64_t ms = rate != 0 ? static_cast<std::int64_t>(offset / 2) * 1000 / rate : 0;
    frame.time = input->time + ms * 1000000;
    if (first) {
        frame.flags &= ~MEMBLK_FLAG_CONTINUATION;
    } else {
        frame.flags |= MEMBLK_FLAG_CONTINUATION;
    }
}

Error AudioDecoderFilter::SendFrames(const mem_block* input, std::uint32_t samples) {
    const std::uint32_t bytes = samples * 2;
    const auto* source = reinterpret_cast<const std::uint8_t*>(m_decodeBuffer.data());
    if (m_packetPin.is_connected()) {
        mem_block whole;
        MemCopyUserFlags(&whole, input);
        // The block borrows m_decodeBuffer without a copy, so its data holds only until the next
        // packet is decoded. The result of this send does not affect the frames below.
        whole.data = const_cast<std::uint8_t*>(source);
        whole.length = bytes;
        m_packetPin.OnFrame(&whole);
    }
    std::uint32_t consumed = 0;
    Error result = Error::Success;
    if (m_pending != nullptr) {
        // Completes the waiting frame first, which keeps the time and flags of the packet that
        // began it. With 320 of 640 bytes filled, a 640-byte packet gives 320 to this frame and
        // leaves 320 for the loop below.
        const std::uint32_t room = m_pending->length - static_cast<std::uint32_t>(m_pendingFill);
        const std::uint32_t n = std::min(room, bytes);
        std::memcpy(m_pending->data + m_pendingFill, source, n);
        m_pendingFill += n;
        consumed = n;
        if (m_pendingFill < m_pending->length) {
            return Error::Success;
        }
        result = out_pin.OnFrame(m_pending);
        MemFreeBlockAndData(m_pending);
        m_pending = nullptr;
        m_pendingFill = 0;
        // If the receiver fails, the rest of this packet is dropped.
        if (result != Error::Success) {
            return result;
        }
    }
    const std::uint32_t frameBytes = bytes_per_frame(nullptr);
    const std::uint32_t rate = m_outputMedia.clock_rate;
    bool first = true;
    // With 640-byte frames, 1600 bytes give two whole frames and a 320-byte tail. A frame size of
    // 0 sends nothing rather than looping forever.
    while (consumed < bytes && frameBytes != 0) {
        const std::uint32_t n = std::min(frameBytes, bytes - consumed);
        if (n < frameBytes) {
            // The tail waits for the next packet; silence in the rest, should
            // the block leave unfilled at stop.
            auto* frame = new mem_block;
            frame->data = MemAllocBlockData(frameBytes);
            frame->length = frameBytes;
            StampFrame(*frame, input, consumed, rate, first);
            std::memcpy(frame->data, source + consumed, n);
            std::memset(frame->data + n, 0, frameBytes - n);
            // No older block is lost here: an earlier pending one was either completed and freed
            // above or led to a return.
            m_pending = frame;
            m_pendingFill = n;
            return Error::Success;
        }
        // Whole frames go out of one reused buffer: receivers copy what they keep.
        m_frameBuffer.resize(frameBytes);
        mem_block frame;
        frame.data = m_frameBuffer.data();
        frame.length = frameBytes;
        StampFrame(frame, input, consumed, rate, first);
        std::memcpy(frame.data, source + consumed, n);
        consumed += n;
        first = false;
        result = out_pin.OnFrame(&frame);
        if (result != Error::Success) {
            return result;
        }
    }
    return result;
}

// Twelve uniform values in [0, 1) have a sum with mean 6 and variance 1, so subtracting 6
// approximates a standard normal value, bounded by -6 and 6.
double AudioDecoderFilter::NextGaussian() {
    double sum = 0.0;
    for (int i = 0; i < 12; ++i) {
        // One xorshift step over four words of state. An all-zero state would only ever produce
        // zeros, so the seed must be nonzero. The top 28 bits are then scaled to [0, 1).
        std::uint32_t t = m_noise[0] ^ (m_noise[0] << 11);
        m_noise[0] = m_noise[1];
        m_noise[1] = m_noise[2];
        m_noise[2] = m_noise[3];
        m_noise[3] = m_noise[3] ^ (m_noise[3] >> 19) ^ t ^ (t >> 8);
        sum += static_cast<double>(m_noise[3] >> 4) * 0x1p-28;
    }
    return sum - 6.0;
}

bool AudioDecoderFilter::decode_cn(const mem_block*, std::int16_t* out, std::uint32_t& samples) {
    // The noise strength comes from the setting, not from the packet: a volume of 25 gives a
    // standard deviation of about 25 sample units and peaks within 150.
    if (IS_MCU || m_comfortNoiseVolume < 1.0f) {
        std::fill_n(out, samples, std::int16_t{0});
        return true;
    }
    for (std::uint32_t i = 0; i < samples; ++i) {
        out[i] = TruncateToShort(NextGaussian() * m_comfortNoiseVolume);
    }
    return true;
}

bool AudioDecoderFilter::decode_inband_fec(const mem_block*, std::int16_t*, std::uint32_t&,
                                           std::uint32_t&) {
    // A subclass that reports FEC support must override this, or OnFrame fails for packets that
    // follow a concealable gap.
    return false;
}

bool AudioDecoderFilter::decode_plc(std::int16_t* out, std::uint32_t& lost) {
    const std::uint32_t frame = samples_per_frame(nullptr);
    if (frame == 0) {
        return true;
    }
    // Samples beyond whole frames stay as the caller left them: 400 lost with a frame of 320 fill
    // one frame and leave 80 silent. The count in lost is unchanged, so the packet still lands
    // after them.
    const std::uint32_t frames = lost / frame;
    const std::size_t have = std::min<std::size_t>(frame, m_lastFrame.size());
    double gain = 1.0;
    for (std::uint32_t f = 0; f < frames; ++f) {
        // Each repeat of the last frame is quieter, at about 0.9, 0.8 and so on, fading to silence
        // by around the tenth.
        gain = std::max(gain - 0.1, 0.0);
        std::int16_t* target = out + static_cast<std::size_t>(f) * frame;
        for (std::size_t i = 0; i < have; ++i) {
            target[i] = TruncateToShort(m_lastFrame[i] * gain);
        }
    }
    return true;
}

}  // namespace zor::medialib
