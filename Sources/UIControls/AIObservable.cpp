/*
 * Keeps weak references to observers under one mutex and fans an invocation out to them through
 * the executor. Adding, removing, testing and notifying take the lock and drop dead entries as
 * they go, so no separate cleanup is needed. The calls themselves run later, outside the lock.
 */
#include "UIControls/AIObservable.h"

#include <algorithm>

#include "Core/Base/GuiExecutor.h"

namespace orvo {

bool AIInvocation::invokeWithTarget(QObject* object) const {
    // Must come first: run() uses its cast result unchecked, and this test also rules out an empty
    // call and a null object.
    if (!respondsTo(object)) {
        return false;
    }
    call_->run(object);
    return true;
}

AIObservable::AIObservable(GuiExecutor& executor) : executor_(executor) {}

// The caller holds mutex_. Const so that containsObserver can prune too.
void AIObservable::pruneLocked() const {
    std::erase_if(observers_, [](const QPointer<QObject>& held) { return held.isNull(); });
}

void AIObservable::addObserver(QObject* observer) {
    if (observer == nullptr) {
        return;
    }
    std::lock_guard lock(mutex_);
    pruneLocked();
    if (std::none_of(observers_.begin(), observers_.end(),
                     [&](const QPointer<QObject>& held) { return held.data() == observer; })) {
        observers_.emplace_back(observer);
    }
}

// Null matches only dead entries, so passing it merely prunes.
void AIObservable::removeObserver(QObject* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [&](const QPointer<QObject>& held) {
        return held.isNull() || held.data() == observer;
    });
}

bool AIObservable::containsObserver(QObject* observer) const {
    if (observer == nullptr) {
        return false;
    }
    std::lock_guard lock(mutex_);
    pruneLocked();
    return std::any_of(observers_.begin(), observers_.end(),
                       [&](const QPointer<QObject>& held) { return held.data() == observer; });
}

void AIObservable::notifyObservers(const AIInvocation& invocation) {
    if (invocation.isEmpty()) {
        return;
    }
    std::vector<QPointer<QObject>> snapshot;
    {
        std::lock_guard lock(mutex_);
        pruneLocked();
        snapshot = observers_;
    }
    for (QPointer<QObject>& observer : snapshot) {
        // The weak pointer is checked on the GUI thread, where observers die.
        executor_.Post([observer = std::move(observer), invocation] {
            if (observer) {
                notifyObserver(observer.data(), invocation);
            }
        });
    }
}

void AIObservable::notifyObserver(QObject* observer, const AIInvocation& invocation) {
    invocation.invokeWithTarget(observer);
}

}  // namespace orvo
