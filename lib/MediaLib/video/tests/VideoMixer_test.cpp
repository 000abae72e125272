/*
 * Drives a VideoMixer from both ends with fakes: MixerTestSource hands the mixer an output to
 * attach to, and MixerTestSink sits behind a viewer's output filter and records what arrives.
 * Frames go in through the pin attached to a source, are drawn into the compositor's picture, and
 * are copied out by the viewer filters on their own clocks. Time is simulated, so a test advances
 * it by a frame interval and waits on the clock thread before it looks at the sink. Viewers'
 * wishes set the composite size, and changes of size or layout come back to the sources as events.
 */
#include "zor/medialib/VideoMixer.h"

#include <gtest/gtest.h>

#include <boost/function.hpp>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LogCapture.h"
#include "SimulatedClock.h"
#include "zor/medialib/CompositorExchangeIn.h"
#include "zor/medialib/DiVideoLayout.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/EnneaVideoLayout.h"
#include "zor/medialib/FilterChain.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/MonoVideoLayout.h"
#include "zor/medialib/TetraVideoLayout.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/mixer_panel_output.h"
#include "zor/medialib/mixer_source.h"
#include "zor/medialib/shared_video_image.h"
#include "zor/medialib/video_mixer_source.h"
#include "zor/net/IOChannelDispatcher.h"

namespace zor::medialib {
namespace {

using namespace std::chrono_literals;
using Resolution = zor::mediadescription::VideoResolution;

std::string Str(Resolution r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height);
}

// Rows are filled one at a time because a plane's pitch can be larger than its width. The chroma
// planes have half the width and height, and 128 is their neutral value, so the frame is a plain
// grey of luma y.
std::unique_ptr<yuv420_block_buffer> MixerSolid(unsigned w, unsigned h, std::uint8_t y) {
    auto frame = std::make_unique<yuv420_block_buffer>(w, h);
    for (unsigned row = 0; row < h; ++row) {
        std::memset(frame->y + row * frame->y_pitch, y, w);
    }
    for (unsigned row = 0; row < h / 2; ++row) {
        std::memset(frame->u + row * frame->u_pitch, 128, w / 2);
        std::memset(frame->v + row * frame->v_pitch, 128, w / 2);
    }
    return frame;
}

// The output end a fake source gives: holds the attached pin.
class MixerTestOutput : public mixer_panel_output {
public:
    // The shared pointer kept here is the attachment itself: a test below drops it without a
    // detach() and the panel is freed all the same. With result set to an error the call is
    // counted but no pin is kept.
    Error attach(const std::shared_ptr<IPutBufferPin>& p) override {
        ++attaches;
        if (result != Error::Success) {
            return result;
        }
        pin = p;
        return Error::Success;
    }
    void detach() override {
        ++detaches;
        pin.reset();
    }
    Error result = Error::Success;
    std::shared_ptr<IPutBufferPin> pin;
    int attaches = 0;
    int detaches = 0;
};

// Turns notifications into strings, so that a test compares content and order in one go:
// "connected 1 0" is mixer 1, panel 0, and "size 0 320x178" is the new size of panel 0.
class MixerTestSource : public video_mixer_source {
public:
    // with_output = false leaves output null, which stands for a source that takes a panel but has
    // nothing for a pin to be attached to.
    explicit MixerTestSource(std::string name, bool with_output = true) : m_name(std::move(name)) {
        if (with_output) {
            output = std::make_shared<MixerTestOutput>();
        }
    }
    std::shared_ptr<mixer_panel_output> get_mixer_output(
        const std::shared_ptr<video_mixer_interface>& mixer, unsigned short) override {
        // Kept as a bare pointer for comparing addresses; holding the shared pointer would keep
        // the mixer alive past its owner and upset the destruction tests.
        asked_by = mixer.get();
        return output;
    }
    void on_mixer_connected(unsigned id, unsigned short panel) override {
        events.push_back("connected " + std::to_string(id) + " " + std::to_string(panel));
    }
    void on_mixer_disconnected(unsigned id, unsigned short panel) override {
        events.push_back("disconnected " + std::to_string(id) + " " + std::to_string(panel));
        if (throw_on_disconnect) {
            throw std::runtime_error("source failed");
        }
    }
    void on_layout_resolution_changed(unsigned, unsigned short panel, Resolution r) override {
        events.push_back("size " + std::to_string(panel) + " " + Str(r));
    }
    std::string get_name() const override { return m_name; }

