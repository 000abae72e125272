#pragma once

#include "zor/base/Dispatcher.h"
#include "zor/base/Timer.h"

namespace zor::base {

// A timer made on a dispatcher; OnTime runs on the dispatcher's thread.
class DispatcherTimer : public Timer {
public:
    explicit DispatcherTimer(Dispatcher& dispatcher);
    ~DispatcherTimer() override;

    Dispatcher& GetDispatcher() const { return m_dispatcher; }

private:
    Dispatcher& m_dispatcher;
};

}  // namespace zor::base
