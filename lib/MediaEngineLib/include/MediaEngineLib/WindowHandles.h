#pragma once

// A list of window handles (the views a video is shown in) that tells its
// handlers when a handle was added to it and accepted, or removed.

#include <cstddef>
#include <vector>

#include "zor/base/EventSource.h"
#include "zor/log/Category.h"
#include "zor/medialib/VideoTarget.h"

class WindowHandlesEventHandler : public events::EventsHandler {
public:
    virtual void OnWindowHandleAdded(const VideoTarget& window) = 0;
    virtual void OnWindowHandleRemoved(const VideoTarget& window) = 0;
};

class WindowHandles : public events::EventSource<WindowHandlesEventHandler*> {
public:
    ~WindowHandles() override = default;

    virtual bool Add(const VideoTarget& window) = 0;
    virtual bool Remove(const VideoTarget& window) = 0;
    virtual bool RemoveAll() = 0;
    virtual void GetAll(std::vector<VideoTarget>& windows) const = 0;
    virtual std::size_t Count() const = 0;
    virtual VideoTarget At(std::size_t index) const = 0;
};

// Calls one handler's operation for a window handle; a handler that throws
// is logged and the raise goes on with the next one.
class WindowHandleAddedEvent {
public:
    WindowHandleAddedEvent() : m_log(zor::log::Category::GetInstance("mediaenginelib::events")) {}
    virtual ~WindowHandleAddedEvent() = default;
    void operator()(WindowHandlesEventHandler* handler, const VideoTarget& window) const;

private:
    zor::log::Category& m_log;
};

class WindowHandleRemovedEvent {
public:
    WindowHandleRemovedEvent()
        : m_log(zor::log::Category::GetInstance("mediaenginelib::events")) {}
    virtual ~WindowHandleRemovedEvent() = default;
    void operator()(WindowHandlesEventHandler* handler, const VideoTarget& window) const;

private:
    zor::log::Category& m_log;
};
