#include "zor/base/SafetyFlag.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zor::base {
namespace {

// A queue of move-only handlers, run in order on the test thread: the shape of
// a dispatcher without one.
class Queue {
public:
    template <class H>
    void Post(H handler) {
        m_entries.push_back(std::make_unique<Holder<H>>(std::move(handler)));
    }
    void Run() {
        while (!m_entries.empty()) {
            std::unique_ptr<Entry> entry = std::move(m_entries.front());
            m_entries.pop_front();
            entry->Run();
        }
    }

private:
    struct Entry {
        virtual ~Entry() = default;
        virtual void Run() = 0;
    };
    template <class H>
    struct Holder final : Entry {
        explicit Holder(H h) : handler(std::move(h)) {}
        void Run() override { std::move(handler)(); }
        H handler;
    };
    std::deque<std::unique_ptr<Entry>> m_entries;
};

// Posts work that touches its own members, as a channel or a client does.
class Owner {
public:
    explicit Owner(Queue& queue) : m_queue(queue) {}
    ~Owner() { m_safety.SetNotAlive(); }

    void PostIncrement(std::vector<int>& log, int value) {
        m_queue.Post(m_safety.Guard([this, &log, value] {
            ++m_runs;
            log.push_back(value);
        }));
    }
    int Runs() const { return m_runs; }
    const SafetyFlag& Flag() const { return m_safety; }

private:
    Queue& m_queue;
    int m_runs = 0;
    SafetyFlag m_safety;
};

TEST(SafetyFlagTest, PostedWorkRunsWhileTheOwnerLivesAndNeverAfter) {
    Queue queue;
    std::vector<int> log;
    auto owner = std::make_unique<Owner>(queue);
    owner->PostIncrement(log, 1);
    queue.Run();
    EXPECT_EQ(owner->Runs(), 1);
    EXPECT_EQ(log, std::vector<int>{1});

    // Queued before and after the owner's last turn; the owner goes with both
    // still queued (ASan sees a use of the freed owner if either ran).
    owner->PostIncrement(log, 2);
    owner->PostIncrement(log, 3);
    owner.reset();
    queue.Run();
    EXPECT_EQ(log, std::vector<int>{1});
}

TEST(SafetyFlagTest, DroppedWorkReleasesItsCaptures) {
    Queue queue;
    auto resource = std::make_shared<int>(7);
    {
        SafetyFlag flag;
        queue.Post(flag.Guard([resource] { ADD_FAILURE() << "ran after its owner"; }));
    }
    EXPECT_EQ(resource.use_count(), 2);
    queue.Run();
    EXPECT_EQ(resource.use_count(), 1);
}

TEST(SafetyFlagTest, ForwardsArgumentsAsGivenAndTakesMoveOnlyWork) {
    SafetyFlag flag;
    std::string received;
    int code = 0;
    std::size_t size = 0;
    auto handler = flag.Guard([&, tag = std::make_unique<std::string>("tag")](
                                  int error, std::size_t bytes, std::string&& text) {
        code = error;
        size = bytes;
        const std::string taken = std::move(text);
        received = *tag + ":" + taken;
    });
    auto moved = std::move(handler);  // as asio moves a completion handler
    std::string text = "payload";
    std::move(moved)(104, std::size_t{512}, std::move(text));
    EXPECT_EQ(code, 104);
    EXPECT_EQ(size, 512u);
    EXPECT_EQ(received, "tag:payload");
    EXPECT_TRUE(text.empty());  // taken by the work, not copied

    flag.SetNotAlive();
    std::string kept = "kept";
    moved(1, std::size_t{2}, std::move(kept));
    EXPECT_EQ(code, 104);
    EXPECT_EQ(kept, "kept");  // a dropped call takes nothing
}

TEST(SafetyFlagTest, TokenTellsWhetherACallDestroyedTheOwner) {
    // The check after a hook that may delete its caller (a listener, a
    // client's owner).
    Queue queue;
    auto owner = std::make_unique<Owner>(queue);
    const SafetyFlag::Token alive = owner->Flag().GetToken();
    EXPECT_TRUE(alive.IsAlive());
    owner.reset();
    EXPECT_FALSE(alive.IsAlive());
    EXPECT_FALSE(SafetyFlag::Token().IsAlive());
}

TEST(SafetyFlagTest, SafePtrReadsNullOnceTheOwnerIsGone) {
    // A forwarder shared with others outlives the owner it reports to.
    Queue queue;
    auto owner = std::make_unique<Owner>(queue);
    auto forwarder = std::make_shared<SafePtr<Owner>>(owner.get(), owner->Flag());
    EXPECT_EQ(forwarder->get(), owner.get());
    owner.reset();
    EXPECT_EQ(forwarder->get(), nullptr);
}

TEST(SafetyFlagTest, AnotherThreadReadsTheFlagWhileTheOwnerGoes) {
    // No data race for ThreadSanitizer: the reader polls while the owner's
    // thread marks the flag dead, and ends once it sees that.
    auto flag = std::make_unique<SafetyFlag>();
    const SafetyFlag::Token token = flag->GetToken();
    std::thread reader([token] {
        while (token.IsAlive()) {
            std::this_thread::yield();
        }
    });
    flag.reset();
    reader.join();
    EXPECT_FALSE(token.IsAlive());
}

}  // namespace
}  // namespace zor::base
