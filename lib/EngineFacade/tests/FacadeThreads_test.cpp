// The facade's objects on a started engine under threads: application
// threads calling getters, validated setters and handler changes on shared
// objects while "DefDisp" raises endpoint events and the main queue delivers
// them; handlers calling back during delivery; objects and the root released
// on application threads mid-delivery. Every run is bounded: a call that
// never returns (a deadlock) ends the process.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "EngineFacade/FacadeEndpointEventHandler.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "ZVME/ZVME.h"
#include "zor/net/IOChannelDispatcher.h"

namespace {

using facade::test::Describe;
using namespace std::chrono_literals;

constexpr auto kLimit = 20s;
constexpr int kThreads = 8;

// Ends the process when the test body has not finished within `limit`: a
// deadlocked call never returns, so no assertion could report it.
class Bound {
public:
    explicit Bound(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_finished; })) {
                  std::fprintf(stderr, "not finished within %llds: deadlock\n",
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          }) {}
    ~Bound() {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    std::thread m_thread;
};

// Whether `error` is null or a validation error whose entries are whole:
// an index from 1, a name, a text offset within the text.
bool NullOrWellFormed(const ZVMEErrorPtr& error) {
    if (!error) {
        return true;
    }
    if (error->code() != -1 || !error->validationErrors()) {
        return false;
    }
    const auto entries = error->validationErrors()->allObjects();
    if (entries.empty() || error->validationErrors()->methodName().empty()) {
        return false;
    }
    for (const auto& entry : entries) {
        if (!entry || entry->parameterIndex() < 1 || entry->parameterName().empty()) {
            return false;
        }
        if (auto text = std::dynamic_pointer_cast<ZVMEStringValidationError>(entry)) {
            if (text->offset() < 0 ||
                static_cast<std::size_t>(text->offset()) > text->value().size()) {
                return false;
            }
        }
    }
    return true;
}

// Records the numbers of the test's off-hook events ("n<number>").
struct Counter : ZVMEEndpointEvents {
    explicit Counter(std::atomic<std::thread::id>* destroyedOn = nullptr)
        : destroyedOn(destroyedOn) {}
    ~Counter() override {
        if (destroyedOn) {
            destroyedOn->store(std::this_thread::get_id());
        }
    }
    void OnOffHook(const std::string& digits) override {
        if (digits.rfind('n', 0) == 0) {
            std::lock_guard lock(mutex);
            numbers.push_back(std::stoi(digits.substr(1)));
            threads.push_back(std::this_thread::get_id());
        }
    }
    std::vector<int> Numbers() const {
        std::lock_guard lock(mutex);
        return numbers;
    }
    bool StrictlyIncreasingOn(std::thread::id main) const {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            if (threads[i] != main || (i > 0 && numbers[i] <= numbers[i - 1])) {
                return false;
            }
        }
        return true;
    }

    mutable std::mutex mutex;
    std::vector<int> numbers;
    std::vector<std::thread::id> threads;
    std::atomic<std::thread::id>* destroyedOn;
};

// The objects the threads share.
struct Objects {
    std::shared_ptr<ZVMEEndpoint> endpoint;
    std::shared_ptr<ZVMENetworking> networking;
    std::shared_ptr<ZVMESIPRegistration> registration;
    std::shared_ptr<ZVMEIceFirewallTraversal> traversal;
    std::shared_ptr<ZVMEMediaControls> controls;
    std::shared_ptr<ZVMEDevice> device;

    bool Complete() const {
        return endpoint && networking && registration && traversal && controls && device;
    }
    void Reset() { *this = Objects(); }
};

Objects ObjectsOf(std::shared_ptr<ZVMEEndpoint> endpoint) {
    Objects o;
    o.endpoint = std::move(endpoint);
    if (!o.endpoint) {
        return o;
    }
    o.networking = o.endpoint->networking();
    o.registration = o.endpoint->SIPRegistration();
    o.traversal = o.endpoint->iceFirewallTraversal();
    o.controls = o.endpoint->mediaControls();
    if (o.controls) {
        o.device = o.controls->preferredVideoInput();  // the simulated camera
    }
    return o;
}

