// Presentation contexts: the animators with which one view controller (a
// widget) presents another as an overlay, an application-modal window, a
// dimming semi-modal window, a non-activating panel or a popover; and the
// presentation calls that keep a context while its controller is shown.
// GUI thread only; every delayed step runs on the clock given.
#pragma once

#include <QColor>
#include <QMargins>
#include <QObject>
#include <QPainterPath>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QVariantMap>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "Core/Base/AppClock.h"

class QEventLoop;

namespace orvo {

class CustomPresentationContext;

// A controller's preferred size (the "preferredContentSize" property; its
// size hint without one) and screen origin (the "preferredScreenOrigin"
// property, from the presenting window's top-left; (0, 0) without one).
QSizeF preferredContentSize(const QWidget* controller);
void setPreferredContentSize(QWidget* controller, const QSizeF& size);
QPointF preferredScreenOrigin(const QWidget* controller);
void setPreferredScreenOrigin(QWidget* controller, const QPointF& origin);
// A view's alpha, through an opacity effect (1 removes it).
double viewAlpha(const QWidget* view);
void setViewAlpha(QWidget* view, double alpha);

// Every method optional (empty defaults); a delegate is a QObject that may
// implement these.
class CustomPresentationContextDelegate {
public:
    virtual ~CustomPresentationContextDelegate() = default;
    virtual void animatePresentationOfViewController(QWidget* presented, QWidget* presenting,
                                                     CustomPresentationContext* context) {}
    virtual void animateDismissalOfViewController(QWidget* presented, QWidget* presenting,
                                                  CustomPresentationContext* context) {}
};

class CustomPopoverPresentationContextDelegate {
public:
    virtual ~CustomPopoverPresentationContextDelegate() = default;
    virtual void popoverDidShowForController(QWidget* controller) {}
    virtual bool popoverShouldCloseForController(QWidget* controller) { return true; }
    virtual void popoverDidCloseForController(QWidget* controller) {}
};

// The presentation calls' animator: first argument the presented controller.
class NSViewControllerPresentationAnimator {
public:
    virtual ~NSViewControllerPresentationAnimator() = default;
    virtual void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) = 0;
    virtual void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) = 0;
};

// Values a running animation group applies; the closure of
// perfromAnimation adds them.
class CustomAnimationContext {
public:
    double duration() const { return duration_; }
    // `apply` gets `from` now and eased values up to `to` at the group's end.
    void animate(double from, double to, std::function<void(double)> apply);
    // The ease-in-ease-out curve, cubic Bézier (0.42, 0, 0.58, 1).
    static double easeInEaseOut(double progress);

private:
    friend class CustomPresentationContextBase;
    struct Track {
        double from, to;
        std::function<void(double)> apply;
    };
    double duration_ = 0;
    std::vector<Track> tracks_;
};

class CustomPresentationContext : public NSViewControllerPresentationAnimator {
public:
    // Low byte: slide (1 down, 2 up); second byte: fade (256). 0: none.
    virtual unsigned animationEffect() const = 0;
    virtual void setAnimationEffect(unsigned effect) = 0;
    virtual double animationDuration() const = 0;
    virtual void setAnimationDuration(double seconds) = 0;
    virtual QVariantMap userInfo() const = 0;
    virtual void setUserInfo(const QVariantMap& info) = 0;
};

class CustomPresentationContextBase : public QObject, public CustomPresentationContext {
    Q_OBJECT

public:
    // `delegate` is held weakly; `clock` outlives the context.
    CustomPresentationContextBase(QObject* delegate, AppClock& clock);

    QObject* delegate() const { return delegate_.data(); }
    unsigned animationEffect() const override { return effect_; }
    void setAnimationEffect(unsigned effect) override { effect_ = effect; }
    double animationDuration() const override { return duration_; }
    void setAnimationDuration(double seconds) override { duration_ = seconds; }
    QVariantMap userInfo() const override { return userInfo_; }
    void setUserInfo(const QVariantMap& info) override { userInfo_ = info; }

    // Five times longer while Shift is held.
    double effectiveAnimationDuration() const;
    // The modifiers read for Shift (the keyboard's unless set).
    void setModifierSource(std::function<Qt::KeyboardModifiers()> source) {
        modifiers_ = std::move(source);
    }
    // After 100 ms: an eased group of effectiveAnimationDuration (read now)
    // that `animation` fills; `completion` when it ends. Dropped with the
    // context.
    void perfromAnimation(std::function<void(CustomAnimationContext&)> animation,
                          std::function<void()> completion);

