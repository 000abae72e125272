// A consumer video target on the main video graph: the decoded pictures
// that reach the renderer are handed to the target's frame consumer, as they
// are, while the window path keeps drawing only into views.

#include "MediaEngineLib/DesktopVideoIOGraph.h"

#include "zor/medialib/FilterChain.h"
#include "zor/medialib/LetterBoxMode.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/PutBufferPinSplitter.h"
#include "zor/medialib/VideoFrameConsumer.h"
#include "zor/medialib/VideoPatternGenerator.h"
#include "zor/medialib/VideoView.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/mem_block.h"

#include "DispatcherFixture.h"
#include "EglPbufferView.h"
#include "ScopedDisplay.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace ml = zor::medialib;
using zor::medialib::Error;

// Keeps the size and luma of every picture it is given, and the thread.
class RecordingConsumer : public ml::VideoFrameConsumer {
public:
    struct Picture {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::vector<std::uint8_t> luma;  // width x height, no padding
    };

    // Nothing points into the block once this returns, because the rows are copied out. They start
    // y_pitch bytes apart and just the first width bytes of a row are kept, so the luma can be
    // compared byte for byte with a generated picture.
    void OnVideoFrame(const YUV420Block& p) override {
        Picture copy{p.width, p.height, {}};
        for (std::uint32_t row = 0; row < p.height; ++row) {
            const std::uint8_t* line = p.y + std::size_t(row) * p.y_pitch;
            copy.luma.insert(copy.luma.end(), line, line + p.width);
        }
        // Both vectors grow under one lock, so entry n of m_threads is the thread that brought
        // entry n of m_pictures.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pictures.push_back(std::move(copy));
        m_threads.push_back(std::this_thread::get_id());
        m_changed.notify_all();
    }

    // Counts pictures since the consumer was made, not since this call, and gives false if 20
    // seconds pass first. More pictures than total also satisfy it.
    bool WaitTotal(std::size_t total) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return m_pictures.size() >= total; });
    }
    std::vector<Picture> Pictures() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_pictures;
    }
    std::vector<std::thread::id> Threads() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Picture> m_pictures;
    std::vector<std::thread::id> m_threads;
};

// Lets a test build a window target without a real window: MakeCurrent refuses, so there is no
// context to draw with.
class NullView : public ml::VideoView {
public:
    void AttachLayer(const std::shared_ptr<ml::GLVideoLayer>&) override {}
    void DetachLayer(const std::shared_ptr<ml::GLVideoLayer>&) override {}
    bool MakeCurrent() override { return false; }
    void RequestRedraw() override {}
    Bounds GetBounds() const override { return {}; }
    double GetScale() const override { return 1; }
};

// The luma of the pattern's next `count` pictures at 320x180.
std::vector<std::vector<std::uint8_t>> ExpectedLuma(std::size_t count) {
    // A new generator begins at its first picture, so entry n matches picture n of the fixture's
    // source as long as that source is fresh too.
    ml::LineAndBox pattern;
    pattern.set_resolution({320, 180});
    ml::yuv420_image_t image;
    // EXPECT, because an ASSERT macro needs a function that returns void.
    EXPECT_TRUE(image.allocate(320, 180));
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t n = 0; n < count; ++n) {
        pattern.generate(image);
        std::vector<std::uint8_t> luma;
        for (std::uint32_t row = 0; row < 180; ++row) {
            const std::uint8_t* line = image.y.data() + std::ptrdiff_t(row) * image.y.stride;
            luma.insert(luma.end(), line, line + 320);
        }
        out.push_back(std::move(luma));
    }
    return out;
}

// The graph and the source are used through On, while a consumer is read straight from the test's
// thread under its own lock.
class VideoConsumerTarget : public zor::net::test::DispatcherFixture {
protected:
    // Runs f on the dispatcher's thread and hands back its result once it is done, so callers'
    // lambdas can capture locals by reference.
    template <class F>
    auto On(F&& f) {
        return m_dispatcher->SyncCall(std::forward<F>(f));
    }