std::string N(std::int64_t n) {
    return std::to_string(n);
}

// One operation as a text: its result and what it reads back. A thread's
// arguments name the thread, so an answer holding another thread's text
// shows calls mixed up.
struct Row {
    const char* name;
    std::function<std::string(const Objects&, int thread, std::vector<ZVMEErrorPtr>& errors)> call;
};

#define E(expr) (errors.push_back(expr), Describe(errors.back()))

const Row kRows[] = {
    {"endpoint texts",
     [](const Objects& o, int, auto&) {
         const std::string epid = o.endpoint->EPID();
         return epid + " " + o.endpoint->instanceUUID();
     }},
    {"endpoint cache",
     [](const Objects& o, int, auto&) {
         const bool networking = o.endpoint->networking() == o.networking;
         return N(networking) + N(o.endpoint->mediaControls() == o.controls);
     }},
    {"getSettings:error: with a subkey",
     [](const Objects& o, int t, auto& errors) {
         ZVMEErrorPtr error;
         auto settings = o.endpoint->getSettings("T" + N(t) + "\\x", &error);
         return E(error) + " " + N(settings != nullptr);
     }},
    {"setSIPCompatibilityMode: 1, then read",
     [](const Objects& o, int, auto& errors) {
         const std::string set = E(o.networking->setSIPCompatibilityMode(1));
         return set + " " + N(o.networking->SIPCompatibilityMode());
     }},
    {"setMediaEncryptionPolicy: out of range",
     [](const Objects& o, int t, auto& errors) {
         return E(o.networking->setMediaEncryptionPolicy(128 + t));
     }},
    {"setRTP: a range of three, then a whole one",
     [](const Objects& o, int, auto& errors) {
         // Refused by the engine (false), not by a check.
         std::string text = Describe(o.networking->setRTP(20000, 20002, std::nullopt, std::nullopt,
                                                          std::nullopt, std::nullopt));
         text += " " + E(o.networking->setRTP(20000, 20003, std::nullopt, std::nullopt,
                                              std::nullopt, std::nullopt));
         text += " " + N(o.networking->RTPFirstPort());
         return text + "-" + N(o.networking->RTPLastPort());
     }},
    {"SIP settings read",
     [](const Objects& o, int, auto&) {
         std::string text = o.networking->SIPUserAgent();
         text += " " + N(o.networking->SIPTransport());
         return text + " " + o.networking->SIPProxyPassword();
     }},
    {"setSIPRegistration: a bad address and timeout",
     [](const Objects& o, int t, auto& errors) {
         return E(o.registration->setSIPRegistration(
             "sip:t" + N(t) + "@", std::nullopt, std::nullopt, std::nullopt, 100 + t, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt));
     }},
    {"setSIPRegistration: a retry timeout, then read",
     [](const Objects& o, int, auto& errors) {
         std::string text = E(o.registration->setSIPRegistration(
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 45, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt));
         text += " " + N(o.registration->failedRegistrationRetryTimeout());
         text += " " + N(o.registration->isEnabled());
         return text + " " + N(o.registration->registrationTimeout());
     }},
    {"setFirewallTraversal: a bad STUN server",
     [](const Objects& o, int t, auto& errors) {
         return E(o.traversal->setFirewallTraversal("h" + N(t) + ".example:x", std::nullopt,
                                                    std::nullopt, std::nullopt, std::nullopt));
     }},
    {"setFirewallTraversal: a user, then read",
     [](const Objects& o, int, auto& errors) {
         bool enabled = true;
         std::string text = E(o.traversal->setFirewallTraversal(std::nullopt, std::nullopt, "alice",
                                                                std::nullopt, std::nullopt));
         text += " " + o.traversal->username();
         text += " " + N(o.traversal->transportTypes());
         text += " " + E(o.traversal->isIceEnabled(&enabled));
         return text + " " + N(enabled);
     }},
    {"volumes out of range",
     [](const Objects& o, int t, auto& errors) {
         const std::string input = E(o.controls->setAudioInputVolume(101 + t));
         return input + " " + E(o.controls->setRingingVolume(-1 - t));
     }},
    {"media control reads",
     [](const Objects& o, int, auto&) {
         std::string text = o.controls->ringtoneFile();
         text += " " + N(o.controls->videoMute());
         return text + " " + N(o.controls->preferredVideoInput() != nullptr);
     }},
    {"device",
     [](const Objects& o, int, auto& errors) {
         ZVMEErrorPtr error;
         const bool metering = o.device->isMeteringEnabled(1, &error);
         std::string text = o.device->uniqueId();
         text += " " + o.device->name();
         text += " " + N(o.device->type());
         return text + " " + N(metering) + " " + Describe(error);
     }},
};