    // Only forward to the delegate.
    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;

protected:
    void callPresentationHook(QWidget* presented, QWidget* presenting);
    void callDismissalHook(QWidget* presented, QWidget* presenting);
    AppClock& clock() { return clock_; }

private:
    QPointer<QObject> delegate_;
    AppClock& clock_;
    unsigned effect_ = 256;
    double duration_ = static_cast<double>(0.3f);
    QVariantMap userInfo_;
    std::function<Qt::KeyboardModifiers()> modifiers_;
};

// An offset from a centre that the presented view's layout follows.
class LayoutConstraint {
public:
    explicit LayoutConstraint(std::function<void()> layout) : layout_(std::move(layout)) {}
    double constant() const { return constant_; }
    // Lays the view out again.
    void setConstant(double constant);

private:
    double constant_ = 0;
    std::function<void()> layout_;
};

// Centred in the presenting view, in the same window.
class CustomModalPresentationContext : public CustomPresentationContextBase {
    Q_OBJECT

public:
    using CustomPresentationContextBase::CustomPresentationContextBase;
    ~CustomModalPresentationContext() override;

    std::shared_ptr<LayoutConstraint> centerXConstraint() const { return centerX_; }
    std::shared_ptr<LayoutConstraint> centerYConstraint() const { return centerY_; }

    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layout();

    QPointer<QWidget> presented_, presenting_;
    std::shared_ptr<LayoutConstraint> centerX_, centerY_;
};

// A frameless window centred on the presenting window, run application-modal.
class CustomAppModalPresentationContext : public CustomPresentationContextBase {
    Q_OBJECT

public:
    using CustomPresentationContextBase::CustomPresentationContextBase;
    ~CustomAppModalPresentationContext() override;

    QWidget* window() const { return window_.data(); }
    // Returns when the modal loop ends (with an effect: at once; the loop runs
    // once the fade has ended).
    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;
    // The stop code of the last loop (-1000 when dismissed).
    int modalResponse() const { return response_; }

private:
    void runModal();

    QPointer<QWidget> window_;
    QPointer<QWidget> presented_;
    QEventLoop* loop_ = nullptr;
    int response_ = 0;
};

// A lightly dimmed window over the presenting window's client area,
// following its moves and resizes, application-modal while shown.
class CustomAppSemiModalPresentationContext : public CustomPresentationContextBase {
    Q_OBJECT

public:
    using CustomPresentationContextBase::CustomPresentationContextBase;
    ~CustomAppSemiModalPresentationContext() override;

    QWidget* presentationWindow() const { return window_.data(); }
    bool hasModalSession() const { return modalSession_; }
    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;
    void parentWindowDidResize(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void endModalSession();

    QPointer<QWidget> window_;
    QPointer<QWidget> presented_;
    QPointer<QWidget> observed_;
    bool modalSession_ = false;
};

// A non-activating panel at the controller's preferred origin from the
// presenting window's top-left; it keeps that offset. Never calls the delegate.
class CustomAppNonModalPresentationContext : public CustomPresentationContextBase {
    Q_OBJECT

public:
    using CustomPresentationContextBase::CustomPresentationContextBase;
    ~CustomAppNonModalPresentationContext() override;

    QWidget* presentationWindow() const { return window_.data(); }
    static QRect presentedWindowRectWithViewController(const QWidget* controller,
                                                       const QWidget* presentingWindow);
    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;
    void onParentWindowResized(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> window_;
    QPointer<QWidget> presented_;
    QPointer<QWidget> observed_;
};

// Fills its bounds with its colour (clear without one), clipped to the
// popover frame's shape when it lies in one.
class CustomPopoverColoredView : public QWidget {
    Q_OBJECT

public:
    explicit CustomPopoverColoredView(QWidget* parent = nullptr);
    QColor backgroundColor() const { return color_; }
    void setBackgroundColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor color_;
};

// The wrapper controller's view: once in a popover frame it puts a coloured
// view behind everything the frame holds.
class CustomPopoverContentView : public QWidget {
    Q_OBJECT

public:
    explicit CustomPopoverContentView(const QColor& color, QWidget* parent = nullptr);
    QColor backgroundColor() const { return color_; }
    // The frame's coloured view (made on the first show in a frame).
    CustomPopoverColoredView* coloredView() const { return colored_.data(); }

protected:
    void showEvent(QShowEvent* event) override;

private:
    QColor color_;
    QPointer<CustomPopoverColoredView> colored_;
};

// The popover window: a body with an arrow towards its anchor, below it
// (above without room on the screen), closed by an outside click or Escape
// when its owner agrees.
class CustomPopover : public QWidget {
    Q_OBJECT

public:
    static constexpr int kArrowHeight = 10;
    static constexpr int kArrowWidth = 20;
    static constexpr double kCornerRadius = 6;

