#pragma once

#include <memory>

#include "zor/base/Semaphore.h"
#include "zor/base/Thread.h"

// Told which audio device's volume or mute changed outside the engine.
class MixerControlMonitorHandler {
public:
    virtual ~MixerControlMonitorHandler() = default;
    // `controlId` is the device's mixer control id (its audio device's
    // mixer device id).
    virtual void OnMixerControlChanged(unsigned long controlId) = 0;
};

// The volume-mixer watcher: a thread that tells its handler about volume
// and mute changes. The owner calls RequestStop, joins and destroys it.
class MixerControlMonitor : public zor::base::Thread {
public:
    explicit MixerControlMonitor(MixerControlMonitorHandler* handler);
    ~MixerControlMonitor() override;

    // Clears the handler: once it returns, the handler is not running and
    // is not called again. Throws std::runtime_error when the lock cannot be
    // taken.
    virtual void RequestStop();

    // Calls the handler, when one is set, under the lock RequestStop takes.
    // Throws std::runtime_error when the lock cannot be taken.
    void VolumeControlChanged(unsigned long controlId);

private:
    MixerControlMonitorHandler* handler;
    zor::base::BinarySemaphore handler_lock{false};
};

// The platform's monitor for `handler`, its thread started.
std::unique_ptr<MixerControlMonitor> CreateMixerControlMonitor(MixerControlMonitorHandler* handler);
