/*
 * Drives the recording video mixer with three fake sources, then checks which pane each stream
 * gets, what is drawn there and what leaves the output. Short step strings start, stop or feed the
 * streams; the installed panes are turned into text and compared with a layout built from the
 * expected names. Drawing is checked by giving every stream its own luma and reading the composed
 * picture at the pane centres. The remaining tests cover refused pins and blocks, attachment by
 * pane lookup, and output timing on a simulated clock that moves only when a test advances it.
 */
#include "recording/VideoMixer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "RecorderTestMedia.h"
#include "SimulatedClock.h"
#include "zor/medialib/Compositor.h"
#include "zor/medialib/DispatcherClock.h"
#include "zor/medialib/VideoMixer.h"
#include "zor/medialib/shared_video_image.h"
#include "zor/net/IOChannelDispatcher.h"

namespace recording {
namespace {

using namespace std::chrono_literals;
using test::MediaSink;
using test::VideoSource;
using zor::medialib::Error;

// "Name:left,top-right,bottom" per installed pane, in pane order.
std::string Panes(VideoMixer& mixer) {
    // Two streams give, for example, "IncomingVideo:0,0-1280,720 OutgoingVideo:1024,574-1280,718".
    // Layout() builds the same form, so the two strings compare directly.
    std::string out;
    for (const auto& p : mixer.GetPanesForTest()) {
        if (!out.empty()) {
            out += " ";
        }
        out += p.name + ":" + std::to_string(p.left) + "," + std::to_string(p.top) + "-" +
               std::to_string(p.right) + "," + std::to_string(p.bottom);
    }
    return out;
}

class RecordingVideoMixerTest : public ::testing::Test {
protected:
    // Connecting the pins attaches no stream yet: the mixer still shows its single unnamed pane
    // until a stream starts or sends a frame.
    RecordingVideoMixerTest() {
        (void)m_presentation.pin.connect(m_mixer->get_secondary_video_pin());
        (void)m_incoming.pin.connect(m_mixer->get_primary_video_pin());
        (void)m_outgoing.pin.connect(m_mixer->get_outgoing_video_pin());
    }
    ~RecordingVideoMixerTest() override {
        // The mixer goes first, while the sources connected to it and the simulated clock still
        // exist; then the threads it handed off are waited for.
        m_mixer.reset();
        zor::medialib::DispatcherClock::WaitForHandedOffThreads();
    }

    VideoSource& Source(char c) {
        return c == 'P' ? m_presentation : c == 'I' ? m_incoming : m_outgoing;
    }
    // "+X" starts stream X (media change and start), "-X" stops it, "fX"
    // sends it a frame only.
    void Run(const std::string& steps) {
        // Steps are two characters and a space, hence the stride of 3. "+P +I" has size 5: i = 0
        // reads +P, i = 3 reads +I, and i = 6 ends the loop.
        for (std::size_t i = 0; i + 1 < steps.size(); i += 3) {
            VideoSource& s = Source(steps[i + 1]);
            if (steps[i] == '+') {
                // The media is announced before the start, the order in which a real stream comes
                // up.
                ASSERT_EQ(s.Announce(), Error::Success);
                ASSERT_EQ(s.Start(), Error::Success);
            } else if (steps[i] == '-') {
                s.Stop();
            } else {
                // No announcement and no start here, so this step shows that a frame by itself
                // attaches a stream.
                ASSERT_EQ(s.Send(Luma(steps[i + 1]), 0), Error::Success);
            }
        }
    }
    // The values differ from one another and from the 16 expected in an empty pane, so one pixel
    // identifies the stream.
    static std::uint8_t Luma(char c) { return c == 'P' ? 200 : c == 'I' ? 120 : 60; }
    // The luma at the centre of every installed pane, once each attached
    // stream drew a picture of its own luma.
    std::string DrawnCentres() {
        for (const auto& p : m_mixer->GetPanesForTest()) {
            // The first letter of a pane's name is also the letter Source() and Luma() take. The
            // unnamed pane has no source to send from.
            if (p.name != "-") {
                EXPECT_EQ(Source(p.name[0]).Send(Luma(p.name[0]), 0), Error::Success);
            }
        }
        std::unique_ptr<zor::medialib::shared_video_image> image;
        EXPECT_TRUE(m_mixer->GetMixerForTest().GetCompositor()->fetch_image(image));
        std::string out;
        for (const auto& p : m_mixer->GetPanesForTest()) {
            // The lower thumbnail gives x = (1024 + 1280) / 2 = 1152 and y = (574 + 718) / 2 =
            // 646. The full pane's centre, 640,360, lies left of both thumbnails, so they cannot
            // hide it.
            const unsigned x = (p.left + p.right) / 2;
            const unsigned y = (p.top + p.bottom) / 2;
            out += (out.empty() ? "" : " ") + p.name + "=" +
                   std::to_string(image->y[y * image->y_pitch + x]);
        }
        return out;
    }