#undef E

struct FacadeThreadsTest : ::testing::Test {
    void SetUp() override {
        ASSERT_NE(root, nullptr);
        ASSERT_EQ(root->initialize("FacadeThreads"), nullptr);
        shared = ObjectsOf(root->endpoint());
        ASSERT_NE(shared.controls, nullptr);
        ASSERT_EQ(shared.controls->simulateVideoInputDevice(true), nullptr);
        shared = ObjectsOf(shared.endpoint);
        ASSERT_TRUE(shared.Complete());
        engine = std::dynamic_pointer_cast<ZVMEEndpointImpl>(shared.endpoint)->Impl();
    }
    void TearDown() override {
        // The test's reference first: once the root is gone, the last
        // object's release ends "DefDisp".
        if (engine) {
            OnDefDisp([&] { engine.reset(); });
        }
        shared.Reset();
        root.reset();
        queue->RunPending();
        EXPECT_TRUE(facade::test::WaitForNoEngineThread(kLimit));
    }
    template <class F>
    static void OnDefDisp(F&& work) {
        MediaEngine::DefaultDispatcher::Get()->SyncCall(std::forward<F>(work));
    }
    // Raises the off-hook event "n<number>" on "DefDisp" to the facade's
    // bridges alone.
    void Raise(int number) const {
        const std::string digits = "n" + N(number);
        Endpoint& source = *engine;
        OnDefDisp([&] {
            static_cast<EndpointBase::EndpointEvents&>(source).RaiseEvent(
                [&](EndpointEventHandler* handler) {
                    if (auto* bridge = dynamic_cast<FacadeEndpointEventHandler*>(handler)) {
                        bridge->OnOffHook(digits);
                    }
                });
        });
    }
    std::size_t Bridges() const {
        std::size_t count = 0;
        Endpoint& source = *engine;
        OnDefDisp([&] {
            static_cast<EndpointBase::EndpointEvents&>(source).FindHandler(
                [&count](EndpointEventHandler* h) {
                    count += dynamic_cast<FacadeEndpointEventHandler*>(h) != nullptr ? 1 : 0;
                    return false;
                });
        });
        return count;
    }
    // Every row's answer for every thread's arguments, asked on one thread.
    std::vector<std::vector<std::string>> Answers() const {
        std::vector<std::vector<std::string>> answers(std::size(kRows));
        std::vector<ZVMEErrorPtr> errors;
        for (std::size_t r = 0; r < std::size(kRows); ++r) {
            for (int t = 0; t < kThreads; ++t) {
                answers[r].push_back(kRows[r].call(shared, t, errors));
            }
        }
        return answers;
    }

    std::shared_ptr<ZVMEMainQueue> queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    Objects shared;
    std::shared_ptr<Endpoint> engine;  // released on "DefDisp"
};