    explicit CustomPopover(QWidget* parent = nullptr);
    // The frame's shape: body and arrow.
    QPainterPath framePath() const;
    bool arrowOnTop() const { return arrowOnTop_; }
    // The body's area (the content goes there).
    QRect bodyRect() const;
    // Places a popover whose body is `body` against `anchor` (global).
    void showRelativeTo(const QRect& anchor, const QSize& body, const QRect& screen);
    void closeByRequest();

    std::function<bool()> shouldClose;
    std::function<void()> didClose;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    bool arrowOnTop_ = true;
    int arrowX_ = 0;
    bool byRequest_ = false;
    bool closed_ = false;
};

class CustomPopoverPresentationContext : public QObject,
                                         public NSViewControllerPresentationAnimator {
    Q_OBJECT

public:
    CustomPopoverPresentationContext(QObject* delegate);
    ~CustomPopoverPresentationContext() override;

    QRect sourceRect() const { return sourceRect_; }
    void setSourceRect(const QRect& rect) { sourceRect_ = rect; }
    QWidget* sourceView() const { return sourceView_.data(); }
    void setSourceView(QWidget* view) { sourceView_ = view; }
    QColor backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(const QColor& color) { backgroundColor_ = color; }
    // Top, left, bottom, right.
    QMargins contentInsets() const { return insets_; }
    void setContentInsets(const QMargins& insets) { insets_ = insets; }
    QObject* delegate() const { return delegate_.data(); }

    CustomPopover* popover() const { return popover_.data(); }
    QWidget* contentViewController() const { return wrapper_.data(); }

    void animatePresentationOfViewController(QWidget* presented, QWidget* presenting) override;
    void animateDismissalOfViewController(QWidget* presented, QWidget* presenting) override;

private:
    void popoverDidClose();
    void releaseWrapper();

    QPointer<QObject> delegate_;
    QPointer<QWidget> sourceView_;
    QColor backgroundColor_;
    QRect sourceRect_;
    QMargins insets_;
    QPointer<CustomPopover> popover_;
    QPointer<CustomPopoverContentView> wrapper_;
    QPointer<QWidget> presented_;
};

// The factories every controller has: a new context with `controller` as
// its delegate.
std::shared_ptr<CustomModalPresentationContext> customModalPresentationAnimator(QWidget* controller,
                                                                                AppClock& clock);
std::shared_ptr<CustomAppModalPresentationContext> customAppModalPresentationAnimator(
    QWidget* controller, AppClock& clock);
std::shared_ptr<CustomAppSemiModalPresentationContext> customAppSemiModalPresentationAnimator(
    QWidget* controller, AppClock& clock);
std::shared_ptr<CustomAppNonModalPresentationContext> customAppNonModalPresentationAnimator(
    QWidget* controller, AppClock& clock);
// Screen readers find the shown popovers beside the application's windows
// (Qt leaves popup windows out of the application's children, as it does
// menus). Takes effect when called before a reader first asks for the
// application, i.e. before its event loop runs; later calls do nothing.
void installPopoverAccessibility();

std::shared_ptr<CustomPopoverPresentationContext> customPopoverPresentationAnimator(
    QWidget* controller);

// Presents `presented` from `presenting` with `animator`, which is kept until
// `presented` is presented again or either controller is destroyed.
void presentViewController(QWidget* presenting, QWidget* presented,
                           std::shared_ptr<NSViewControllerPresentationAnimator> animator);
// Dismisses with the animator it was presented with; nothing when none.
void dismissViewController(QWidget* presenting, QWidget* presented);

}  // namespace orvo
