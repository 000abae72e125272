// The observers of a launch-request controller, held weakly: one gone is
// skipped and forgotten. GUI thread only.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

namespace orvo {

template <typename Observer>
class LaunchRequestObservers {
public:
    // Adding one twice keeps one entry.
    void add(const std::shared_ptr<Observer>& observer) {
        prune();
        if (std::none_of(observers_.begin(), observers_.end(),
                         [&](const auto& held) { return held.lock() == observer; })) {
            observers_.push_back(observer);
        }
    }
    void remove(const Observer* observer) {
        std::erase_if(observers_, [&](const auto& held) {
            const auto live = held.lock();
            return !live || live.get() == observer;
        });
    }
    // Calls `call(observer)` on each live observer, in the order added, over
    // a snapshot: one added or removed during the calls takes effect next time.
    template <typename Call>
    void forEach(Call&& call) const {
        const auto snapshot = observers_;
        for (const auto& held : snapshot) {
            if (const auto live = held.lock()) {
                call(*live);
            }
        }
    }

private:
    void prune() {
        std::erase_if(observers_, [](const auto& held) { return held.expired(); });
    }

    std::vector<std::weak_ptr<Observer>> observers_;
};

}  // namespace orvo
