/*
 * Decouples a video source from its downstream filters: control calls and frames come in on the
 * caller's threads and are passed on by one worker thread. Media changes, starts, stops and
 * deliveries are tasks in one list, run in order, while the frame itself waits in a single slot
 * where a newer one replaces it. Start and media change return before downstream has seen them,
 * but stop waits until downstream has stopped. Frame buffers go round through a small pool. A
 * derived class must call Shutdown in its own destructor, as the worker calls its virtual methods.
 */
#include "zor/medialib/dispatched_yuv_source_filter.h"

#include "zor/log/Category.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <utility>

namespace zor::medialib {

namespace {
// Room for the control tasks of a start or stop burst; frames add at most one.
constexpr std::size_t kTaskCapacity = 16;
// One buffer in the slot, one downstream, one being filled, one spare.
constexpr std::size_t kPoolCapacity = 4;
}  // namespace

dispatched_source_filter_base::dispatched_source_filter_base() : in_pin(this), out_pin(this) {
    AddPin(IN_PIN_NAME, &in_pin);
    AddPin(OUT_PIN_NAME, &out_pin);
}

dispatched_source_filter_base::~dispatched_source_filter_base() = default;

class abstract_dispatched_source_filter::Worker : public zor::base::Thread {
public:
    Worker(abstract_dispatched_source_filter& owner, const std::string& name, Priority priority)
        : Thread(name, priority), m_owner(owner) {}
    ~Worker() override = default;

    std::atomic<bool> onThread{false};
    // Valid only once onThread reads true.
    pthread_t handle{};

protected:
    int Run() override {
        // Written before the flag is set, so a thread that sees the flag can compare the handle.
        handle = pthread_self();
        onThread.store(true);
        m_owner.Run();
        return 0;
    }

private:
    abstract_dispatched_source_filter& m_owner;
};

abstract_dispatched_source_filter::abstract_dispatched_source_filter(
    std::string name, zor::base::Thread::Priority priority)
    : m_log(zor::log::Category::GetInstance("medialib.dispatched.source.filter")),
      m_name(std::move(name)) {
    m_pending.reserve(kTaskCapacity);
    // Stored in m_worker before Start, and started last, because the thread uses the list, mutex
    // and log of this object at once.
    m_worker = std::make_unique<Worker>(*this, m_name, priority);
    m_worker->Start();
}

abstract_dispatched_source_filter::~abstract_dispatched_source_filter() {
    Shutdown();
}

// Stops downstream if still started, then ends and joins the thread. A second call does nothing,
// which lets both the derived and the base destructor call it.
void abstract_dispatched_source_filter::Shutdown() {
    if (!m_worker) {
        return;
    }
    if (m_started.exchange(false)) {
        m_log.Trace("OnStop()");
        StopAndWait();
        OnStopped();
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Tasks already listed still run, as Run returns only when the list is empty; new ones are
        // refused.
        m_quit = true;
        m_wake.notify_one();
    }
    m_worker->Join();
    m_worker.reset();
}

Error abstract_dispatched_source_filter::OnMediaChange(IMediaPin*, const Media& media) {
    // The task runs after this call has returned, so it needs a copy of its own.
    std::shared_ptr<const Media> copy(media.Clone());
    Post(Task{Task::MediaChange, std::move(copy)});
    return Error::Success;
}

Error abstract_dispatched_source_filter::OnStart(IMediaPin*) {
    if (m_started.load()) {
        m_log.Trace("ignore OnStart() because it's already started");
        return Error::Success;
    }
    m_log.Trace("OnStart()");
    // Set before posting, as the Start task skips itself when the flag is off. Success here means
    // only that the start was queued; a downstream failure is logged by the worker.
    m_started.store(true);
    Post(Task{Task::Start, nullptr});
    return Error::Success;
}

void abstract_dispatched_source_filter::OnStop(IMediaPin*) {
    // The exchange lets just one of several concurrent callers carry out the stop.
    if (!m_started.exchange(false)) {
        m_log.Trace("ignore OnStop(), it's not started");
        return;
    }
    m_log.Trace("OnStop()");
    StopAndWait();
    // Comes after the wait, when the worker has finished with downstream.
    OnStopped();
}

void abstract_dispatched_source_filter::PostDelivery() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // One queued delivery is enough, since it takes whatever frame is newest when it runs.
    if (m_deliveryQueued || m_quit) {
        return;
    }
    m_deliveryQueued = true;
    m_pending.push_back(Task{Task::Delivery, nullptr});
    m_wake.notify_one();
}