    std::shared_ptr<MixerTestOutput> output;
    std::vector<std::string> events;
    bool throw_on_disconnect = false;
    const video_mixer_interface* asked_by = nullptr;

private:
    std::string m_name;
};

class MixerTestLevel : public mixer_source {
public:
    std::uint32_t get_channel_id() const override { return 1; }
    std::uint32_t get_csrc() const override { return 2; }
    std::uint8_t get_level(int mode, zor::base::Clock::duration) override {
        modes.push_back(mode);
        return level;
    }
    std::uint8_t level = 0;
    std::vector<int> modes;
};

// Downstream of a viewer: records what arrives, on the clock thread.
class MixerTestSink : public Filter, public IPutBufferPinOwner {
public:
    MixerTestSink() : in(this) { AddPin(IN_PIN_NAME, &in); }
    const char* GetFilterName() const override { return "MixerTestSink"; }
    Error OnMediaChange(IMediaPin*, const Media& media) override {
        const auto& video = static_cast<const VideoMedia&>(media);
        Record("change " + std::to_string(video.width) + "x" + std::to_string(video.height) + "@" +
               std::to_string(video.ticks_per_frame) + Restart());
        // The counter drops on every announcement: set to 1, it refuses the first one (1 > 0) and
        // accepts the second (0 > 0 is false). After that it is negative, which still means
        // accept.
        return refuse_changes-- > 0 ? Error::MediaNotSupported : Error::Success;
    }
    Error OnStart(IMediaPin*) override {
        Record("start" + Restart());
        return Error::Success;
    }
    void OnStop(IMediaPin*) override { Record("stop" + Restart()); }
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        auto* frame = static_cast<YUV420Block*>(block);
        {
            std::lock_guard lock(m_mutex);
            ++frames;
            times.push_back(frame->time);
            last = {frame->width, frame->height};
            last_y = frame->y[0];
        }
        // The lock is released before the callback runs, because the callback may stop the viewer,
        // and the OnStop() that follows takes the same non-recursive mutex in Record().
        if (on_frame) {
            on_frame();
        }
        return Error::Success;
    }
    std::vector<std::string> Events() const {
        std::lock_guard lock(m_mutex);
        return events;
    }
    int Frames() const {
        std::lock_guard lock(m_mutex);
        return frames;
    }

    PutBufferPin in;
    std::atomic<int> refuse_changes{0};
    std::function<void()> on_frame;
    std::vector<std::int64_t> times;
    Resolution last;
    std::uint8_t last_y = 0;

private:
    // Marks calls made while a media_chain_restart is in force, so the event list tells a restart
    // from a plain stop and start.
    static std::string Restart() { return media_chain_restart::is_restart() ? " restart" : ""; }
    void Record(std::string e) {
        std::lock_guard lock(m_mutex);
        events.push_back(std::move(e));
    }
    mutable std::mutex m_mutex;
    std::vector<std::string> events;
    int frames = 0;
};

class VideoMixerTest : public ::testing::Test {
protected:
    // Installed before any clock thread exists.
    zor::base::test::SimulatedClock m_sim;
    // Declared after m_sim, so it is built later and destroyed earlier than the simulated clock.
    // TearDown() uses it without a null check, so a test that lets the mixer go has to put a new
    // one here before it ends.
    std::shared_ptr<VideoMixer> m_mixer = std::make_shared<VideoMixer>(1, false, false);

    void TearDown() override {
        m_mixer->disconnect_all_sources();
        m_mixer.reset();
        // Clock threads can outlast the objects that used them. They have to end while m_sim still
        // exists, and the members are destroyed only after TearDown().
        DispatcherClock::WaitForHandedOffThreads();
    }
    Resolution Composite() { return m_mixer->GetCompositor()->get_resolution(); }
    // An empty SyncCall returns once the clock thread has worked off what was queued before it, so
    // it serves as a barrier. The cast is needed to reach media_clock() on the concrete filter
    // class.
    static void Settle(video_mixer_output_filter& f) {
        static_cast<VideoMixer::output_filter&>(f).media_clock()->GetDispatcher()->SyncCall([] {});
    }
    // The default step is one frame at 30 per second, the same as 3000 ticks at 90 kHz. Advancing
    // only makes ticks due; settling the outputs makes sure their frames have been delivered when
    // the call returns.
    void Tick(const std::vector<std::shared_ptr<video_mixer_output_filter>>& outputs,
              std::chrono::nanoseconds by = 33333333ns) {
        m_sim.Advance(by);
        for (const auto& f : outputs) {
            Settle(*f);
        }
    }
};

// --- the composite size follows the viewers ---

struct SizeStep {
    char op;  // 'a' add, 'u' update, 'r' remove
    unsigned viewer;
    Resolution r;
    Resolution composite;  // after the step
};

struct SizeCase {
    const char* name;
    std::vector<SizeStep> steps;
};

