#pragma once

#include "zor/base/Thread.h"
#include "zor/medialib/Filter.h"
#include "zor/medialib/Pins.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class yuv420_block_buffer;

namespace zor::log {
class Category;
}

namespace zor::medialib {

class Media;

// A put-buffer filter with one input "in" and one output "out".
class dispatched_source_filter_base : public Filter, public IPutBufferPinOwner {
public:
    ~dispatched_source_filter_base() override;

protected:
    dispatched_source_filter_base();

    PutBufferPin in_pin;
    PutBufferOutputPin out_pin;
};

// Runs every downstream call on a thread of its own, in the order the calls
// came; the caller of OnStop waits until the downstream stop has run.
// Producers never wait for downstream work.
class abstract_dispatched_source_filter : public dispatched_source_filter_base {
public:
    // `name` names the thread and is the filter's name.
    abstract_dispatched_source_filter(std::string name, zor::base::Thread::Priority priority);
    ~abstract_dispatched_source_filter() override;

    const char* GetFilterName() const override { return m_name.c_str(); }

    Error OnMediaChange(IMediaPin* pin, const Media& media) override;
    Error OnStart(IMediaPin* pin) override;
    void OnStop(IMediaPin* pin) override;

    // Runs `work` on the filter's thread, in order with the downstream calls
    // posted before it, and returns when it has run; in place when called on
    // that thread or once the thread has ended. For changes downstream that
    // must come on the thread the frames come on.
    void RunOnThreadAndWait(const std::function<void()>& work);

protected:
    // Asks the filter's thread to call Deliver; requests made before it ran
    // fold into one. Never allocates.
    void PostDelivery();
    // On the filter's thread, only while started and running.
    virtual void Deliver() = 0;
    // On the caller of OnStop, after the downstream stop.
    virtual void OnStopped() {}
    // The derived destructor calls it first, while Deliver can still run.
    void Shutdown();

    zor::log::Category& m_log;

private:
    class Worker;
    struct Task {
        enum Kind { MediaChange, Start, Delivery, Stop, Call } kind;
        std::shared_ptr<const Media> media;
        // Call only; its caller waits, so it outlives the task.
        const std::function<void()>* work = nullptr;
    };

    void Post(Task task);
    void Run();
    void RunTask(const Task& task);
    void RunStop();
    void StopAndWait();

    const std::string m_name;
    std::atomic<bool> m_started{false};
    bool m_running = false;  // the filter's thread only

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::vector<Task> m_pending;  // guarded by m_mutex; capacity kept
    bool m_deliveryQueued = false;
    bool m_quit = false;
    std::uint64_t m_stopsPosted = 0;
    std::uint64_t m_stopsDone = 0;
    std::uint64_t m_callsPosted = 0;
    std::uint64_t m_callsDone = 0;

    std::unique_ptr<Worker> m_worker;
};

// The newest-frame slot and the pool of frame buffers.
class dispatched_yuv_source_filter_base {
public:
    dispatched_yuv_source_filter_base();
    ~dispatched_yuv_source_filter_base();
    dispatched_yuv_source_filter_base(const dispatched_yuv_source_filter_base&) = delete;
    dispatched_yuv_source_filter_base& operator=(const dispatched_yuv_source_filter_base&) = delete;

protected:
    // A free buffer of that size: from the pool (dropping other sizes), else
    // a new one.
    std::unique_ptr<yuv420_block_buffer> TakeBuffer(std::uint32_t width, std::uint32_t height);
    void ReturnBuffer(std::unique_ptr<yuv420_block_buffer> buffer);
    // Puts `buffer` into the slot; the frame it replaces goes back to the pool.
    void StoreNewest(std::unique_ptr<yuv420_block_buffer> buffer);
    std::unique_ptr<yuv420_block_buffer> TakeNewest();
    // Frees the waiting frame and every pooled buffer.
    void ReleaseAll();

private:
    std::atomic<yuv420_block_buffer*> m_newest{nullptr};
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<yuv420_block_buffer>> m_pool;  // guarded by m_poolMutex
};

// Copies each YUV 4:2:0 frame and hands the newest one downstream on the
// filter's thread; frames that were not delivered yet are dropped when a
// newer one arrives, so capture never waits for slow processing.
class dispatched_yuv_source_filter : public dispatched_yuv_source_filter_base,
                                     public abstract_dispatched_source_filter {
public:
    dispatched_yuv_source_filter(std::string name, zor::base::Thread::Priority priority);
    ~dispatched_yuv_source_filter() override;

    // 3 for a missing block or one that is not YUV 4:2:0.
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

protected:
    void Deliver() override;
    void OnStopped() override;
};

}  // namespace zor::medialib
