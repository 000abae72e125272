#include "zor/medialib/AudioPutStyleRebufferer.h"

#include "zor/medialib/mem_block.h"
#include "zor/platform/SignalPrimitives.h"

#include <algorithm>

namespace zor::medialib {

void AudioPutStyleRebufferer::SetDesiredFrameDuration(float ms) {
    m_duration_ms = ms == 0 ? 20 : static_cast<std::uint64_t>(ms);
}

Error AudioPutStyleRebufferer::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* audio = dynamic_cast<const AudioMedia*>(&media);
    if (audio == nullptr || audio->format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    m_format = *audio;
    AudioMedia out = *audio;
    out.SetTicksPerFrame(static_cast<unsigned>(audio->clock_rate * m_duration_ms / 1000));
    return out_pin.OnMediaChange(out);
}

Error AudioPutStyleRebufferer::OnStart(IMediaPin*) {
    const std::size_t needed =
        static_cast<std::size_t>(m_format.clock_rate * m_duration_ms / 1000) * m_format.channels;
    // Grows only here; OnStop empties it, so a new start sizes it exactly.
    if (m_buffer.size() < needed) {
        m_buffer.assign(needed, 0);
    }
    m_fill = 0;
    m_out_time = 0;
    return out_pin.OnStart();
}

void AudioPutStyleRebufferer::OnStop(IMediaPin*) {
    m_buffer = {};
    m_fill = 0;
    out_pin.OnStop();
}

Error AudioPutStyleRebufferer::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    const std::size_t capacity = m_buffer.size();
    if (capacity == 0) {
        return Error::NotPassedOn;
    }
    const std::size_t samples = block->length / 2;
    if (m_fill == 0) {
        if (samples == capacity) {
            return out_pin.OnFrame(block);
        }
        m_out_time = block->time;
    }
    if (samples == 0 || block->data == nullptr) {
        return Error::Success;
    }
    const auto* in = reinterpret_cast<const std::int16_t*>(block->data);
    Error result = Error::Success;
    std::size_t left = samples;
    while (left > 0) {
        const std::size_t n = std::min(capacity - m_fill, left);
        zor::platform::arrayCopy_16s(in, m_buffer.data() + m_fill, static_cast<std::uint32_t>(n));
        in += n;
        left -= n;
        m_fill = (m_fill + n) % capacity;
        result = Error::Success;
        if (m_fill == 0) {
            mem_block frame;
            MemCopyUserFlags(&frame, block);
            frame.data = reinterpret_cast<std::uint8_t*>(m_buffer.data());
            frame.length = static_cast<std::uint32_t>(capacity * 2);
            m_out_time += static_cast<std::int64_t>(m_duration_ms) * 1'000'000;
            frame.time = m_out_time;
            result = out_pin.OnFrame(&frame);
            if (result != Error::Success) {
                break;
            }
        }
    }
    return result;
}

}  // namespace zor::medialib
