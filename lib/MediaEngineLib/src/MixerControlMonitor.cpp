#include "MediaEngineLib/MixerControlMonitor.h"

#include <stdexcept>

MixerControlMonitor::MixerControlMonitor(MixerControlMonitorHandler* handler_)
    : zor::base::Thread("MixerControlMonitor", zor::base::Thread::Normal), handler(handler_) {}

MixerControlMonitor::~MixerControlMonitor() {
    if (handler_lock.Wait()) {
        handler = nullptr;
        handler_lock.Unlock();
    }
}

void MixerControlMonitor::RequestStop() {
    if (!handler_lock.Wait()) {
        throw std::runtime_error("MixerControlMonitor: lock not taken");
    }
    handler = nullptr;
    handler_lock.Unlock();
}

void MixerControlMonitor::VolumeControlChanged(unsigned long controlId) {
    if (!handler_lock.Wait()) {
        throw std::runtime_error("MixerControlMonitor: lock not taken");
    }
    struct Unlock {
        zor::base::BinarySemaphore& lock;
        ~Unlock() { lock.Unlock(); }
    } unlock{handler_lock};
    if (handler != nullptr) {
        handler->OnMixerControlChanged(controlId);
    }
}