// Calls back into every shared object while it is delivered, on the main
// thread: getters, validated setters (whose collector lock other threads
// hold while they wait for "DefDisp") and handler changes.
struct CallingBack : ZVMEEndpointEvents {
    void OnOffHook(const std::string& digits) override {
        if (digits.rfind('n', 0) != 0) {
            return;
        }
        // By turns the objects the threads call and objects of its own.
        const Objects& objects = delivered++ % 2 ? others : shared;
        std::vector<ZVMEErrorPtr> errors;
        for (const Row& row : kRows) {
            const std::string got = row.call(objects, 0, errors);
            if (got != answers[&row - kRows]) {
                ++wrong;
                mismatch =
                    std::string(row.name) + ": " + got + " instead of " + answers[&row - kRows];
            }
        }
        auto passing = std::make_shared<Counter>();
        objects.endpoint->addEventHandler(passing);
        objects.endpoint->removeEventHandler(passing);
    }
    Objects shared;
    Objects others;                    // a cache of their own
    std::vector<std::string> answers;  // each row's for thread 0
    int delivered = 0;
    int wrong = 0;
    std::string mismatch;  // the last wrong answer
};

TEST_F(FacadeThreadsTest, EightThreadsCallSharedObjectsWhileEventsFlow) {
    const Bound bound(60s);
    constexpr int kRounds = 6;
    constexpr int kEvents = 300;
    const std::vector<std::vector<std::string>> answers = Answers();
    // Added twice, through two endpoint objects: two deliveries per event.
    auto twice = std::make_shared<Counter>();
    shared.endpoint->addEventHandler(twice);
    std::shared_ptr<ZVMEEndpoint> other = root->endpoint();
    other->addEventHandler(twice);
    auto callingBack = std::make_shared<CallingBack>();
    callingBack->shared = shared;
    callingBack->others = ObjectsOf(root->endpoint());
    for (const auto& row : answers) {
        callingBack->answers.push_back(row[0]);
    }
    shared.endpoint->addEventHandler(callingBack);
    ASSERT_EQ(Bridges(), 3u);

    std::latch start(kThreads + 1);
    std::atomic<int> raised{0};
    std::thread raiser([&] {
        start.arrive_and_wait();
        for (int n = 0; n < kEvents; ++n) {
            Raise(n);
            raised.fetch_add(1);
        }
    });
    std::atomic<int> finished{0};
    std::atomic<int> wrong{0};
    std::atomic<int> malformed{0};
    std::mutex mismatchMutex;
    std::vector<std::string> mismatches;
    std::vector<std::shared_ptr<Counter>> own(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        own[t] = std::make_shared<Counter>();
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::vector<ZVMEErrorPtr> errors;
            for (int i = 0; i < kRounds; ++i) {
                // A handler of its own, added and removed around each row.
                for (std::size_t r = 0; r < std::size(kRows); ++r) {
                    shared.endpoint->addEventHandler(own[t]);
                    const std::string got = kRows[r].call(shared, t, errors);
                    if (got != answers[r][t]) {
                        wrong.fetch_add(1);
                        std::lock_guard lock(mismatchMutex);
                        mismatches.push_back(std::string(kRows[r].name) + ": " + got +
                                             " instead of " + answers[r][t]);
                    }
                    shared.endpoint->removeEventHandler(own[t]);
                }
            }
            for (const ZVMEErrorPtr& error : errors) {
                if (!NullOrWellFormed(error)) {
                    malformed.fetch_add(1);
                    std::lock_guard lock(mismatchMutex);
                    mismatches.push_back("malformed: " + Describe(error));
                }
            }
            finished.fetch_add(1);
        });
    }
    const bool done = queue->RunUntil(
        [&] {
            return finished.load() == kThreads && raised.load() == kEvents &&
                   callingBack->delivered == kEvents && twice->Numbers().size() == 2u * kEvents;
        },
        kLimit);
    for (auto& thread : threads) {
        thread.join();
    }
    raiser.join();
    EXPECT_TRUE(done) << "finished " << finished.load() << ", raised " << raised.load()
                      << ", delivered " << callingBack->delivered;
    EXPECT_EQ(wrong.load(), 0) << (mismatches.empty() ? "" : mismatches.front());
    EXPECT_EQ(malformed.load(), 0) << (mismatches.empty() ? "" : mismatches.back());
    EXPECT_EQ(callingBack->delivered, kEvents);
    EXPECT_EQ(callingBack->wrong, 0) << callingBack->mismatch;
    std::vector<int> expected;
    for (int n = 0; n < kEvents; ++n) {
        expected.insert(expected.end(), {n, n});
    }
    EXPECT_EQ(twice->Numbers(), expected);
    for (int t = 0; t < kThreads; ++t) {
        // Only what was raised while registered, in raise order, once each.
        EXPECT_TRUE(own[t]->StrictlyIncreasingOn(std::this_thread::get_id())) << t;
    }
    shared.endpoint->removeEventHandler(twice);
    other->removeEventHandler(twice);
    shared.endpoint->removeEventHandler(callingBack);
    EXPECT_EQ(Bridges(), 0u);
    queue->RunPending();
    callingBack->shared.Reset();
    callingBack->others.Reset();
}

