#pragma once

#include <cstdint>
#include <memory>

namespace zor::medialib {
class GLVideoLayer;
}

namespace zor::medialib::test {

// A renderer's layer for views built outside lib/: set up as the renderer
// sets it up, recording the geometry it reports. UI thread only.
class VideoLayerProbe {
public:
    VideoLayerProbe();
    ~VideoLayerProbe();

    const std::shared_ptr<GLVideoLayer>& layer() const { return m_layer; }
    // Reports the geometry and asks the view for a redraw.
    void Start();
    // A w x h picture, each pixel the four bytes of `rgba` in memory order,
    // as the renderer hands one over.
    void RenderPicture(int w, int h, std::uint32_t rgba);
    // The layer detaches itself from its view.
    void RemoveFromSuperlayer();

    int reports() const { return m_reports; }
    double width() const { return m_width; }
    double height() const { return m_height; }
    double scale() const { return m_scale; }

private:
    std::shared_ptr<GLVideoLayer> m_layer;
    int m_reports = 0;
    double m_width = 0;
    double m_height = 0;
    double m_scale = 0;
};

}  // namespace zor::medialib::test
