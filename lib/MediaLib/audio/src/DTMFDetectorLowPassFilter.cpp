#include "zor/medialib/DTMFDetectorLowPassFilter.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/SignalPrimitives.h"

namespace zor::medialib {

namespace {

constexpr double kRippleDb = 0.1;
// Below this rate the audio is already in the detector's band.
constexpr std::uint32_t kDetectorRate = 8000;

}  // namespace

std::atomic<bool> DTMFDetectorLowPassFilter::bInitStatic_{false};

void DTMFDetectorLowPassFilter::StateDeleter::operator()(zor::platform::IirState* state) const {
    zor::platform::IIRFree64f_16s(state);
}

DTMFDetectorLowPassFilter::DTMFDetectorLowPassFilter(std::uint32_t cutoff_hz)
    : m_cutoff(cutoff_hz) {
    if (!bInitStatic_.exchange(true)) {
        zor::platform::SignalInitStatic();
    }
}

DTMFDetectorLowPassFilter::~DTMFDetectorLowPassFilter() = default;

bool DTMFDetectorLowPassFilter::Design(std::uint32_t rate) {
    m_state.reset();
    if (rate == 0) {
        return false;
    }
    double taps[2 * (6 + 1)];
    const int order = static_cast<int>(m_order);
    if (zor::platform::IIRGenLowpass_64f(static_cast<double>(m_cutoff) / rate, kRippleDb, order,
                                         taps, zor::platform::IirFilterType::Chebyshev1) !=
        zor::platform::kSignalOk) {
        return false;
    }
    zor::platform::IirState* state = nullptr;
    if (zor::platform::IIRInitAlloc64f_16s(&state, taps, order, nullptr) !=
            zor::platform::kSignalOk ||
        state == nullptr) {
        return false;
    }
    m_state.reset(state);
    m_sample_rate = rate;
    return true;
}

Error DTMFDetectorLowPassFilter::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return Error::MediaNotSupported;
    }
    if (media.clock_rate != m_sample_rate && !Design(media.clock_rate)) {
        return Error::MediaNotSupported;
    }
    return out_pin.OnMediaChange(media);
}

Error DTMFDetectorLowPassFilter::OnStart(IMediaPin*) {
    return out_pin.OnStart();
}

void DTMFDetectorLowPassFilter::OnStop(IMediaPin*) {
    out_pin.OnStop();
}

Error DTMFDetectorLowPassFilter::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block != nullptr && block->data != nullptr && m_cutoff != 0 &&
        m_sample_rate > kDetectorRate && m_state) {
        zor::platform::IIR64f_16s_ISfs(reinterpret_cast<std::int16_t*>(block->data),
                                       static_cast<int>(block->length / 2), m_state.get(), 0);
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