// Waits (at most kLimit) until `done` answers true.
template <class F>
bool Await(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::yield();
    }
    return true;
}

// Uses objects of its own while it is delivered: the last reference to them
// may be its own, dropped with it on the main thread.
struct Holding : Counter {
    Holding(std::atomic<std::thread::id>* destroyedOn, std::vector<int>* kept)
        : Counter(destroyedOn), kept(kept) {}
    ~Holding() override { *kept = Numbers(); }
    void OnOffHook(const std::string& digits) override {
        Counter::OnOffHook(digits);
        if (objects.networking->SIPTransport() != transport || objects.endpoint->EPID() != epid ||
            objects.device->uniqueId().empty()) {
            wrong.fetch_add(1);
        }
        delivered.fetch_add(1);
    }
    std::vector<int>* kept;  // what it heard, written as it goes
    Objects objects;
    std::int32_t transport = 0;
    std::string epid;
    std::atomic<int> delivered{0};
    std::atomic<int> wrong{0};
};

// Each thread makes its own objects and a handler holding them, and lets
// them go while the main queue delivers: even threads remove the handler
// first, odd threads leave it registered (its bridge keeps it).
TEST_F(FacadeThreadsTest, ObjectsReleasedOnApplicationThreadsMidDelivery) {
    const Bound bound(60s);
    constexpr int kHalf = 100;
    const std::int32_t transport = shared.networking->SIPTransport();
    const std::string epid = shared.endpoint->EPID();
    std::vector<std::atomic<std::thread::id>> destroyedOn(kThreads);
    std::vector<std::weak_ptr<Holding>> watch(kThreads);
    std::vector<std::vector<int>> heard(kThreads);
    std::latch added(kThreads + 1);
    std::latch released(kThreads + 1);
    std::atomic<int> raised{0};
    std::thread raiser([&] {
        added.arrive_and_wait();
        for (int n = 0; n < kHalf; ++n) {
            Raise(n);
            raised.fetch_add(1);
        }
        // The second half only once every thread has let its objects go.
        released.arrive_and_wait();
        for (int n = kHalf; n < 2 * kHalf; ++n) {
            Raise(n);
            raised.fetch_add(1);
        }
    });
    std::atomic<int> stuck{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            Objects own = ObjectsOf(root->endpoint());
            auto holding = std::make_shared<Holding>(&destroyedOn[t], &heard[t]);
            holding->objects = ObjectsOf(root->endpoint());
            holding->transport = transport;
            holding->epid = epid;
            watch[t] = holding;
            own.endpoint->addEventHandler(holding);
            added.arrive_and_wait();
            // Mid-delivery: the main queue has begun delivering to it.
            if (!Await([&] { return holding->delivered.load() > 0; })) {
                stuck.fetch_add(1);
            }
            if (t % 2 == 0) {
                // The bridge's release, queued behind this gate, comes after
                // the thread's own: the bridge's is the last, on the main
                // thread, as when the application lets go before its
                // removal is carried out.
                auto reset = std::make_shared<std::latch>(1);
                queue->Post([reset] { reset->wait(); });
                own.endpoint->removeEventHandler(holding);
                holding.reset();
                reset->count_down();
            }
            holding.reset();
            own.Reset();
            released.arrive_and_wait();
        });
    }
    const auto done = [&] {
        if (raised.load() != 2 * kHalf) {
            return false;
        }
        for (int t = 1; t < kThreads; t += 2) {
            auto holding = watch[t].lock();
            if (!holding || holding->delivered.load() != 2 * kHalf) {
                return false;
            }
        }
        return true;
    };
    EXPECT_TRUE(queue->RunUntil(done, kLimit));
    for (auto& thread : threads) {
        thread.join();
    }
    raiser.join();
    EXPECT_EQ(stuck.load(), 0);
    queue->RunPending();
    std::vector<int> all(2 * kHalf);
    for (int n = 0; n < 2 * kHalf; ++n) {
        all[n] = n;
    }
    for (int t = 0; t < kThreads; ++t) {
        SCOPED_TRACE(t);
        std::shared_ptr<Holding> holding = watch[t].lock();
        if (t % 2 == 0) {
            // Removed during the first half: its bridge lets it go on the
            // main thread, after the events from the first up to its
            // removal.
            EXPECT_EQ(holding, nullptr);
            EXPECT_EQ(destroyedOn[t].load(), std::this_thread::get_id());
            ASSERT_FALSE(heard[t].empty());
            ASSERT_LE(heard[t].size(), static_cast<std::size_t>(kHalf));
            EXPECT_EQ(heard[t], std::vector<int>(all.begin(), all.begin() + heard[t].size()));
            continue;
        }
        ASSERT_NE(holding, nullptr);
        EXPECT_EQ(holding->Numbers(), all);
        EXPECT_TRUE(holding->StrictlyIncreasingOn(std::this_thread::get_id()));
        EXPECT_EQ(holding->wrong.load(), 0);
        shared.endpoint->removeEventHandler(holding);
        holding.reset();
        EXPECT_EQ(destroyedOn[t].load(), std::thread::id());  // its bridge's post is queued
    }
    EXPECT_EQ(Bridges(), 0u);
    queue->RunPending();
    for (int t = 1; t < kThreads; t += 2) {
        EXPECT_TRUE(watch[t].expired()) << t;
        EXPECT_EQ(destroyedOn[t].load(), std::this_thread::get_id()) << t;
    }
}

