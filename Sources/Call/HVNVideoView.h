// The call window's video area: a primary and a secondary surface side by
// side in a split view, each in a zoomable scroll view, and the self view;
// and the placeholders shown where there is no video.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QSplitter>
#include <QWidget>

#include "Call/HVNDisplayedView.h"
#include "UIControls/ColoredView.h"

namespace orvo {

class HVNVideoScrollView;

class HVNVideoScrollViewDelegate {
public:
    virtual ~HVNVideoScrollViewDelegate() = default;
    virtual void scrollViewDidChangeZoom(HVNVideoScrollView* scrollView, double magnification) = 0;
};

// Zooms its surface from 1x to 3x with Ctrl + the wheel (0.1 a step, about
// the pointer) or a pinch, while scrolling is enabled.
class HVNVideoScrollView : public QScrollArea {
    Q_OBJECT

public:
    static constexpr double kZoomStep = 0.1;
    static constexpr double kMaxZoom = 3.0;

    explicit HVNVideoScrollView(QWidget* parent = nullptr);

    // The surface shown; owned.
    HVNDisplayedView* surface() const { return surface_; }

    bool scrollEnable() const { return scrollEnable_; }
    // Enabled: zoom up to 3x; disabled: 1x.
    void setScrollEnable(bool enable);
    bool allowsMagnification() const { return scrollEnable_; }
    double minMagnification() const { return 1.0; }
    double maxMagnification() const { return maxMagnification_; }
    double magnification() const { return magnification_; }
    // Kept within the minimum and maximum; the content point under `centre`
    // (viewport coordinates) stays under it. The delegate is not told.
    void setMagnification(double magnification, QPointF centre);
    void setMagnification(double magnification);

    // Held weakly; an HVNVideoScrollViewDelegate.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

protected:
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    // A pinch zooms by its value, about where it happens.
    bool pinch(QEvent* event, const QWidget* from);
    void layoutSurface();
    void tellZoom();

    HVNDisplayedView* surface_;
    bool scrollEnable_ = false;
    double magnification_ = 1.0;
    double maxMagnification_ = 1.0;
    // The Ctrl + wheel turn not yet a whole notch, in eighths of a degree.
    static constexpr int kWheelNotch = 120;
    int wheelParts_ = 0;
    QPointer<QObject> delegate_;
};

// A split view whose divider is white.
class HVNVideoViewSplitView : public QSplitter {
    Q_OBJECT

public:
    explicit HVNVideoViewSplitView(QWidget* parent = nullptr);

    static QColor dividerColor() { return Qt::white; }
    // Moves the divider as a drag would (splitterMoved is emitted).
    void setPosition(int position, int dividerIndex) { moveSplitter(position, dividerIndex + 1); }

protected:
    QSplitterHandle* createHandle() override;
};

class HVNVideoView : public QWidget, public HVNVideoScrollViewDelegate {
    Q_OBJECT

public:
    explicit HVNVideoView(QWidget* parent = nullptr);
    ~HVNVideoView() override;

    HVNDisplayedView* videoViewPrimary() const { return primaryScrollView_->surface(); }
    HVNDisplayedView* videoViewSecondary() const { return secondaryScrollView_->surface(); }
    HVNDisplayedView* pipView() const { return pipView_; }
    HVNVideoScrollView* primaryScrollView() const { return primaryScrollView_; }
    HVNVideoScrollView* secondaryScrollView() const { return secondaryScrollView_; }
    HVNVideoViewSplitView* splitView() const { return splitView_; }

    bool isDualVideo() const { return dualVideo_; }
    // Both surfaces side by side, or the primary alone.
    void setDualVideo(bool dual);
    // The divider's place as a part of the split view's width; kept while
    // dual video is off, changed only by a drag in dual video.
    double latestDividerPositionPropotion() const { return proportion_; }

    // Held weakly and passed on to the three surfaces.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate);

    // Both scroll views back to 1x.
    void resetZoom();
    void setEnablePrimaryScroll(bool enable);
    void setEnableSecondaryScroll(bool enable);

    // The surface of that scroll view renders at the zoomed resolution.
    void scrollViewDidChangeZoom(HVNVideoScrollView* scrollView, double magnification) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateUI();
    void dividerMoved(int position);

    HVNVideoViewSplitView* splitView_;
    HVNVideoScrollView* primaryScrollView_;
    HVNVideoScrollView* secondaryScrollView_;
    HVNDisplayedView* pipView_;
    bool dualVideo_ = true;
    double proportion_ = 0.5;
    bool doubleClickPending_ = false;
    QPointer<QObject> delegate_;
};

// The audio-only call's placeholder.
class HVNAudioOnlyView : public ColoredView {
    Q_OBJECT

public:
    explicit HVNAudioOnlyView(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return titleLabel_; }

private:
    QLabel* titleLabel_;
};

// Shown while no video is received.
class HVNCameraOffView : public ColoredView {
    Q_OBJECT

public:
    explicit HVNCameraOffView(QWidget* parent = nullptr);
    QLabel* titleLabel() const { return titleLabel_; }

private:
    QLabel* titleLabel_;
};

// Black at 0.7 alpha, with a hidden "nothing shared" text.
class HVNPresentationOnlyView : public ColoredView {
    Q_OBJECT

public:
    explicit HVNPresentationOnlyView(QWidget* parent = nullptr);
    QLabel* computerNotSharedTextField() const { return computerNotSharedTextField_; }

private:
    QLabel* computerNotSharedTextField_;
};

}  // namespace orvo
