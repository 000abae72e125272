// The preview's window handles facade on a started engine with the simulated
// camera, and a view on an EGL pbuffer (Mesa): a view added shows the
// camera's picture, drawn on the executor given to the root; a view removed
// is drawn no more.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "EglPbufferView.h"
#include "EngineFacade/ZVMEEndpointImpl.h"
#include "FacadeTestEngine.h"
#include "FacadeTestSupport.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "MediaEngine/Endpoint.h"
#include "MediaEngineLib/DesktopVideoIOGraph.h"
#include "MediaEngineLib/SWEPHandler.h"
#include "ZVME/ZVME.h"
#include "zor/medialib/VideoPatternGenerator.h"

namespace {

using namespace std::chrono_literals;
using View = std::shared_ptr<zor::medialib::VideoView>;

// Records the threads its redraws are asked on.
class WatchedView : public zor::medialib::test::EglPbufferView {
public:
    using EglPbufferView::EglPbufferView;
    void RequestRedraw() override {
        {
            std::lock_guard lock(m_mutex);
            m_threads.insert(std::this_thread::get_id());
        }
        EglPbufferView::RequestRedraw();
    }
    std::set<std::thread::id> threads() {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::set<std::thread::id> m_threads;
};

bool ShowsAPicture(const std::vector<std::uint8_t>& pixels) {
    for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
        if (pixels[i] > 16 || pixels[i + 1] > 16 || pixels[i + 2] > 16) {
            return true;
        }
    }
    return false;
}

struct Recorder : ZVMEWindowHandlesEvents {
    void OnWindowHandleAdded(View view) override {
        heard.push_back(view == watched ? "added" : "other");
    }
    void OnWindowHandleRemoved(View view) override {
        heard.push_back(view == watched ? "removed" : "other");
    }
    View watched;
    std::vector<std::string> heard;
};

TEST(WindowHandlesPreviewTest, AnAddedViewShowsTheSimulatedCameraOnTheRootsExecutorUntilRemoved) {
    auto queue = std::make_shared<ZVMEMainQueue>();
    std::shared_ptr<ZVMEMediaEngine> root = newZVMEMediaEngine(queue);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->initialize("PreviewFacade"), nullptr);
    std::shared_ptr<ZVMEEndpoint> endpoint = root->endpoint();
    ASSERT_NE(endpoint, nullptr);
    std::shared_ptr<ZVMEMediaControls> controls = endpoint->mediaControls();
    ASSERT_NE(controls, nullptr);
    ASSERT_EQ(controls->simulateVideoInputDevice(true), nullptr);
    // The simulated camera's pictures are black unless another pattern is picked.
    Endpoint* engine = std::dynamic_pointer_cast<ZVMEEndpointImpl>(endpoint)->Impl().get();
    bool patterned = false;
    MediaEngine::DefaultDispatcher::Get()->SyncCall([&] {
        auto* handler = dynamic_cast<SWEPHandler*>(engine->GetHardwareHandler());
        if (handler != nullptr) {
            handler->require_main_video_graph().PatternGenerator().set_pattern(
                zor::medialib::VideoPatternGenerator::LINE_AND_BOX);
            patterned = true;
        }
    });
    ASSERT_TRUE(patterned);
    std::shared_ptr<ZVMEWindowHandles> preview = controls->previewWindowHandles();
    ASSERT_NE(preview, nullptr);

    auto view = std::make_shared<WatchedView>(320, 240);
    ASSERT_TRUE(view->ok()) << view->error();
    auto recorder = std::make_shared<Recorder>();
    recorder->watched = view;
    preview->addEventHandler(recorder);

    ASSERT_EQ(preview->add(view), nullptr);
    EXPECT_EQ(preview->count(), 1u);
    EXPECT_EQ(preview->allObjects(), std::vector<View>{view});

    EXPECT_TRUE(queue->RunUntil(
        [&] { return view->redraws() > 0 && ShowsAPicture(view->ReadPixels()); }, 10s));
    // Drawn only where the application's queue runs.
    EXPECT_EQ(view->threads(), std::set<std::thread::id>{std::this_thread::get_id()});

    ASSERT_EQ(preview->remove(view), nullptr);
    EXPECT_EQ(preview->count(), 0u);
    // Pictures already posted are dropped; the layer leaves the view.
    const int redraws = view->redraws();
    queue->RunUntil([] { return false; }, 500ms);  // a dozen pictures' time
    EXPECT_EQ(view->redraws(), redraws);
    EXPECT_EQ(view->layer(), nullptr);
    EXPECT_EQ(recorder->heard, (std::vector<std::string>{"added", "removed"}));

    preview->removeEventHandler(recorder);
    preview.reset();
    controls.reset();
    endpoint.reset();
    root.reset();
    queue->RunPending();
    view.reset();
    EXPECT_TRUE(facade::test::WaitForNoEngineThread(20s));
}

}  // namespace
