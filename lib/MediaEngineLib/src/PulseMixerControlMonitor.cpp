/*
 * Watches the PulseAudio server for changes to sinks and sources and tells the handler when the
 * volume or mute of an already known device has changed. Server events arrive in OnServerEvent,
 * which queues them and opens the latch; Run takes the queue and compares the devices with their
 * remembered state. The mutex guards the queue, the stop flag and the subscription, while the
 * table of known devices is touched by Run and its helpers without a lock. Stopping sets the flag,
 * closes the subscription and then opens the latch so that Run can leave.
 */
#include "MediaEngineLib/PulseMixerControlMonitor.h"

#include "zor/log/Category.h"
#include "zor/platform/PulseIntrospect.h"

using zor::platform::PulseConnection;
using zor::platform::PulseDeviceDetails;
using zor::platform::PulseEventType;
using zor::platform::PulseFacility;

std::unique_ptr<MixerControlMonitor> CreateMixerControlMonitor(
    MixerControlMonitorHandler* handler) {
    auto monitor = std::make_unique<PulseMixerControlMonitor>(handler);
    // Started after construction is complete, because Run uses the latch and the members the
    // constructor sets up.
    monitor->Start();
    return monitor;
}

PulseMixerControlMonitor::PulseMixerControlMonitor(MixerControlMonitorHandler* handler)
    : MixerControlMonitor(handler),
      logger(&zor::log::Category::GetInstance("PulseMixerControlMonitor")) {
    logger->Trace("Created PulseMixerControlMonitor");
    // Takes the latch in advance, so that the first wait in Run blocks until an event or a stop
    // request unlocks it.
    stop_latch.Wait();
}

PulseMixerControlMonitor::~PulseMixerControlMonitor() {
    std::unique_ptr<zor::platform::PulseSubscription> subscription;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        // After RequestStop this pointer is already empty, so repeating the stop steps here is
        // harmless.
        subscription = std::move(m_subscription);
    }
    subscription.reset();
    stop_latch.Unlock();
    // An owner that did not join: Run must end before the members go.
    if (IsAlive()) {
        Join();
    }
}

void PulseMixerControlMonitor::RequestStop() {
    logger->Trace("RequestStop");
    std::unique_ptr<zor::platform::PulseSubscription> subscription;
    {
        std::lock_guard guard(m_mutex);
        m_stopping = true;
        subscription = std::move(m_subscription);
    }
    // Closed outside m_mutex: a server event holds the main loop lock while
    // it takes m_mutex.
    subscription.reset();
    MixerControlMonitor::RequestStop();
    stop_latch.Unlock();
}

void PulseMixerControlMonitor::OnServerEvent(PulseFacility facility, PulseEventType type,
                                             std::uint32_t index) {
    if (facility != PulseFacility::Sink && facility != PulseFacility::Source) {
        return;
    }
    {
        std::lock_guard guard(m_mutex);
        if (m_stopping) {
            return;
        }
        m_events.push_back(
            Event{facility == PulseFacility::Sink, type == PulseEventType::Remove, index});
    }
    // Unlocked after the guard is gone, so the woken thread can take m_mutex at once.
    stop_latch.Unlock();
}

int PulseMixerControlMonitor::Run() {
    logger->Trace("Run");
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    auto subscription = std::make_unique<zor::platform::PulseSubscription>();
    if (!connection || !subscription->Open(
                           connection,
                           [this](PulseFacility facility, PulseEventType type,
                                  std::uint32_t index) { OnServerEvent(facility, type, index); },
                           error)) {
        logger->Error("%s. Can't listen to PulseAudio: %s", "Run", error.c_str());
        subscription.reset();
    } else {
        std::lock_guard guard(m_mutex);
        // A stop that came while Open ran found no m_subscription to close. Reading the flag under
        // the lock that also covers the handover means the subscription is either stored for the
        // stopper or stays local and is closed below.
        if (!m_stopping) {
            m_subscription = std::move(subscription);
        }
    }
    if (subscription) {
        subscription.reset();  // stopped while subscribing
    }
    // Listed after subscribing, so a change made during the listing is queued rather than lost.
    if (connection) {
        Snapshot();
    }
    for (;;) {
        stop_latch.Wait();
        std::deque<Event> events;
        {
            std::lock_guard guard(m_mutex);
            if (m_stopping) {
                break;
            }
            // Takes the whole queue in one step, so a single wake can serve several events and a
            // wake that finds it empty does nothing. Process then queries the server without
            // holding m_mutex.
            events.swap(m_events);
        }
        for (const Event& event : events) {
            Process(event);
        }
    }
    return 0;
}

void PulseMixerControlMonitor::Snapshot() {
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    for (bool playback : {false, true}) {
        logger->Trace("%s: Add listeners for devices with category %d", "Snapshot",
                      playback ? 3 : 2);
        std::vector<PulseDeviceDetails> devices;
        if (!connection ||
            !zor::platform::ListPulseDeviceDetails(*connection, playback, devices, error)) {
            logger->Error("%s. Can't list devices: %s", "Snapshot", error.c_str());
            continue;
        }
        for (auto& device : devices) {
            if (device.IsMonitor()) {
                continue;
            }
            logger->Debug("%s. Device id = %u, Device name = %s. Adding listener", "Snapshot",
                          device.index, device.name.c_str());
            m_known[{playback, device.index}] = Known{device.volumes, device.mute};
        }
    }
}

void PulseMixerControlMonitor::Process(const Event& event) {
    // PulseAudio numbers sinks and sources separately, so sink 1 and source 1 can both exist; the
    // direction keeps them apart.
    const Key key{event.playback, event.index};
    if (event.removed) {
        m_known.erase(key);
        return;
    }
    std::string error;
    auto connection = PulseConnection::Acquire(error);
    std::vector<PulseDeviceDetails> devices;
    if (!connection ||
        !zor::platform::ListPulseDeviceDetails(*connection, event.playback, devices, error)) {
        logger->Error("%s. Can't read device %u: %s", "Process", event.index, error.c_str());
        return;
    }
    for (auto& device : devices) {
        if (device.index != event.index || device.IsMonitor()) {
            continue;
        }
        // Mute is listened to on outputs only.
        const Known now{device.volumes, event.playback && device.mute};
        // The server may announce a change of a new device before the
        // device itself: a device first seen is only remembered.
        auto known = m_known.find(key);
        const bool changed = known != m_known.end() && (known->second.volumes != now.volumes ||
                                                        known->second.mute != now.mute);
        // Overwritten after the comparison, because known points at the same entry. If sink 4 is
        // new, its first event just stores the state; a later one with other volumes is reported.
        m_known[key] = now;
        if (changed) {
            const std::uint32_t id =
                zor::platform::PulseMixerControlId(event.playback, event.index);
            logger->Trace("%s notification was received deviceId = %u (%s)", "OnServerEvent", id,
                          device.name.c_str());
            VolumeControlChanged(id);
        }
        return;
    }
}
