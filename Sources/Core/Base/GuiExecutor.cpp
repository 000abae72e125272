/*
 * Collects work from posting threads under a mutex and runs it on the GUI thread in drain().
 * wakePending_ keeps the queued wake-ups few: a post sends one when none is pending. The lock is
 * released around each item, so running work can post more or enter a nested event loop.
 */
#include "Core/Base/GuiExecutor.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>
#include <string>
#include <utility>

#include "Core/Base/Log.h"
#include "Core/Base/ThreadCheck.h"

namespace orvo {

GuiExecutor::GuiExecutor(QObject* parent) : QObject(parent) {
    ORVO_DCHECK_GUI_THREAD();
}

GuiExecutor::~GuiExecutor() {
    ORVO_DCHECK_GUI_THREAD();
    // Outlives the lock below, so the closures are destroyed with the mutex free; their
    // destructors may run code that needs it.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(mutex_);
        dropped.swap(queue_);
    }
}

void GuiExecutor::Post(std::function<void()> work) {
    if (!work) {
        return;
    }
    bool wakeNow = false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(work));
        // Three posts before a drain send one wake: the first finds false here, the others true.
        wakeNow = !std::exchange(wakePending_, true);
    }
    if (wakeNow) {
        wake();
    }
}

void GuiExecutor::post(QObject* context, std::function<void()> work) {
    if (context == nullptr || !work) {
        return;
    }
    Post([guard = QPointer<QObject>(context), work = std::move(work)] {
        if (guard) {
            work();
        }
    });
}

void GuiExecutor::wake() {
    // Posted to this object: a wake left queued at destruction is dropped.
    QMetaObject::invokeMethod(this, "drain", Qt::QueuedConnection);
}

void GuiExecutor::drain() {
    std::unique_lock lock(mutex_);
    // Cleared before the queue is read, so a post arriving while work runs sends a fresh wake; a
    // drain that finds nothing left just returns.
    wakePending_ = false;
    while (!queue_.empty()) {
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        // With more queued, keep one wake pending, so a nested event loop in
        // this work runs the rest in order.
        const bool wakeNow = !queue_.empty() && !std::exchange(wakePending_, true);
        lock.unlock();
        if (wakeNow) {
            wake();
        }
        ++running_;
        try {
            work();
        } catch (const std::exception& e) {
            log(LogLevel::Error, std::string("GuiExecutor: posted work threw: ") + e.what());
        } catch (...) {
            log(LogLevel::Error, "GuiExecutor: posted work threw");
        }
        --running_;
        // Releases what the work captured before the lock is taken again.
        work = nullptr;
        lock.lock();
    }
}

}  // namespace orvo
