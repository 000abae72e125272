#include "zor/base/EventSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace events {
namespace {

struct Journal {
    std::vector<std::string> lines;
};

class CallHandler : public EventsHandler {
public:
    CallHandler(Journal& journal, std::string name, bool priority = false)
        : m_journal(journal), m_name(std::move(name)), m_priority(priority) {}

    void AddRef() override { ++refs; }
    void Release() override {
        --refs;
        ++releases;
        if (onRelease) {
            onRelease();
        }
    }
    void OnBeforeEvent() override { m_journal.lines.push_back(m_name + ":before"); }
    bool IsEventPropagationAllowed() const override { return allowPropagation; }
    bool IsPriorityHandler() const override { return m_priority; }

    virtual void OnRinging(int n) {
        m_journal.lines.push_back(m_name + ":ringing" + std::to_string(n));
        if (onRinging) {
            onRinging();
        }
    }

    int refs = 0;
    int releases = 0;
    bool allowPropagation = true;
    std::function<void()> onRinging;
    std::function<void()> onRelease;

private:
    Journal& m_journal;
    std::string m_name;
    bool m_priority;
};

struct RingingEvent {
    void operator()(CallHandler* h, int n) const { h->OnRinging(n); }
};

// Handlers are kept in address order; allocate them in one array so the order is known.
struct Fixture {
    Journal journal;
    std::vector<std::unique_ptr<CallHandler>> handlers;
    EventSource<CallHandler*> source;

    CallHandler* Make(const std::string& name, bool priority = false) {
        handlers.push_back(std::make_unique<CallHandler>(journal, name, priority));
        return handlers.back().get();
    }
};

TEST(EventSourceTest, DuplicateRegistrationTakesOneReferenceAndOneRelease) {
    Fixture f;
    auto* a = f.Make("a");
    f.source.AddHandler(a);
    f.source.AddHandler(a);
    EXPECT_EQ(a->refs, 1);
    f.source.RemoveHandler(a);
    EXPECT_EQ(a->refs, 0);
    EXPECT_EQ(a->releases, 1);
    f.source.RemoveHandler(a);  // not registered any more: nothing
    EXPECT_EQ(a->releases, 1);
    f.source.AddHandler(nullptr);
    EXPECT_EQ(f.source.HandlerCount(), 0u);
}

TEST(EventSourceTest, SecondPriorityHandlerIsRefusedAndGetsNoEvents) {
    Fixture f;
    auto* p1 = f.Make("p1", true);
    auto* p2 = f.Make("p2", true);
    f.source.AddHandler(p1);
    f.source.AddHandler(p2);
    EXPECT_EQ(p2->refs, 0);
    f.source.RaiseEvent(RingingEvent{}, 1);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"p1:before", "p1:ringing1"}));
}

TEST(EventSourceTest, PriorityHandlerGoesFirstAndCanStopOneEvent) {
    Fixture f;
    auto* a = f.Make("a");
    auto* p = f.Make("p", true);
    f.source.AddHandler(a);
    f.source.AddHandler(p);
    p->allowPropagation = false;
    f.source.RaiseEvent(RingingEvent{}, 1);
    EXPECT_EQ(f.journal.lines, (std::vector<std::string>{"p:before", "p:ringing1"}));
    f.journal.lines.clear();
    p->allowPropagation = true;
    f.source.RaiseEvent(RingingEvent{}, 2);
    EXPECT_EQ(f.journal.lines,
              (std::vector<std::string>{"p:before", "p:ringing2", "a:before", "a:ringing2"}));
}

