// A floating panel that is dragged by its content, kept on the visible part
// of its screen (mode 1) or of all screens (mode 2), and that reports double
// clicks to its delegate.
#pragma once

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>

#include <functional>

#include "ZVControls/ZVControlsExport.h"

namespace zvcontrols {

class ZVClickablePanel;

// Optional: a delegate that does not implement it gets nothing.
class ZVCONTROLS_EXPORT ZVClickablePanelDelegate {
public:
    virtual ~ZVClickablePanelDelegate() = default;
    virtual void doubleClickPanel(ZVClickablePanel* panel) = 0;
};

class ZVCONTROLS_EXPORT ZVClickablePanel : public QWidget {
    Q_OBJECT

public:
    // A screen's whole frame and its visible frame (less docks and struts).
    struct Screen {
        QRect frame;
        QRect visibleFrame;
    };
    using ScreensSource = std::function<QList<Screen>()>;

    // A tool window; dragMode 0.
    explicit ZVClickablePanel(QWidget* parent = nullptr);
    ZVClickablePanel(const QRect& contentRect, Qt::WindowFlags flags, QWidget* parent = nullptr);

    void defaultSettings() { dragMode_ = 0; }
    // 0: not dragged; 1: inside its screen's visible frame; 2: inside the
    // visible frames of all screens together; other: tracked, never moved.
    unsigned dragMode() const { return dragMode_; }
    void setDragMode(unsigned mode) { dragMode_ = mode; }
    // Held weakly; may implement ZVClickablePanelDelegate.
    QObject* delegate() const { return delegate_.data(); }
    void setDelegate(QObject* delegate) { delegate_ = delegate; }

    // The screens the panel keeps to (every QScreen's geometry and available
    // geometry unless set).
    void setScreensSource(ScreensSource source);
    QList<Screen> screens() const { return screens_(); }
    // The area the panel's frame must stay inside in the current mode: its
    // screen's (the one holding most of it; none: empty), all screens', or
    // empty.
    QRegion allowedArea() const;
    bool isTracking() const { return tracking_; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void endTracking();
    // allowedArea for the panel's frame at `frame`.
    QRegion allowedAreaFor(const QRect& frame) const;

    unsigned dragMode_ = 0;
    QPointer<QObject> delegate_;
    ScreensSource screens_;
    bool tracking_ = false;
    QPoint last_;
    QPoint frameOrigin_;  // while tracking
};

}  // namespace zvcontrols