    // Installed before any clock or dispatcher thread exists.
    zor::base::test::SimulatedClock m_sim;
    std::unique_ptr<VideoMixer> m_mixer = std::make_unique<VideoMixer>();
    VideoSource m_presentation{1280, 720};
    VideoSource m_incoming{640, 360};
    VideoSource m_outgoing{640, 360};
};

constexpr const char* kFull = "0,0-1280,720";
// Thumbnails are 256x144, the 16:9 shape of the sources, with 2 rows free below this one and 2
// between it and the upper one.
constexpr const char* kLower = "1024,574-1280,718";
constexpr const char* kUpper = "1024,428-1280,572";

// Takes at most three names, one for each rectangle. The position in the list picks the place: the
// first name fills the picture, the second goes to the lower thumbnail, the third to the upper.
std::string Layout(std::vector<std::string> names) {
    const char* rects[] = {kFull, kLower, kUpper};
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        out += (i ? " " : "") + names[i] + ":" + rects[i];
    }
    return out;
}

struct PaneCase {
    const char* steps;
    std::string panes;
};

class RecordingVideoMixerPanes : public RecordingVideoMixerTest,
                                 public ::testing::WithParamInterface<PaneCase> {};

// Panes and thumbnails follow the fixed order presentation, incoming,
// outgoing, whatever the order of arrival.
TEST_P(RecordingVideoMixerPanes, FixedOrderDecides) {
    Run(GetParam().steps);
    EXPECT_EQ(Panes(*m_mixer), GetParam().panes);
    // What is drawn where: each stream's own luma at its pane's centre.
    std::string expected;
    // The names come from the installed panes, which were compared with the fixed layout just
    // above, so a wrong order cannot slip into the expectation.
    for (const auto& p : m_mixer->GetPanesForTest()) {
        expected += (expected.empty() ? "" : " ") + p.name + "=" +
                    (p.name == "-" ? std::string("16") : std::to_string(Luma(p.name[0])));
    }
    EXPECT_EQ(DrawnCentres(), expected);
}

const std::string P = "Presentation", I = "IncomingVideo", O = "OutgoingVideo";

// The first 15 cases are every arrival order: 3 single streams, 6 pairs and 6 triples. In "+P +I
// +O -P" the incoming video moves from the lower thumbnail to the full pane and the outgoing one
// from upper to lower.
INSTANTIATE_TEST_SUITE_P(
    EveryAttachOrder, RecordingVideoMixerPanes,
    ::testing::Values(
        PaneCase{"+O", Layout({O})}, PaneCase{"+I", Layout({I})}, PaneCase{"+P", Layout({P})},
        PaneCase{"+I +O", Layout({I, O})}, PaneCase{"+O +I", Layout({I, O})},
        PaneCase{"+P +I", Layout({P, I})}, PaneCase{"+I +P", Layout({P, I})},
        PaneCase{"+P +O", Layout({P, O})}, PaneCase{"+O +P", Layout({P, O})},
        PaneCase{"+P +I +O", Layout({P, I, O})}, PaneCase{"+P +O +I", Layout({P, I, O})},
        PaneCase{"+I +P +O", Layout({P, I, O})}, PaneCase{"+I +O +P", Layout({P, I, O})},
        PaneCase{"+O +P +I", Layout({P, I, O})}, PaneCase{"+O +I +P", Layout({P, I, O})},
        // Streams stopping: the rest move up and the layout shrinks.
        PaneCase{"+P +I +O -I", Layout({P, O})}, PaneCase{"+P +I +O -P", Layout({I, O})},
        PaneCase{"+P +I +O -O", Layout({P, I})}, PaneCase{"+I +O -I", Layout({O})},
        PaneCase{"+P +I +O -P -I -O", "-:0,0-1280,720"},
        // A frame first attaches its stream at that frame.
        PaneCase{"+I fO", Layout({I, O})}, PaneCase{"fP", Layout({P})},
        // Attached again after a stop.
        PaneCase{"+I +O -I +I", Layout({I, O})}));

TEST_F(RecordingVideoMixerTest, StartsWithOneFullPane) {
    EXPECT_EQ(Panes(*m_mixer), "-:0,0-1280,720");
    EXPECT_EQ(m_mixer->GetMixerForTest().GetCompositor()->get_resolution().width, 1280u);
    EXPECT_EQ(m_mixer->GetMixerForTest().GetCompositor()->get_resolution().height, 720u);
    EXPECT_TRUE(m_mixer->is_our_pin(m_mixer->get_outgoing_video_pin()));
}

TEST_F(RecordingVideoMixerTest, ThumbnailsAreOverlays) {
    Run("+P +I +O");
    RecordingVideoLayout layout(3);
    layout.initialize();
    EXPECT_FALSE(layout.is_overlay_pane(0));
    EXPECT_TRUE(layout.is_overlay_pane(1));
    EXPECT_TRUE(layout.is_overlay_pane(2));
}

TEST_F(RecordingVideoMixerTest, ForeignPinAndWrongBlocksChangeNothing) {
    // Built on this mixer but not one of its own pins, so its calls reach the mixer and must be
    // turned down there.
    zor::medialib::PutBufferPin foreign(m_mixer.get());
    auto picture = test::SolidPicture(64, 64, 100);
    EXPECT_EQ(foreign.OnFrame(picture.get()), Error::NotConnected);
    EXPECT_EQ(foreign.OnStart(), Error::NotConnected);
    EXPECT_EQ(foreign.OnMediaChange(zor::medialib::VideoMedia()), Error::NotConnected);
    foreign.OnStop();
    EXPECT_FALSE(m_mixer->is_our_pin(&foreign));
    // A try block instead of EXPECT_THROW, because the exact text is compared too, with its two
    // spaces after the colon.
    try {
        (void)m_mixer->get_pin_info(&foreign);
        ADD_FAILURE() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "map::at:  key not found");
    }
    EXPECT_THROW(m_mixer->attach_channel(&foreign), std::out_of_range);