TEST(EventSourceTest, HandlersAreCalledInAddressOrderNotRegistrationOrder) {
    Journal journal;
    // One allocation, so the addresses are ordered by index.
    std::vector<CallHandler> hs;
    hs.reserve(3);
    hs.emplace_back(journal, "h0");
    hs.emplace_back(journal, "h1");
    hs.emplace_back(journal, "h2");
    EventSource<CallHandler*> source;
    source.AddHandler(&hs[2]);
    source.AddHandler(&hs[0]);
    source.AddHandler(&hs[1]);
    source.RaiseEvent([](CallHandler* h) { h->OnRinging(0); });
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"h0:before", "h0:ringing0", "h1:before",
                                                       "h1:ringing0", "h2:before", "h2:ringing0"}));
    for (auto& h : hs) {
        source.RemoveHandler(&h);
    }
}

TEST(EventSourceTest, HandlerRemovedDuringRaiseIsNotCalled) {
    Journal journal;
    std::vector<CallHandler> hs;
    hs.reserve(2);
    hs.emplace_back(journal, "first");
    hs.emplace_back(journal, "second");
    EventSource<CallHandler*> source;
    source.AddHandler(&hs[0]);
    source.AddHandler(&hs[1]);
    hs[0].onRinging = [&] { source.RemoveHandler(&hs[1]); };
    source.RaiseEvent(RingingEvent{}, 7);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"first:before", "first:ringing7"}));
    EXPECT_EQ(hs[1].releases, 1);
    source.RemoveHandler(&hs[0]);
}

TEST(EventSourceTest, HandlerAddedByPriorityHandlerReceivesTheEventButNotOneAddedLater) {
    Journal journal;
    std::vector<CallHandler> hs;
    hs.reserve(3);
    hs.emplace_back(journal, "p", true);
    hs.emplace_back(journal, "early");
    hs.emplace_back(journal, "late");
    EventSource<CallHandler*> source;
    source.AddHandler(&hs[0]);
    hs[0].onRinging = [&] { source.AddHandler(&hs[1]); };
    hs[1].onRinging = [&] { source.AddHandler(&hs[2]); };
    source.RaiseEvent(RingingEvent{}, 1);
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"p:before", "p:ringing1", "early:before",
                                                       "early:ringing1"}));
}

TEST(EventSourceTest, ExceptionFromHandlerLeavesTheRaise) {
    Fixture f;
    auto* a = f.Make("a");
    f.source.AddHandler(a);
    a->onRinging = [] { throw 42; };
    EXPECT_THROW(f.source.RaiseEvent(RingingEvent{}, 1), int);
}

TEST(EventSourceTest, DestructionReleasesEveryHandlerOnce) {
    Journal journal;
    CallHandler a(journal, "a"), b(journal, "b"), c(journal, "c");
    {
        auto source = std::make_unique<EventSource<CallHandler*>>();
        source->AddHandler(&a);
        source->AddHandler(&b);
        source->AddHandler(&c);
        // A handler that removes itself on release finds an empty set.
        auto* raw = source.get();
        b.onRelease = [raw, &b] { raw->RemoveHandler(&b); };
    }
    EXPECT_EQ(a.releases, 1);
    EXPECT_EQ(b.releases, 1);
    EXPECT_EQ(c.releases, 1);
}

TEST(EventSourceTest, AHandlerThatDestroysTheSourceEndsTheRaise) {
    // Each case: which handler destroys the source, and whether it does so
    // from an event raised inside the first handler's event.
    struct Case {
        bool priorityDestroys;
        bool nested;
    };
    for (const Case& c : {Case{false, false}, Case{true, false}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "priority " << c.priorityDestroys << " nested "
                                        << c.nested);
        Journal journal;
        std::vector<CallHandler> hs;
        hs.reserve(3);
        auto* p = &hs.emplace_back(journal, "p", true);
        auto* a = &hs.emplace_back(journal, "a");
        auto* b = &hs.emplace_back(journal, "b");
        auto source = std::make_unique<EventSource<CallHandler*>>();
        source->AddHandler(p);
        source->AddHandler(a);
        source->AddHandler(b);
        CallHandler* destroyer = c.priorityDestroys ? p : a;
        bool inner = false;
        destroyer->onRinging = [&] {
            if (c.nested && !inner) {
                inner = true;
                source->RaiseEvent(RingingEvent{}, 2);
                return;
            }
            source.reset();
        };
        source->RaiseEvent(RingingEvent{}, 1);
        EXPECT_EQ(source, nullptr);
        // The handler after the destroyer hears nothing of the raise.
        EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "b:ringing1"), 0);
        EXPECT_EQ(b->releases, 1);
    }
}

