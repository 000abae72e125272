// The facade's dispatch against the bare mechanisms it stands on, in one run:
// - getter round trip: ZVMEDevice::name() from the application thread to
//   "DefDisp" and back, on an idle and on a busy "DefDisp", next to a bare
//   Boost.Asio post with a std::future and IOChannelDispatcher::SyncCall
//   doing the same engine read on the same dispatcher;
// - the inline call: the same getter called on "DefDisp" itself;
// - the 11-argument registration setter: ZVMESIPRegistration::
//   setSIPRegistration(...) round trip (checks, dispatch, the engine's
//   setter over a store that keeps nothing) next to the same engine call
//   through SyncCall;
// - event delivery: an endpoint event raised on "DefDisp" until its handler
//   ran on the ZVMEMainQueue the application thread runs, next to a bare
//   std::function posted to that queue;
// - deliveries per second with 10 handlers, and allocations per event.
// Round trips and deliveries give their p50 and p99 per call (counters
// p50_us, p99_us); the targets are checked in the lines after the table.

#include <benchmark/benchmark.h>

#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "CountingNew.h"
#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeEndpointEventHandler.h"
#include "EngineFacade/ZVMEDeviceImpl.h"
#include "EngineFacade/ZVMESIPRegistrationImpl.h"
#include "RatioReporter.h"
#include "RegistrationTestSupport.h"
#include "ZVME/ZVMEEndpointEvents.h"
#include "ZVME/ZVMEMainQueue.h"
#include "endpoint/EndpointBase.h"
#include "endpoint/EndpointEvents.h"
#include "zor/base/EventSource.h"
#include "zor/base/SafetyFlag.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/ZvDevice.h"
#include "zor/net/IOChannelDispatcher.h"
#include "zor/sip/SIPRegistration.h"
#include "zor/sip/SecureSettingsIO.h"

namespace {

using Clock = std::chrono::steady_clock;
using zor::net::IOChannelDispatcher;

constexpr int kHandlers = 10;
constexpr std::chrono::milliseconds kLimit{10000};

std::int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

// p50 and p99 of each benchmark over the samples of all its repetitions
// (the runs of the measured iteration count), for the lines after the table.
struct Percentiles {
    double p50Ns = 0;
    double p99Ns = 0;
};
std::map<std::string, Percentiles> g_percentiles;

struct Samples {
    benchmark::IterationCount iterations = 0;
    std::vector<std::int64_t> ns;
};
std::map<std::string, Samples> g_samples;

Percentiles Of(std::vector<std::int64_t> ns) {
    std::sort(ns.begin(), ns.end());
    const auto at = [&ns](double q) {
        return static_cast<double>(ns[static_cast<std::size_t>(q * (ns.size() - 1))]);
    };
    return {at(0.50), at(0.99)};
}

void Report(benchmark::State& state, const std::string& name, const std::vector<std::int64_t>& ns) {
    if (ns.empty()) {
        return;
    }
    const Percentiles run = Of(ns);
    state.counters["p50_us"] = run.p50Ns / 1e3;
    state.counters["p99_us"] = run.p99Ns / 1e3;
    Samples& pooled = g_samples[name];
    if (pooled.iterations != state.iterations()) {
        pooled = Samples{state.iterations(), {}};
    }
    pooled.ns.insert(pooled.ns.end(), ns.begin(), ns.end());
    g_percentiles[name] = Of(pooled.ns);
}

// The engine device behind the facade object; read on "DefDisp" only.
class BenchDevice : public ZvDevice {
public:
    BenchDevice() : ZvDevice(AUDIO_CAPTURE) {
        SetUniqueId("mic-1");
        SetName("Desk microphone");
    }
};

// One facade root's context over a main queue, "DefDisp" taken by it.
struct Fixture {
    Fixture() {
        context = std::make_shared<const facade::FacadeContext>(queue, root.GetToken());
        dispatcher = context->Dispatcher();
        device = std::make_shared<BenchDevice>();
        facade = ZVMEDeviceImpl::CreateFromDevice(device, context);
        dispatcher->SyncCall([this] {
            generic = std::make_unique<events::GenericEventsSource>();
            source = std::make_unique<EndpointBase::EndpointEvents>(*generic);
        });
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    zor::base::SafetyFlag root;
    std::shared_ptr<const facade::FacadeContext> context;
    IOChannelDispatcher* dispatcher = nullptr;
    std::shared_ptr<BenchDevice> device;
    std::shared_ptr<ZVMEDeviceImpl> facade;
    ~Fixture() {
        facade.reset();
        dispatcher->SyncCall([this] {
            source.reset();
            generic.reset();
        });
        queue->RunPending();
        context.reset();
        facade::JoinOffEngineWork();
    }

    std::unique_ptr<events::GenericEventsSource> generic;
    std::unique_ptr<EndpointBase::EndpointEvents> source;
};

// Made at first use, after the scheduling class was set: "DefDisp" starts
// with it.
std::unique_ptr<Fixture> g_fixture;

Fixture& TheFixture() {
    if (!g_fixture) {
        g_fixture = std::make_unique<Fixture>();
    }
    return *g_fixture;
}

// Keeps "DefDisp" busy while it lives: always two tasks of 5 us of work
// queued or running, posted from a thread of its own.
class Busy {
public:
    explicit Busy(IOChannelDispatcher& dispatcher)
        : m_dispatcher(dispatcher), m_thread([this] { Feed(); }) {}
    ~Busy() {
        m_stop.store(true);
        m_thread.join();
        while (m_outstanding.load() != 0) {
        }
    }

private:
    void Feed() {
        while (!m_stop.load(std::memory_order_relaxed)) {
            if (m_outstanding.load(std::memory_order_acquire) >= 2) {
                std::this_thread::yield();
                continue;
            }
            m_outstanding.fetch_add(1);
            boost::asio::post(m_dispatcher, [this] {
                const std::int64_t until = NowNs() + 5000;
                while (NowNs() < until) {
                }
                m_outstanding.fetch_sub(1, std::memory_order_release);
            });
        }
    }

