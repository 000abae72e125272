#pragma once

#include "zor/medialib/GLLayerView.h"

#include <memory>
#include <string>

namespace zor::medialib {

// A VideoView over an X11 window, drawn with GLX on a connection of its own,
// so window-id targets work without a UI toolkit. Every call, including
// construction and destruction, is made on the one UI thread.
class X11WindowView : public GLLayerView {
public:
    // Over an existing window (its visual must support GLX).
    X11WindowView(const std::string& display, unsigned long window);
    // Makes and maps a top-level window of its own with a GLX RGBA visual.
    static std::unique_ptr<X11WindowView> Create(const std::string& display, int x, int y,
                                                 int width, int height);
    ~X11WindowView() override;
    X11WindowView(const X11WindowView&) = delete;
    X11WindowView& operator=(const X11WindowView&) = delete;

    // False with the reason when the display, window or context failed.
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }
    unsigned long window() const { return m_window; }

    bool MakeCurrent() override;
    void RequestRedraw() override;
    Bounds GetBounds() const override { return m_bounds; }
    double GetScale() const override { return 1; }

    // Handles pending window events: size changes re-place the picture,
    // exposures redraw. Call from the UI loop.
    void ProcessEvents();

private:
    X11WindowView() = default;
    void Present() override;
    bool Init(unsigned long window, bool own);

    struct X;
    std::unique_ptr<X> m_x;
    unsigned long m_window = 0;
    bool m_ownWindow = false;
    bool m_ok = false;
    std::string m_error;
    Bounds m_bounds;
};

}  // namespace zor::medialib
