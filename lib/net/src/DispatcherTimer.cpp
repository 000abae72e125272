#include "zor/base/DispatcherTimer.h"

namespace zor::base {

DispatcherTimer::DispatcherTimer(Dispatcher& dispatcher)
    : Timer(dispatcher), m_dispatcher(dispatcher) {}

DispatcherTimer::~DispatcherTimer() = default;

}  // namespace zor::base
