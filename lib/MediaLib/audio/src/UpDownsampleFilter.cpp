/*
 * Converts 16-bit PCM blocks from the incoming clock rate to out_clock_rate and hands them to
 * out_pin, or forwards the block itself when the rates are equal. OnMediaChange settles the rates
 * and the output format, and OnStart builds the resampler from them, so the format must arrive
 * before the start. m_out_block borrows m_buffer, so a later OnFrame or OnStop invalidates the
 * samples of a delivered block.
 */
#include "zor/medialib/UpDownsampleFilter.h"

#include "zor/base/StringUtils.h"
#include "zor/medialib/Profiler.h"

#include <exception>

namespace zor::medialib {

UpDownsampleFilter::~UpDownsampleFilter() {
    DeleteJob();
}

void UpDownsampleFilter::DeleteJob() {
    if (m_job != Profiler::kNoJob) {
        if (auto& profiler = GetProfiler()) {
            profiler->DeleteJob(m_job);
        }
        m_job = Profiler::kNoJob;
    }
}

Error UpDownsampleFilter::OnMediaChange(IMediaPin*, const Media& media) {
    const auto* audio = dynamic_cast<const AudioMedia*>(&media);
    if (audio == nullptr || audio->format != AudioMedia::PCM_S16LE) {
        return Error::MediaNotSupported;
    }
    m_in_rate = audio->clock_rate;
    // The first format fixes an unset output rate and later ones keep it: a stream that begins at
    // 16000 and restarts at 48000 is resampled to 16000.
    if (!out_clock_rate) {
        out_clock_rate = m_in_rate;
    }
    m_out_format = *audio;
    m_out_format.SetClockRate(*out_clock_rate);
    if (m_in_rate != 0) {
        // Multiplied in 64 bits before dividing: 960 ticks at 48000 become 960 * 16000 / 48000 =
        // 320.
        m_out_format.SetTicksPerFrame(static_cast<unsigned>(std::uint64_t{audio->ticks_per_frame} *
                                                            *out_clock_rate / m_in_rate));
    }
    return out_pin.OnMediaChange(m_out_format);
}

Error UpDownsampleFilter::OnStart(IMediaPin*) {
    const std::uint32_t outRate = out_clock_rate.value_or(m_in_rate);
    DeleteJob();
    if (auto& profiler = GetProfiler()) {
        m_job =
            profiler->CreateJob(zor::base::stringprintf("%u => %u Resampler", m_in_rate, outRate));
    }
    // Dropped before the new one is built, so after a failed construction OnFrame refuses blocks
    // instead of converting with the old rates.
    m_resampler.reset();
    if (outRate != m_in_rate) {
        const std::size_t room = std::size_t{m_out_format.ticks_per_frame} * m_out_format.channels;
        if (m_buffer.size() < room) {
            m_buffer.resize(room);
        }
        try {
            m_resampler =
                std::make_unique<WebRTCResampler<short>>(m_in_rate, outRate, m_out_format.channels);
        } catch (const std::exception&) {
            return Error::ResourceFailure;
        }
    }
    return out_pin.OnStart();
}

void UpDownsampleFilter::OnStop(IMediaPin*) {
    m_buffer = {};
    DeleteJob();
    m_resampler.reset();
    out_pin.OnStop();
}

Error UpDownsampleFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    if (out_clock_rate.value_or(m_in_rate) == m_in_rate) {
        return out_pin.OnFrame(block);
    }
    if (!m_resampler) {
        return Error::InvalidInput;
    }
    const unsigned channels = m_resampler->channels();
    // The length is in bytes: 1920 bytes of stereo are 480 frames.
    const unsigned inFrames = block->data != nullptr ? block->length / 2 / channels : 0;
    // Read before resample changes it, because the output time depends on what earlier blocks left
    // behind.
    const unsigned pending = m_resampler->pending_frames();
    const unsigned room = m_resampler->max_output_frames(inFrames);
    if (m_buffer.size() < std::size_t{room} * channels) {
        m_buffer.resize(std::size_t{room} * channels);
    }
    auto& profiler = GetProfiler();
    const bool timed = profiler && m_job != Profiler::kNoJob;
    if (timed) {
        profiler->StartJob(m_job);
    }
    unsigned produced = room;
    m_resampler->resample(reinterpret_cast<const short*>(block->data), inFrames, m_buffer.data(),
                          produced);
    if (timed) {
        profiler->EndJob(m_job);
    }
    if (produced == 0) {
        return Error::Success;  // all of it waits for the next block
    }
    // With 80 frames pending at 16000, the time below moves back by 80 * 1000000000 / 16000 =
    // 5000000 ns.
    MemCopyUserFlags(&m_out_block, block);
    // The output starts with the input held back from earlier blocks.
    m_out_block.time =
        block->time - static_cast<std::int64_t>(std::uint64_t{pending} * 1'000'000'000 / m_in_rate);
    m_out_block.data = reinterpret_cast<std::uint8_t*>(m_buffer.data());
    m_out_block.length = produced * channels * 2;
    m_out_block.next = nullptr;
    return out_pin.OnFrame(&m_out_block);
}

}  // namespace zor::medialib
