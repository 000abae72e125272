// A video surface: the widget the engine renders a call's video into. The
// engine keeps the surface's VideoView (videoView()), attaches its layer to
// it, and asks for redraws; the surface's canvas draws that layer and
// nothing else.
#pragma once

#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>

#include "UIControls/ColoredView.h"
#include "zor/medialib/GLLayerView.h"

namespace orvo {

class HVNDisplayedView;

// `location` is in the surface's bottom-left-origin coordinates.
class HVNDisplayedViewDelegate {
public:
    virtual ~HVNDisplayedViewDelegate() = default;
    virtual void handleClickForView(HVNDisplayedView* view, int count, QPointF location) = 0;
    virtual void didSetNewLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer,
                                HVNDisplayedView* view) = 0;
};

// (x, height of `source` - y); no source counts as height 0. Turns a
// surface's bottom-left-origin point into a top-left-origin one and back.
QPointF flippedPoint(QPointF point, const QWidget* source);

// The engine's side of a surface, called on the GUI thread only (the engine
// posts its view calls through the UI executor). It reaches the widget
// weakly: once the widget is gone it has no context, no bounds, and draws
// nothing.
class DisplayedViewAdapter final : public zor::medialib::GLLayerView {
public:
    explicit DisplayedViewAdapter(HVNDisplayedView* widget);

    // The surface's setLayer: the layer handling, then the widget is told.
    void AttachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) override;
    void DetachLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer) override;
    bool MakeCurrent() override;
    void RequestRedraw() override;
    Bounds GetBounds() const override;
    double GetScale() const override;

    HVNDisplayedView* widget() const { return widget_.data(); }
    // From the widget: draws the attached layer into its framebuffer.
    bool draw(int width, int height) { return DrawLayer(width, height); }
    void boundsChanged(double width, double height) { SetLayerBounds(width, height); }
    void scaleChanged(double scale) { SetLayerScale(scale); }
    // The widget's context goes away (the widget's end): the layer lets go
    // of its GL objects while it is still current.
    void contextAboutToGo();
    // From the widget's end: nothing reaches it afterwards.
    void widgetGone() { widget_ = nullptr; }

private:
    void Present() override {}

    QPointer<HVNDisplayedView> widget_;
};

// Draws the surface's layer with a GL context of its own into an offscreen
// framebuffer and paints the picture read back from it, so the window that
// holds it stays raster-composed: no GL driver is loaded until a surface is
// first painted, and no native window is replaced when surfaces come. The
// context is made at the first paint; where the platform makes none the
// canvas paints black. Passes the pointer to the surface.
class DisplayedViewCanvas final : public QWidget {
    Q_OBJECT

public:
    explicit DisplayedViewCanvas(HVNDisplayedView* surface);
    ~DisplayedViewCanvas() override;

    // Whether its context exists.
    bool isValid() const;
    // Makes the context current with a framebuffer of the canvas's pixel
    // size bound; false without a context.
    bool makeCurrent();
    // Draws now; the picture as painted.
    QImage grabFramebuffer();
    // The layer changed: drawn again at the next paint. Other paints (a
    // widget above it) show the picture drawn last.
    void redraw();

signals:
    // After each paint.
    void frameSwapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Gl;
    // Makes the context once; whether there is one.
    bool ensureContext();
    // Draws the layer (black without one) and reads the picture back.
    QImage render();

    HVNDisplayedView* surface_;
    std::unique_ptr<Gl> gl_;
    bool tried_ = false;
    QImage picture_;
    bool stale_ = true;
};

class HVNDisplayedView : public ColoredView {
    Q_OBJECT

public:
    explicit HVNDisplayedView(QWidget* parent = nullptr);
    ~HVNDisplayedView() override;

    // Whether this platform makes GL contexts (asked once; loads the GL
    // driver).
    static bool platformHasOpenGL();
    DisplayedViewCanvas* canvas() const { return canvas_.data(); }
    DisplayedViewAdapter* adapter() const { return adapter_.get(); }

    // What the shell hands the engine as this surface's window handle.
    std::shared_ptr<zor::medialib::VideoView> videoView() const { return adapter_; }
    std::shared_ptr<zor::medialib::GLVideoLayer> layer() const { return adapter_->layer(); }

    // Held weakly; an HVNDisplayedViewDelegate.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    // The zoom of the scroll view around the surface (1 until set).
    double zoom() const { return zoom_; }
    void setZoom(double zoom);
    // The layer's contents scale: the device pixel ratio times the zoom.
    double contentScale() const { return devicePixelRatioF() * zoom_; }
    // Gives the attached layer the current contents scale.
    void applyContentScale();

    // From the adapter once a layer is attached.
    void layerDidChange(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void reportClick(QMouseEvent* event, int count);
    HVNDisplayedViewDelegate* displayedDelegate() const;

    std::shared_ptr<DisplayedViewAdapter> adapter_;
    QPointer<DisplayedViewCanvas> canvas_;
    QPointer<QObject> delegate_;
    double zoom_ = 1;
    double appliedScale_ = 0;
};

}  // namespace orvo
