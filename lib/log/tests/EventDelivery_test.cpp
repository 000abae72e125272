/*
 * Checks that a failing or null handler is logged without stopping delivery to the others.
 * StateEvent is called directly or through an EventSource; its delivery object logs to category
 * "events.test", and the Lines appender copies each text from there into the fixture's vector. The
 * tests compare that vector as a whole, so an extra line fails them too.
 */
#include "zor/log/EventDelivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/base/EventSource.h"
#include "zor/log/Appender.h"
#include "zor/log/Event.h"

namespace events {
namespace {

using zor::log::Category;
using zor::log::Priority;

class Lines : public zor::log::Appender {
public:
    // Keeps a reference, so the vector must outlive the appender; TearDown removes the appender
    // while the fixture's vector still exists.
    explicit Lines(std::vector<std::string>& out) : Appender(Priority::NotSet), m_out(out) {}
    const char* getType() const override { return "lines"; }
    void DoAppend(const zor::log::EventPtr& event) override {
        std::lock_guard lock(m_mutex);
        m_out.emplace_back(event->data(), event->size());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string>& m_out;
};

class StateHandler : public EventsHandler {
public:
    virtual void OnState(int state, const std::string& key) {
        if (fail) {
            throw std::runtime_error("handler failed");
        }
        seen.push_back(state);
    }
    bool fail = false;
    std::vector<int> seen;
};

// An event kind with all optional steps.
class StateEvent {
public:
    StateEvent() : m_delivery("events.test") {}
    void operator()(StateHandler* h, int state, const std::string& key) const {
        if (!m_delivery.CheckHandler(h, "StateEvent")) {
            return;
        }
        // Only the presence of the key is passed on: "private key bytes" is logged as "not empty".
        m_delivery.TraceRaise("StateEvent", "OnState", ". State = %d. Key = %s", state,
                              EventDelivery::SecretPresence(key));
        // An exception from OnState is logged and goes no further, so the source moves on to the
        // next handler.
        m_delivery.Guarded("StateEvent", "OnState", [&] { h->OnState(state, key); });
    }

private:
    EventDelivery m_delivery;
};

class EventDeliveryTest : public testing::Test {
protected:
    void SetUp() override {
        m_category.SetPriority(Priority::Trace);
        m_category.AddAppender(std::make_unique<Lines>(lines));
    }
    void TearDown() override {
        // The category is looked up by name and not owned by the fixture, so the appender and
        // priority would otherwise carry over into the next test.
        m_category.remove_all_appenders();
        m_category.SetPriority(Priority::NotSet);
    }

    Category& m_category = Category::GetInstance("events.test");
    std::vector<std::string> lines;
};

TEST_F(EventDeliveryTest, GuardedHandlerFailureIsLoggedAndOthersStillReceive) {
    std::vector<StateHandler> handlers(2);
    handlers[0].fail = true;
    EventSource<StateHandler*> source;
    source.AddHandler(&handlers[0]);
    source.AddHandler(&handlers[1]);
    source.RaiseEvent(StateEvent{}, 3, std::string("private key bytes"));
    EXPECT_EQ(handlers[1].seen, std::vector<int>{3});
    // The trace line is written before the call, so the failing handler leaves two lines and the
    // working one leaves one.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "StateEvent. => Try raise OnState event. State = 3. Key = not empty",
                         "StateEvent: Failed to raise OnState event",
                         "StateEvent. => Try raise OnState event. State = 3. Key = not empty",
                     }));
    for (auto& h : handlers) {
        source.RemoveHandler(&h);
    }
}

TEST_F(EventDeliveryTest, NullHandlerIsRefusedWithAnErrorLine) {
    StateEvent{}(nullptr, 1, "");
    EXPECT_EQ(lines, (std::vector<std::string>{"StateEvent: Invalid arguments. Handler = NULL"}));
}

TEST_F(EventDeliveryTest, NoTraceLineBelowTrace) {
    m_category.SetPriority(Priority::Debug);
    StateHandler h;
    StateEvent{}(&h, 1, "");
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(h.seen, std::vector<int>{1});
}

}  // namespace
}  // namespace events