void abstract_dispatched_source_filter::Post(Task task) {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_quit) {
        return;
    }
    m_pending.push_back(std::move(task));
    m_wake.notify_one();
}

void abstract_dispatched_source_filter::StopAndWait() {
    // Waiting on the worker itself would block the thread that has to run the task.
    if (m_worker->onThread.load() && pthread_equal(m_worker->handle, pthread_self())) {
        RunStop();  // on the filter's own thread: at once, in place
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    m_pending.push_back(Task{Task::Stop, nullptr});
    // Tasks run in order, so the count of finished stops tells whose turn is done: with one stop
    // posted before, this ticket is 2 and the wait ends when m_stopsDone reaches 2.
    const std::uint64_t ticket = ++m_stopsPosted;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_stopsDone >= ticket; });
}

void abstract_dispatched_source_filter::RunOnThreadAndWait(const std::function<void()>& work) {
    if (!m_worker ||
        (m_worker->onThread.load() && pthread_equal(m_worker->handle, pthread_self()))) {
        work();
        return;
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_quit) {
        // The thread no longer runs downstream calls.
        lock.unlock();
        work();
        return;
    }
    Task task{Task::Call, nullptr};
    // Only a pointer is stored; `work` stays valid because this call does not return before the
    // task has run.
    task.work = &work;
    m_pending.push_back(std::move(task));
    const std::uint64_t ticket = ++m_callsPosted;
    m_wake.notify_one();
    m_done.wait(lock, [&] { return m_callsDone >= ticket; });
}

void abstract_dispatched_source_filter::Run() {
    std::vector<Task> batch;
    batch.reserve(kTaskCapacity);
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [&] { return m_quit || !m_pending.empty(); });
            if (m_pending.empty()) {
                return;  // quit with nothing left
            }
            // Takes the whole list in one step, so tasks run without the lock and may post new
            // ones. The two vectors trade places and keep their reserved room.
            batch.swap(m_pending);
            // Cleared before the batch runs: a frame that comes in meanwhile queues a new
            // delivery, which at worst finds the slot empty.
            m_deliveryQueued = false;
        }
        for (const Task& task : batch) {
            RunTask(task);
        }
        batch.clear();
    }
}

void abstract_dispatched_source_filter::RunTask(const Task& task) {
    switch (task.kind) {
        case Task::MediaChange: {
            m_log.Trace("OnMediaChange()");
            const Error e = out_pin.OnMediaChange(*task.media);
            if (e == Error::Success) {
                m_log.Trace("OnMediaChange(): OK");
            } else {
                m_log.Warn("OnMediaChange() failed: %d", e);
            }
            break;
        }
        case Task::Start: {
            // OnStop clears the flag before its task is queued, so a start still waiting in the
            // list is skipped.
            if (!m_started.load()) {
                m_log.Trace("skip OnStart() because filter was already stopped");
                break;
            }
            m_log.Trace("OnStart()");
            const Error e = out_pin.OnStart();
            // Tells whether downstream really started. It is used on the worker thread only and
            // needs no lock.
            m_running = e == Error::Success;
            if (m_running) {
                m_log.Trace("OnStart(): OK");
            } else {
                m_log.Warn("OnStart() failed: %d", e);
            }
            break;
        }
        case Task::Delivery:
            // m_started stops deliveries as soon as OnStop is called; m_running holds them back if
            // downstream refused the start.
            if (m_started.load() && m_running) {
                Deliver();
            }
            break;
        case Task::Stop: {
            RunStop();
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted after the stop has run, and under the mutex, so a waiter cannot miss the
            // change between its test and its sleep.
            ++m_stopsDone;
            m_done.notify_all();
            break;
        }
        case Task::Call: {
            (*task.work)();
            std::lock_guard<std::mutex> lock(m_mutex);
            ++m_callsDone;
            m_done.notify_all();
            break;
        }
    }
}

void abstract_dispatched_source_filter::RunStop() {
    m_log.Trace("OnStop()");
    // A failed or skipped start leaves nothing to stop downstream.
    if (!m_running) {
        m_log.Trace("skip OnStop(), it was not really started");
        return;
    }
    m_running = false;
    out_pin.OnStop();
    m_log.Trace("OnStop(): done");
}

// --- frame slot and pool ---

dispatched_yuv_source_filter_base::dispatched_yuv_source_filter_base() {
    // The reserved capacity is also the limit that ReturnBuffer checks, so without it no buffer
    // would be kept.
    m_pool.reserve(kPoolCapacity);
}

