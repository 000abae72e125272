/*
 * Encodes one PCM frame per block to G.722.1 or Annex C and writes the coded words in the chosen
 * byte order. OnStart sizes an aligned buffer from the bit rate, OnFrame encodes into it and
 * reorders it in place, and OnStop frees it. The bit rate is announced in OnMediaChange and
 * applied in OnStart, so it has to be set before both.
 */
#include "zor/medialib/G722P1CEncoderFilter.h"

#include <cstring>

#include "zor/log/Category.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"

namespace zor::medialib {

G722P1CEncoderFilter::G722P1CEncoderFilter(bool annex_c)
    : m_encoder(annex_c),
      m_output_media(true, PayloadClass::G7221, 0, annex_c ? 32000 : 16000, 24000),
      m_category(zor::log::Category::GetInstance("medialib.G722P1CEncoderFilter")) {}

G722P1CEncoderFilter::~G722P1CEncoderFilter() {
    FreeBuffer();
}

// Pointer and size are cleared together: the null pointer makes OnFrame refuse blocks and makes
// the next OnStart allocate again.
void G722P1CEncoderFilter::FreeBuffer() {
    zor::platform::AlignedFree(m_buffer);
    m_buffer = nullptr;
    m_buffer_size = 0;
}

void G722P1CEncoderFilter::SetPType(std::uint8_t payload_type) {
    m_output_media.payload_type = payload_type;
}

void G722P1CEncoderFilter::SetBigEndianOutput(bool big_endian) {
    m_category.Trace("Enabling %s-endian G.722.1c mode", big_endian ? "big" : "little");
    m_big_endian = big_endian;
}

Error G722P1CEncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* audio = dynamic_cast<const AudioMedia*>(&media);
    // One frame per block, at the rate of this instance's coder.
    const unsigned rate = m_encoder.annex_c() ? 32000 : 16000;
    // The cast gives null for media of another class, so the null test has to precede the field
    // reads.
    if (audio == nullptr || audio->GetMediaType() != AudioMedia::kType ||
        audio->clock_rate != rate || audio->channels != 1 ||
        audio->format != AudioMedia::PCM_S16LE ||
        audio->ticks_per_frame != m_encoder.samples_per_frame()) {
        m_category.Debug("OnMediaChange(): unsupported media");
        return Error::MediaNotSupported;
    }
    m_output_media.bitrate = m_bitrate;
    m_output_media.SetClockRate(audio->clock_rate);
    m_output_media.SetTicksPerFrame(audio->ticks_per_frame);
    return out_pin.OnMediaChange(m_output_media);
}

Error G722P1CEncoderFilter::OnStart(IMediaPin*) {
    auto& profiler = GetProfiler();
    if (profiler) {
        m_profiler_job = profiler->CreateJob("G.722.1c Encoding");
    }
    // A 20 ms frame holds bitrate / 50 bits, which is bitrate / 400 bytes: 60 at 24000 bit/s and
    // 120 at 48000.
    const std::uint32_t size = m_bitrate / 400;
    if (m_buffer == nullptr || m_buffer_size != size) {
        FreeBuffer();
        // With no room for one 16-bit word, or when the allocation fails, the buffer stays null
        // and OnFrame turns blocks away.
        if (size >= 2) {
            m_buffer = reinterpret_cast<std::int16_t*>(zor::platform::AlignedMalloc(size));
            m_buffer_size = m_buffer != nullptr ? size : 0;
        }
    }
    m_encoder.SetBitrate(m_bitrate);
    return out_pin.OnStart();
}

void G722P1CEncoderFilter::OnStop(IMediaPin*) {
    FreeBuffer();
    // The coder's history is cleared at the end of a run, so the next one does not continue from
    // old audio.
    m_encoder.Reset();
    auto& profiler = GetProfiler();
    if (profiler) {
        profiler->DeleteJob(m_profiler_job);
    }
    m_profiler_job = 0xFFFFFFFFu;
    out_pin.OnStop();
}

Error G722P1CEncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr || block->data == nullptr) {
        return Error::InvalidInput;
    }
    const std::uint32_t samples = block->length / 2;
    // Exactly one frame, and a started coder whose frame fits the buffer.
    if (block->length % 2 != 0 || samples != m_output_media.ticks_per_frame ||
        samples != m_encoder.samples_per_frame() || m_buffer == nullptr) {
        return Error::NotCarriedOut;
    }
    const std::uint32_t octets = m_encoder.GetNumEncodedBytes(samples);
    // The coded frame must fit the buffer from OnStart and consist of whole words, since the loop
    // below handles byte pairs: 60 octets are 30 words.
    if (octets == 0 || octets > m_buffer_size || octets % 2 != 0) {
        return Error::NotCarriedOut;
    }
    // The block's samples may sit at any address.
    std::int16_t pcm[G7221Encoder::kMaxSamplesPerFrame];
    std::memcpy(pcm, block->data, std::size_t{samples} * 2);
    auto& profiler = GetProfiler();
    if (profiler) {
        profiler->StartJob(m_profiler_job);
    }
    m_encoder.Encode(pcm, samples, m_buffer, m_buffer_size / 2);
    if (profiler) {
        profiler->EndJob(m_profiler_job);
    }
    auto* bytes = reinterpret_cast<std::uint8_t*>(m_buffer);
    // Reordering in place works because each word is read before its own two bytes are written,
    // and no other word is touched. The word 0x1234 is stored as 12 34 in big-endian mode and 34
    // 12 otherwise, on any host.
    for (std::uint32_t i = 0; i < octets / 2; ++i) {
        const auto word = static_cast<std::uint16_t>(m_buffer[i]);
        const auto high = static_cast<std::uint8_t>(word >> 8);
        const auto low = static_cast<std::uint8_t>(word & 0xFF);
        bytes[2 * i] = m_big_endian ? high : low;
        bytes[2 * i + 1] = m_big_endian ? low : high;
    }
    mem_block out(3);
    // The packet borrows m_buffer, so its bytes last only until the next frame or OnStop.
    out.data = bytes;
    out.length = octets;
    out.payload_type = static_cast<std::uint8_t>(m_output_media.payload_type);
    out.time = block->time;
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
