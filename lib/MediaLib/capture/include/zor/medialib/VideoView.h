#pragma once

#include <memory>

namespace zor::medialib {

class GLVideoLayer;

// A UI surface that shows video (a Qt widget later, an X11 window or a test
// pbuffer now). Every call is made on the UI thread. The view owns a GL
// context; an attached layer draws into it when the view redraws.
class VideoView {
public:
    struct Bounds {
        double width = 0;  // points
        double height = 0;
    };

    virtual ~VideoView() = default;

    // The layer becomes the view's backing layer (replacing any other); the
    // view gives it its GL context, bounds and scale.
    virtual void AttachLayer(const std::shared_ptr<GLVideoLayer>& layer) = 0;
    // Detaches the layer when it is the attached one.
    virtual void DetachLayer(const std::shared_ptr<GLVideoLayer>& layer) = 0;
    // Makes the view's GL context current on this thread; false when none.
    virtual bool MakeCurrent() = 0;
    // Asks for a redraw of the attached layer (at once or on the next pass).
    virtual void RequestRedraw() = 0;
    virtual Bounds GetBounds() const = 0;
    virtual double GetScale() const = 0;
};

}  // namespace zor::medialib