dispatched_yuv_source_filter_base::~dispatched_yuv_source_filter_base() {
    ReleaseAll();
}

std::unique_ptr<yuv420_block_buffer> dispatched_yuv_source_filter_base::TakeBuffer(
    std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<yuv420_block_buffer> stale;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        // Buffers of another size are thrown out on the way. With three of 640x360 in the pool, a
        // request for 1280x720 drops all three and allocates a new one.
        while (!m_pool.empty()) {
            std::unique_ptr<yuv420_block_buffer> buffer = std::move(m_pool.back());
            m_pool.pop_back();
            if (buffer->width == width && buffer->height == height) {
                return buffer;
            }
            stale = std::move(buffer);  // another size: freed as the next is met
        }
    }
    stale.reset();
    return std::make_unique<yuv420_block_buffer>(width, height);
}

void dispatched_yuv_source_filter_base::ReturnBuffer(std::unique_ptr<yuv420_block_buffer> buffer) {
    if (!buffer) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_poolMutex);
    if (m_pool.size() < m_pool.capacity()) {
        m_pool.push_back(std::move(buffer));
    }
    // else freed here: more buffers than ever circulate at once
}

void dispatched_yuv_source_filter_base::StoreNewest(std::unique_ptr<yuv420_block_buffer> buffer) {
    // The slot holds a raw pointer that owns its buffer: release() hands the new one in, and the
    // wrapper takes back the undelivered one, which returns to the pool.
    std::unique_ptr<yuv420_block_buffer> older(m_newest.exchange(buffer.release()));
    ReturnBuffer(std::move(older));
}

std::unique_ptr<yuv420_block_buffer> dispatched_yuv_source_filter_base::TakeNewest() {
    // Leaves the slot empty, so each frame has a single taker.
    return std::unique_ptr<yuv420_block_buffer>(m_newest.exchange(nullptr));
}

void dispatched_yuv_source_filter_base::ReleaseAll() {
    TakeNewest().reset();
    std::vector<std::unique_ptr<yuv420_block_buffer>> pool;
    {
        std::lock_guard<std::mutex> lock(m_poolMutex);
        // The buffers are freed after the lock is released, when the local vector goes.
        pool.swap(m_pool);
        // The swap took the capacity away, and with it the pool's limit.
        m_pool.reserve(kPoolCapacity);
    }
}

// --- the filter ---

dispatched_yuv_source_filter::dispatched_yuv_source_filter(std::string name,
                                                           zor::base::Thread::Priority priority)
    : abstract_dispatched_source_filter(std::move(name), priority) {}

dispatched_yuv_source_filter::~dispatched_yuv_source_filter() {
    // Ends the worker while Deliver and OnStopped of this class can still be called.
    Shutdown();
}

Error dispatched_yuv_source_filter::OnFrame(IPutBufferPin*, mem_block* block) {
    auto* frame = dynamic_cast<YUV420Block*>(block);
    // Only YUV420 blocks with a size other than zero are taken.
    if (frame == nullptr || frame->width == 0 || frame->height == 0) {
        return Error::InvalidInput;
    }
    std::unique_ptr<yuv420_block_buffer> buffer = TakeBuffer(frame->width, frame->height);
    // The pixels are copied, so the caller's block is not needed after the return. A buffer that
    // could not be filled goes back to the pool.
    if (!buffer->copy_from(*frame)) {
        ReturnBuffer(std::move(buffer));
        return Error::InvalidInput;
    }
    buffer->time = frame->time;
    MemCopyUserFlags(buffer.get(), frame);
    // Stored before the delivery is posted; the other way round, the worker could find the slot
    // empty and the frame would wait for the next one.
    StoreNewest(std::move(buffer));
    PostDelivery();
    return Error::Success;
}

void dispatched_yuv_source_filter::Deliver() {
    std::unique_ptr<yuv420_block_buffer> frame = TakeNewest();
    // Empty when an earlier delivery already took the frame, or a stop released it.
    if (!frame) {
        return;
    }
    out_pin.OnFrame(frame.get());
    // The buffer may be filled with another frame from here on, so the pointer given downstream is
    // good only during the call.
    ReturnBuffer(std::move(frame));
}

void dispatched_yuv_source_filter::OnStopped() {
    // Drops a frame that was not delivered, so it cannot show up after the next start, and frees
    // the pool's memory while stopped.
    ReleaseAll();
}

}  // namespace zor::medialib
