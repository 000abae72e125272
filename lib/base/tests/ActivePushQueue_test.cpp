#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "zor/base/ActivePushQueue.h"

namespace {

using zor::base::ActivePushQueue;

// Records what it consumes and runs the reaction given for an item.
class Recorder : public zor::base::ActivePushQueueConsumer<int> {
public:
    void OnConsume(int& item) override {
        {
            std::lock_guard lock(m_mutex);
            m_items.push_back(item);
        }
        if (react)
            react(item);
    }
    std::vector<int> Items() {
        std::lock_guard lock(m_mutex);
        return m_items;
    }
    std::function<void(int)> react;

private:
    std::mutex m_mutex;
    std::vector<int> m_items;
};

TEST(ActivePushQueue, ItemsPushedBeforeTheStartRunInOrderOnceItStarts) {
    Recorder recorder;
    ActivePushQueue<int> queue(&recorder, "PushQueueTest", zor::base::Thread::Normal);
    for (int i = 1; i <= 3; ++i)
        queue.Push(i);
    EXPECT_TRUE(recorder.Items().empty());
    queue.Start();
    queue.Stop();
    EXPECT_EQ(recorder.Items(), (std::vector<int>{1, 2, 3}));
}

TEST(ActivePushQueue, ClearDropsTheQueuedItems) {
    Recorder recorder;
    ActivePushQueue<int> queue(&recorder, "PushQueueTest", zor::base::Thread::Normal);
    queue.Push(1);
    queue.Push(2);
    queue.Clear();
    queue.Push(3);
    queue.Start();
    queue.Stop();
    EXPECT_EQ(recorder.Items(), std::vector<int>{3});
}

// Item 1 waits until the queue is stopping and pushes 2, which the stop
// hands over and which pushes 3: all three are consumed.
TEST(ActivePushQueue, TheConsumerMayUseTheQueueWhileItIsStopping) {
    Recorder recorder;
    ActivePushQueue<int> queue(&recorder, "PushQueueTest", zor::base::Thread::Normal);
    recorder.react = [&](int item) {
        if (item == 1) {
            while (queue.IsRunning())
                std::this_thread::yield();
            queue.Push(2);
        } else if (item == 2) {
            queue.Push(3);
        }
    };
    queue.Push(1);
    queue.Start();
    queue.Stop();
    EXPECT_EQ(recorder.Items(), (std::vector<int>{1, 2, 3}));
}

}  // namespace
