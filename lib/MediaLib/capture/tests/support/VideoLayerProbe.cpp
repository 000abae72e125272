/*
 * Lets a test drive a real GLVideoLayer against a view: the constructor sets the layer up and
 * keeps the latest geometry it reports, and the other calls pass straight to the layer.
 */
#include "VideoLayerProbe.h"

#include "zor/medialib/GLVideoLayer.h"

#include <vector>

namespace zor::medialib::test {

VideoLayerProbe::VideoLayerProbe() : m_layer(std::make_shared<GLVideoLayer>()) {
    m_layer->Setup();
    m_layer->SetGeometryUpdateCallback([this](double width, double height, double scale) {
        ++m_reports;
        m_width = width;
        m_height = height;
        m_scale = scale;
    });
}

VideoLayerProbe::~VideoLayerProbe() {
    // The callback captures this, and a view may still share the layer after the probe is gone.
    m_layer->SetGeometryUpdateCallback(nullptr);
}

void VideoLayerProbe::Start() {
    m_layer->Start();
}

void VideoLayerProbe::RenderPicture(int w, int h, std::uint32_t rgba) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(w) * h, rgba);
    m_layer->RenderTheFrame(reinterpret_cast<const std::uint8_t*>(pixels.data()), w, h);
}

void VideoLayerProbe::RemoveFromSuperlayer() {
    m_layer->RemoveFromSuperlayer();
}

}  // namespace zor::medialib::test
