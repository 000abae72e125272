#include "DispatcherFixture.h"

namespace zor::net::test {

Blocker::Blocker(IOChannelDispatcher& dispatcher, std::function<void()> first) {
    auto release = m_release.get_future().share();
    dispatcher.Post([this, first = std::move(first), release] {
        if (first) {
            first();
        }
        m_entered.set_value();
        release.wait();
    });
    m_entered.get_future().wait();
}

void Blocker::Release() {
    if (!m_released) {
        m_released = true;
        m_release.set_value();
    }
}

}  // namespace zor::net::test