    IOChannelDispatcher& m_dispatcher;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_outstanding{0};
    std::thread m_thread;
};

// --- getter round trip ---

template <class Call>
void RoundTrip(benchmark::State& state, const char* side, Call&& call) {
    Fixture& f = TheFixture();
    const bool busy = state.range(0) != 0;
    std::unique_ptr<Busy> load = busy ? std::make_unique<Busy>(*f.dispatcher) : nullptr;
    std::vector<std::int64_t> ns;
    ns.reserve(static_cast<std::size_t>(state.max_iterations));
    std::size_t length = 0;
    for (auto _ : state) {
        const std::int64_t t0 = NowNs();
        const std::string name = call(f);
        ns.push_back(NowNs() - t0);
        length += name.size();
    }
    benchmark::DoNotOptimize(length);
    if (length != state.iterations() * f.device->GetName().size()) {
        state.SkipWithError("wrong name read");
    }
    Report(state, std::string(side) + (busy ? "/busy" : "/idle"), ns);
}

void BM_RoundTrip_Facade(benchmark::State& state) {
    RoundTrip(state, "facade", [](Fixture& f) { return f.facade->name(); });
}

void BM_RoundTrip_AsioFuture(benchmark::State& state) {
    RoundTrip(state, "asio", [](Fixture& f) {
        std::promise<std::string> promise;
        std::future<std::string> result = promise.get_future();
        boost::asio::post(*f.dispatcher,
                          [&f, &promise] { promise.set_value(f.device->GetName()); });
        return result.get();
    });
}

void BM_RoundTrip_SyncCall(benchmark::State& state) {
    RoundTrip(state, "synccall", [](Fixture& f) {
        return f.dispatcher->SyncCall([&f] { return f.device->GetName(); });
    });
}

BENCHMARK(BM_RoundTrip_Facade)->Arg(0)->Arg(1)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RoundTrip_AsioFuture)->Arg(0)->Arg(1)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RoundTrip_SyncCall)->Arg(0)->Arg(1)->UseRealTime()->Repetitions(5);

// --- the inline call ---

