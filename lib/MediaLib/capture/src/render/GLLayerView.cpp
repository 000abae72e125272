/*
 * Holds one video layer for a GL view, passes it the view's bounds, scale and draw requests, and
 * runs the layer's GL setup and teardown with the view's context current.
 */
#include "zor/medialib/GLLayerView.h"

#include "zor/medialib/GLVideoLayer.h"

#include <GL/gl.h>

namespace zor::medialib {

void GLLayerView::AttachLayer(const std::shared_ptr<GLVideoLayer>& layer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_layer == layer) {
        return;
    }
    if (m_layer) {
        DetachLayer(m_layer);
    }
    m_layer = layer;
    // The layer learns its view first; if no context can be made current here, RenderTheFrame runs
    // ContextCreated later.
    layer->OnAttached(this);
    if (MakeCurrent()) {
        layer->ContextCreated();
    }
}

void GLLayerView::DetachLayer(const std::shared_ptr<GLVideoLayer>& layer) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_layer || m_layer != layer) {
        return;
    }
    if (MakeCurrent()) {
        layer->ContextReleased();
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        Present();
    }
    layer->OnDetached();
    // The reset comes last because AttachLayer passes m_layer itself by reference, so `layer` is
    // null from here on in that case.
    m_layer.reset();
}

bool GLLayerView::DrawLayer(int width, int height) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (!m_layer || !m_layer->CanDraw() || !MakeCurrent()) {
        return false;
    }
    glViewport(0, 0, width, height);
    m_layer->Draw();
    Present();
    return true;
}

void GLLayerView::SetLayerBounds(double width, double height) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_layer) {
        m_layer->SetBounds(width, height);
    }
}

void GLLayerView::SetLayerScale(double scale) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    if (m_layer) {
        m_layer->SetContentsScale(scale);
    }
}

}  // namespace zor::medialib
