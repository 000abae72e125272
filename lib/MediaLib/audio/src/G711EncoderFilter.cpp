#include "zor/medialib/G711EncoderFilter.h"

#include "zor/log/Category.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/G711.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace zor::medialib {

namespace {
constexpr std::uint32_t kCompressedBlock = 3;
}  // namespace

G711EncoderFilter::G711EncoderFilter()
    : m_log(zor::log::Category::GetInstance("medialib.g711encoder")) {}

G711EncoderFilter::~G711EncoderFilter() = default;

void G711EncoderFilter::SetEncodingMode(G711Mode mode) {
    m_mode = mode;
    if (mode == G711_MULAW) {
        m_outputMedia.payload_class = PayloadClass::PCMU;
        m_outputMedia.payload_type = 0;
    } else {
        m_outputMedia.payload_class = PayloadClass::PCMA;
        m_outputMedia.payload_type = 8;
    }
    m_log.Debug("Setting mode to %s", get_encoding_name(m_outputMedia.payload_class).c_str());
}

void G711EncoderFilter::SetPType(std::uint8_t payloadType) {
    m_outputMedia.payload_type = payloadType;
}

Error G711EncoderFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    if (audio.clock_rate != 8000 || audio.ticks_per_frame > 7999 ||
        audio.ticks_per_frame % 16 != 0 || audio.channels != 1 ||
        audio.format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    if (audio.ticks_per_frame > m_bufferCapacity) {
        m_buffer = std::make_unique<std::uint8_t[]>(audio.ticks_per_frame);
        m_bufferCapacity = audio.ticks_per_frame;
    }
    m_bufferSize = audio.ticks_per_frame;
    m_outputMedia.SetTicksPerFrame(audio.ticks_per_frame);
    return out_pin.OnMediaChange(m_outputMedia);
}

Error G711EncoderFilter::OnStart(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        m_profilerJob = profiler->CreateJob("G.711 Encoding");
    }
    return out_pin.OnStart();
}

void G711EncoderFilter::OnStop(IMediaPin*) {
    if (const auto& profiler = GetProfiler()) {
        profiler->DeleteJob(m_profilerJob);
    }
    m_profilerJob = 0xFFFFFFFFu;
    out_pin.OnStop();
}

Error G711EncoderFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!m_buffer || m_bufferSize == 0) {
        return Error::NotConfigured;
    }
    // Exactly one frame: the buffer holds no more, and a short one would
    // send stale bytes.
    if (block == nullptr || block->data == nullptr || block->length != m_bufferSize * 2) {
        return Error::NotCarriedOut;
    }
    const std::uint32_t samples = block->length / 2;
    std::int16_t* pcm = reinterpret_cast<std::int16_t*>(block->data);
    const auto& profiler = GetProfiler();
    if (profiler) {
        profiler->StartJob(m_profilerJob);
    }
    std::vector<std::int16_t> aligned;
    if (reinterpret_cast<std::uintptr_t>(pcm) % alignof(std::int16_t) != 0) {
        aligned.resize(samples);
        std::memcpy(aligned.data(), block->data, samples * 2);
        pcm = aligned.data();
    }
    if (m_mode != G711_ALAW) {
        zor::platform::LinToMuLaw_16s8u(pcm, m_buffer.get(), static_cast<int>(samples));
    } else {
        zor::platform::LinToALaw_16s8u(pcm, m_buffer.get(), static_cast<int>(samples));
    }
    if (profiler) {
        profiler->EndJob(m_profilerJob);
    }
    mem_block out(kCompressedBlock);
    out.data = m_buffer.get();
    out.length = samples;
    out.payload_type = static_cast<std::uint8_t>(m_outputMedia.payload_type);
    out.time = block->time;
    return out_pin.OnFrame(&out);
}

}  // namespace zor::medialib