    // Neither a block that is no picture nor a null one may get through. A valid frame would
    // attach the stream, so the refusal has to come before that; the checks at the end confirm
    // that no pane was given out.
    mem_block plain;
    EXPECT_EQ(m_mixer->get_primary_video_pin()->OnFrame(&plain), Error::InvalidInput);
    EXPECT_EQ(m_mixer->get_primary_video_pin()->OnFrame(nullptr), Error::InvalidInput);
    EXPECT_EQ(m_mixer->get_primary_video_pin()->OnMediaChange(
                  zor::medialib::AudioMedia(1, 48000, 960, zor::medialib::AudioMedia::PCM_S16LE)),
              Error::MediaNotSupported);
    EXPECT_EQ(Panes(*m_mixer), "-:0,0-1280,720");
    EXPECT_EQ(m_mixer->get_pin_info(m_mixer->get_primary_video_pin()).pane.load(),
              VideoMixer::kNotAttached);
}

TEST_F(RecordingVideoMixerTest, GetPaneAttaches) {
    EXPECT_EQ(m_mixer->get_pane(m_mixer->get_outgoing_video_pin()), 0);
    // The presentation takes pane 0 and pushes the outgoing video to 1, so a pane index holds only
    // until another stream attaches.
    EXPECT_EQ(m_mixer->get_pane(m_mixer->get_secondary_video_pin()), 0);
    EXPECT_EQ(m_mixer->get_pane(m_mixer->get_outgoing_video_pin()), 1);
    EXPECT_STREQ(m_mixer->get_pin_info(m_mixer->get_secondary_video_pin()).name, "Presentation");
}

