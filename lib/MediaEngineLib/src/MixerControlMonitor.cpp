#include "MediaEngineLib/MixerControlMonitor.h"

#include "zor/base/Exception.h"

MixerControlMonitor::MixerControlMonitor(MixerControlMonitorHandler* handler)
    : zor::base::Thread("MixerControlMonitor", zor::base::Thread::Normal), m_handler(handler) {}

MixerControlMonitor::~MixerControlMonitor() {
    if (m_lock.Wait()) {
        m_handler = nullptr;
        m_lock.Unlock();
    }
}

void MixerControlMonitor::RequestStop() {
    if (!m_lock.Wait()) {
        throw zor::base::InvalidOperationException("MixerControlMonitor: lock not taken", 0);
    }
    m_handler = nullptr;
    m_lock.Unlock();
}

void MixerControlMonitor::VolumeControlChanged(unsigned long controlId) {
    if (!m_lock.Wait()) {
        throw zor::base::InvalidOperationException("MixerControlMonitor: lock not taken", 0);
    }
    struct Unlock {
        zor::base::BinarySemaphore& lock;
        ~Unlock() { lock.Unlock(); }
    } unlock{m_lock};
    if (m_handler != nullptr) {
        m_handler->OnMixerControlChanged(controlId);
    }
}
