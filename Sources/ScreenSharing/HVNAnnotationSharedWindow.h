// The overlay laid over a shared display or window: a frameless ARGB
// top-level titled "Annotation-Editor" that lets the mouse through and
// outlines the shared area in green. GUI thread only.
#pragma once

#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <optional>
#include <vector>

namespace zor::screencapturelib::x11 {
class Connection;
}

class QSocketNotifier;

namespace orvo {

// An on-screen window as the X layer lists it.
struct X11WindowEntry {
    qint64 number = 0;
    std::optional<QRect> bounds;  // root coordinates, none when not known
};

// The error code logged for bounds that touch no monitor.
inline constexpr int kNoMonitorForBoundsError = 1001;

// X11 and Qt share their origin and y direction: the identity.
QRect screenRectFromWindowServerRect(const QRect& rect);

// The overlay frame around window-server `bounds` (grown by `borderWidth`
// on every side), or none when they touch no monitor.
std::optional<QRect> overlayFrameForWindowBounds(const QRect& bounds,
                                                 const std::vector<QRect>& monitors,
                                                 double borderWidth);

class HVNAnnotationSharedWindow : public QWidget {
    Q_OBJECT

public:
    // The overlay shows again after this many checks in a row at rest.
    static constexpr std::uint64_t kVisibleAfterChecks = 6;
    // A change of this many pixels in any of x, y, width, height is a move.
    static constexpr double kMoveThreshold = 3.0;

    explicit HVNAnnotationSharedWindow(QWidget* parent = nullptr);
    ~HVNAnnotationSharedWindow() override;

    // After the interface file is loaded: title, colours, the outline.
    void awakeFromNib();
    // The X connection of the GUI thread for stacking and shape; may be
    // null (then neither happens).
    void setXConnection(zor::screencapturelib::x11::Connection* connection);

    // A window overlay: normal level, placed above the shared window.
    void setupWindowSharing();
    // A display overlay: covers the monitor named `displayId` (its RandR
    // name atom), kept above normal windows.
    void associateToDisplayWithId(quint32 displayId);
    // Takes the display's current bounds again.
    void adjustOutlinerFrame();
    // The move delay over the entry's frame (windowBounds).
    void moveToTargetWindow(const X11WindowEntry& entry);
    // The delay over a frame already computed; `sibling` is the window to
    // stay just above.
    void moveToTargetFrame(const QRect& targetFrame, qint64 sibling);
    QRect windowBounds(const X11WindowEntry& entry);

    void setBordered(bool bordered);
    bool isBordered() const { return bordered_; }
    void setBorderWidth(double width);
    double borderWidth() const { return borderWidth_; }
    // Skips a frame equal to the current one.
    void setFrame(const QRect& frame, bool display);

    // 0 while the shared window moves, else 1.
    void setAlphaValue(double alpha);
    double alphaValue() const { return alpha_; }

    void orderFront();
    void orderOut();
    // Just above the window `sibling` (an X window number).
    void orderAbove(qint64 sibling);
    // Window levels: 0 normal; 25 and above stay above normal windows.
    void setLevel(int level);
    int level() const { return level_; }

    // Areas (window coordinates) shown besides the outline where no
    // compositing manager blends the overlay's transparent pixels.
    void setExtraShapeRegions(std::vector<QRect> regions);
    // The bounding shape anew: the outline ring plus the extra regions, or
    // the plain rectangle under a compositing manager; the ring is also what
    // screen capture leaves out.
    void updateShape();
    // Shapes or unshapes when a compositing manager came or went.
    void followCompositor();
    bool isShaped() const { return shaped_; }

    // Mouse events reach the overlay (false: they pass to what is below).
    void setIgnoresMouseEvents(bool ignores);
    bool ignoresMouseEvents() const { return ignoresMouseEvents_; }
    // The input shape again where the window manager framed the overlay
    // anew (it copies a client's input shape only when it changes).
    void followInputShape();
    // Where the overlay (or its pointer window) lets presses through to
    // its panels, root coordinates: a panel the window manager stacked
    // below the overlay is reached all the same.
    void setPointerHoles(std::vector<QRect> holes);
    // The input-only window that takes the pointer over a shaped overlay;
    // 0 while none is shown.
    unsigned long pointerWindow() const { return pointerWindowShown_ ? pointerWindow_ : 0; }

    quint32 displayId() const { return displayId_; }
    QRect windowFrame() const { return windowFrame_; }
    std::uint64_t visibilityCounter() const { return visibilityCounter_; }
    // Where the canvas of the annotation goes.
    QWidget* contentView() const { return contentView_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void applyInputShape();
    // Over the whole overlay just above it while shaped and taking the
    // pointer, else unmapped.
    void placePointerWindow();
    // Its presses, moves and releases as the overlay's own mouse events.
    void forwardPointerEvents();
    void releasePointerWindow();
    // Releases the buttons still held on the overlay.
    void endPointerPress();
    void commonSetup();
    std::vector<QRect> monitorBounds() const;
    std::optional<QRect> displayBounds(quint32 displayId) const;

    zor::screencapturelib::x11::Connection* connection_ = nullptr;
    QWidget* contentView_ = nullptr;
    quint32 displayId_ = 0;
    QRect windowFrame_;
    std::uint64_t visibilityCounter_ = 0;
    double borderWidth_ = 0;
    bool bordered_ = false;
    double alpha_ = 1;
    int level_ = 0;
    bool shaped_ = false;
    bool ignoresMouseEvents_ = true;
    std::vector<QRect> extraShapeRegions_;
    // The frame (or root) the input shape was last given under; 0 for none.
    unsigned long inputShapeParent_ = 0;
    bool inputShapePending_ = false;
    std::vector<QRect> pointerHoles_;
    unsigned long pointerWindow_ = 0;
    bool pointerWindowShown_ = false;
    Qt::MouseButtons pointerButtons_;
    QPoint lastPointer_;  // root coordinates
    QMetaObject::Connection pointerDrain_;
    QPointer<QSocketNotifier> pointerNotifier_;
};

}  // namespace orvo
