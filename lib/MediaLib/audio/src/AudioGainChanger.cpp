/*
 * Multiplies the samples of each 16-bit audio block by gain, in place, and passes the same block
 * on to out_pin. OnStart opens a profiler job that times this work, and OnStop or the destructor
 * deletes it.
 */
#include "zor/medialib/AudioGainChanger.h"

#include "zor/medialib/Profiler.h"
#include "zor/medialib/SampleArrays.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

AudioGainChanger::~AudioGainChanger() {
    DeleteJob();
}

void AudioGainChanger::DeleteJob() {
    if (m_job != Profiler::kNoJob) {
        if (auto& profiler = GetProfiler()) {
            profiler->DeleteJob(m_job);
        }
        m_job = Profiler::kNoJob;
    }
}

Error AudioGainChanger::OnStart(IMediaPin*) {
    // A second OnStart without an OnStop would otherwise leave the earlier job behind.
    DeleteJob();
    if (auto& profiler = GetProfiler()) {
        m_job = profiler->CreateJob("Audio gain adjuster");
    }
    return out_pin.OnStart();
}

void AudioGainChanger::OnStop(IMediaPin*) {
    DeleteJob();
    m_scratch = {};
    out_pin.OnStop();
}

Error AudioGainChanger::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    const int n = static_cast<int>(block->length / 2);
    if (n > 0 && block->data != nullptr) {
        // Grows to the largest block seen and is kept between frames, so a steady stream does not
        // resize it again; OnStop empties it.
        if (m_scratch.size() < static_cast<std::size_t>(n)) {
            m_scratch.resize(static_cast<std::size_t>(n));
        }
        auto& profiler = GetProfiler();
        // Decided once so that StartJob and EndJob stay paired.
        const bool timed = profiler && m_job != Profiler::kNoJob;
        if (timed) {
            profiler->StartJob(m_job);
        }
        auto* samples = reinterpret_cast<short*>(block->data);
        ConvertShortToFloat(samples, m_scratch.data(), n);
        arrayMulC_32f_I(gain, m_scratch.data(), n);
        ConvertFloatToTruncatedShort(m_scratch.data(), samples, n);
        if (timed) {
            profiler->EndJob(m_job);
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