// A batch of kBatch calls on "DefDisp" per iteration, timed there; each
// call is timed too, for the percentiles.
constexpr int kBatch = 1000;

template <class Call>
void Inline(benchmark::State& state, const char* side, Call&& call) {
    Fixture& f = TheFixture();
    std::vector<std::int64_t> ns;
    ns.reserve(static_cast<std::size_t>(state.max_iterations) * kBatch);
    std::size_t length = 0;
    for (auto _ : state) {
        std::int64_t elapsed = 0;
        f.dispatcher->SyncCall([&] {
            const std::int64_t start = NowNs();
            for (int i = 0; i < kBatch; ++i) {
                const std::int64_t t0 = NowNs();
                length += call(f).size();
                ns.push_back(NowNs() - t0);
            }
            elapsed = NowNs() - start;
        });
        state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    }
    benchmark::DoNotOptimize(length);
    Report(state, side, ns);
}

void BM_Inline_Facade(benchmark::State& state) {
    Inline(state, "inline facade", [](Fixture& f) { return f.facade->name(); });
}

void BM_Inline_Engine(benchmark::State& state) {
    Inline(state, "inline engine", [](Fixture& f) { return f.device->GetName(); });
}

BENCHMARK(BM_Inline_Facade)->UseManualTime()->Repetitions(5);
BENCHMARK(BM_Inline_Engine)->UseManualTime()->Repetitions(5);

// --- the 11-argument registration setter ---

// An engine registration (not enabled) over a store that keeps nothing
// (writes succeed at once: a settings file's fsync per write would drown
// both sides in storage time), beside a fake endpoint and networking, and
// its facade on the fixture's context.
struct RegistrationFixture {
    explicit RegistrationFixture(Fixture& f) : fixture(f) {
        const zor::sip::SecureSettingsIO store(
            zor::base::SettingsIO::CreateDummySettingsIO("bench").CreateSubkeySettingsIO(
                "SIPRegistration"),
            std::make_shared<zor::sip::test::ReversingCipher>());
        f.dispatcher->SyncCall(
            [&] { engine = std::make_shared<zor::sip::SIPRegistration>(&endpoint, store); });
        facade = ZVMESIPRegistrationImpl::CreateFromSIPRegistration(engine, f.context);
    }
    ~RegistrationFixture() {
        facade.reset();
        fixture.dispatcher->SyncCall([this] { engine.reset(); });
        fixture.queue->RunPending();
    }

    Fixture& fixture;
    zor::sip::test::ScopedNetworking networking;
    zor::sip::test::FakeRegistrationEndpoint endpoint;
    std::shared_ptr<zor::sip::SIPRegistration> engine;  // released on "DefDisp"
    std::shared_ptr<ZVMESIPRegistrationImpl> facade;
};

// The account both sides set: every argument given but the key and
// certificate; two accounts in turn, so each call changes the store.
struct AccountArguments {
    std::optional<std::string> aor, registrar, user, password;
    std::optional<std::int64_t> timeout, retry, refresh;
    std::optional<bool> bypass, save;
};
const AccountArguments kAccounts[2] = {{"sip:alice@192.0.2.2", "sip:192.0.2.2;transport=udp",
                                        "alice", "secret-7", 3600, 120, 300, false, true},
                                       {"sip:bob@192.0.2.3", "sip:192.0.2.3;transport=tcp", "bob",
                                        "secret-8", 600, 60, 500, true, true}};

template <class Call>
void Setter(benchmark::State& state, const char* side, Call&& call) {
    Fixture& f = TheFixture();
    RegistrationFixture registration(f);
    std::vector<std::int64_t> ns;
    ns.reserve(static_cast<std::size_t>(state.max_iterations));
    long failed = 0;
    std::size_t turn = 0;
    for (auto _ : state) {
        const AccountArguments& a = kAccounts[turn++ % 2];
        const std::int64_t t0 = NowNs();
        const bool ok = call(registration, a);
        ns.push_back(NowNs() - t0);
        failed += ok ? 0 : 1;
    }
    if (failed != 0) {
        state.SkipWithError("the setter failed");
    }
    Report(state, side, ns);
}

