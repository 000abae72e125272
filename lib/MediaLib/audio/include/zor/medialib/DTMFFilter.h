#pragma once

#include "zor/base/NtpTime.h"
#include "zor/base/Semaphore.h"
#include "zor/medialib/DTMFTone.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/Media.h"

#include <cstdint>
#include <deque>
#include <string>

namespace zor::log {
class Category;
}  // namespace zor::log

namespace zor::medialib {

// Inputs of the connector behind the two transmit branches, and the
// splitter's outputs into them.
extern const std::string DTMF_EVENT_IN_PIN_NAME;    // "dtmfeventin"
extern const std::string DTMF_EVENT_OUT_PIN_NAME;   // "dtmfeventout"
extern const std::string DTMF_INBAND_IN_PIN_NAME;   // "dtmfinbandin"
extern const std::string DTMF_INBAND_OUT_PIN_NAME;  // "dtmfinbandout"

// Common base of the DTMF senders: the digit queue, filled on the engine
// thread and drained on the media thread, and the layout of the input audio.
// A digit waits in the queue until audio with a non-zero clock rate and frame
// length has been announced, since both senders divide by them.
template <class Base>
class DTMFFilter : public Base {
public:
    DTMFFilter();
    ~DTMFFilter() override;

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    void OnStop(IMediaPin* pin) override;

    // Values above 15 are ignored.
    void PlayTone(DTMFTone tone);
    // Takes the first queued digit as the current one; false when none waits,
    // and frames then go past the filter until the next digit is queued (a
    // sender asks between digits only).
    bool PopTone();
    // -1 before the first digit was taken.
    int GetCurrentTone() const;

protected:
    // Audio with a usable rate and frame length was announced.
    bool HasUsableMedia() const { return m_clock_rate != 0 && m_ticks_per_frame != 0; }

    // The input audio's layout, copied at each media change (media thread).
    std::uint32_t m_clock_rate = 0;
    std::uint32_t m_ticks_per_frame = 0;
    std::uint32_t m_channels = 0;
    AudioMedia::Format m_format = AudioMedia::PCM_S16LE;

    zor::base::NtpTime m_tone_duration;
    zor::base::NtpTime m_gap_duration;

    zor::log::Category& m_category;

private:
    class Lock;

    // The queue and the current digit, guarded by m_lock.
    mutable zor::base::MutexSemaphore m_lock;
    std::deque<std::uint32_t> m_queue;
    int m_current = -1;
};

using DTMFFilterBase = source_filter_impl<put_buffer_filter>;
extern template class DTMFFilter<DTMFFilterBase>;

}  // namespace zor::medialib
