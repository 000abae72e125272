// The observer set: identity, weak holding, deliveries on a later turn of the
// GUI thread, the three invocation helpers and a broadcast from another thread.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QThread>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "Core/Base/GuiExecutor.h"
#include "UIControls/AIObservable.h"

namespace {

using orvo::AIInvocation;
using orvo::AIObservable;

// The empty bodies let an observer override only the callbacks it needs.
class TestObserverProtocol {
public:
    virtual ~TestObserverProtocol() = default;
    virtual void didChange(const QString&, int) {}
    virtual void didShare(std::shared_ptr<int>) {}
};

// Unrelated to TestObserverProtocol, so an invocation made for that interface has nothing to call
// on an object with only this one.
class OtherProtocol {
public:
    virtual ~OtherProtocol() = default;
    virtual void other() {}
};

// Records what it receives. The optional log belongs to the test, so it shows the order across
// several observers and can still be read after an observer is destroyed.
class Observer : public QObject, public TestObserverProtocol {
public:
    void didChange(const QString& text, int value) override {
        // Checked inside the callback, so the threaded test also proves that its deliveries arrive
        // on the GUI thread.
        EXPECT_TRUE(QCoreApplication::instance()->thread() == QThread::currentThread());
        received.push_back(text + QString::number(value));
        if (log) {
            log->push_back(this);
        }
    }
    // Copies the number and not the pointer; keeping the pointer would stop the weak reference in
    // ArgumentsOutliveTheCaller from expiring.
    void didShare(std::shared_ptr<int> shared) override { sharedSeen = *shared; }
    int count() const { return static_cast<int>(received.size()); }