class VideoMixerSize : public VideoMixerTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(VideoMixerSize, LargestWishWins) {
    std::vector<std::shared_ptr<video_mixer_output_filter>> keep;
    for (const SizeStep& s : GetParam().steps) {
        if (s.op == 'a') {
            keep.push_back(m_mixer->create_consumer_filter(s.viewer, s.r));
            ASSERT_TRUE(keep.back());
        } else if (s.op == 'u') {
            m_mixer->UpdateMaxResolution(s.viewer, s.r);
        } else {
            EXPECT_TRUE(m_mixer->disconnect_viewer(s.viewer));
        }
        EXPECT_EQ(Str(Composite()), Str(s.composite)) << s.op << " " << s.viewer;
    }
}

// The largest area decides: with 1280x720 gone, 640x360 is left, and once the last viewer has gone
// the size falls to 160x90, not back to the starting 640x360. 1280*720 and 960*960 are both
// 921600, and the tie goes to the wider one in either order of arrival. A wish of 0x0 counts as
// 640x360, and an update for the unknown viewer 7 changes nothing.
INSTANTIATE_TEST_SUITE_P(Worked, VideoMixerSize,
                         ::testing::Values(SizeCase{"AddAndRemove",
                                                    {{'a', 1, {1280, 720}, {1280, 720}},
                                                     {'a', 2, {640, 360}, {1280, 720}},
                                                     {'r', 1, {}, {640, 360}},
                                                     {'r', 2, {}, {160, 90}}}},
                                           SizeCase{"EqualAreasWiderWins",
                                                    {{'a', 1, {960, 960}, {960, 960}},
                                                     {'a', 2, {1280, 720}, {1280, 720}}}},
                                           SizeCase{"EqualAreasWiderFirst",
                                                    {{'a', 1, {1280, 720}, {1280, 720}},
                                                     {'a', 2, {960, 960}, {1280, 720}}}},
                                           SizeCase{"ZeroMeansDefault",
                                                    {{'a', 1, {0, 0}, {640, 360}}}},
                                           SizeCase{"Update",
                                                    {{'a', 1, {320, 180}, {320, 180}},
                                                     {'u', 1, {1280, 720}, {1280, 720}},
                                                     {'u', 7, {1920, 1080}, {1280, 720}}}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoMixerTest, StartsAtTheDefaultSizeWithNothing) {
    EXPECT_EQ(Str(Composite()), "640x360");
    EXPECT_EQ(m_mixer->get_mixer_id(), 1u);
    EXPECT_EQ(m_mixer->get_mixer_state(), 0);
    EXPECT_EQ(m_mixer->panel_count(), 0u);
    EXPECT_FALSE(m_mixer->disconnect_viewer(3));
}

TEST_F(VideoMixerTest, SameSizeAgainLogsAndNotifiesNothing) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    m_mixer->UpdateMaxResolution(Resolution{1280, 720});
    EXPECT_EQ(source->events.back(), "size 0 1280x720");
    const std::size_t events = source->events.size();
    zor::net::test::LogCapture log("vmixer");
    m_mixer->UpdateMaxResolution(Resolution{1280, 720});
    EXPECT_EQ(source->events.size(), events);
    EXPECT_TRUE(log.Messages().empty());
    m_mixer->UpdateMaxResolution(Resolution{320, 180});
    EXPECT_EQ(log.Count("Changing video composite resolution from 1280x720 to 320x180"), 1u);
}

TEST_F(VideoMixerTest, ViewerIdInUseIsRefused) {
    zor::net::test::LogCapture log("vmixer");
    auto first = m_mixer->create_consumer_filter(1, {640, 360});
    ASSERT_TRUE(first);
    EXPECT_EQ(log.Count("connecting channel #1 to output => 640x360"), 1u);
    EXPECT_FALSE(m_mixer->create_consumer_filter(1, {1280, 720}));
    EXPECT_EQ(log.Messages(zor::log::Priority::Error).size(), 1u);
    // The refused viewer asked for 1280x720; the unchanged size shows that its wish wasn't
    // recorded.
    EXPECT_EQ(Str(Composite()), "640x360");
    EXPECT_TRUE(m_mixer->disconnect_viewer(1));
    EXPECT_FALSE(m_mixer->disconnect_viewer(1));
}

// Both calls need a shared pointer to the mixer itself, which an object on the stack can't give,
// hence std::bad_weak_ptr. set_video_layout() needs no such pointer and works.
TEST_F(VideoMixerTest, NotOwnedBySharedPointerThrows) {
    VideoMixer loose(9, false, false);
    EXPECT_THROW(loose.create_consumer_filter(1, {640, 360}), std::bad_weak_ptr);
    ASSERT_TRUE(loose.set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    EXPECT_THROW(loose.connect_source(0, std::make_shared<MixerTestSource>("x"), nullptr),
                 std::bad_weak_ptr);
}

TEST_F(VideoMixerTest, LoudnessBoxColour) {
    m_mixer->set_loudness_box_color(0xFF0000);
    auto b = m_mixer->GetCompositor()->get_loudness_border_color();
    // Red in limited-range YUV with BT.601 weights: ((66*255 + 128) >> 8) + 16 = 82 for luma.
    // Colour 0, below, switches the box off rather than making it black.
    EXPECT_EQ((std::vector<int>{b.y, b.u, b.v, b.enabled}), (std::vector<int>{82, 90, 240, 1}));
    m_mixer->set_loudness_box_color(0);
    EXPECT_EQ(m_mixer->GetCompositor()->get_loudness_border_color().enabled, 0);
}

// --- panels and sources ---

TEST_F(VideoMixerTest, ConnectingTellsTheSourceAndAttachesAnExchangeIn) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    EXPECT_EQ(m_mixer->panel_count(), 2u);
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(1, source, nullptr));
    EXPECT_EQ(source->asked_by, m_mixer.get());
    ASSERT_TRUE(source->output->pin);
    EXPECT_STREQ(source->output->pin->filter_name(), "CompositorExchangeIn");
    // Di at 640x360: (160, 480, 0, 178) and (160, 480, 180, 360).
    EXPECT_EQ(source->events, (std::vector<std::string>{"connected 1 1", "size 1 320x180"}));
    EXPECT_FALSE(m_mixer->connect_source(3, source, nullptr));
}