#define GONE "error 0 \"engine terminated\""

// An operation and what it answers once the root is gone.
struct GoneRow {
    const char* name;
    std::function<std::string(const Objects&)> call;
    const char* gone;
};

const GoneRow kGoneRows[] = {
    {"EPID", [](const Objects& o) { return o.endpoint->EPID(); }, ""},
    {"networking", [](const Objects& o) { return N(o.endpoint->networking() != nullptr); }, "0"},
    {"getSettings:error:",
     [](const Objects& o) {
         ZVMEErrorPtr error;
         const bool settings = o.endpoint->getSettings("Audio", &error) != nullptr;
         return N(settings) + " " + Describe(error);
     },
     "0 " GONE},
    {"SIPCompatibilityMode",
     [](const Objects& o) { return N(o.networking->SIPCompatibilityMode()); }, "0"},
    {"setSIPCompatibilityMode:",
     [](const Objects& o) { return Describe(o.networking->setSIPCompatibilityMode(1)); }, GONE},
    {"SIPUserAgent", [](const Objects& o) { return o.networking->SIPUserAgent() + "."; }, "."},
    {"setSIPRegistration:...",
     [](const Objects& o) {
         return Describe(o.registration->setSIPRegistration(
             std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 45, std::nullopt,
             std::nullopt, std::nullopt, std::nullopt, std::nullopt));
     },
     GONE},
    {"failedRegistrationRetryTimeout",
     [](const Objects& o) { return N(o.registration->failedRegistrationRetryTimeout()); }, "0"},
    {"setFirewallTraversal:...",
     [](const Objects& o) {
         return Describe(o.traversal->setFirewallTraversal(std::nullopt, std::nullopt, "alice",
                                                           std::nullopt, std::nullopt));
     },
     GONE},
    {"username", [](const Objects& o) { return o.traversal->username(); }, ""},
    {"isIceEnabled:",
     [](const Objects& o) {
         bool enabled = false;
         const std::string result = Describe(o.traversal->isIceEnabled(&enabled));
         return result + " " + N(enabled);
     },
     GONE " 0"},
    {"preferredVideoInput",
     [](const Objects& o) { return N(o.controls->preferredVideoInput() != nullptr); }, "0"},
    {"setRingingVolume:",
     [](const Objects& o) { return Describe(o.controls->setRingingVolume(50)); }, GONE},
    {"uniqueId", [](const Objects& o) { return o.device->uniqueId(); }, ""},
    {"type", [](const Objects& o) { return N(o.device->type()); }, "0"},
};

