#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "MediaEngineLib/MixerControlMonitor.h"

namespace zor::log {
class Category;
}
namespace zor::platform {
class PulseSubscription;
enum class PulseFacility;
enum class PulseEventType;
}  // namespace zor::platform

// The mixer monitor on PulseAudio: the volume of every sink and capture
// source and the mute of every sink, the ones that appear later too. The
// handler gets the device's mixer control id
// (ZvPulseAudioDevice::MixerControlIdOf) once per change, on the monitor's
// thread.
class PulseMixerControlMonitor : public MixerControlMonitor {
public:
    explicit PulseMixerControlMonitor(MixerControlMonitorHandler* handler);
    ~PulseMixerControlMonitor() override;

    // Returns once no server event reaches the monitor any more and the
    // handler is cleared.
    void RequestStop() override;

protected:
    int Run() override;

private:
    struct Event {
        bool playback;
        bool removed;
        std::uint32_t index;
    };
    struct Known {
        std::vector<std::uint32_t> volumes;
        bool mute = false;
    };
    using Key = std::pair<bool, std::uint32_t>;  // (sink, index)

    void OnServerEvent(zor::platform::PulseFacility facility, zor::platform::PulseEventType type,
                       std::uint32_t index);
    void Snapshot();
    void Process(const Event& event);

    zor::base::BinarySemaphore stop_latch{false};
    zor::log::Category* logger;

    std::mutex m_mutex;  // guards the two below
    std::deque<Event> m_events;
    bool m_stopping = false;
    std::unique_ptr<zor::platform::PulseSubscription> m_subscription;  // under m_mutex
    std::map<Key, Known> m_known;                                      // the monitor's thread only
};