TEST_F(VideoMixerTest, EmptySourceFreesAConnectedPanel) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    int disconnected = 0;
    // connect() is overloaded for two signals, so the slot type is written out to pick the right
    // one.
    m_mixer->connect(0, video_mixer_interface::disconnected_from_layout::slot_type(
                            [&](unsigned, unsigned short) { ++disconnected; }));
    EXPECT_TRUE(m_mixer->connect_source(0, nullptr, nullptr));
    EXPECT_EQ(source->events.back(), "disconnected 1 0");
    EXPECT_EQ(source->output->detaches, 1);
    EXPECT_FALSE(source->output->pin);
    EXPECT_EQ(disconnected, 1);
}

TEST_F(VideoMixerTest, FailedAttachFreesThePanel) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    auto source = std::make_shared<MixerTestSource>("cam");
    source->output->result = Error::NotCarriedOut;
    zor::net::test::LogCapture log("vmixer");
    EXPECT_FALSE(m_mixer->connect_source(0, source, nullptr));
    EXPECT_EQ(log.Count("cam was not connected to panel #0: 5"), 1u);
    // The source is told "disconnected" without ever having been told "connected", so a source has
    // to cope with that. The 5 in the log line is the error's numeric value.
    EXPECT_EQ(source->events, (std::vector<std::string>{"disconnected 1 0"}));
    // The panel is free again.
    m_mixer->disconnect_source(0);
    EXPECT_EQ(source->events.size(), 1u);
}

TEST_F(VideoMixerTest, SourceWithoutOutputKeepsItsPanel) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    auto source = std::make_shared<MixerTestSource>("screen", false);
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    EXPECT_EQ(source->events, (std::vector<std::string>{"connected 1 0", "size 0 320x178"}));
    // The result counts the panels of the layout, not the sources: Di has two panels and only one
    // was taken.
    EXPECT_EQ(m_mixer->disconnect_all_sources(), 2);
    EXPECT_EQ(source->events.back(), "disconnected 1 0");
}

TEST_F(VideoMixerTest, DroppedAttachmentFreesThePanel) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    int disconnected = 0;
    m_mixer->connect(0, video_mixer_interface::disconnected_from_layout::slot_type(
                            [&](unsigned, unsigned short) { ++disconnected; }));
    // Letting go of the last reference to the pin is enough to run the whole disconnect, and it
    // has happened by the time reset() returns.
    source->output->pin.reset();
    EXPECT_EQ(source->events.back(), "disconnected 1 0");
    EXPECT_EQ(disconnected, 1);
    // Slots of an emptied panel are gone.
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    m_mixer->disconnect_source(0);
    EXPECT_EQ(disconnected, 1);
}

TEST_F(VideoMixerTest, FewerPanesDisconnectTheLastPanelsFirst) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    std::vector<std::shared_ptr<MixerTestSource>> sources;
    std::vector<std::string> order;
    for (unsigned short i = 0; i < 4; ++i) {
        sources.push_back(std::make_shared<MixerTestSource>("s" + std::to_string(i)));
        ASSERT_TRUE(m_mixer->connect_source(i, sources.back(), nullptr));
        if (i < 2) {
            continue;
        }
        m_mixer->connect(i, video_mixer_interface::disconnected_from_layout::slot_type(
                                [&, this](unsigned, unsigned short panel) {
                                    // Still the old layout here.
                                    EXPECT_TRUE(m_mixer->is_valid_pane_index(3));
                                    order.push_back("gone " + std::to_string(panel));
                                }));
    }
    // Going from four panes to two frees panels 2 and 3, in that order, before the new layout
    // takes effect, so a slot that asks the mixer about its own panel still gets the old layout's
    // answer. The panels that stay keep their sources and are told their new size.
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    EXPECT_EQ(order, (std::vector<std::string>{"gone 2", "gone 3"}));
    EXPECT_FALSE(m_mixer->is_valid_pane_index(2));
    EXPECT_EQ(m_mixer->panel_count(), 2u);
    EXPECT_EQ(sources[2]->events.back(), "disconnected 1 2");
    EXPECT_EQ(sources[3]->events.back(), "disconnected 1 3");
    EXPECT_EQ(sources[0]->events.back(), "size 0 320x178");
    EXPECT_EQ(sources[1]->events.back(), "size 1 320x180");
}

