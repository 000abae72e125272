#pragma once

#include "zor/base/SequenceGuard.h"
#include "zor/medialib/VideoView.h"

#include <memory>

namespace zor::medialib {

// The layer handling every GL-context view shares: one attached layer, given
// the context on attach, cleared off the surface on detach, drawn on redraw.
// A view supplies its context (MakeCurrent) and how a frame is shown.
class GLLayerView : public VideoView {
public:
    void AttachLayer(const std::shared_ptr<GLVideoLayer>& layer) override;
    void DetachLayer(const std::shared_ptr<GLVideoLayer>& layer) override;

    std::shared_ptr<GLVideoLayer> layer() const { return m_layer; }

protected:
    // Draws the attached layer into a width x height viewport and presents
    // it; false when there was nothing to draw or no context.
    bool DrawLayer(int width, int height);
    // Shows what was drawn (swap, finish) with the context current.
    virtual void Present() = 0;
    // Give the attached layer, when there is one, the view's new bounds
    // (points) or contents scale.
    void SetLayerBounds(double width, double height);
    void SetLayerScale(double scale);

    // The UI thread, bound at the first call.
    zor::base::SequenceGuard m_sequence;

private:
    std::shared_ptr<GLVideoLayer> m_layer;
};

}  // namespace zor::medialib