#undef GONE

// The root goes on an application thread while others call its objects and
// "DefDisp" raises: each answer is the live or the gone one, never live
// again after a gone one, only gone ones once the release has returned, and
// nothing is delivered after it.
TEST_F(FacadeThreadsTest, TheRootReleasedWhileOtherObjectsLiveAnswersGoneValues) {
    const Bound bound(60s);
    constexpr int kRoundsAfter = 5;
    // Stored values the rows read back.
    ASSERT_EQ(shared.networking->setSIPCompatibilityMode(1), nullptr);
    ASSERT_EQ(shared.networking->setSIPUserAgent("Acme/2.1 (Linux) Tool"), nullptr);
    std::vector<std::string> live;
    for (const GoneRow& row : kGoneRows) {
        live.push_back(row.call(shared));
        EXPECT_NE(live.back(), row.gone) << row.name;
    }

    std::atomic<bool> releasedRoot{false};
    struct AfterRoot : Counter {
        void OnOffHook(const std::string& digits) override {
            Counter::OnOffHook(digits);
            delivered.fetch_add(1);
            late += released->load() ? 1 : 0;
        }
        std::atomic<bool>* released = nullptr;
        std::atomic<int> delivered{0};
        int late = 0;
    };
    auto handler = std::make_shared<AfterRoot>();
    handler->released = &releasedRoot;
    shared.endpoint->addEventHandler(handler);

    std::atomic<bool> stop{false};
    std::atomic<int> raisedAfter{0};
    std::thread raiser([&] {
        // Until well after the release, counted in events.
        for (int n = 0; !stop.load(); ++n) {
            Raise(n);
            raisedAfter.fetch_add(releasedRoot.load() ? 1 : 0);
        }
    });
    std::atomic<int> calling{0};
    std::atomic<int> wrong{0};
    std::atomic<int> finished{0};
    std::mutex mismatchMutex;
    std::string mismatch;
    // Odd threads call objects of their own, even ones the shared ones.
    std::vector<Objects> owned(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        owned[t] = t % 2 ? ObjectsOf(root->endpoint()) : shared;
        ASSERT_TRUE(owned[t].Complete());
    }
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t, own = std::move(owned[t])]() mutable {
            bool goneSeen = false;
            bool counted = false;
            const auto deadline = std::chrono::steady_clock::now() + kLimit;
            for (int after = 0;
                 after < kRoundsAfter && std::chrono::steady_clock::now() < deadline;) {
                const bool released = releasedRoot.load();
                for (std::size_t r = 0; r < std::size(kGoneRows); ++r) {
                    const std::string got = kGoneRows[r].call(own);
                    const bool gone = got == kGoneRows[r].gone;
                    const bool ok = gone || (!goneSeen && !released && got == live[r]);
                    if (!ok) {
                        wrong.fetch_add(1);
                        std::lock_guard lock(mismatchMutex);
                        mismatch = std::string(kGoneRows[r].name) + ": " + got;
                    }
                    goneSeen = goneSeen || gone;
                }
                after += released ? 1 : 0;
                if (!counted) {
                    counted = true;
                    calling.fetch_add(1);
                }
            }
            own.Reset();  // some of the objects' last references
            finished.fetch_add(1);
        });
    }
    // The root goes on a thread of its own once every caller has had its
    // first round and a first event was delivered.
    std::thread releaser([&, owner = std::move(root)]() mutable {
        if (!Await([&] { return calling.load() == kThreads && handler->delivered.load() > 0; })) {
            wrong.fetch_add(1000);
        }
        owner.reset();
        releasedRoot.store(true);
    });
    const bool done = queue->RunUntil(
        [&] { return finished.load() == kThreads && raisedAfter.load() >= 50; }, kLimit);
    stop.store(true);
    releaser.join();
    for (auto& thread : threads) {
        thread.join();
    }
    raiser.join();
    queue->RunPending();
    EXPECT_TRUE(done);
    EXPECT_EQ(wrong.load(), 0) << mismatch;
    EXPECT_GT(handler->delivered.load(), 0);
    EXPECT_EQ(handler->late, 0);  // nothing delivered once the release returned
    // The shared objects answer only their gone values now.
    for (const GoneRow& row : kGoneRows) {
        EXPECT_EQ(row.call(shared), row.gone) << row.name;
    }
    shared.endpoint->removeEventHandler(handler);  // nothing once the root is gone
}