TEST_F(VideoMixerTest, PaneSizeSlotCalledAtOnceAndOnEveryChange) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<TetraVideoLayout>(640, 360)));
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    std::vector<std::string> sizes;
    auto c = m_mixer->connect(
        0, video_mixer_interface::layout_resolution_changed::slot_type(
               [&](unsigned id, unsigned short panel, Resolution r) {
                   sizes.push_back(std::to_string(id) + " " + std::to_string(panel) + " " + Str(r));
               }));
    EXPECT_TRUE(c.connected());
    EXPECT_EQ(sizes, (std::vector<std::string>{"1 0 318x178"}));
    m_mixer->UpdateMaxResolution(Resolution{1280, 720});
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    // The Mono layout was built for 640x360 but reports 1280x720: set_video_layout() brings a
    // layout to the current composite size. The middle entry is the Tetra pane after the resize,
    // 1280/2 less the 2-pixel gap = 638.
    EXPECT_EQ(sizes, (std::vector<std::string>{"1 0 318x178", "1 0 638x358", "1 0 1280x720"}));
    EXPECT_FALSE(m_mixer
                     ->connect(9, video_mixer_interface::layout_resolution_changed::slot_type(
                                      [&](unsigned, unsigned short, Resolution) {}))
                     .connected());
    EXPECT_FALSE(m_mixer
                     ->connect(9, video_mixer_interface::disconnected_from_layout::slot_type(
                                      [&](unsigned, unsigned short) {}))
                     .connected());
}

TEST_F(VideoMixerTest, EmptyPaneSizeSlotThrowsBeforeConnecting) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    video_mixer_interface::layout_resolution_changed::slot_type empty{
        boost::function<void(unsigned, unsigned short, Resolution)>()};
    // The first call to the slot is part of connecting, so an empty function fails inside
    // connect() and not at some later size change.
    EXPECT_THROW(m_mixer->connect(0, empty), boost::bad_function_call);
}

// A failing panel neither stops the others nor escapes the destructor.
TEST_F(VideoMixerTest, DestructionDisconnectsEveryPanelDespiteFailures) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<DiVideoLayout>(640, 360)));
    auto first = std::make_shared<MixerTestSource>("first", false);
    auto second = std::make_shared<MixerTestSource>("second", false);
    first->throw_on_disconnect = true;
    ASSERT_TRUE(m_mixer->connect_source(0, first, nullptr));
    ASSERT_TRUE(m_mixer->connect_source(1, second, nullptr));
    {
        zor::net::test::LogCapture log("vmixer");
        // The mixer is destroyed here. The first source's exception is caught and logged once, and
        // panel 1 is still disconnected; an exception leaving a destructor would end the process.
        m_mixer.reset();
        EXPECT_EQ(log.Messages(zor::log::Priority::Error).size(), 1u);
    }
    EXPECT_EQ(first->events.back(), "disconnected 1 0");
    EXPECT_EQ(second->events.back(), "disconnected 1 1");
    m_mixer = std::make_shared<VideoMixer>(1, false, false);
}

// The owner lets the mixer go while a viewer's tick holds it: mixer and
// viewer end on the clock thread after the tick, not inside it.
TEST_F(VideoMixerTest, OwnerLettingGoDuringATick) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    MixerTestSink sink;
    auto out = m_mixer->create_consumer_filter(1, {320, 180});
    ASSERT_EQ(out->find_pin(OUT_PIN_NAME)->connect(&sink.in), Error::Success);
    out->start();
    // start() hands work to the clock thread. Without waiting for it, time could be advanced
    // before the viewer is listening, and the tick this test counts on would be missed.
    Settle(*out);
    std::shared_ptr<MediaClock> clock = static_cast<VideoMixer::output_filter&>(*out).media_clock();
    std::weak_ptr<video_mixer_output_filter> watch = out;
    out.reset();  // the mixer's viewer list holds it alone
    std::shared_ptr<VideoMixer> owner = std::move(m_mixer);
    sink.on_frame = [&] { owner.reset(); };
    m_sim.Advance(33333333ns);
    clock->GetDispatcher()->SyncCall([] {});
    // The first wait covers the tick; the second covers what the tick queued behind it, where
    // mixer and viewer are let go.
    clock->GetDispatcher()->SyncCall([] {});
    EXPECT_EQ(sink.Frames(), 1);
    EXPECT_TRUE(watch.expired());
    clock.reset();
    m_mixer = std::make_shared<VideoMixer>(1, false, false);
}