    void SetUp() override {
        DesktopVideoIOGraph::Platform platform;
        platform.ui = ui;
        graph = On([&] {
            return std::make_unique<DesktopVideoIOGraph>(ml::MEDIA_STREAM_VIDEO, 0, nullptr,
                                                         platform);
        });
        // The decoder's place: a pattern at 320x180 into the incoming side.
        source.set_pattern(ml::VideoPatternGenerator::LINE_AND_BOX);
        source.set_resolution({320, 180});
        ASSERT_EQ(On([&] {
                      return ml::connect_out_to_in(source, OUT_PIN_NAME, IN_PIN_NAME,
                                                   graph->IncomingSplitter());
                  }),
                  Error::Success);
    }
    void TearDown() override {
        On([&] {
            // The source is a fixture member and outlives the graph, so it is stopped and
            // unplugged from the graph's splitter before reset destroys that splitter.
            source.Stop();
            source.find_pin(OUT_PIN_NAME)->connect(nullptr);
            graph.reset();
        });
    }

    // One pattern picture per step (29.97 a second).
    void Pictures(int count) {
        // Pictures are about 33.4 ms apart, so a 34 ms step passes the next due time: five steps
        // make 170 ms against 166.8 ms for five intervals.
        for (int n = 0; n < count; ++n) {
            Advance(std::chrono::milliseconds(34));
        }
    }

    zor::mediaengine::test::ScopedDisplay noDisplay{""};
    std::shared_ptr<ml::test::ManualUiExecutor> ui = std::make_shared<ml::test::ManualUiExecutor>();
    std::unique_ptr<DesktopVideoIOGraph> graph;
    ml::VideoPatternGenerator source;
};

TEST_F(VideoConsumerTarget, ReceivesEveryIncomingPictureAsItIsUntilReset) {
    auto consumer = std::make_shared<RecordingConsumer>();
    On([&] {
        graph->set_video_target(ml::MakeConsumerTarget(consumer), ml::LETTERBOX_CENTERED);
        ASSERT_EQ(source.Start(), Error::Success);
    });
    Pictures(5);
    ASSERT_TRUE(consumer->WaitTotal(5));
    const auto pictures = consumer->Pictures();
    // WaitTotal can return with more than five pictures there, so the expected list is made as
    // long as what arrived.
    const auto expected = ExpectedLuma(pictures.size());
    for (std::size_t n = 0; n < pictures.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(pictures[n].width, 320u);
        EXPECT_EQ(pictures[n].height, 180u);
        EXPECT_TRUE(pictures[n].luma == expected[n]);
    }
    // Not on the thread the pictures came from: the renderer's own.
    for (const auto id : consumer->Threads()) {
        EXPECT_NE(id, On([] { return std::this_thread::get_id(); }));
    }
    // A consumer alone needs no UI work.
    EXPECT_EQ(ui->pending(), 0u);

    On([&] { graph->reset_video_target(); });
    // Taken after the reset has returned, so pictures delivered up to then do not matter. The
    // source is still running, and three more steps must leave the count as it is.
    const std::size_t before = consumer->Pictures().size();
    Pictures(3);
    EXPECT_EQ(consumer->Pictures().size(), before);
}

// A target of another kind hands out nothing, whatever object1 holds.
TEST_F(VideoConsumerTarget, OtherKindsDeliverNoPictures) {
    auto consumer = std::make_shared<RecordingConsumer>();
    // The target is made for a window and then given the consumer's object, so its kind and its
    // object disagree. ConsumerOf has to go by the kind and return null.
    VideoTarget window(std::make_shared<NullView>());
    window.object1 = ml::MakeConsumerTarget(consumer).object1;
    EXPECT_EQ(ml::ConsumerOf(window), nullptr);
    On([&] {
        graph->set_video_target(window, ml::LETTERBOX_NONE);
        ASSERT_EQ(source.Start(), Error::Success);
    });
    Pictures(3);
    EXPECT_TRUE(consumer->Pictures().empty());
}

}  // namespace
