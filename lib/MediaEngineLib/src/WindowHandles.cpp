#include "MediaEngineLib/WindowHandles.h"

void WindowHandleAddedEvent::operator()(WindowHandlesEventHandler* handler,
                                        const VideoTarget& window) const {
    const VideoTarget held = window;
    if (handler == nullptr) {
        return;
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Notice)) {
        m_log.Notice("%s. => Try raise OnWindowHandleAdded event.", "operator()");
    }
    try {
        handler->OnWindowHandleAdded(held);
    } catch (...) {
        if (m_log.IsEnabledFor(zor::log::Priority::Error)) {
            m_log.Error("%s: Failed to raise OnWindowHandleAdded event", "operator()");
        }
    }
}

void WindowHandleRemovedEvent::operator()(WindowHandlesEventHandler* handler,
                                          const VideoTarget& window) const {
    const VideoTarget held = window;
    if (handler == nullptr) {
        return;
    }
    if (m_log.IsEnabledFor(zor::log::Priority::Notice)) {
        m_log.Notice("%s. => Try raise OnWindowHandleRemoved event.", "operator()");
    }
    try {
        handler->OnWindowHandleRemoved(held);
    } catch (...) {
        if (m_log.IsEnabledFor(zor::log::Priority::Error)) {
            m_log.Error("%s: Failed to raise OnWindowHandleRemoved event", "operator()");
        }
    }
}
