// One observer-set broadcast to 10 observers, beside one queued Qt signal to
// 10 receivers: each iteration makes the call (a text and a number), posts it
// and runs the GUI thread's posted events until all 10 have received it.
// Target: per delivery, ours <= 1.5x the queued signal.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "Core/Base/GuiExecutor.h"
#include "RatioReporter.h"
#include "UIControls/AIObservable.h"

namespace {

// Receiver count shared by both benchmarks. It sets how many objects are attached, how many
// deliveries end an iteration and how many items an iteration counts as, so the two sides stay
// comparable only while both use it.
constexpr int kReceivers = 10;

class ChangeObserver {
public:
    virtual ~ChangeObserver() = default;
    virtual void didChange(const QString&, int) {}
};

class Observer : public QObject, public ChangeObserver {
public:
    explicit Observer(int& delivered) : m_delivered(delivered) {}
    void didChange(const QString& text, int value) override {
        // The sum adds a bool: 1 for a non-empty text with a value of zero or more, otherwise 0. A
        // call with an empty text would therefore not count as delivered.
        m_delivered += static_cast<int>(text.size()) > 0 && value >= 0;
    }

private:
    int& m_delivered;
};

}  // namespace

class ChangeSender : public QObject {
    Q_OBJECT

signals:
    void changed(const QString& text, int value);
};

class ChangeReceiver : public QObject {
    Q_OBJECT

public:
    explicit ChangeReceiver(int& delivered) : m_delivered(delivered) {}

public slots:
    // Does the same work as Observer::didChange, so the two timings differ in the delivery path
    // and not in the receiver's body.
    void onChanged(const QString& text, int value) {
        m_delivered += static_cast<int>(text.size()) > 0 && value >= 0;
    }

private:
    int& m_delivered;
};

namespace {

const QString& Text() {
    // Built on the first call and then reused, so iterations don't pay for making the string.
    static const QString text = QStringLiteral("sip:alice@example.com");
    return text;
}

// Runs posted events until `delivered` reaches `expected`; false when a
// pass brings nothing.
bool DeliverAll(const int& delivered, int expected) {
    while (delivered < expected) {
        // `delivered` refers to the caller's counter, which the receivers raise while events run.
        // The copy shows whether the pass moved it: from 4 to 10 ends the loop, from 4 to 4
        // returns false instead of spinning forever.
        const int before = delivered;
        QCoreApplication::sendPostedEvents();
        if (delivered == before) {
            return false;
        }
    }
    return true;
}

void BM_Broadcast_observable(benchmark::State& state) {
    orvo::GuiExecutor executor;
    orvo::AIObservable observable(executor);
    int delivered = 0;
    // Each observer is held by pointer so that the address given to addObserver stays the same
    // when the vector grows.
    std::vector<std::unique_ptr<Observer>> observers;
    for (int i = 0; i < kReceivers; ++i) {
        observers.push_back(std::make_unique<Observer>(delivered));
        observable.addObserver(observers.back().get());
    }
    int value = 0;
    for (auto _ : state) {
        // The counter must return to zero before each call, or DeliverAll would see the previous
        // ten and return at once.
        delivered = 0;
        observable.notifyObservers(orvo::AIInvocation::invocationWithProtocol(
            &ChangeObserver::didChange, Text(), value++));
        if (!DeliverAll(delivered, kReceivers)) {
            state.SkipWithError("a broadcast was not delivered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kReceivers);
}
BENCHMARK(BM_Broadcast_observable)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_Broadcast_qtQueuedSignal(benchmark::State& state) {
    ChangeSender sender;
    int delivered = 0;
    std::vector<std::unique_ptr<ChangeReceiver>> receivers;
    for (int i = 0; i < kReceivers; ++i) {
        receivers.push_back(std::make_unique<ChangeReceiver>(delivered));
        // Sender and receivers live on one thread, where the default connection type would call
        // the slots directly. The queued type posts an event per receiver, which DeliverAll then
        // runs.
        QObject::connect(&sender, &ChangeSender::changed, receivers.back().get(),
                         &ChangeReceiver::onChanged, Qt::QueuedConnection);
    }
    int value = 0;
    for (auto _ : state) {
        delivered = 0;
        emit sender.changed(Text(), value++);
        if (!DeliverAll(delivered, kReceivers)) {
            state.SkipWithError("a signal was not delivered");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * kReceivers);
}
BENCHMARK(BM_Broadcast_qtQueuedSignal)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    zor::bench::RatioReporter reporter("AIObservable", "queued Qt signal");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    // The two names must match the benchmark functions above, since BENCHMARK registers them under
    // those names.
    reporter.PrintRatio("broadcast to 10 observers", "BM_Broadcast_observable",
                        "BM_Broadcast_qtQueuedSignal", 1.5, {kReceivers, "delivery"});
    return 0;
}

#include "uicontrols_observable_bench.moc"
