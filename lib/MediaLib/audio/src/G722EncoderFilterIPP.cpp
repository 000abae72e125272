/*
 * Turns blocks of 16 kHz mono PCM into G.722 packets, one for each accepted block. OnMediaChange
 * fixes the frame size that OnFrame then demands exactly, OnStart clears the coder's history, and
 * OnFrame copies, encodes and pushes the result to out_pin.
 */
#include "zor/medialib/G722EncoderFilterIPP.h"

#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"

#include <cstring>

namespace zor::medialib {

namespace {
constexpr mem_block_type kCompressedBlock = 3;
}  // namespace

G722EncoderFilterIPP::G722EncoderFilterIPP() = default;

G722EncoderFilterIPP::~G722EncoderFilterIPP() = default;

void G722EncoderFilterIPP::SetPType(std::uint8_t payloadType) {
    m_outputMedia.payload_type = payloadType;
}

Error G722EncoderFilterIPP::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    // At 16 kHz a multiple of 16 ticks is a whole number of milliseconds, and the cap keeps a
    // frame below one second, so 15984 ticks (999 ms) is the longest.
    if (audio.clock_rate != 16000 || audio.ticks_per_frame > 15999 ||
        audio.ticks_per_frame % 16 != 0 || audio.channels != 1 ||
        audio.format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    m_frameBytes = audio.ticks_per_frame * 2;
    // RTP counts G.722 on an 8 kHz clock although it is sampled at 16 kHz, so 320 input ticks are
    // announced as 160.
    m_outputMedia.SetTicksPerFrame(audio.ticks_per_frame / 2);
    return out_pin.OnMediaChange(m_outputMedia);
}

Error G722EncoderFilterIPP::OnStart(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        m_profilerJob = profiler->CreateJob("G.722 Encoding");
    }
    m_encoder.Reset();
    return out_pin.OnStart();
}

void G722EncoderFilterIPP::OnStop(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        profiler->DeleteJob(m_profilerJob);
    }
    m_profilerJob = 0xFFFFFFFFu;
    out_pin.OnStop();
}

Error G722EncoderFilterIPP::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr || block->data == nullptr || block->length > kMaxBlock ||
        m_frameBytes == 0) {
        return Error::NotConfigured;
    }
    if (block->length != m_frameBytes) {
        return Error::NotCarriedOut;
    }
    const std::uint32_t samples = block->length / 2;
    m_samples.resize(samples);
    std::memcpy(m_samples.data(), block->data, samples * 2);  // any alignment
    // Two samples, or four PCM bytes, become one octet: a 640-byte block holds 320 samples and
    // needs 160 octets, exactly the room Encode asks for.
    m_octets.resize(block->length / 4);
    const auto& profiler = GetProfiler();
    if (profiler) {
        profiler->StartJob(m_profilerJob);
    }
    const int written =
        m_encoder.Encode(m_samples.data(), m_octets.data(), static_cast<int>(samples), true,
                         static_cast<int>(m_octets.size()));
    if (profiler) {
        profiler->EndJob(m_profilerJob);
    }
    if (written < 0) {
        return Error::NotCarriedOut;
    }
    mem_block out(kCompressedBlock);
    // The packet points into m_octets, which the next frame overwrites.
    out.data = m_octets.data();
    out.length = static_cast<std::uint32_t>(written);
    out.payload_type = static_cast<std::uint8_t>(m_outputMedia.payload_type);
    out.time = block->time;
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