// The output on the test clock: 1280x720 at 3000 ticks, one picture per
// 33.3 ms whatever streams run, none after the disconnect.
TEST_F(RecordingVideoMixerTest, OutputOnTheClock) {
    MediaSink sink;
    // The simulated clock stands still during the connect, so this is also the time expected on
    // the first picture.
    const std::int64_t connected = m_sim.Now().count();
    m_mixer->connect_outbound(&sink.in);
    zor::net::IOChannelDispatcher* out = m_mixer->GetOutputDispatcherForTest();
    ASSERT_NE(out, nullptr);
    // An empty SyncCall is a barrier: it returns once the work queued before it on that dispatcher
    // has run.
    out->SyncCall([] {});
    m_mixer->connect_outbound(&sink.in);  // connected already: nothing
    EXPECT_EQ(m_mixer->GetOutputDispatcherForTest(), out);
    // Moves one frame interval at a time and waits after each, so every picture is delivered
    // before the clock goes on. `out` is captured by reference, so after the reconnect below the
    // same lambda waits on the new dispatcher.
    auto tick = [&](int n) {
        for (int i = 0; i < n; ++i) {
            m_sim.Advance(33333333ns);
            out->SyncCall([] {});
        }
    };
    tick(3);
    Run("+I +O");
    tick(3);
    Run("-I -O");
    tick(3);
    // 3 ticks without streams, 3 with two and 3 after they stopped: pictures come whether or not a
    // stream runs.
    EXPECT_EQ(sink.FrameCount(), 9u);
    // Each picture is stamped with the start of the interval it was composed
    // in: the first with the connection's time.
    std::int64_t expected = connected;
    // The times run from `connected` in steps of 33333333 ns; the ninth is connected + 266666664.
    for (const auto& f : sink.Frames()) {
        EXPECT_EQ(f.width, 1280u);
        EXPECT_EQ(f.height, 720u);
        EXPECT_EQ(f.time, expected);
        expected += 33333333;
    }
    m_mixer->disconnect_outbound();
    EXPECT_EQ(m_mixer->GetOutputDispatcherForTest(), nullptr);
    // One announcement and one start for the whole connection: streams coming and going do not
    // show at the output.
    EXPECT_EQ(sink.Events(), (std::vector<std::string>{"media 1280x720@3000", "start", "stop"}));
    m_mixer->disconnect_outbound();  // not connected: nothing
    // Connected again: a fresh announcement.
    MediaSink second;
    m_mixer->connect_outbound(&second.in);
    // Fetched again, since the disconnect did away with the earlier dispatcher.
    out = m_mixer->GetOutputDispatcherForTest();
    out->SyncCall([] {});
    tick(1);
    EXPECT_EQ(second.FrameCount(), 1u);
    m_mixer->disconnect_outbound();
    EXPECT_EQ(second.Events(), (std::vector<std::string>{"media 1280x720@3000", "start", "stop"}));
    // The second connection's picture went to the new sink alone.
    EXPECT_EQ(sink.FrameCount(), 9u);
}

}  // namespace
}  // namespace recording
