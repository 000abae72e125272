// The engine's UI executor on Qt's GUI thread: posted work waits in our own
// queue, and a data-free queued call wakes the GUI thread to run it.
#pragma once

#include <QObject>

#include <deque>
#include <functional>
#include <mutex>

#include <zor/medialib/UiExecutor.h>

namespace orvo {

class GuiExecutor final : public QObject, public zor::medialib::UiExecutor {
    Q_OBJECT

public:
    // Construct and destroy on the GUI thread (not from its own work); it
    // outlives every thread that posts. Destruction drops the work still
    // queued without running it.
    explicit GuiExecutor(QObject* parent = nullptr);
    ~GuiExecutor() override;

    // Any thread. Work runs on the GUI thread, one item at a time, in the
    // order posted; work posted by running work runs after what is queued.
    // A nested event loop inside work keeps draining the queue in order.
    void Post(std::function<void()> work) override;

    // As Post, but dropped when `context` is gone by the time it would run.
    // Off the GUI thread the caller keeps `context` alive during the call.
    void post(QObject* context, std::function<void()> work);

    // GUI thread: whether work of this executor is running now (an owner
    // ending inside it must delete the executor later, not at once).
    bool isRunningWork() const { return running_ > 0; }

private:
    void wake();
    // Invoked by name: Qt makes and reads the queued call itself, so no
    // memory of a posting thread is read on the GUI thread.
    Q_INVOKABLE void drain();

    std::mutex mutex_;
    std::deque<std::function<void()>> queue_;
    bool wakePending_ = false;
    int running_ = 0;  // GUI thread only
};

}  // namespace orvo
