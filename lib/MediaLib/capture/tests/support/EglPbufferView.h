#pragma once

#include "zor/medialib/GLLayerView.h"
#include "zor/medialib/UiExecutor.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zor::medialib::test {

// A VideoView on an EGL surfaceless pbuffer with a desktop GL compatibility
// context; redraws at once on the calling (UI) thread.
class EglPbufferView : public GLLayerView {
public:
    EglPbufferView(int width, int height);
    ~EglPbufferView() override;

    // False with the reason when no context could be made.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    bool MakeCurrent() override;
    void RequestRedraw() override;
    Bounds GetBounds() const override { return m_bounds; }
    double GetScale() const override { return m_scale; }

    // Changes the bounds in points (the pbuffer keeps its pixels).
    void SetBounds(double width, double height);
    void SetScale(double scale);
    int redraws() const { return m_redraws; }
    // The pbuffer as R,G,B,A rows, top row first.
    std::vector<std::uint8_t> ReadPixels();
    // "4.5 (Compatibility Profile) Mesa ..."
    std::string GlVersion();

private:
    void Present() override;

    void* m_display = nullptr;
    void* m_surface = nullptr;
    void* m_context = nullptr;
    bool m_ok = false;
    std::string m_error;
    int m_width;
    int m_height;
    Bounds m_bounds;
    double m_scale = 1;
    int m_redraws = 0;
};

// A UI thread stand-in: keeps posts until the test runs them.
class ManualUiExecutor : public UiExecutor {
public:
    void Post(std::function<void()> work) override;
    // Runs what is queued, including what those items post; the count run.
    int RunAll();
    std::size_t pending();

private:
    std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

}  // namespace zor::medialib::test
