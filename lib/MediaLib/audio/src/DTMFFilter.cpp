#include "zor/medialib/DTMFFilter.h"

#include "zor/log/Category.h"

#include <stdexcept>

namespace zor::medialib {

const std::string DTMF_EVENT_IN_PIN_NAME = "dtmfeventin";
const std::string DTMF_EVENT_OUT_PIN_NAME = "dtmfeventout";
const std::string DTMF_INBAND_IN_PIN_NAME = "dtmfinbandin";
const std::string DTMF_INBAND_OUT_PIN_NAME = "dtmfinbandout";

namespace {

zor::base::NtpTime Milliseconds(std::uint32_t ms) {
    zor::base::NtpTime t;
    t.SetTimeMicroseconds(0, ms * 1000);
    return t;
}

}  // namespace

// Scoped hold of the queue's lock; a lock that cannot be taken throws.
template <class Base>
class DTMFFilter<Base>::Lock {
public:
    explicit Lock(zor::base::MutexSemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::runtime_error("DTMF queue lock failed");
        }
    }
    ~Lock() { m_lock.Unlock(); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    zor::base::MutexSemaphore& m_lock;
};

template <class Base>
DTMFFilter<Base>::DTMFFilter()
    : m_tone_duration(Milliseconds(70)),
      m_gap_duration(Milliseconds(50)),
      m_category(zor::log::Category::GetInstance("medialib.DTMFFilter")) {
    // Idle with an empty queue: frames go past unchanged.
    this->in_pin.pass_through(&this->out_pin);
}

template <class Base>
DTMFFilter<Base>::~DTMFFilter() = default;

template <class Base>
Error DTMFFilter<Base>::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() == AudioMedia::kType) {
        if (const auto* audio = dynamic_cast<const AudioMedia*>(&media)) {
            m_clock_rate = audio->clock_rate;
            m_ticks_per_frame = audio->ticks_per_frame;
            m_channels = audio->channels;
            m_format = audio->format;
        } else {
            m_clock_rate = 0;
            m_ticks_per_frame = 0;
        }
    }
    return this->out_pin.OnMediaChange(media);
}

template <class Base>
void DTMFFilter<Base>::OnStop(IMediaPin*) {
    {
        Lock hold(m_lock);
        m_queue.clear();
    }
    this->out_pin.OnStop();
}

template <class Base>
void DTMFFilter<Base>::PlayTone(DTMFTone tone) {
    if (static_cast<std::uint32_t>(tone) >= kDTMFToneCount) {
        return;
    }
    m_category.Debug("Put DTMF digit to queue: %d", static_cast<int>(tone));
    Lock hold(m_lock);
    m_queue.push_back(tone);
    this->in_pin.pass_through(nullptr);
}

template <class Base>
bool DTMFFilter<Base>::PopTone() {
    Lock hold(m_lock);
    if (m_queue.empty()) {
        // Asked only between digits: until the next one, frames go past.
        this->in_pin.pass_through(&this->out_pin);
        return false;
    }
    m_current = static_cast<int>(m_queue.front());
    m_queue.pop_front();
    return true;
}

template <class Base>
int DTMFFilter<Base>::GetCurrentTone() const {
    Lock hold(m_lock);
    return m_current;
}

template class DTMFFilter<DTMFFilterBase>;

}  // namespace zor::medialib
