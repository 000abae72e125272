/*
 * Drives an active_speaker_analyzer with scripted sources on a test clock and checks the loudest
 * map and the packed speaker value it publishes. The fixture's callback records the latest
 * emission; Add connects a source, Tick sets levels and moves the clock one second, and Speaker
 * and Emissions read the outcome. Levels and results go through m_dispatcher->SyncCall, because
 * the analyzer ticks on that dispatcher.
 */
#include "zor/medialib/active_speaker_analyzer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "DispatcherFixture.h"
#include "TestFiles.h"
#include "zor/base/SettingsIO.h"
#include "zor/medialib/mixer_source.h"

namespace zor::medialib::sfu {
namespace {

using namespace std::chrono_literals;
using loudest_map = active_speaker_analyzer::loudest_map;

// get_level returns whatever level was last set and logs its arguments, so a test can tell how
// often, in which mode and with which time it was asked. An empty modes vector means the source
// was not polled.
class SpeakerTestSource : public mixer_source {
public:
    SpeakerTestSource(std::uint32_t channel, std::uint32_t csrc)
        : m_channel(channel), m_csrc(csrc) {}
    std::uint32_t get_channel_id() const override { return m_channel; }
    std::uint32_t get_csrc() const override { return m_csrc; }
    std::uint8_t get_level(int mode, zor::base::Clock::duration now) override {
        modes.push_back(mode);
        times.push_back(now);
        return level;
    }
    std::uint8_t level = 0;
    std::vector<int> modes;
    std::vector<zor::base::Clock::duration> times;

private:
    std::uint32_t m_channel;
    std::uint32_t m_csrc;
};

// Puts csrc in bits 32 to 63, channel in bits 8 to 31 and counter in bits 0 to 7. Nothing is
// masked, so channel must stay below 2^24 and counter below 256. Value(99, 7, 1) is 99 * 2^32 +
// 0x701.
constexpr std::uint64_t Value(std::uint64_t csrc, std::uint64_t channel, std::uint64_t counter) {
    return (csrc << 32) | (channel << 8) | counter;
}

class ActiveSpeakerAnalyzer : public zor::net::test::DispatcherFixture {
protected:
    void SetUp() override {
        // The 3 is the id that comes back as the callback's first argument.
        m_analyzer = std::make_shared<active_speaker_analyzer>(3);
        m_dispatcher->SyncCall([&] {
            m_analyzer->connect([this](unsigned id, const loudest_map& loudest, unsigned interval) {
                ++m_emissions;
                m_lastId = id;
                m_lastLoudest = loudest;
                m_lastInterval = interval;
            });
        });
    }
    void TearDown() override {
        // Released on the dispatcher, so that no tick is halfway through, and while the fixture
        // members that the callback writes still exist.
        m_dispatcher->SyncCall([&] { m_analyzer.reset(); });
    }
    std::shared_ptr<SpeakerTestSource> Add(std::uint32_t channel, std::uint32_t csrc) {
        auto source = std::make_shared<SpeakerTestSource>(channel, csrc);
        // Expects true for a repeated channel as well: connect_source accepts the duplicate but
        // keeps polling the first source.
        m_dispatcher->SyncCall([&] { EXPECT_TRUE(m_analyzer->connect_source(source)); });
        return source;
    }
    // One tick with the given levels (sources in the order given).
    void Tick(const std::vector<std::shared_ptr<SpeakerTestSource>>& sources,
              const std::vector<std::uint8_t>& levels) {
        // Levels change before the clock moves, so the coming tick sees the complete new set.
        // levels is indexed by source position and needs at least one entry per source.
        m_dispatcher->SyncCall([&] {
            for (std::size_t i = 0; i < sources.size(); ++i)
                sources[i]->level = levels[i];
        });
        Advance(1s);
    }
    std::uint64_t Speaker() {
        return m_dispatcher->SyncCall([&] { return m_analyzer->get_active_speaker(); });
    }
    int Emissions() {
        return m_dispatcher->SyncCall([&] { return m_emissions; });
    }

