#include "zor/medialib/WatchdogManager.h"

#include "DispatcherFixture.h"
#include "RecordingAppender.h"
#include "zor/log/Category.h"
#include "zor/medialib/ReceiveWatchdogFilter.h"
#include "zor/net/ConnectionDesc.h"
#include "zor/net/EngineClock.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;

// Records the handler calls as "reset", "event <name>" and "critical".
class FakeHandler : public WatchdogHandler {
public:
    void OnCriticalReceiveWatchdogEvent() override { Add("critical"); }
    void OnReceiveWatchdogEvent(const WatchdogSource* source) override {
        Add("event " + source->get_name());
    }
    void OnResetWatchdogEventData() override { Add("reset"); }

    std::vector<std::string> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_calls, {});
    }

private:
    void Add(std::string call) {
        std::lock_guard lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// Counts what reaches the filter's output.
class DataSink : public filter_with_in_pin<ReceivedDataPin, IReceivedDataPinOwner> {
public:
    const char* GetFilterName() const override { return "DataSink"; }
    Error OnData(IReceivedDataPin*, void* data, std::size_t length, const packet_ext_info&,
                 const zor::net::ConnectionDesc&) override {
        last = data;
        lengths.push_back(length);
        return Error::NotPassedOn;
    }
    void* last = nullptr;
    std::vector<std::size_t> lengths;
};

class WatchdogTest : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        auto appender = std::make_unique<zor::log::test::RecordingAppender>();
        m_log = appender.get();
        m_category.SetPriority(zor::log::Priority::Info);
        m_category.AddAppender(std::move(appender));
    }
    void TearDown() override {
        m_dispatcher->SyncCall([this] { m_manager.reset(); });
        m_category.remove_all_appenders();
        m_category.SetPriority(zor::log::Priority::NotSet);
    }

    std::shared_ptr<ReceiveWatchdogFilter> Source(const std::string& name) {
        auto source = std::make_shared<ReceiveWatchdogFilter>(name);
        m_manager->Register(source);
        return source;
    }
    void Start() {
        m_dispatcher->SyncCall([this] { m_manager->Start(); });
    }
    static void Receive(ReceiveWatchdogFilter& f) {
        char byte = 0;
        f.OnData(nullptr, &byte, 1, packet_ext_info{}, zor::net::ConnectionDesc{});
    }
    FakeHandler m_handler;
    std::unique_ptr<WatchdogManager> m_manager = std::make_unique<WatchdogManager>(&m_handler);
    zor::log::Category& m_category = zor::log::Category::GetInstance("medialib.watchdogmanager");
    zor::log::test::RecordingAppender* m_log = nullptr;

    // Log lines (priority name, text) since `from`.
    std::vector<std::pair<std::string, std::string>> LinesSince(std::size_t from) const {
        std::vector<std::pair<std::string, std::string>> lines;
        const auto events = m_log->Events();
        for (std::size_t i = from; i < events.size(); ++i) {
            lines.emplace_back(events[i]->GetPriority().GetPriorityName(),
                               std::string(events[i]->data(), events[i]->size()));
        }
        return lines;
    }
};

struct SilenceCase {
    const char* name;
    std::chrono::milliseconds silence;  // at a test pass
    std::vector<std::pair<std::string, std::string>> lines;
    std::vector<std::string> calls;
};

class WatchdogSilence : public WatchdogTest, public ::testing::WithParamInterface<SilenceCase> {};