// Deletes itself when its last reference goes, as a counted handler does.
class SelfOwnedHandler : public CallHandler {
public:
    using CallHandler::CallHandler;
    void Release() override {
        CallHandler::Release();
        if (refs == 0) {
            delete this;
        }
    }
};

TEST(EventSourceTest, AHandlerThatLetsItselfGoMidRaiseIsNotAskedAgainAndTheOthersHearTheEvent) {
    for (const bool priority : {true, false}) {
        SCOPED_TRACE(testing::Message() << "priority " << priority);
        Journal journal;
        CallHandler other(journal, "other");
        EventSource<CallHandler*> source;
        auto* self = new SelfOwnedHandler(journal, "self", priority);
        self->allowPropagation = false;  // asked after the event only while registered
        source.AddHandler(self);
        source.AddHandler(&other);
        self->onRinging = [&source, self] { source.RemoveHandler(self); };
        source.RaiseEvent(RingingEvent{}, 1);
        EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "self:ringing1"), 1);
        EXPECT_EQ(std::count(journal.lines.begin(), journal.lines.end(), "other:ringing1"), 1);
        EXPECT_EQ(source.HandlerCount(), 1u);
        source.RemoveHandler(&other);
    }
}

TEST(EventSourceTest, RemovalOnAnotherThreadWaitsForTheDeliveryInProgress) {
    Journal journal;  // written by the raising thread only until the join
    CallHandler a(journal, "a");
    EventSource<CallHandler*> source;
    source.AddHandler(&a);
    std::atomic<bool> removing{false};
    std::atomic<bool> removed{false};
    std::thread remover;
    a.onRinging = [&] {
        remover = std::thread([&] {
            removing = true;
            source.RemoveHandler(&a);
            removed = true;
        });
        while (!removing) {
            std::this_thread::yield();
        }
        // A removal that did not wait would be done by now.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        journal.lines.push_back(removed ? "removed before the end" : "end");
    };
    source.RaiseEvent(RingingEvent{}, 1);
    remover.join();
    EXPECT_EQ(journal.lines, (std::vector<std::string>{"a:before", "a:ringing1", "end"}));
    EXPECT_TRUE(removed);
    EXPECT_EQ(a.releases, 1);
    EXPECT_FALSE(source.HasHandler(&a));
}

TEST(EventSourceTest, ThreadsAddRemoveAndRaiseAtOnce) {
    struct Quiet : EventsHandler {
        void AddRef() override { ++refs; }
        void Release() override {
            --refs;
            ++releases;
        }
        int refs = 0;
        int releases = 0;
    };
    struct Counting {
        std::atomic<int>& heard;
        void operator()(Quiet*, int) const { ++heard; }
    };
    std::vector<Quiet> hs(4);
    std::atomic<int> heard{0};
    EventSource<Quiet*> source;
    source.AddHandler(&hs[0]);
    std::atomic<bool> stop{false};
    std::thread raiser([&] {
        while (!stop) {
            source.RaiseEvent(Counting{heard}, 1);
        }
    });
    // At least kRounds, and on until the raiser has raised a while during
    // them: on a loaded machine its thread may start only after the first
    // rounds.
    constexpr int kRounds = 2000;
    constexpr int kRaisesDuringRounds = 200;
    int rounds = 0;
    while (rounds < kRounds || heard.load() < kRaisesDuringRounds) {
        for (std::size_t i = 1; i < hs.size(); ++i) {
            source.AddHandler(&hs[i]);
        }
        for (std::size_t i = 1; i < hs.size(); ++i) {
            source.RemoveHandler(&hs[i]);
        }
        ++rounds;
    }
    stop = true;
    raiser.join();
    for (std::size_t i = 1; i < hs.size(); ++i) {
        EXPECT_EQ(hs[i].refs, 0);
        EXPECT_EQ(hs[i].releases, rounds);
    }
}