// --- frames through the exchange-in ---

TEST_F(VideoMixerTest, ExchangeInFeedsThePaneWithTheLevel) {
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    m_mixer->set_loudness_box_color(0xFFFFFF);
    auto source = std::make_shared<MixerTestSource>("cam");
    auto level = std::make_shared<MixerTestLevel>();
    level->level = 1;
    ASSERT_TRUE(m_mixer->connect_source(0, source, level));
    IPutBufferPin& pin = *source->output->pin;
    EXPECT_EQ(pin.OnStart(), Error::Success);
    EXPECT_EQ(pin.OnMediaChange(VideoMedia()), Error::Success);
    EXPECT_EQ(pin.OnFrame(MixerSolid(640, 360, 200).get()), Error::Success);
    EXPECT_EQ(level->modes, (std::vector<int>{0}));
    mem_block plain;
    EXPECT_EQ(pin.OnFrame(&plain), Error::InvalidInput);
    EXPECT_EQ(pin.OnFrame(nullptr), Error::InvalidInput);
    std::unique_ptr<shared_video_image> image;
    ASSERT_TRUE(m_mixer->GetCompositor()->fetch_image(image));
    // White in limited range is 235. Pixel (0, 0) lies on the box, while (100, 100), inside it,
    // still shows the source's 200.
    EXPECT_EQ(image->y[0], 235);  // the border: level 1 is above threshold 0
    EXPECT_EQ(image->y[100 * image->y_pitch + 100], 200);
}

class VideoMixerRestart : public VideoMixerTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VideoMixerRestart, StopInsideARestartKeepsThePicture) {
    const bool restart = GetParam();
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    IPutBufferPin& pin = *source->output->pin;
    pin.OnFrame(MixerSolid(640, 360, 200).get());
    {
        // With true, the stop and start count as parts of a restart and the last picture stays;
        // with false, the stop blanks the pane to 16, which is limited-range black.
        media_chain_restart marker(restart);
        pin.OnStop();
        pin.OnStart();
    }
    std::unique_ptr<shared_video_image> image;
    ASSERT_TRUE(m_mixer->GetCompositor()->fetch_image(image));
    EXPECT_EQ(image->y[100 * image->y_pitch + 100], restart ? 200 : 16);
}

INSTANTIATE_TEST_SUITE_P(Marker, VideoMixerRestart, ::testing::Bool());

// --- viewers ---

class VideoMixerOutput : public VideoMixerTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<MonoVideoLayout>(640, 360, false)));
        // This viewer's 320x180 is the only wish, so the composite and its single Mono pane have
        // that size until a test changes it.
        m_out = m_mixer->create_consumer_filter(1, {320, 180});
        ASSERT_TRUE(m_out);
        m_out->set_playout_interval_in_ticks(3000);
        ASSERT_EQ(m_out->find_pin(OUT_PIN_NAME)->connect(&m_sink.in), Error::Success);
    }
    // The order matters: the filter stops and lets go of m_sink.in before it is released, because
    // the sink belongs to the fixture and must not be called once that is gone. m_out is used
    // without a null check, so a test that resets it has to create another viewer.
    void TearDown() override {
        m_out->stop();
        m_out->find_pin(OUT_PIN_NAME)->connect(nullptr);
        m_mixer->disconnect_viewer(1);
        m_out.reset();
        VideoMixerTest::TearDown();
    }
    VideoMixer::output_filter& Out() { return static_cast<VideoMixer::output_filter&>(*m_out); }

    MixerTestSink m_sink;
    std::shared_ptr<video_mixer_output_filter> m_out;
};

TEST_F(VideoMixerOutput, PlayoutIntervalSetsClockAndThreshold) {
    EXPECT_STREQ(m_out->GetFilterName(), "video_mixer_output_filter");
    // 90 ticks make a millisecond: 3000 / 90 = 33 and 9000 / 90 = 100, fractions dropped. An
    // interval of 0 gives the default threshold of 33 ms.
    EXPECT_EQ(Out().overrun_threshold(), 33ms);
    EXPECT_EQ(Out().playout_interval(), 3000u);
    m_out->set_playout_interval_in_ticks(9000);
    EXPECT_EQ(Out().overrun_threshold(), 100ms);
    m_out->set_playout_interval_in_ticks(0);
    EXPECT_EQ(Out().overrun_threshold(), 33ms);
    m_out->set_playout_interval_in_ticks(3000);
    m_out->start();
    Settle(*m_out);
    for (int i = 0; i < 3; ++i) {
        Tick({m_out});
    }
    ASSERT_EQ(m_sink.times.size(), 3u);
    EXPECT_EQ(m_sink.times[1] - m_sink.times[0], 33333333);
    EXPECT_EQ(m_sink.times[2] - m_sink.times[1], 33333333);
}