TEST_P(WatchdogSilence, LogsAfterFiveSecondsAndReportsFromThirty) {
    auto rtp = Source("rtp.udp.audio");
    Start();
    // The last datagram comes so that the pass at 5k s finds the case's
    // silence; the clock lands on every pass, so passes stay 5 s apart.
    const auto silence = GetParam().silence;
    const std::int64_t passes = std::max<std::int64_t>((silence + 4999ms) / 5000ms, 1);
    const auto received = 5000ms * passes - silence;
    Advance(received);
    Receive(*rtp);
    Advance(5000ms - received);
    for (std::int64_t pass = 2; pass <= passes; ++pass) {
        m_handler.Take();
        const std::size_t before = m_log->Count();
        Advance(5s);
        if (pass == passes) {
            EXPECT_EQ(LinesSince(before), GetParam().lines);
        }
    }
    if (passes == 1) {
        EXPECT_EQ(LinesSince(0), GetParam().lines);
    }
    EXPECT_EQ(m_handler.Take(), GetParam().calls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WatchdogSilence,
    ::testing::Values(
        SilenceCase{"ThreeSeconds", 3000ms, {}, {"reset"}},
        SilenceCase{"FiveSeconds", 5000ms, {}, {"reset"}},
        SilenceCase{"TwelveAndAQuarter",
                    12250ms,
                    {{"info",
                      "No recent activity seen on channel 0 for rtp.udp.audio. Last update was "
                      "12.250 ago."}},
                    {"reset"}},
        SilenceCase{"ThirtyOne",
                    31000ms,
                    {{"warn",
                      "No recent activity seen on channel 0 for rtp.udp.audio. Last update was "
                      "31.000 ago."}},
                    {"reset", "event rtp.udp.audio"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WatchdogTest, OneSilentSourceAmongActiveOnesIsReportedEveryPass) {
    m_manager->SetId(7);
    auto silent = Source("rtp.video");
    auto active = Source("rtcp.video");
    Start();
    for (int i = 0; i < 50; ++i) {
        Receive(*active);
        Advance(1s);
    }
    m_handler.Take();
    for (int pass = 0; pass < 3; ++pass) {
        for (int i = 0; i < 5; ++i) {
            Receive(*active);
            Advance(1s);
        }
        EXPECT_EQ(m_handler.Take(), (std::vector<std::string>{"reset", "event rtp.video"}));
    }
    EXPECT_TRUE(m_dispatcher->SyncCall([this] { return m_manager->IsTesting(); }));
    EXPECT_NE(m_log->Messages().back().find("channel 7 for rtp.video"), std::string::npos);
}

TEST_F(WatchdogTest, AllSilentRaisesTheCriticalEventOnceAndStopsUntilRestarted) {
    auto rtp = Source("rtp.a");
    auto rtcp = Source("rtcp.a");
    Start();
    for (int pass = 1; pass <= 9; ++pass) {
        Advance(5s);
    }
    // Passes at 30, 35 and 40 s report both; the one at 45 s is critical.
    const std::vector<std::string> reported = {"reset", "event rtp.a", "event rtcp.a"};
    std::vector<std::string> expected = {"reset", "reset", "reset", "reset", "reset"};
    for (int i = 0; i < 3; ++i) {
        expected.insert(expected.end(), reported.begin(), reported.end());
    }
    expected.insert(expected.end(), reported.begin(), reported.end());
    expected.push_back("critical");
    EXPECT_EQ(m_handler.Take(), expected);
    EXPECT_FALSE(m_dispatcher->SyncCall([this] { return m_manager->IsTesting(); }));
    Advance(60s);
    EXPECT_TRUE(m_handler.Take().empty()) << "no test pass after the critical one";

    // A restart resets the sources: the first pass reports nothing.
    Start();
    Advance(5s);
    EXPECT_EQ(m_handler.Take(), std::vector<std::string>{"reset"});
}

TEST_F(WatchdogTest, ARegistrationResumesTestingAfterTheCriticalEvent) {
    auto rtp = Source("rtp.b");
    Start();
    Advance(45s);
    ASSERT_EQ(m_handler.Take().back(), "critical");
    auto fresh = Source("rtp.c");
    Advance(5s);
    EXPECT_EQ(m_handler.Take(), (std::vector<std::string>{"reset", "event rtp.b"}));
}

TEST_F(WatchdogTest, NoSourcesOrOnlyDestroyedOnesNeverRaiseTheCriticalEvent) {
    Start();
    Advance(5s);
    Advance(5s);
    EXPECT_EQ(m_handler.Take(), (std::vector<std::string>{"reset", "reset"}));
    { auto gone = Source("rtp.gone"); }  // destroyed without Unregister
    for (int i = 0; i < 12; ++i) {
        Advance(5s);
    }
    EXPECT_EQ(m_handler.Take(), std::vector<std::string>(12, "reset"));
    EXPECT_TRUE(m_dispatcher->SyncCall([this] { return m_manager->IsTesting(); }));
}

TEST_F(WatchdogTest, RegistrationKeepsOneEntryPerSourceAndWarnsOnNull) {
    auto rtp = Source("rtp.d");
    m_manager->Register(rtp);
    m_manager->Register(nullptr);
    m_manager->Unregister(nullptr);
    const std::vector<std::string> warnings = {"Register: watchdog already exist!",
                                               "Register: watchdog is not defined!",
                                               "Unregister: watchdog is not defined!"};
    EXPECT_EQ(m_log->Messages(), warnings);
    Start();
    Advance(30s);
    const std::vector<std::string> calls = m_handler.Take();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "event rtp.d"), 1) << "one entry";
    m_manager->Unregister(rtp);
    Advance(5s);
    EXPECT_EQ(m_handler.Take(), std::vector<std::string>{"reset"});
}

TEST_F(WatchdogTest, StopEndsTestingAndAHandlerMayStopTheManager) {
    auto rtp = Source("rtp.e");
    Start();
    m_dispatcher->SyncCall([this] { m_manager->Stop(); });
    Advance(60s);
    EXPECT_TRUE(m_handler.Take().empty());

    // A handler that destroys the manager on the critical event.
    struct Destroying : WatchdogHandler {
        std::unique_ptr<WatchdogManager>* owner = nullptr;
        int critical = 0;
        void OnCriticalReceiveWatchdogEvent() override {
            ++critical;
            owner->reset();
        }
        void OnReceiveWatchdogEvent(const WatchdogSource*) override {}
        void OnResetWatchdogEventData() override {}
    } destroying;
    destroying.owner = &m_manager;
    m_manager->set_handler(&destroying);
    Start();
    Advance(45s);
    EXPECT_EQ(destroying.critical, 1);
    EXPECT_EQ(m_manager, nullptr);
}

TEST_F(WatchdogTest, StartStopAndPassesAreBoundToTheStartingDispatcher) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    Start();
    EXPECT_DEATH(m_manager->Stop(), "WatchdogManager::Stop called off its dispatcher");
    EXPECT_DEATH(m_manager->TestLiveliness(),
                 "WatchdogManager::TestLiveliness called off its dispatcher");
    // Registration stays open to other threads.
    auto rtp = Source("rtp.f");
    m_manager->Unregister(rtp);
}

TEST(ReceiveWatchdogFilter, PassesDatagramsOnAndNotesTheirTime) {
    zor::base::test::SimulatedClock clock;
    ReceiveWatchdogFilter filter("rtp.graph");
    DataSink sink;
    ASSERT_EQ(filter.find_pin(OUT_PIN_NAME)->connect(sink.find_pin(IN_PIN_NAME)), Error::Success);
    EXPECT_EQ(filter.get_name(), "rtp.graph");
    EXPECT_STREQ(filter.GetFilterName(), "ReceiveWatchdogFilter");
    const auto made = filter.get_time_of_last_update();
    EXPECT_EQ(made, zor::net::SteadyNow());
    clock.Advance(2s);
    char datagram[3] = {1, 2, 3};
    IReceivedDataPin* in = static_cast<IReceivedDataPin*>(filter.find_pin(IN_PIN_NAME));
    EXPECT_EQ(in->OnData(datagram, 3, packet_ext_info{}, zor::net::ConnectionDesc{}),
              Error::NotPassedOn);
    EXPECT_EQ(sink.last, datagram);
    EXPECT_EQ(sink.lengths, std::vector<std::size_t>{3});
    EXPECT_EQ(filter.get_time_of_last_update(), made + 2s);
}

}  // namespace
}  // namespace zor::medialib