// One source raised on two threads at once, as the endpoint's is by its
// dispatcher and by the call log's write-queue thread: the raise that began
// first ends first. Afterwards a handler that destroys the source still ends
// its raise cleanly, touching no scope of a raise that is over.
class ThreadHandler : public EventsHandler {
public:
    virtual void OnRinging(int n) { onRinging(n); }
    std::function<void(int)> onRinging;
};

TEST(EventSourceTest, RaisesOverlappingOnTwoThreadsLeaveTheSourceWhole) {
    auto source = std::make_unique<EventSource<ThreadHandler*>>();
    ThreadHandler handler;
    source->AddHandler(&handler);
    std::promise<void> firstInside, secondInside, firstDone;
    std::shared_future<void> firstInsideSeen = firstInside.get_future().share();
    std::shared_future<void> secondInsideSeen = secondInside.get_future().share();
    std::shared_future<void> firstDoneSeen = firstDone.get_future().share();
    const auto ring = [](ThreadHandler* h, int n) { h->OnRinging(n); };
    handler.onRinging = [&](int n) {
        if (n == 1) {
            firstInside.set_value();
            secondInsideSeen.wait();
        } else if (n == 2) {
            secondInside.set_value();
            firstDoneSeen.wait();
        } else {
            source.reset();
        }
    };
    std::thread first([&] {
        source->RaiseEvent(ring, 1);
        firstDone.set_value();
    });
    std::thread second([&] {
        firstInsideSeen.wait();
        source->RaiseEvent(ring, 2);
    });
    first.join();
    second.join();
    EXPECT_EQ(source->HandlerCount(), 1U);
    source->RaiseEvent(ring, 3);
    EXPECT_EQ(source, nullptr);
}

// Generic source: handlers of different interfaces share one set.
class ConferenceHandler : public EventsHandler {
public:
    void OnBeforeEvent() override { ++before; }
    virtual void OnConferenceState(int) { ++events; }
    int before = 0;
    int events = 0;
};
class ParticipantsHandler : public EventsHandler {
public:
    void OnBeforeEvent() override { ++before; }
    virtual void OnParticipantJoined(const std::string& who) { joined.push_back(who); }
    int before = 0;
    std::vector<std::string> joined;
};

class Conference : public GenericEventsSource::EventsHandlerAdapter<ConferenceHandler*>,
                   public GenericEventsSource::EventsHandlerAdapter<ParticipantsHandler*> {
public:
    using ConferenceEvents = GenericEventsSource::EventsHandlerAdapter<ConferenceHandler*>;
    using ParticipantEvents = GenericEventsSource::EventsHandlerAdapter<ParticipantsHandler*>;
    Conference() : ConferenceEvents(m_source), ParticipantEvents(m_source) {}

    void Join(const std::string& who) {
        ParticipantEvents::RaiseEvent(
            [](ParticipantsHandler* h, const std::string& w) { h->OnParticipantJoined(w); }, who);
    }

private:
    GenericEventsSource m_source;
};

TEST(GenericEventsSourceTest, EventReachesOnlyHandlersOfItsInterface) {
    ConferenceHandler conference;
    ParticipantsHandler participants;
    {
        Conference c;
        c.Conference::ConferenceEvents::AddHandler(&conference);
        c.Conference::ParticipantEvents::AddHandler(&participants);
        c.Join("alice");
    }
    EXPECT_EQ(participants.joined, (std::vector<std::string>{"alice"}));
    EXPECT_EQ(participants.before, 1);
    EXPECT_EQ(conference.before, 0);
    EXPECT_EQ(conference.events, 0);
}

}  // namespace
}  // namespace events