void BM_RegistrationSetter_Facade(benchmark::State& state) {
    Setter(state, "setter facade", [](RegistrationFixture& r, const AccountArguments& a) {
        return r.facade->setSIPRegistration(a.aor, a.registrar, a.user, a.password, a.timeout,
                                            a.retry, a.refresh, a.bypass, a.save, std::nullopt,
                                            std::nullopt) == nullptr;
    });
}

void BM_RegistrationSetter_SyncCall(benchmark::State& state) {
    Setter(state, "setter synccall", [](RegistrationFixture& r, const AccountArguments& a) {
        return r.fixture.dispatcher->SyncCall([&] {
            return r.engine->SetSIPRegistration(a.aor, a.registrar, a.user, a.password, a.timeout,
                                                a.retry, a.refresh, a.bypass, a.save, std::nullopt,
                                                std::nullopt);
        });
    });
}

BENCHMARK(BM_RegistrationSetter_Facade)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_RegistrationSetter_SyncCall)->UseRealTime()->Repetitions(5);

// --- event delivery ---

// Stamps when its event ran on the main queue.
class StampingHandler : public ZVMEEndpointEvents {
public:
    void OnAudioInputVolumeChanged(std::int64_t) override {
        last = NowNs();
        ++count;
    }
    std::int64_t last = 0;
    long count = 0;
};

// The application's handlers, each bridged as the endpoint facade does.
struct Bridged {
    explicit Bridged(Fixture& f, int count) : fixture(f) {
        for (int i = 0; i < count; ++i) {
            handlers.push_back(std::make_shared<StampingHandler>());
        }
        f.dispatcher->SyncCall([&] {
            for (const auto& handler : handlers) {
                facadeevents::AddFacadeEventHandler<FacadeEndpointEventHandler>(*f.source, handler,
                                                                                f.context);
            }
        });
    }
    ~Bridged() {
        fixture.dispatcher->SyncCall([&] {
            for (const auto& handler : handlers) {
                facadeevents::RemoveFacadeEventHandler<FacadeEndpointEventHandler>(*fixture.source,
                                                                                   handler.get());
            }
        });
        fixture.queue->RunPending();  // the bridges go here
    }
    long Delivered() const {
        long total = 0;
        for (const auto& handler : handlers) {
            total += handler->count;
        }
        return total;
    }

    Fixture& fixture;
    std::vector<std::shared_ptr<StampingHandler>> handlers;
};

void Raise(Fixture& f, long volume) {
    f.source->RaiseEvent(endpoint::events::AudioInputVolumeChangedEvent(), volume);
}

// The time from the raise on "DefDisp" until the handler ran on the queue.
void BM_Delivery_Facade(benchmark::State& state) {
    Fixture& f = TheFixture();
    Bridged bridged(f, 1);
    StampingHandler& handler = *bridged.handlers.front();
    std::vector<std::int64_t> ns;
    long expected = 0;
    for (auto _ : state) {
        std::int64_t raised = 0;
        ++expected;
        boost::asio::post(*f.dispatcher, [&f, &raised, expected] {
            raised = NowNs();
            Raise(f, expected);
        });
        if (!f.queue->RunUntil([&] { return handler.count == expected; }, kLimit)) {
            state.SkipWithError("not delivered");
            break;
        }
        ns.push_back(handler.last - raised);
    }
    Report(state, "delivery facade", ns);
}

void BM_Delivery_BarePost(benchmark::State& state) {
    Fixture& f = TheFixture();
    StampingHandler handler;
    std::vector<std::int64_t> ns;
    long expected = 0;
    for (auto _ : state) {
        std::int64_t raised = 0;
        ++expected;
        boost::asio::post(*f.dispatcher, [&f, &raised, &handler, expected] {
            raised = NowNs();
            f.queue->Post(std::function<void()>(
                [&handler, expected] { handler.OnAudioInputVolumeChanged(expected); }));
        });
        if (!f.queue->RunUntil([&] { return handler.count == expected; }, kLimit)) {
            state.SkipWithError("not delivered");
            break;
        }
        ns.push_back(handler.last - raised);
    }
    Report(state, "delivery bare", ns);
}