TEST_F(VideoMixerOutput, FirstTickAnnouncesThenSizeChangeRestarts) {
    EXPECT_EQ(m_out->start(), Error::Success);
    EXPECT_EQ(m_out->start(), Error::Success);
    Settle(*m_out);
    Tick({m_out});
    // The format and the start are announced by the first tick, ahead of its frame, and not by
    // start() itself. The second start() above adds no events.
    EXPECT_EQ(m_sink.Events(), (std::vector<std::string>{"change 320x180@3000", "start"}));
    EXPECT_EQ(m_sink.Frames(), 1);
    EXPECT_EQ(Str(m_sink.last), "320x180");
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 2);
    // The new composite size makes the next tick stop, announce and start under a restart marker.
    // That same tick still delivers its frame, which brings the count to 3.
    m_mixer->UpdateMaxResolution(1, {640, 360});
    Tick({m_out});
    EXPECT_EQ(m_sink.Events(),
              (std::vector<std::string>{"change 320x180@3000", "start", "stop restart",
                                        "change 640x360@3000 restart", "start restart"}));
    EXPECT_EQ(Str(m_sink.last), "640x360");
    EXPECT_EQ(m_sink.Frames(), 3);
}

TEST_F(VideoMixerOutput, DeliversWhatTheSourcesDraw) {
    auto source = std::make_shared<MixerTestSource>("cam");
    ASSERT_TRUE(m_mixer->connect_source(0, source, nullptr));
    m_out->start();
    Settle(*m_out);
    // The frame has the size of the pane, so no scaling is needed and its luma reaches the sink's
    // top left pixel unchanged. Drawing happens in this call; the tick then copies the result out.
    source->output->pin->OnFrame(MixerSolid(320, 180, 99).get());
    Tick({m_out});
    EXPECT_EQ(m_sink.last_y, 99);
}

TEST_F(VideoMixerOutput, RefusedAnnouncementIsRepeated) {
    m_sink.refuse_changes = 1;
    m_out->start();
    Settle(*m_out);
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 0);
    Tick({m_out});
    EXPECT_EQ(m_sink.Events(),
              (std::vector<std::string>{"change 320x180@3000", "change 320x180@3000", "start"}));
    EXPECT_EQ(m_sink.Frames(), 1);
}

TEST_F(VideoMixerOutput, StopWithoutStartDoesNothing) {
    // A filter that was never started has nothing to stop, so the sink must not see a "stop"
    // without an earlier "start".
    EXPECT_EQ(m_out->stop(), Error::Success);
    Tick({m_out});
    EXPECT_TRUE(m_sink.Events().empty());
}

TEST_F(VideoMixerOutput, StopEndsTicksAndStopsDownstream) {
    m_out->start();
    Settle(*m_out);
    Tick({m_out});
    EXPECT_EQ(m_out->stop(), Error::Success);
    EXPECT_EQ(m_sink.Events().back(), "stop");
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 1);
    // It starts again and announces anew.
    m_out->start();
    Settle(*m_out);
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 2);
    EXPECT_EQ(m_sink.Events().back(), "start");
}

TEST_F(VideoMixerOutput, StopOnItsOwnClockThreadCompletesInline) {
    std::atomic<bool> stopped{false};
    m_sink.on_frame = [&] {
        if (!stopped.exchange(true)) {
            // This runs inside a tick, so stop() must not wait for the clock thread: that is the
            // thread it is running on, and the wait would never end.
            EXPECT_EQ(m_out->stop(), Error::Success);
            // Already done when stop returns.
            EXPECT_EQ(m_sink.Events().back(), "stop");
        }
    };
    m_out->start();
    Settle(*m_out);
    Tick({m_out});
    EXPECT_TRUE(stopped.load());
    Tick({m_out});
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 1);
    // The callback refers to the local flag, which is gone by the time TearDown() runs.
    m_sink.on_frame = nullptr;
}

TEST_F(VideoMixerOutput, MixerGoneSkipsTheTick) {
    m_out->start();
    Settle(*m_out);
    // The mixer gives up its reference to the viewer first. The filter doesn't keep the mixer
    // alive in turn, so the reset below ends the mixer while the viewer is still running, and the
    // next tick finds no mixer and sends nothing.
    m_mixer->disconnect_viewer(1);
    m_mixer.reset();
    Tick({m_out});
    EXPECT_EQ(m_sink.Frames(), 0);
    m_mixer = std::make_shared<VideoMixer>(2, false, false);
}