    std::shared_ptr<active_speaker_analyzer> m_analyzer;
    int m_emissions = 0;
    unsigned m_lastId = 0;
    loudest_map m_lastLoudest;
    unsigned m_lastInterval = 0;
};

// ticks[t][i] is the level of channels[i] in tick t, and values[t] is the packed value read after
// it, 0 while nobody has qualified yet. lastLoudest maps level to channel as emitted by the final
// tick.
struct SpeakerCase {
    const char* name;
    std::vector<std::uint32_t> channels;  // csrc = 100 + channel, except channel 7 -> 99
    std::vector<std::vector<std::uint8_t>> ticks;
    std::vector<std::uint64_t> values;  // after each tick
    loudest_map lastLoudest;
};

// Channels 2 and 7 get csrc 102 and 99, so in the case that uses both, csrc order is the reverse
// of channel order.
std::uint32_t CsrcOf(std::uint32_t channel) {
    return channel == 7 ? 99 : 100 + channel;
}

// A speaker must be loudest and above 70 in two of the last three ticks: in TwoOfLastThreeTicks
// channel 1 leads ticks 1 and 3, so the value stays 0 until the third. The map is keyed by level,
// so 90 and 90 share one entry, held by the lower channel. Six distinct levels lose the lowest,
// 10; when 10 occurs twice it is missing altogether, which leaves four entries.
const SpeakerCase kSpeakerCases[] = {
    {"EqualLevelsLowerChannelWins", {3, 5}, {{90, 90}, {90, 90}}, {0, Value(103, 3, 1)}, {{90, 3}}},
    {"LoudestTwoTicksBecomesSpeaker",
     {2, 7},
     {{10, 80}, {10, 80}},
     {0, Value(99, 7, 1)},
     {{10, 2}, {80, 7}}},
    {"TwoOfLastThreeTicks",
     {1, 2},
     {{90, 0}, {0, 90}, {90, 0}},
     {0, 0, Value(101, 1, 1)},
     {{90, 1}}},
    {"ThresholdItselfNeverSpeaks", {1}, {{70}, {70}, {70}}, {0, 0, 0}, {{70, 1}}},
    {"AllSilentReportsLowestChannel", {4, 2, 9}, {{0, 0, 0}, {0, 0, 0}}, {0, 0}, {{0, 2}}},
    {"FiveLoudestOfSix",
     {1, 2, 3, 4, 5, 6},
     {{10, 20, 30, 40, 50, 60}},
     {0},
     {{20, 2}, {30, 3}, {40, 4}, {50, 5}, {60, 6}}},
    {"RepeatedLoudnessLeavesFour",
     {1, 2, 3, 4, 5, 6},
     {{10, 20, 30, 40, 50, 10}},
     {0},
     {{20, 2}, {30, 3}, {40, 4}, {50, 5}}},
    // The speaker keeps the value while quieter; a new one takes two ticks.
    {"SpeakerChangesAfterTwoTicks",
     {1, 2},
     {{90, 0}, {90, 0}, {0, 95}, {0, 95}, {0, 0}},
     {0, Value(101, 1, 1), Value(101, 1, 1), Value(102, 2, 2), Value(102, 2, 2)},
     {{0, 1}}},
    // Same speaker again after an interruption: no new change.
    {"SameSpeakerKeepsCounter",
     {1, 2},
     {{90, 0}, {90, 0}, {0, 90}, {90, 0}, {90, 0}},
     {0, Value(101, 1, 1), Value(101, 1, 1), Value(101, 1, 1), Value(101, 1, 1)},
     {{90, 1}}},
};

class ActiveSpeakerAnalyzerCases : public ActiveSpeakerAnalyzer,
                                   public ::testing::WithParamInterface<SpeakerCase> {};

TEST_P(ActiveSpeakerAnalyzerCases, PublishesWorkedValues) {
    const SpeakerCase& c = GetParam();
    std::vector<std::shared_ptr<SpeakerTestSource>> sources;
    // Sources connect in table order, which need not be ascending: with 4, 2, 9 the lowest channel
    // is not the first one connected.
    for (std::uint32_t channel : c.channels)
        sources.push_back(Add(channel, CsrcOf(channel)));
    for (std::size_t t = 0; t < c.ticks.size(); ++t) {
        Tick(sources, c.ticks[t]);
        EXPECT_EQ(Speaker(), c.values[t]) << "after tick " << t + 1;
    }
    m_dispatcher->SyncCall([&] {
        // One emission per tick, also when everyone is silent or the speaker stays the same.
        EXPECT_EQ(m_emissions, static_cast<int>(c.ticks.size()));
        EXPECT_EQ(m_lastId, 3u);
        EXPECT_EQ(m_lastInterval, 1000u);
        EXPECT_EQ(m_lastLoudest, c.lastLoudest);
        for (const auto& s : sources) {
            ASSERT_EQ(s->modes.size(), c.ticks.size());
            for (int mode : s->modes)
                EXPECT_EQ(mode, 1);
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Worked, ActiveSpeakerAnalyzerCases, ::testing::ValuesIn(kSpeakerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first tick falls a full second after the sources connect. Equal times in both sources show
// that one clock reading serves the whole tick.
TEST_F(ActiveSpeakerAnalyzer, TicksOncePerSecondOnTheTestClockWithOneNowPerTick) {
    auto a = Add(1, 11);
    auto b = Add(2, 12);
    Advance(999ms);
    EXPECT_EQ(Emissions(), 0);
    Advance(1ms);
    EXPECT_EQ(Emissions(), 1);
    Advance(1s);
    EXPECT_EQ(Emissions(), 2);
    m_dispatcher->SyncCall([&] {
        ASSERT_EQ(a->times.size(), 2u);
        ASSERT_EQ(b->times.size(), 2u);
        EXPECT_EQ(a->times[0], b->times[0]);
        EXPECT_EQ(a->times[1] - a->times[0], std::chrono::nanoseconds(1s));
    });
}

TEST_F(ActiveSpeakerAnalyzer, CounterRunsOneTo255ThenOneWithTheSourceIdOnTop) {
    auto a = Add(1, 0xA0000001u);
    auto b = Add(2, 0xB0000002u);
    std::vector<std::uint64_t> counters;
    // From the second pass on, the first tick leaves the last three as old, old, new, so the old
    // speaker holds; the second makes them old, new, new and the speaker changes. Change 0 gives
    // counter 1, change 254 gives 255, and change 255 gives 1 again, as 0 is skipped.
    for (int change = 0; change < 256; ++change) {
        const bool first = change % 2 == 0;
        const std::vector<std::uint8_t> levels =
            first ? std::vector<std::uint8_t>{100, 0} : std::vector<std::uint8_t>{0, 100};
        Tick({a, b}, levels);
        Tick({a, b}, levels);
        const std::uint64_t value = Speaker();
        EXPECT_EQ(value >> 32, first ? 0xA0000001u : 0xB0000002u);
        EXPECT_EQ((value >> 8) & 0xFFFFFFu, first ? 1u : 2u);
        counters.push_back(value & 0xFF);
    }
    for (int i = 0; i < 255; ++i)
        ASSERT_EQ(counters[i], static_cast<std::uint64_t>(i + 1));
    EXPECT_EQ(counters[255], 1u);
}

// The twin is equally loud but is not polled, and two seconds still bring two emissions, so the
// second connect started no further timer.
TEST_F(ActiveSpeakerAnalyzer, DuplicateChannelKeepsFirstSourceAndOneTimer) {
    auto a = Add(5, 55);
    auto twin = Add(5, 66);
    Tick({a, twin}, {90, 90});
    Tick({a, twin}, {90, 90});
    EXPECT_EQ(Emissions(), 2);
    EXPECT_EQ(Speaker(), Value(55, 5, 1));
    m_dispatcher->SyncCall([&] { EXPECT_TRUE(twin->modes.empty()); });
}

TEST_F(ActiveSpeakerAnalyzer, LastRemovalStopsTheTickAndStateSurvives) {
    auto a = Add(5, 55);
    Tick({a}, {90});
    Tick({a}, {90});
    EXPECT_EQ(Speaker(), Value(55, 5, 1));
    m_dispatcher->SyncCall([&] {
        m_analyzer->disconnect_source(42);  // not connected: ignored
        m_analyzer->disconnect_source(5);
    });
    Advance(5s);
    EXPECT_EQ(Emissions(), 2);
    EXPECT_EQ(Speaker(), Value(55, 5, 1));

    Advance(300ms);
    auto b = Add(6, 66);
    // The new second counts from this connection. A grid carried over from the first source would
    // have ticked 700 ms after it and raised the count to 3.
    Advance(999ms);
    EXPECT_EQ(Emissions(), 2);
    Tick({b}, {90});
    Tick({b}, {90});
    EXPECT_EQ(Emissions(), 4);
    // Counter 2 shows that removing the last source did not reset the count.
    EXPECT_EQ(Speaker(), Value(66, 6, 2));
}

struct ThresholdCase {
    long written;              // "LoudnessThreshold"
    std::uint8_t silentLevel;  // at the threshold: never the speaker
};

class ActiveSpeakerAnalyzerThreshold : public ActiveSpeakerAnalyzer,
                                       public ::testing::WithParamInterface<ThresholdCase> {};

TEST_P(ActiveSpeakerAnalyzerThreshold, LevelMustExceedTheSetting) {
    zor::test::TempDir dir;
    auto settings = zor::base::SettingsIO::CreateFileSettingsIO(dir.Path("settings.json"));
    long error = 0;
    ASSERT_TRUE(settings.WriteLong("LoudnessThreshold", GetParam().written, error));
    m_dispatcher->SyncCall([&] { m_analyzer->load_knowledge(settings); });
    // With 129 or -1 written, silentLevel is 70, the default. The level equal to the limit is
    // tried first, then one above it, so the comparison has to be strict.
    const std::uint8_t at = GetParam().silentLevel;
    auto a = Add(1, 11);
    Tick({a}, {at});
    Tick({a}, {at});
    EXPECT_EQ(Speaker(), 0u);
    Tick({a}, {static_cast<std::uint8_t>(at + 1)});
    Tick({a}, {static_cast<std::uint8_t>(at + 1)});
    EXPECT_EQ(Speaker(), Value(11, 1, 1));
}

// Out-of-range values fall back to the default 70.
INSTANTIATE_TEST_SUITE_P(Settings, ActiveSpeakerAnalyzerThreshold,
                         ::testing::Values(ThresholdCase{80, 80}, ThresholdCase{0, 0},
                                           ThresholdCase{128, 128}, ThresholdCase{129, 70},
                                           ThresholdCase{-1, 70}));

}  // namespace
}  // namespace zor::medialib::sfu
