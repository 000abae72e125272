/*
 * Checks the bitrate arithmetic and shared state of BandwidthEstimator, the way
 * bandwidth_estimator_holder passes listeners on, and the rule that feedback calls stay on one
 * sequence. Tables of worked figures feed the parameterised tests, and the other tests drive a
 * stub whose overrides compute no bitrates, so what they observe comes from the base class. An
 * estimator binds to the thread that first drives it, here through set_frame_rate, and
 * detach_sequence releases that binding. The last table is used twice: once expecting an abort off
 * the bound thread, once after the binding has been handed over.
 */
#include "zor/medialib/BandwidthEstimator.h"

#include "zor/medialib/ARTBandwidthEstimator.h"
#include "zor/medialib/DBABandwidthEstimator.h"
#include "zor/medialib/bandwidth_estimator_holder.h"
#include "zor/medialib/bandwidth_estimator_listener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <thread>

namespace zor::medialib {
namespace {

// The base alone: the abstract operations only count their calls.
class PlainEstimator : public BandwidthEstimator {
public:
    // The floor of 320000 and the start bitrate of 1000000 are fixed because expected figures
    // further down are built on them. Only the configured maximum varies, and the split table
    // relies on its default of 2000000.
    explicit PlainEstimator(std::uint32_t config_max = 2000000)
        : BandwidthEstimator(320000, 1000000, config_max, FecType::none, 100,
                             "medialib.bandwidthestimator.test", "unit") {}
    bool is_local_maximum() override { return false; }
    std::uint32_t get_payload_estimation() const override { return 0; }
    std::uint32_t get_bitrate_estimation() const override { return 0; }
    // Computes nothing, so a test can tell from the count that the base asked for a recalculation,
    // and the getters keep showing their values from before any computation.
    void calc_bitrates() override { ++calcs; }
    int calcs = 0;
};

// Counts notifications without looking at the estimator, which lets a test tell a missed update
// from a doubled one.
class CountingListener : public bandwidth_estimator_listener {
public:
    void on_bandwidth_updated() override { ++updates; }
    int updates = 0;
};

struct HelperCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // arithmetic runs inside the test body, not while the table is being built, so a wrong figure
    // fails under its own test name.
    std::uint32_t (*call)();
    // Results are truncated, not rounded. For 1000000 at 80 percent: 1000000 / 0.94 gives 1063829,
    // adding the 110000 allowances gives 1173829, and dividing by 0.80 gives 1467286.25, stored as
    // 1467286. In the level 7 row the payload is the bitrate times M / E: 1000000 * 576000 /
    // 1223040 = 470957.
    std::uint32_t expected;
};

// Worked figures of the shared arithmetic, and the edges that must not wrap,
// divide by zero or loop.
const HelperCase kHelperCases[] = {
    {"DualOfTotalAtOrBelowAllowancesIsZero",
     [] { return BandwidthEstimator::dual_bitrate_from_total_bitrate(100000); }, 0},
    {"DualOfTotalAtAllowances",
     [] { return BandwidthEstimator::dual_bitrate_from_total_bitrate(110000); }, 0},
    {"DualOfTotal", [] { return BandwidthEstimator::dual_bitrate_from_total_bitrate(1110000); },
     940000},
    {"TotalOfDual", [] { return BandwidthEstimator::total_bitrate_from_dual_bitrate(940000); },
     1110000},
    {"TotalOfHugeDualSaturates",
     [] { return BandwidthEstimator::total_bitrate_from_dual_bitrate(4294967295u); }, 4294967295u},
    {"PlainPayloadCountsFourPacketsPerFrame",
     [] { return BandwidthEstimator::encoding_bitrate(FecType::none, 100, 1000000, 30, 0); },
     936640},
    {"OverheadOfFourPacketsPerFrame",
     [] { return BandwidthEstimator::overhead_bitrate(1000000, 30); }, 30 * 4 * 528},
    {"PlainPayloadWithoutFrameRateIsTheBitrate",
     [] { return BandwidthEstimator::encoding_bitrate(FecType::none, 100, 1000000, 0, 3); },
     1000000},
    {"PlainPayloadBelowOnePacketPerFrameIsZero",
     [] { return BandwidthEstimator::encoding_bitrate(FecType::none, 100, 1000, 30, 0); }, 0},
    {"UlpfecLevelZeroGroupsThreeThenOne",
     [] { return BandwidthEstimator::x_ulpfec_encoding_bitrate(100, 1000000, 30, 0); }, 947867},
    // Level 7: only single-packet groups with one FEC packet each fit:
    // l = m = 2, E = 1223040, M = 576000.
    {"UlpfecLevelSevenSinglePacketGroups",
     [] { return BandwidthEstimator::encoding_bitrate(FecType::x_ulpfecuc, 100, 1000000, 30, 7); },
     470957},
    // 66 %: f = g = 15; a group of 4 protected with 2 unprotected packets,
    // then 1 with 1: W = 120, E = 1215360.
    {"UlpfecPartlyProtectedFrames",
     [] { return BandwidthEstimator::x_ulpfec_encoding_bitrate(66, 1000000, 30, 0); }, 947867},
    {"UlpfecZeroBitrate",
     [] { return BandwidthEstimator::x_ulpfec_encoding_bitrate(100, 0, 30, 4); }, 0},
    {"UlpfecWithoutFrameRateIsTheBitrate",
     [] { return BandwidthEstimator::x_ulpfec_encoding_bitrate(100, 1000000, 0, 4); }, 1000000},
    {"UlpfecPartlyProtectedAtOneFpsIsTheBitrate",
     [] { return BandwidthEstimator::x_ulpfec_encoding_bitrate(66, 1000000, 1, 4); }, 1000000},
    {"BandwidthOfStartBitrateAt80",
     [] { return BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(1000000, 80); },
     1467286},
    {"BandwidthOfFloorAt65",
     [] { return BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(320000, 65); }, 692961},
    // trunc(100000000 / 0.94) * 100 passes 2^32.
    {"BandwidthOfHighBitrateDoesNotWrap",
     [] { return BandwidthEstimator::get_bandwidth_from_video_dual_bitrate(100000000, 100); },
     106492978},
    {"Allowances",
     [] {
         // Pins only the sum of the two allowances, not how it is divided. The total and dual rows
         // depend on it: (1110000 - 110000) * 0.94 = 940000. Changing either allowance moves those
         // rows and the bandwidth rows too.
         return BandwidthEstimator::get_audio_bitrate() + BandwidthEstimator::get_rtcp_bitrate();
     },
     110000},
};

class SharedArithmeticTest : public ::testing::TestWithParam<HelperCase> {};

TEST_P(SharedArithmeticTest, GivesTheWorkedFigure) {
    EXPECT_EQ(GetParam().call(), GetParam().expected);
}

// The row name becomes part of the test name, so it must be unique within the table and use only
// characters GoogleTest accepts there, which rules out spaces and dashes.
INSTANTIATE_TEST_SUITE_P(Figures, SharedArithmeticTest, ::testing::ValuesIn(kHelperCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Covers the ranges between the worked rows with properties instead of figures, so a change to the
// grouping that keeps the table right but breaks the ordering of levels still shows up.
TEST(SharedArithmetic, UlpfecPayloadShrinksWithTheLevelAndStaysBelowTheBitrate) {
    for (std::uint32_t percent : {100u, 66u, 1u}) {
        // The range starts at the floor bitrate. The largest value times 100 is 10000000000, which
        // does not fit in 32 bits, so a narrow intermediate product would show here as a broken
        // order.
        for (std::uint32_t bitrate : {320000u, 1000000u, 4000000u, 100000000u}) {
            // Seeding with the bitrate makes the level 0 check mean that the payload does not
            // exceed the bitrate. From level 1 on, the same comparison is against the level
            // before.
            std::uint32_t previous = bitrate;
            for (std::uint32_t level = 0; level < 8; ++level) {
                const std::uint32_t payload =
                    BandwidthEstimator::x_ulpfec_encoding_bitrate(percent, bitrate, 30, level);
                // Equality is allowed because neighbouring levels may end up with the same packet
                // grouping. The streamed values identify the failing combination, as the loops
                // share one test name.
                EXPECT_LE(payload, previous) << percent << " " << bitrate << " " << level;
                EXPECT_GT(payload, 0u);
                previous = payload;
            }
        }
    }
}

// One call of split_dual_video_bitrate. With both streams, video gets a third of the total, but at
// least 320000, and presentation gets the rest up to its own maximum. What presentation cannot use
// returns to video: 1200000 splits into 400000 and 800000, and with a presentation cap of 500000
// video rises to 700000.
struct SplitCase {
    const char* name;
    std::uint32_t total;
    bool has_video;
    bool has_presentation;
    std::uint32_t max_presentation;
    // The video argument is read as well as written. At a total of 800000 a third is only 266666,
    // so an incoming 5 leaves video at its floor of 320000 and presentation at 480000, while an
    // incoming 0 gives presentation the whole 800000.
    std::uint32_t video_in;
    std::uint32_t video;
    // The two results need not add up to the total. At 600000 both streams are raised to the floor
    // and together take 640000, and with caps in force part of the total stays unused.
    std::uint32_t presentation;
};

// config max 2000000.
const SplitCase kSplitCases[] = {
    {"BothBelowTwoFloors", 600000, true, true, 1000000, 5, 320000, 320000},
    {"BothThirdToVideo", 1200000, true, true, 1000000, 5, 400000, 800000},
    {"BothPresentationCapped", 1200000, true, true, 500000, 5, 700000, 500000},
    {"BothVideoCappedByConfigMax", 3000000, true, true, 600000, 5, 2000000, 600000},
    {"BothMiddleBandVideoKeepsFloor", 800000, true, true, 1000000, 5, 320000, 480000},
    {"BothMiddleBandZeroVideoGivesAllToPresentation", 800000, true, true, 1000000, 0, 0, 800000},
    {"PresentationOnlyRaisedToFloor", 100000, false, true, 1000000, 5, 0, 320000},
    {"PresentationOnlyCapped", 1500000, false, true, 1000000, 5, 0, 1000000},
    {"VideoOnlyRaisedToFloor", 100000, true, false, 1000000, 5, 320000, 0},
    {"VideoOnlyCappedByConfigMax", 3000000, true, false, 1000000, 5, 2000000, 0},
    {"Neither", 3000000, false, false, 1000000, 5, 0, 0},
};

class SplitTest : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTest, SharesTheDualBitrate) {
    const SplitCase& c = GetParam();
    PlainEstimator estimator;
    // Must come before the split, which takes the presentation cap from the estimator and not from
    // an argument.
    estimator.set_max_presentation_bitrate(c.max_presentation);
    std::uint32_t video = c.video_in;
    // A stale value that no row expects, so a path that forgets to write the output, such as the
    // one without presentation, fails instead of passing by chance.
    std::uint32_t presentation = 7;
    estimator.split_dual_video_bitrate(c.total, c.has_video, c.has_presentation, video,
                                       presentation);
    EXPECT_EQ(video, c.video);
    EXPECT_EQ(presentation, c.presentation);
}

INSTANTIATE_TEST_SUITE_P(Splits, SplitTest, ::testing::ValuesIn(kSplitCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BandwidthEstimatorBase, StartsFromTheConstructorFigures) {
    PlainEstimator estimator(2000000);
    EXPECT_DOUBLE_EQ(estimator.config_min_kbps(), 320);
    EXPECT_DOUBLE_EQ(estimator.config_max_kbps(), 2000);
    EXPECT_DOUBLE_EQ(estimator.receiver_max_kbps(), 2000);
    EXPECT_DOUBLE_EQ(estimator.start_bitrate_kbps(), 1000);
    EXPECT_EQ(estimator.fps(), 30u);
    EXPECT_EQ(estimator.get_video_bitrate(), 2000000u);  // nothing computed yet
    EXPECT_EQ(estimator.get_presentation_bitrate(), 0u);
    // The base answers no to both questions, so an estimator that reacts to loss or is of the ART
    // kind has to override them.
    EXPECT_FALSE(estimator.is_art_estimator());
    EXPECT_FALSE(estimator.on_fraction_lost(0.5));
}

TEST(BandwidthEstimatorBase, FrameRateHasAFloorOfFive) {
    PlainEstimator estimator;
    estimator.set_frame_rate(3);
    EXPECT_EQ(estimator.fps(), 5u);
    // Zero takes the same floor as 3, so a frame rate set this way cannot reach the arithmetic as
    // zero.
    estimator.set_frame_rate(0);
    EXPECT_EQ(estimator.fps(), 5u);
    estimator.set_frame_rate(25);
    EXPECT_EQ(estimator.fps(), 25u);
}

// Setting the maximum only stores a pending value, and apply_config_max_bitrate moves it into use.
// The result of apply tells whether anything changed: false with nothing pending, true for the
// step from 2000000 to 1500000, then false again on a repeat.
TEST(BandwidthEstimatorBase, ConfiguredMaximumTakesEffectWhenApplied) {
    PlainEstimator estimator(2000000);
    EXPECT_FALSE(estimator.apply_config_max_bitrate());
    estimator.set_config_max_bitrate(1500000);
    EXPECT_EQ(estimator.config_max_used(), 2000000u);
    EXPECT_TRUE(estimator.apply_config_max_bitrate());
    EXPECT_EQ(estimator.config_max_used(), 1500000u);
    EXPECT_DOUBLE_EQ(estimator.config_max_kbps(), 1500);
    // With no computed bitrate yet, the video figure follows the applied maximum.
    EXPECT_EQ(estimator.get_video_bitrate(), 1500000u);
    EXPECT_FALSE(estimator.apply_config_max_bitrate());
}

TEST(BandwidthEstimatorBase, PresentationStartAndStopRecalculate) {
    PlainEstimator estimator;
    // The requested 100000 lies below the floor, so it shows both that the cap is raised to 320000
    // and that starting triggers one recalculation.
    estimator.start_presentation(100000);
    EXPECT_EQ(estimator.calcs, 1);
    EXPECT_TRUE(estimator.presentation_active());
    EXPECT_EQ(estimator.max_presentation_bitrate(), 320000u);  // the floor
    EXPECT_EQ(estimator.get_presentation_bitrate(), 320000u);  // the cap until computed
    estimator.stop_presentation();
    EXPECT_EQ(estimator.calcs, 2);
    EXPECT_EQ(estimator.get_presentation_bitrate(), 0u);
    // Stopping clears the cap as well, so a later start does not inherit the old one.
    EXPECT_EQ(estimator.max_presentation_bitrate(), 0u);
}

TEST(BandwidthEstimatorBase, ListenersAreHeldOnceAndToldOfAReceiverEstimate) {
    PlainEstimator estimator;
    CountingListener a;
    CountingListener b;
    CountingListener never;
    estimator.subscribe(&a);
    // The second subscription of the same listener must be ignored; otherwise the first estimate
    // below would count two updates for it.
    estimator.subscribe(&a);
    estimator.subscribe(&b);
    estimator.subscribe(nullptr);
    // Removing a listener that was not subscribed, or a null one, must leave the list as it is.
    // The update counts below would reveal a wrong removal.
    estimator.unsubscribe(&never);
    estimator.unsubscribe(nullptr);
    estimator.set_receiver_estimation(1000000);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 1);
    estimator.unsubscribe(&a);
    // The same figure is sent again on purpose: listeners are told of a received estimate even
    // when its value has not changed.
    estimator.set_receiver_estimation(1000000);
    EXPECT_EQ(a.updates, 1);
    EXPECT_EQ(b.updates, 2);
    EXPECT_EQ(never.updates, 0);
}

TEST(BandwidthEstimatorHolder, NeverOwnsAndHandsTheListenersOn) {
    auto holder = std::make_shared<bandwidth_estimator_holder>();
    EXPECT_EQ(holder->get_bandwidth_estimator(), nullptr);
    CountingListener listener;
    std::shared_ptr<BandwidthEstimator> first =
        holder->set_bandwidth_estimator(std::make_unique<PlainEstimator>());
    // Asserted rather than expected, because the following lines dereference the pointer.
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first.use_count(), 1);  // the holder keeps no strong reference
    EXPECT_EQ(holder->get_bandwidth_estimator(), first);
    first->subscribe(&listener);

    // The first estimator is still alive here, since the test holds it, and that is what lets the
    // holder copy its listeners to the replacement.
    std::shared_ptr<BandwidthEstimator> second =
        holder->set_bandwidth_estimator(std::make_unique<PlainEstimator>());
    EXPECT_EQ(holder->get_bandwidth_estimator(), second);
    second->set_receiver_estimation(1);
    // The listener subscribed only to the first estimator, so this update proves the hand-over.
    EXPECT_EQ(listener.updates, 1);

    // The test held the only strong reference, so the estimator dies here and the holder must
    // report null instead of a dangling pointer.
    second.reset();
    EXPECT_EQ(holder->get_bandwidth_estimator(), nullptr);

    // Replacing a destroyed estimator copies nothing.
    std::shared_ptr<BandwidthEstimator> third =
        holder->set_bandwidth_estimator(std::make_unique<PlainEstimator>());
    third->set_receiver_estimation(1);
    EXPECT_EQ(listener.updates, 1);

    // Setting null empties the holder even though the third estimator is still alive in this test.
    EXPECT_EQ(holder->set_bandwidth_estimator(nullptr), nullptr);
    EXPECT_EQ(holder->get_bandwidth_estimator(), nullptr);
}

// The setters called by the control thread are exempt from the one-sequence rule and may overlap
// with apply and the getters. Intermediate values depend on timing, so none are checked; a data
// race itself would show up only under a tool such as ThreadSanitizer.
TEST(BandwidthEstimatorBase, CapsAndEncoderBitratesMayBeWrittenFromAnotherThread) {
    PlainEstimator estimator;
    std::thread control([&] {
        for (std::uint32_t i = 0; i < 200; ++i) {
            estimator.set_config_max_bitrate(1000000 + i);
            estimator.set_video_encoding_bitrate(i);
            estimator.set_max_presentation_bitrate(400000 + i);
            estimator.set_capture_resolution_bitrate(i);
        }
    });
    for (int i = 0; i < 200; ++i) {
        estimator.apply_config_max_bitrate();
        (void)estimator.get_video_bitrate();
        (void)estimator.get_presentation_bitrate();
    }
    // The join orders the last write before the final apply. That write has i = 199, so the
    // maximum in use must be 1000000 + 199.
    control.join();
    estimator.apply_config_max_bitrate();
    EXPECT_EQ(estimator.config_max_used(), 1000199u);
}

// A way to build an estimator, one call that must stay on its sequence, and the text expected when
// it does not. The message is a regular expression searched for in the error output, so it names
// the class and method and skips what lies between.
struct OffSequenceCase {
    const char* name;
    std::function<std::unique_ptr<BandwidthEstimator>()> make;
    std::function<void(BandwidthEstimator&)> call;
    const char* message;
    // GoogleTest finds this by argument-dependent lookup and prints the row name in place of the
    // raw bytes of the std::function members.
    friend void PrintTo(const OffSequenceCase& c, std::ostream* out) { *out << c.name; }
};

// Returns the base type so that the function fits the make field, and the calls in the table go
// through virtual dispatch to the derived override.
std::unique_ptr<BandwidthEstimator> MakeDba() {
    return std::make_unique<DBABandwidthEstimator>(320000, 1000000, 2000000, FecType::none, 100,
                                                   "seq");
}
std::unique_ptr<BandwidthEstimator> MakeArt() {
    return std::make_unique<ARTBandwidthEstimator>(320000, 1000000, 2000000, FecType::none, 100,
                                                   "seq");
}

const OffSequenceCase kOffSequenceCases[] = {
    {"BaseFecLevel", [] { return std::make_unique<PlainEstimator>(); },
     [](BandwidthEstimator& e) { e.set_fec_level(2); },
     "BandwidthEstimator::set_fec_level.* called off its dispatcher"},
    {"BaseReceiverEstimate", [] { return std::make_unique<PlainEstimator>(); },
     [](BandwidthEstimator& e) { e.set_receiver_estimation(400000); },
     "BandwidthEstimator::set_receiver_estimation.* called off its dispatcher"},
    {"DbaLoss", MakeDba, [](BandwidthEstimator& e) { e.on_fraction_lost(0.1); },
     "DBABandwidthEstimator::on_fraction_lost.* called off its dispatcher"},
    {"DbaRoundTrip", MakeDba,
     [](BandwidthEstimator& e) { e.on_roundtrip_time(std::chrono::milliseconds(50), {}); },
     "DBABandwidthEstimator::on_roundtrip_time.* called off its dispatcher"},
    {"DbaReceiverMaximum", MakeDba, [](BandwidthEstimator& e) { e.set_receiver_max_bitrate(1); },
     "DBABandwidthEstimator::set_receiver_max_bitrate.* called off its dispatcher"},
    {"ArtReceiverEstimate", MakeArt, [](BandwidthEstimator& e) { e.set_receiver_estimation(1); },
     "ARTBandwidthEstimator::set_receiver_estimation.* called off its dispatcher"},
    {"ArtRequest", MakeArt, [](BandwidthEstimator& e) { e.set_ms_vsr_bitrate(1, 2, 3); },
     "ARTBandwidthEstimator::set_ms_vsr_bitrate.* called off its dispatcher"},
};

class OffSequenceTest : public ::testing::TestWithParam<OffSequenceCase> {};

TEST_P(OffSequenceTest, FeedbackOffItsSequenceAborts) {
#ifdef NDEBUG
    GTEST_SKIP() << "sequence checks are compiled out in NDEBUG builds";
#endif
    // This style re-executes the test binary for the death check instead of only forking, which
    // suits a statement that starts a thread of its own.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::unique_ptr<BandwidthEstimator> estimator = GetParam().make();
    estimator->set_frame_rate(25);  // binds to this thread
    // The statement runs in a child process, so the abort does not end the test run. The estimator
    // is built and bound again there, because the child repeats the test body up to this point.
    EXPECT_DEATH(
        {
            std::thread other([&] { GetParam().call(*estimator); });
            other.join();
        },
        GetParam().message);
}

// Runs the same calls as the abort test, but releases the binding first, so the new thread becomes
// the owner with its first call. It also runs in NDEBUG builds, where it checks only that the
// calls work.
TEST_P(OffSequenceTest, DetachHandsTheSequenceOver) {
    std::unique_ptr<BandwidthEstimator> estimator = GetParam().make();
    estimator->set_frame_rate(25);
    estimator->detach_sequence();
    std::thread other([&] {
        GetParam().call(*estimator);
        // A second call from the same thread shows that the new binding holds, and its value gives
        // the test something to read after the join.
        estimator->set_frame_rate(15);
    });
    other.join();
    EXPECT_EQ(estimator->fps(), 15u);
}

INSTANTIATE_TEST_SUITE_P(Entries, OffSequenceTest, ::testing::ValuesIn(kOffSequenceCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zor::medialib