TEST_F(VideoMixerOutput, ReleasedWhileRunningUnsubscribes) {
    m_out->start();
    Settle(*m_out);
    Tick({m_out});
    // The clock is held so that its thread can be waited on after the filter has gone; a filter
    // still subscribed would show up as a second frame.
    auto clock = Out().media_clock();
    m_mixer->disconnect_viewer(1);
    m_out.reset();
    m_sim.Advance(33333333ns);
    clock->GetDispatcher()->SyncCall([] {});
    EXPECT_EQ(m_sink.Frames(), 1);
    clock.reset();
    m_out = m_mixer->create_consumer_filter(1, {320, 180});
}

// Nine source threads draw into a 3x3 layout while two viewers copy on
// their own clocks and the control thread changes sizes and blanks panes.
// Bounded by frame and tick counts.
TEST_F(VideoMixerTest, NineSourcesTwoViewers) {
    constexpr int kFramesPerSource = 40;
    constexpr int kTicks = 30;
    ASSERT_TRUE(m_mixer->set_video_layout(std::make_unique<EnneaVideoLayout>(320, 180)));
    std::vector<std::shared_ptr<MixerTestSource>> sources;
    for (unsigned short i = 0; i < 9; ++i) {
        sources.push_back(std::make_shared<MixerTestSource>("s" + std::to_string(i)));
        ASSERT_TRUE(m_mixer->connect_source(i, sources.back(), nullptr));
    }
    MixerTestSink sinks[2];
    std::vector<std::shared_ptr<video_mixer_output_filter>> outputs = {
        m_mixer->create_consumer_filter(1, {320, 180}),
        m_mixer->create_consumer_filter(2, {160, 90})};
    for (int v = 0; v < 2; ++v) {
        outputs[v]->set_playout_interval_in_ticks(3000);
        ASSERT_EQ(outputs[v]->find_pin(OUT_PIN_NAME)->connect(&sinks[v].in), Error::Success);
        outputs[v]->start();
        Settle(*outputs[v]);
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < 9; ++i) {
        // The source's output holds the pin, and no panel is disconnected until the threads are
        // joined, so the bare pointer stays good.
        IPutBufferPin* pin = sources[i]->output->pin.get();
        threads.emplace_back([pin, i] {
            // Sizes from 2x2 up to 320x180 give the panes different scaling to do. The luma values
            // run from 40 to 40 + 20*8 = 200, so they fit in a byte.
            const unsigned sizes[][2] = {{64, 36}, {2, 2}, {176, 144}, {320, 180}};
            auto frame = MixerSolid(sizes[i % 4][0], sizes[i % 4][1],
                                    static_cast<std::uint8_t>(40 + 20 * i));
            pin->OnStart();
            for (int n = 0; n < kFramesPerSource; ++n) {
                pin->OnFrame(frame.get());
                if (n % 10 == 9) {
                    // Frames 9 and 29 stop inside a restart and keep the picture; frames 19 and 39
                    // stop for real and blank the pane.
                    media_chain_restart marker(n % 20 == 9);
                    pin->OnStop();
                    pin->OnStart();
                }
            }
            pin->OnStop();
        });
    }
    for (int t = 0; t < kTicks; ++t) {
        if (t % 10 == 5) {
            // Ticks 5 and 25 ask for 640x360 and tick 15 for 160x90, so the composite goes up,
            // back to viewer 1's 320x180, and up again.
            m_mixer->UpdateMaxResolution(2,
                                         t % 20 == 5 ? Resolution{640, 360} : Resolution{160, 90});
        }
        if (t % 7 == 3) {
            m_mixer->GetCompositor()->reset_panes();
        }
        Tick(outputs);
    }
    for (auto& th : threads) {
        th.join();
    }
    Tick(outputs);
    for (int v = 0; v < 2; ++v) {
        // A tick gives each viewer one frame even when it restarts for a new size: 30 in the loop
        // and one after the source threads have ended.
        EXPECT_EQ(sinks[v].Frames(), kTicks + 1) << v;
        outputs[v]->stop();
        outputs[v]->find_pin(OUT_PIN_NAME)->connect(nullptr);
    }
    // Viewer 1 asked for 320x180 and still gets 640x360: viewers are sent the composite at its own
    // size, set here by viewer 2.
    EXPECT_EQ(Str(sinks[0].last), "640x360");
    EXPECT_EQ(m_mixer->disconnect_all_sources(), 9);
    for (const auto& s : sources) {
        EXPECT_EQ(s->events.back(), "disconnected 1 " + s->get_name().substr(1));
    }
}

}  // namespace
}  // namespace zor::medialib