    std::vector<QString> received;
    std::vector<const Observer*>* log = nullptr;
    int sharedSeen = 0;
};

class NotAnObserver : public QObject, public OtherProtocol {};

// Runs several turns of the event loop, so that events posted while one turn is handled get their
// chance too.
void drain() {
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

AIInvocation change(const QString& text, int value) {
    return AIInvocation::invocationWithProtocol(&TestObserverProtocol::didChange, text, value);
}

// The executor is declared first because the observable is built with it; members are destroyed in
// reverse, so it also outlives the observable.
struct AIObservableTest : ::testing::Test {
    orvo::GuiExecutor executor;
    AIObservable observable{executor};
};

TEST_F(AIObservableTest, DeliversOnALaterTurnInTheOrderAddedAndSkipsOtherInterfaces) {
    std::vector<const Observer*> order;
    Observer a, b;
    NotAnObserver stranger;
    a.log = b.log = &order;
    // Added in the reverse of their declaration, so the expected order can only come from the
    // order of adding.
    observable.addObserver(&b);
    observable.addObserver(&stranger);
    observable.addObserver(&a);
    observable.notifyObservers(change("x", 1));
    observable.notifyObservers(change("y", 2));
    EXPECT_EQ(a.count(), 0);  // not while the caller runs
    drain();
    // The first broadcast reaches both observers before the second starts: b and a for "x", then b
    // and a for "y".
    EXPECT_EQ(order, (std::vector<const Observer*>{&b, &a, &b, &a}));
    EXPECT_EQ(a.received, (std::vector<QString>{"x1", "y2"}));
}

// The last two rows show the rule that matters most: who receives a broadcast is settled when it
// is sent, so a later removal still gives 1 delivery, but whether the observer is alive is checked
// at delivery, so a later destruction gives 0.
TEST_F(AIObservableTest, EdgeCases) {
    struct Row {
        const char* name;
        // Steps before the broadcast, between it and the drain, and the
        // deliveries expected.
        void (*before)(AIObservable&, std::unique_ptr<Observer>&);
        // Takes the owning pointer by reference so that a step can destroy the observer and not
        // merely remove it.
        void (*between)(AIObservable&, std::unique_ptr<Observer>&);
        int deliveries;
    };
    const Row rows[] = {
        {"none added", [](AIObservable&, std::unique_ptr<Observer>&) {},
         [](AIObservable&, std::unique_ptr<Observer>&) {}, 0},
        {"added twice is one entry",
         [](AIObservable& o, std::unique_ptr<Observer>& x) {
             o.addObserver(x.get());
             o.addObserver(x.get());
         },
         [](AIObservable&, std::unique_ptr<Observer>&) {}, 1},
        {"added twice, removed once",
         [](AIObservable& o, std::unique_ptr<Observer>& x) {
             o.addObserver(x.get());
             o.addObserver(x.get());
             o.removeObserver(x.get());
         },
         [](AIObservable&, std::unique_ptr<Observer>&) {}, 0},
        {"destroyed before the broadcast",
         [](AIObservable& o, std::unique_ptr<Observer>& x) {
             o.addObserver(x.get());
             x.reset();
         },
         [](AIObservable&, std::unique_ptr<Observer>&) {}, 0},
        {"removed after the broadcast is still called",
         [](AIObservable& o, std::unique_ptr<Observer>& x) { o.addObserver(x.get()); },
         [](AIObservable& o, std::unique_ptr<Observer>& x) { o.removeObserver(x.get()); }, 1},
        {"destroyed after the broadcast: the delivery is dropped",
         [](AIObservable& o, std::unique_ptr<Observer>& x) { o.addObserver(x.get()); },
         [](AIObservable&, std::unique_ptr<Observer>& x) { x.reset(); }, 0},
    };
    for (const Row& row : rows) {
        // Each row gets its own set, so entries left by one row cannot add deliveries to the next.
        AIObservable set(executor);
        // Deliveries are logged outside the observer, which may be gone.
        std::vector<const Observer*> log;
        auto observer = std::make_unique<Observer>();
        observer->log = &log;
        row.before(set, observer);
        set.notifyObservers(change("e", 0));
        row.between(set, observer);
        drain();
        EXPECT_EQ(static_cast<int>(log.size()), row.deliveries) << row.name;
    }
}

TEST_F(AIObservableTest, ContainsSeesTheLastAddOrRemoveAndIdentityOnly) {
    Observer a;
    EXPECT_FALSE(observable.containsObserver(&a));
    observable.addObserver(&a);
    EXPECT_TRUE(observable.containsObserver(&a));
    observable.removeObserver(&a);
    EXPECT_FALSE(observable.containsObserver(&a));
    // Adding null is accepted but makes no entry.
    observable.addObserver(nullptr);
    EXPECT_FALSE(observable.containsObserver(nullptr));
    // A new object where a destroyed observer lived is not in the set.
    auto gone = std::make_unique<Observer>();
    observable.addObserver(gone.get());
    // The allocator may give the next object the same address, so a set that compared bare
    // addresses could answer true here.
    gone.reset();
    auto next = std::make_unique<Observer>();
    EXPECT_FALSE(observable.containsObserver(next.get()));
}

TEST_F(AIObservableTest, ArgumentsOutliveTheCaller) {
    Observer a;
    observable.addObserver(&a);
    // Watches the argument's lifetime without prolonging it.
    std::weak_ptr<int> weak;
    {
        // The inner scope ends the test's own hold on the arguments before any delivery runs.
        auto shared = std::make_shared<int>(42);
        weak = shared;
        QString text = QStringLiteral("kept");
        observable.notifyObservers(
            AIInvocation::invocationWithProtocol(&TestObserverProtocol::didShare, shared));
        // The text is reassigned after this call, and the observer still gets "kept7", so the
        // invocation must hold its own copy.
        observable.notifyObservers(change(text, 7));
        text = QStringLiteral("changed");
    }
    EXPECT_FALSE(weak.expired());  // held by the queued deliveries
    drain();
    EXPECT_EQ(a.sharedSeen, 42);
    EXPECT_EQ(a.received, (std::vector<QString>{"kept7"}));
    // Once delivered, nothing in the queue may keep the arguments alive.
    EXPECT_TRUE(weak.expired());
}

TEST_F(AIObservableTest, InvocationHelpersAndTheEmptyInvocation) {
    Observer a;
    NotAnObserver stranger;
    observable.addObserver(&a);
    observable.addObserver(&stranger);

    // The null member pointer needs its full type, or the template could not deduce the method's
    // signature.
    void (TestObserverProtocol::*none)(const QString&, int) = nullptr;
    const AIInvocation empty = AIInvocation::invocationWithProtocol(none, QString(), 0);
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE(AIInvocation().respondsTo(&a));
    // Broadcasting an invocation with no method is allowed and reaches nobody.
    observable.notifyObservers(empty);
    observable.notifyObservers(AIInvocation());
    drain();
    EXPECT_EQ(a.count(), 0);

    // Bound to a method of the concrete class, with no target: it can be run on a given object,
    // but invoke() alone has nothing to call and answers false.
    const AIInvocation byClass =
        AIInvocation::invocationWithClass(&Observer::didChange, QStringLiteral("c"), 1);
    EXPECT_TRUE(byClass.respondsTo(&a));
    EXPECT_FALSE(byClass.respondsTo(&stranger));
    EXPECT_FALSE(byClass.invokeWithTarget(&stranger));
    EXPECT_EQ(byClass.target(), nullptr);
    EXPECT_FALSE(byClass.invoke());

    AIInvocation byTarget =
        AIInvocation::invocationWithTarget(&a, &Observer::didChange, QStringLiteral("t"), 2);
    EXPECT_EQ(byTarget.target(), &a);
    EXPECT_TRUE(byTarget.invoke());
    // The object passed in decides, not the invocation's own target: a stranger is skipped, and
    // the call does not fall back to `a`.
    AIObservable::notifyObserver(&stranger, byTarget);
    AIObservable::notifyObserver(&a, byClass);
    // No drain comes before this check, so invoke and notifyObserver must have delivered before
    // returning.
    EXPECT_EQ(a.received, (std::vector<QString>{"t2", "c1"}));
}

// A thread broadcasts while the GUI thread adds, removes and destroys
// observers and runs the deliveries.
TEST_F(AIObservableTest, BroadcastFromAnotherThreadWhileTheGuiThreadChangesTheSet) {
    Observer steady;
    observable.addObserver(&steady);
    std::atomic<bool> stop{false};
    std::atomic<int> sent{0};
    std::thread broadcaster([&] {
        // At least 100 broadcasts go out even if the GUI loop ends early, and at most 20000 if it
        // is slow, which bounds the queue. Only this thread changes `sent`, so the number put in
        // the message is exact.
        while (sent.load() < 100 || (!stop.load() && sent.load() < 20000)) {
            observable.notifyObservers(change("b", sent.load()));
            ++sent;
            std::this_thread::yield();
        }
    });
    for (int churned = 0; churned < 300; ++churned) {
        // Some leave by removal, the others by destruction with deliveries queued.
        auto transient = std::make_unique<Observer>();
        observable.addObserver(transient.get());
        QCoreApplication::processEvents();
        if (churned % 2 == 0) {
            observable.removeObserver(transient.get());
        }
        // Even rounds have removed the observer and expect false; odd rounds still hold it and
        // expect true, then destroy it at the end of the loop body.
        EXPECT_EQ(observable.containsObserver(transient.get()), churned % 2 != 0);
        QCoreApplication::processEvents();
    }
    stop = true;
    // Joining before draining makes `sent` final and ensures every broadcast is queued.
    broadcaster.join();
    drain();
    // Must stop the test on a mismatch, because the loop below indexes `received` up to `sent`.
    ASSERT_EQ(steady.count(), sent.load());
    // An observer that stays in the set misses nothing, gets nothing twice and sees the broadcasts
    // in sending order.
    for (int i = 0; i < sent.load(); ++i) {
        EXPECT_EQ(steady.received[static_cast<size_t>(i)], "b" + QString::number(i));
    }
}

}  // namespace