BENCHMARK(BM_Delivery_Facade)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Delivery_BarePost)->UseRealTime()->Repetitions(5);

// Per iteration, 100 events raised on "DefDisp" at once to 10 handlers, until
// all 1000 deliveries ran on the queue; deliveries per second as a rate.
void BM_Deliveries10_Facade(benchmark::State& state) {
    constexpr int kEvents = 100;
    Fixture& f = TheFixture();
    Bridged bridged(f, kHandlers);
    long expected = 0;
    for (auto _ : state) {
        expected += kEvents * kHandlers;
        boost::asio::post(*f.dispatcher, [&f] {
            for (int i = 0; i < kEvents; ++i) {
                Raise(f, i);
            }
        });
        if (!f.queue->RunUntil([&] { return bridged.Delivered() == expected; }, kLimit)) {
            state.SkipWithError("not delivered");
            break;
        }
    }
    state.counters["deliveries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kEvents * kHandlers), benchmark::Counter::kIsRate);
}

void BM_Deliveries10_BarePost(benchmark::State& state) {
    constexpr int kEvents = 100;
    Fixture& f = TheFixture();
    std::vector<StampingHandler> handlers(kHandlers);
    long expected = 0;
    const auto delivered = [&handlers] {
        long total = 0;
        for (const auto& handler : handlers) {
            total += handler.count;
        }
        return total;
    };
    for (auto _ : state) {
        expected += kEvents * kHandlers;
        boost::asio::post(*f.dispatcher, [&f, &handlers] {
            for (int i = 0; i < kEvents; ++i) {
                for (auto& handler : handlers) {
                    f.queue->Post(std::function<void()>(
                        [&handler, i] { handler.OnAudioInputVolumeChanged(i); }));
                }
            }
        });
        if (!f.queue->RunUntil([&] { return delivered() == expected; }, kLimit)) {
            state.SkipWithError("not delivered");
            break;
        }
    }
    state.counters["deliveries/s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * kEvents * kHandlers), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_Deliveries10_Facade)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_Deliveries10_BarePost)->UseRealTime()->Repetitions(5);

// --- allocations ---

// Allocations of every thread from the raise until the handlers ran, per
// event (one handler) and per delivery (10 handlers); "DefDisp" does
// nothing else meanwhile.
struct Allocations {
    double perEvent = 0;
    double perDelivery10 = 0;
};

Allocations CountAllocations() {
    constexpr int kEvents = 1000;
    Fixture& f = TheFixture();
    Allocations result;
    for (const int count : {1, kHandlers}) {
        Bridged bridged(f, count);
        // Warm up once, so first-use allocations stay out.
        f.dispatcher->SyncCall([&f] { Raise(f, 0); });
        f.queue->RunUntil([&] { return bridged.Delivered() == count; }, kLimit);
        const long expected = static_cast<long>(count) * (kEvents + 1);
        const long before = zor::bench::AllocationCount();
        f.dispatcher->SyncCall([&f] {
            for (int i = 0; i < kEvents; ++i) {
                Raise(f, i);
            }
        });
        f.queue->RunUntil([&] { return bridged.Delivered() == expected; }, kLimit);
        const double per =
            static_cast<double>(zor::bench::AllocationCount() - before) / kEvents / count;
        (count == 1 ? result.perEvent : result.perDelivery10) = per;
    }
    return result;
}

void PrintPercentiles(const zor::bench::RatioReporter& reporter, const char* what,
                      const std::string& ours, const std::string& theirs, double p50Ratio,
                      double p50AddedUs, double p99Ratio) {
    const auto a = g_percentiles.find(ours);
    const auto b = g_percentiles.find(theirs);
    if (a == g_percentiles.end() || b == g_percentiles.end()) {
        reporter.PrintNote("%s: not measured\n", what);
        return;
    }
    const Percentiles& o = a->second;
    const Percentiles& t = b->second;
    const bool p50Met = o.p50Ns <= p50Ratio * t.p50Ns && o.p50Ns <= t.p50Ns + p50AddedUs * 1e3;
    reporter.PrintNote(
        "%s p50: %s %.2f us, %s %.2f us, ratio %.2f, +%.2f us (target <= %gx and "
        "<= +%g us) %s\n",
        what, ours.c_str(), o.p50Ns / 1e3, theirs.c_str(), t.p50Ns / 1e3, o.p50Ns / t.p50Ns,
        (o.p50Ns - t.p50Ns) / 1e3, p50Ratio, p50AddedUs, p50Met ? "met" : "MISSED");
    if (p99Ratio > 0) {
        reporter.PrintNote("%s p99: %s %.2f us, %s %.2f us, ratio %.2f (target <= %gx) %s\n", what,
                           ours.c_str(), o.p99Ns / 1e3, theirs.c_str(), t.p99Ns / 1e3,
                           o.p99Ns / t.p99Ns, p99Ratio,
                           o.p99Ns <= p99Ratio * t.p99Ns ? "met" : "MISSED");
    } else {
        reporter.PrintNote("%s p99: %s %.2f us, %s %.2f us, ratio %.2f\n", what, ours.c_str(),
                           o.p99Ns / 1e3, theirs.c_str(), t.p99Ns / 1e3, o.p99Ns / t.p99Ns);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::printf(
        "inputs: ZVMEDevice::name() over one device; setSIPRegistration with 9 of its 11 "
        "arguments given, two accounts in turn, over a store that keeps nothing; "
        "AudioInputVolumeChanged through the endpoint event bridge; busy = two 5 us tasks "
        "always queued on DefDisp\n");
    zor::bench::RatioReporter reporter("facade", "bare");
    if (!reporter.RunInterleaved(argc, argv)) {
        return 1;
    }
    for (const char* load : {"idle", "busy"}) {
        const std::string l = load;
        const std::string what = "getter round trip, " + l + " DefDisp";
        PrintPercentiles(reporter, (what + ", vs asio post + future").c_str(), "facade/" + l,
                         "asio/" + l, 1.25, 10, 1.5);
        PrintPercentiles(reporter, (what + ", vs SyncCall").c_str(), "facade/" + l, "synccall/" + l,
                         1.25, 10, 1.5);
    }
    PrintPercentiles(reporter, "registration setter (11 arguments), vs SyncCall", "setter facade",
                     "setter synccall", 1.25, 10, 1.5);
    reporter.PrintRatio("inline getter on DefDisp, vs the engine read alone", "BM_Inline_Facade",
                        "BM_Inline_Engine", std::nullopt, {kBatch, "call"});
    if (const auto p = g_percentiles.find("inline facade"); p != g_percentiles.end()) {
        const auto mean = reporter.Nanoseconds("BM_Inline_Facade");
        const double meanNs = mean ? *mean / kBatch : 0;
        reporter.PrintNote(
            "inline getter on DefDisp: mean %.3f us, p50 %.3f us, p99 %.3f us (target < 1 us) %s\n",
            meanNs / 1e3, p->second.p50Ns / 1e3, p->second.p99Ns / 1e3,
            meanNs < 1000 && p->second.p99Ns < 1000 ? "met" : "MISSED");
    }
    PrintPercentiles(reporter, "event delivery", "delivery facade", "delivery bare", 1.3, 15, 0);
    reporter.PrintRatio("1000 deliveries to 10 handlers", "BM_Deliveries10_Facade",
                        "BM_Deliveries10_BarePost", std::nullopt);
    if (const auto ns = reporter.Nanoseconds("BM_Deliveries10_Facade")) {
        const double rate = 100.0 * kHandlers * 1e9 / *ns;
        reporter.PrintNote("deliveries with 10 handlers: %.0f /s (target >= 100000 /s) %s\n", rate,
                           rate >= 100000 ? "met" : "MISSED");
    }
    const Allocations allocations = CountAllocations();
    reporter.PrintNote("allocations per event (1 handler): %.2f (target <= 4) %s\n",
                       allocations.perEvent, allocations.perEvent <= 4 ? "met" : "MISSED");
    reporter.PrintNote("allocations per delivery (10 handlers): %.2f\n", allocations.perDelivery10);
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