// The endpoint's sub-objects outlive their endpoint object and the root and
// are let go last, one at a time, each on a thread of its own: the engine's
// sub-objects never outlive the engine endpoint they point into.
TEST_F(FacadeThreadsTest, SubObjectsReleasedAfterTheirEndpointAndTheRoot) {
    const Bound bound(60s);
    const std::shared_ptr<ZVMEEndpoint>& e = shared.endpoint;
    std::vector<std::shared_ptr<ZVMEObject>> subs = {e->iceFirewallTraversal(),
                                                     e->SIPRegistration(),
                                                     e->networking(),
                                                     e->mediaControls(),
                                                     e->callLog(),
                                                     e->codecSettings(),
                                                     e->recordingManager(),
                                                     e->MWIMailbox(),
                                                     e->certificateProvider(),
                                                     e->textHistorySettings(),
                                                     e->calls(),
                                                     e->CSTASessions(),
                                                     e->conferences(),
                                                     e->conferenceServices(),
                                                     e->debugMediaControls(),
                                                     e->recordingNotificationService(),
                                                     e->microsoftUCExtensions()};
    // Objects of the sub-objects and of the root.
    std::vector<std::shared_ptr<const void>> others = {e->getSettings("Audio", nullptr),
                                                       root->debugLogging(), root->hardwareCaps()};
    for (std::size_t i = 0; i < others.size(); ++i) {
        ASSERT_NE(others[i], nullptr) << i;
    }
    std::shared_ptr<ZVMEIceFirewallTraversal> traversal = shared.traversal;
    std::shared_ptr<ZVMEDevice> device = shared.device;
    root.reset();
    OnDefDisp([&] { engine.reset(); });
    shared.Reset();  // the endpoint object's last reference
    EXPECT_EQ(traversal->username(), "");
    traversal.reset();
    for (auto& sub : subs) {
        std::thread([&sub] { sub.reset(); }).join();
    }
    EXPECT_EQ(device->uniqueId(), "");
    device.reset();  // after the media controls
    for (auto& other : others) {
        std::thread([&other] { other.reset(); }).join();
    }
}

}  // namespace
