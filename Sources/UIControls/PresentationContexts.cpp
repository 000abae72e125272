/*
 * Shows one widget over another in five ways: an overlay inside the presenter, an
 * application-modal window, a dimming window, a non-modal panel and a popover with an arrow.
 * presentViewController() files the animator under the presenting widget and starts it, and
 * dismissViewController() looks up that same animator to undo it. The first four animate through
 * perfromAnimation(), which drives value tracks from clock timers; the popover opens and closes at
 * once. Host windows hold the presented widget in a layout, so release() must take it out before
 * its host is deleted, or the widget would be destroyed too.
 */
#include "UIControls/PresentationContexts.h"

#include <QAccessible>
#include <QAccessibleApplication>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEasingCurve>
#include <QEventLoop>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#include "Core/Base/ThreadCheck.h"

namespace orvo {

namespace {

constexpr std::chrono::milliseconds kStartDelay{100};
constexpr std::chrono::milliseconds kFrame{16};
constexpr char kAlphaEffect[] = "orvo-view-alpha";

// An effect packs two fields: the low byte picks the slide and the next byte the fade. For example
// 257 is 0x0101, so slideByte() gives 1 and fades() is true, while 2 slides without fading.
unsigned slideByte(unsigned effect) {
    return effect & 0xFF;
}
bool fades(unsigned effect) {
    return (effect & 0xFF00) == 256;
}
// The sign is applied to a y offset, and y grows downwards in Qt, so 1 puts the widget below its
// resting place and -1 above it. Other slide values give 0, which means no movement.
double slideSign(unsigned effect) {
    switch (slideByte(effect)) {
        case 1:
            return 1;
        case 2:
            return -1;
        default:
            return 0;
    }
}

// A frameless transparent window for a controller, child of `parent`'s window.
QWidget* makeWindow(QWidget* parent, bool activates) {
    auto* window = new QWidget(parent, Qt::Tool | Qt::FramelessWindowHint);
    window->setAttribute(Qt::WA_TranslucentBackground);
    // Without activation the new window leaves keyboard focus where it was; the non-modal panel
    // asks for this, the application-modal window does not.
    window->setAttribute(Qt::WA_ShowWithoutActivating, !activates);
    return window;
}

// Filled with black at alpha 0.1.
class DimmingWindow : public QWidget {
public:
    explicit DimmingWindow(QWidget* parent) : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint) {
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.1));
    }
};

// Takes `presented` out of `container` (hidden, without a parent).
void release(QWidget* presented, QWidget* container) {
    // The ancestor test leaves alone a widget that has since been moved to some other parent. Null
    // arguments make the call do nothing, so callers need not check whether a presentation ever
    // took place.
    if (presented && container && container->isAncestorOf(presented)) {
        presented->hide();
        presented->setParent(nullptr);
    }
}

}  // namespace

// The size lives in a dynamic property, so any widget can carry one without a special base class.
// The test is on the variant, not on the size: a stored 0 x 0 still wins over the size hint.
QSizeF preferredContentSize(const QWidget* controller) {
    const QVariant size = controller->property("preferredContentSize");
    return size.isValid() ? size.toSizeF() : QSizeF(controller->sizeHint());
}

void setPreferredContentSize(QWidget* controller, const QSizeF& size) {
    controller->setProperty("preferredContentSize", size);
}

// A controller without the property yields (0, 0), because an invalid variant converts to a null
// point.
QPointF preferredScreenOrigin(const QWidget* controller) {
    return controller->property("preferredScreenOrigin").toPointF();
}

void setPreferredScreenOrigin(QWidget* controller, const QPointF& origin) {
    controller->setProperty("preferredScreenOrigin", origin);
}

// Only an opacity effect carrying this code's object name counts. A widget with some other
// graphics effect reports 1.0, whatever that effect does.
double viewAlpha(const QWidget* view) {
    const auto* effect = qobject_cast<const QGraphicsOpacityEffect*>(view->graphicsEffect());
    return effect && effect->objectName() == QLatin1String(kAlphaEffect) ? effect->opacity() : 1.0;
}

void setViewAlpha(QWidget* view, double alpha) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view->graphicsEffect());
    const bool ours = effect && effect->objectName() == QLatin1String(kAlphaEffect);
    // A widget holds one graphics effect at a time and setting a new one deletes the old, so an
    // effect installed by someone else is kept and the alpha request is dropped.
    if (view->graphicsEffect() && !ours) {
        return;
    }
    // Full opacity removes the effect instead of setting it to 1, so a widget at rest is painted
    // directly and has its effect slot free again.
    if (alpha >= 1) {
        if (ours) {
            view->setGraphicsEffect(nullptr);
        }
        return;
    }
    if (!ours) {
        effect = new QGraphicsOpacityEffect(view);
        effect->setObjectName(QLatin1String(kAlphaEffect));
        view->setGraphicsEffect(effect);
    }
    effect->setOpacity(alpha);
}

// Only records the track. Nothing moves until perfromAnimation() walks the list, and all tracks of
// one group share the same eased progress.
void CustomAnimationContext::animate(double from, double to, std::function<void(double)> apply) {
    tracks_.push_back({from, to, std::move(apply)});
}

// Maps linear progress to a curve that starts and ends slowly: 0 stays 0, 0.5 stays 0.5 by
// symmetry, and 1 stays 1. The clamp matters because a late frame can report progress above 1,
// which would otherwise push values past their end.
double CustomAnimationContext::easeInEaseOut(double progress) {
    static const QEasingCurve curve = [] {
        QEasingCurve c(QEasingCurve::BezierSpline);
        c.addCubicBezierSegment(QPointF(0.42, 0), QPointF(0.58, 1), QPointF(1, 1));
        return c;
    }();
    return curve.valueForProgress(std::clamp(progress, 0.0, 1.0));
}

CustomPresentationContextBase::CustomPresentationContextBase(QObject* delegate, AppClock& clock)
    : delegate_(delegate),
      clock_(clock),
      modifiers_([] { return QGuiApplication::queryKeyboardModifiers(); }) {}

// Holding Shift makes animations five times slower, so 0.25 seconds becomes 1.25. The keys are
// read when this is called, so pressing or releasing Shift during an animation does not change its
// length.
double CustomPresentationContextBase::effectiveAnimationDuration() const {
    return modifiers_().testFlag(Qt::ShiftModifier) ? duration_ * 5 : duration_;
}

// Runs in two stages. The duration is fixed now, but `animation` is called only after the start
// delay, so the start values it reads are those of that later moment. The tracks then follow
// elapsed time until `completion` runs. The call itself returns before anything has moved.
void CustomPresentationContextBase::perfromAnimation(
    std::function<void(CustomAnimationContext&)> animation, std::function<void()> completion) {
    ORVO_DCHECK_GUI_THREAD();
    const double seconds = effectiveAnimationDuration();
    clock_.singleShot(
        kStartDelay, this,
        [this, seconds, animation = std::move(animation), completion = std::move(completion)] {
            // Shared ownership keeps the tracks alive for the frame timer and the final timer,
            // both of which hold a copy of `apply` after this lambda has returned.
            auto group = std::make_shared<CustomAnimationContext>();
            group->duration_ = seconds;
            animation(*group);
            // Rounded to whole milliseconds, so 0.25 seconds gives 250 and anything under half a
            // millisecond gives 0.
            const auto length = std::chrono::milliseconds(std::lround(seconds * 1000));
            const auto apply = [group](double progress) {
                const double eased = CustomAnimationContext::easeInEaseOut(progress);
                for (const auto& track : group->tracks_) {
                    track.apply(track.from + (track.to - track.from) * eased);
                }
            };
            // With no length there are no frames: the tracks jump to their end values and
            // completion follows in the same turn. This also keeps a zero length from reaching the
            // division below.
            if (length.count() <= 0) {
                apply(1);
                completion();
                return;
            }
            // Puts the start values in place at once, instead of leaving the old state visible
            // until the first frame.
            apply(0);
            const auto start = clock_.now();
            const AppClock::TimerId frames =
                clock_.repeating(kFrame, this, [this, start, length, apply] {
                    // Progress comes from elapsed time, not from a count of frames, so a delayed
                    // tick skips ahead and does not stretch the animation. With a length of 250, a
                    // tick at 125 gives 0.5. Clock differences must count milliseconds, as
                    // `length` does, for the ratio to be right.
                    apply(static_cast<double>((clock_.now() - start).count()) / length.count());
                });
            clock_.singleShot(length, this, [this, frames, apply, completion] {
                // The frame timer has to stop before completion runs, since completion may enter a
                // nested event loop (see runModal()) in which further frames would still fire.
                // Applying 1 then gives exact end values even when the last frame fell short of
                // them.
                clock_.cancel(frames);
                apply(1);
                completion();
            });
        });
}

// The delegate is held as a plain QObject and asked for the interface at run time. A delegate that
// is null or does not implement it is passed over silently.
void CustomPresentationContextBase::callPresentationHook(QWidget* presented, QWidget* presenting) {
    if (auto* d = dynamic_cast<CustomPresentationContextDelegate*>(delegate_.data())) {
        d->animatePresentationOfViewController(presented, presenting, this);
    }
}

void CustomPresentationContextBase::callDismissalHook(QWidget* presented, QWidget* presenting) {
    if (auto* d = dynamic_cast<CustomPresentationContextDelegate*>(delegate_.data())) {
        d->animateDismissalOfViewController(presented, presenting, this);
    }
}

void CustomPresentationContextBase::animatePresentationOfViewController(QWidget* presented,
                                                                        QWidget* presenting) {
    callPresentationHook(presented, presenting);
}

void CustomPresentationContextBase::animateDismissalOfViewController(QWidget* presented,
                                                                     QWidget* presenting) {
    callDismissalHook(presented, presenting);
}

// The value is stored before the callback runs, because the callback recomputes the geometry by
// reading constant() back.
void LayoutConstraint::setConstant(double constant) {
    constant_ = constant;
    if (layout_) {
        layout_();
    }
}

// Overlay.

CustomModalPresentationContext::~CustomModalPresentationContext() = default;

// Centres the controller in the presenter and then adds the two constants as offsets. With an 800
// x 600 presenter, a 400 x 300 controller and constants of 0, the corner lands at (200, 150). It
// does nothing until both constraints exist, and again once a dismissal has reset them.
void CustomModalPresentationContext::layout() {
    if (!presented_ || !presenting_ || !centerX_ || !centerY_) {
        return;
    }
    const QSizeF size = preferredContentSize(presented_);
    const double x = (presenting_->width() - size.width()) / 2 + centerX_->constant();
    const double y = (presenting_->height() - size.height()) / 2 + centerY_->constant();
    presented_->setGeometry(QRectF(QPointF(x, y), size).toRect());
}

bool CustomModalPresentationContext::eventFilter(QObject* watched, QEvent* event) {
    if (watched == presenting_ && event->type() == QEvent::Resize) {
        layout();
    }
    // Returning false lets the presenter handle its own resize as usual; the filter only listens.
    return false;
}

void CustomModalPresentationContext::animatePresentationOfViewController(QWidget* presented,
                                                                         QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    callPresentationHook(presented, presenting);
    presented_ = presented;
    presenting_ = presenting;
    const double height = preferredContentSize(presented).height();
    // Reparenting hides a widget, so show() has to come after it. The geometry is set in between,
    // so the widget first appears in its place.
    presented->setParent(presenting);
    centerX_ = std::make_shared<LayoutConstraint>([this] { layout(); });
    centerY_ = std::make_shared<LayoutConstraint>([this] { layout(); });
    presenting->installEventFilter(this);
    layout();
    presented->show();
    presented->raise();
    const unsigned effect = animationEffect();
    if (effect == 0) {
        return;
    }
    if (slideSign(effect) != 0) {
        // Moves the controller just outside the presenter. With heights 300 and 600 the offset is
        // 452: a centred top of 150 becomes 602, two pixels below the lower edge, and with the
        // opposite sign -302, which leaves the bottom edge at -2.
        centerY_->setConstant(slideSign(effect) * ((height + presenting->height()) * 0.5 + 2));
    }
    if (fades(effect)) {
        setViewAlpha(presented, 0);
    }
    // The tracks share ownership of the constraint, so a dismissal that resets centerY_ does not
    // leave them with a dangling pointer. Later calls to setConstant() then move nothing, because
    // layout() returns early.
    const std::shared_ptr<LayoutConstraint> y = centerY_;
    const QPointer<QWidget> view = presented;
    perfromAnimation(
        [y, view](CustomAnimationContext& group) {
            group.animate(y->constant(), 0, [y](double v) { y->setConstant(v); });
            if (view) {
                // Without a fade the alpha is already 1, so this track runs from 1 to 1 and
                // changes nothing.
                group.animate(viewAlpha(view), 1, [view](double v) {
                    if (view) {
                        setViewAlpha(view, v);
                    }
                });
            }
        },
        [view] {
            if (view) {
                setViewAlpha(view, 1);
            }
        });
}

void CustomModalPresentationContext::animateDismissalOfViewController(QWidget* presented,
                                                                      QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    // Only a widget that still sits in this presenter is dismissed. A second call after the first
    // has finished does nothing, because finishing clears the parent.
    if (!presented || !presenting || presented->parentWidget() != presenting) {
        return;
    }
    const QPointer<QWidget> view = presented;
    const QPointer<QWidget> from = presenting;
    const auto finish = [this, view, from] {
        if (view) {
            // Full alpha is restored before the widget is let go, so it is not still transparent
            // when it is presented again. Having no parent afterwards, it is no longer deleted
            // along with the presenter.
            setViewAlpha(view, 1);
            view->hide();
            view->setParent(nullptr);
        }
        if (from) {
            from->removeEventFilter(this);
        }
        presented_ = nullptr;
        centerY_.reset();
        centerX_.reset();
        // The hook comes last, when the widget is already detached and the constraints are gone.
        // Either argument is null if that widget was destroyed during the animation.
        callDismissalHook(view, from);
    };
    const unsigned effect = animationEffect();
    if (effect == 0 || !centerY_) {
        finish();
        return;
    }
    // The sign is the same as on the way in, so the widget leaves by the edge it came from. For a
    // pure fade the sign is 0 and the target is the centred position. The widget's actual height
    // is used here, where presentation uses the preferred one.
    const double target =
        slideSign(effect) * ((presented->height() + presenting->height()) * 0.5 + 2);
    const std::shared_ptr<LayoutConstraint> y = centerY_;
    const bool fade = fades(effect);
    perfromAnimation(
        [y, view, target, fade](CustomAnimationContext& group) {
            group.animate(y->constant(), target, [y](double v) { y->setConstant(v); });
            if (fade && view) {
                group.animate(viewAlpha(view), 0, [view](double v) {
                    if (view) {
                        setViewAlpha(view, v);
                    }
                });
            }
        },
        finish);
}

// Application-modal window.

CustomAppModalPresentationContext::~CustomAppModalPresentationContext() {
    // Asks a running modal loop to return. runModal() is then still on the stack, and goes on only
    // after this destructor is done.
    if (loop_) {
        loop_->exit(-1000);
    }
    // The controller has to leave the window first, since deleting a window deletes its children.
    release(presented_, window_);
    delete window_.data();
}

// Blocks in a nested event loop until someone calls exit() on loop_. The loop object lives on this
// stack frame, so loop_ is valid only while exec() runs and is cleared right afterwards.
void CustomAppModalPresentationContext::runModal() {
    QEventLoop loop;
    loop_ = &loop;
    // The context can be destroyed while the loop is running. The guarded pointer is then null,
    // and no member may be touched after exec() returns.
    const QPointer<CustomAppModalPresentationContext> self = this;
    const int response = loop.exec(QEventLoop::DialogExec);
    if (self) {
        loop_ = nullptr;
        response_ = response;
    }
}

void CustomAppModalPresentationContext::animatePresentationOfViewController(QWidget* presented,
                                                                            QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    callPresentationHook(presented, presenting);
    QWidget* parent = presenting->window();
    const QRect frame = parent->frameGeometry();
    const QSizeF size = preferredContentSize(presented);
    // Centres the window on the parent's outer frame, in screen coordinates. With a frame at x 100
    // and 800 wide, content 400 wide starts at 100 + 200 = 300.
    const QPoint origin(frame.x() + qRound((frame.width() - size.width()) / 2),
                        frame.y() + qRound((frame.height() - size.height()) / 2));
    QWidget* window = makeWindow(parent, true);
    window_ = window;
    presented_ = presented;
    auto* content = new QVBoxLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(presented);
    presented->show();
    window->setGeometry(QRect(origin, size.toSize()));
    // Qt applies a change of modality only to a hidden window, so this has to come before show().
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    if (animationEffect() == 0) {
        // Without an effect the call blocks here until the controller is dismissed. With one it
        // returns at once, and the modal loop starts from the completion, after the fade-in.
        runModal();
        return;
    }
    window->setWindowOpacity(0);
    const QPointer<QWidget> target = window;
    perfromAnimation(
        [target](CustomAnimationContext& group) {
            group.animate(0, 1, [target](double v) {
                if (target) {
                    target->setWindowOpacity(v);
                }
            });
        },
        [this, target] {
            if (target) {
                target->setWindowOpacity(1);
                runModal();
            }
        });
}

void CustomAppModalPresentationContext::animateDismissalOfViewController(QWidget* presented,
                                                                         QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    // Ends the modal loop at the start of the dismissal, not at its end: the fade-out runs on
    // clock timers and does not need the loop.
    if (loop_) {
        loop_->exit(-1000);
    }
    const QPointer<QWidget> window = presented ? presented->window() : nullptr;
    const QPointer<QWidget> view = presented;
    const QPointer<QWidget> from = presenting;
    const auto finish = [this, window, view, from] {
        // A controller that is its own window was never placed in a host, so there is nothing to
        // close. Otherwise the view is taken out before the host is deleted.
        if (window && window != view) {
            window->setWindowOpacity(1);
            window->hide();
            release(view, window);
            if (window == window_) {
                delete window.data();
            }
        }
        callDismissalHook(view, from);
    };
    if (animationEffect() == 0 || !window) {
        finish();
        return;
    }
    perfromAnimation(
        [window](CustomAnimationContext& group) {
            group.animate(window->windowOpacity(), 0, [window](double v) {
                if (window) {
                    window->setWindowOpacity(v);
                }
            });
        },
        finish);
}

// Semi-modal dimming window.

CustomAppSemiModalPresentationContext::~CustomAppSemiModalPresentationContext() {
    if (observed_) {
        observed_->removeEventFilter(this);
    }
    endModalSession();
    release(presented_, window_);
    delete window_.data();
}

// Hides the window before resetting its modality, because Qt ignores such a change on a visible
// window. The flag makes further calls do nothing, so both dismissal and destructor can call this.
void CustomAppSemiModalPresentationContext::endModalSession() {
    if (modalSession_ && window_) {
        window_->hide();
        window_->setWindowModality(Qt::NonModal);
    }
    modalSession_ = false;
}

bool CustomAppSemiModalPresentationContext::eventFilter(QObject* watched, QEvent* event) {
    // The dimming window is a top-level window with its own screen position, so it has to follow
    // moves of the parent as well as resizes.
    if (watched == observed_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        parentWindowDidResize(observed_);
    }
    return false;
}

void CustomAppSemiModalPresentationContext::parentWindowDidResize(QWidget* window) {
    if (window_ && window) {
        // Uses geometry(), which leaves out the window frame, so the dimming covers the parent's
        // content but not its title bar.
        window_->setGeometry(window->geometry());
        window_->update();
    }
}

// Shows the controller centred on a window that covers the parent and blocks input to the others.
// Unlike the application-modal variant it does not wait for the dismissal: pending events are
// processed once and the call returns. Handlers can therefore run inside this call.
void CustomAppSemiModalPresentationContext::animatePresentationOfViewController(
    QWidget* presented, QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    callPresentationHook(presented, presenting);
    QWidget* parent = presenting->window();
    // Clears away an earlier presentation first. A dismissal only hides the dimming window, which
    // keeps the controller inside it until this point or the destructor. If the same controller is
    // shown again, it must be released before the old window goes.
    if (observed_) {
        observed_->removeEventFilter(this);
    }
    endModalSession();
    release(presented_, window_);
    delete window_.data();
    auto* window = new DimmingWindow(parent);
    window_ = window;
    presented_ = presented;
    auto* content = new QGridLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    // The alignment keeps the controller at its own size in the middle; without it the grid would
    // stretch it over the whole window.
    content->addWidget(presented, 0, 0, Qt::AlignCenter);
    presented->show();
    window->setGeometry(parent->geometry());
    observed_ = parent;
    parent->installEventFilter(this);
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    window->raise();
    window->activateWindow();
    modalSession_ = true;
    if (animationEffect() != 0) {
        window->setWindowOpacity(0);
        const QPointer<QWidget> target = window;
        perfromAnimation(
            [target](CustomAnimationContext& group) {
                group.animate(0, 1, [target](double v) {
                    if (target) {
                        target->setWindowOpacity(v);
                    }
                });
            },
            [target] {
                if (target) {
                    target->setWindowOpacity(1);
                }
            });
    }
    // The session runs once.
    QCoreApplication::processEvents();
}

void CustomAppSemiModalPresentationContext::animateDismissalOfViewController(QWidget* presented,
                                                                             QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    const QPointer<QWidget> window = presented ? presented->window() : nullptr;
    const QPointer<QWidget> view = presented;
    const QPointer<QWidget> from = presenting;
    // Runs from this context's own timers only: gone with it.
    const auto finish = [this, window, view, from] {
        if (window && window != view) {
            window->setWindowOpacity(1);
            window->hide();
        }
        // Input to the other windows stays blocked during the fade-out, since modality is dropped
        // only here, once the window is hidden.
        endModalSession();
        if (observed_) {
            observed_->removeEventFilter(this);
        }
        observed_ = nullptr;
        callDismissalHook(view, from);
    };
    if (animationEffect() == 0 || !window) {
        finish();
        return;
    }
    perfromAnimation(
        [window](CustomAnimationContext& group) {
            group.animate(window->windowOpacity(), 0, [window](double v) {
                if (window) {
                    window->setWindowOpacity(v);
                }
            });
        },
        finish);
}

// Non-modal panel.

CustomAppNonModalPresentationContext::~CustomAppNonModalPresentationContext() {
    release(presented_, window_);
    delete window_.data();
}

// The preferred origin is an offset from the top left corner of the presenting window's frame, not
// a screen position. An origin of (20, 30) with a frame at (100, 200) puts the panel at (120,
// 230).
QRect CustomAppNonModalPresentationContext::presentedWindowRectWithViewController(
    const QWidget* controller, const QWidget* presentingWindow) {
    const QPointF origin =
        preferredScreenOrigin(controller) + QPointF(presentingWindow->frameGeometry().topLeft());
    return QRectF(origin, preferredContentSize(controller)).toRect();
}

bool CustomAppNonModalPresentationContext::eventFilter(QObject* watched, QEvent* event) {
    if (watched == observed_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Move)) {
        onParentWindowResized(observed_);
    }
    return false;
}

// Both preferred values are read afresh, so a changed size or origin takes effect the next time
// the parent moves or is resized.
void CustomAppNonModalPresentationContext::onParentWindowResized(QWidget* window) {
    if (window_ && presented_ && window) {
        window_->setGeometry(presentedWindowRectWithViewController(presented_, window));
        window_->update();
    }
}

void CustomAppNonModalPresentationContext::animatePresentationOfViewController(
    QWidget* presented, QWidget* presenting) {
    ORVO_DCHECK_GUI_THREAD();
    QWidget* parent = presenting->window();
    // The previous panel is kept until now because dismissal only hides it. Its controller is
    // taken out first, as it may be the very widget about to be shown.
    release(presented_, window_);
    delete window_.data();
    QWidget* window = makeWindow(parent, false);
    window_ = window;
    presented_ = presented;
    auto* content = new QVBoxLayout(window);
    content->setContentsMargins(0, 0, 0, 0);
    content->addWidget(presented);
    presented->show();
    window->setGeometry(presentedWindowRectWithViewController(presented, parent));
    if (observed_) {
        observed_->removeEventFilter(this);
    }
    observed_ = parent;
    parent->installEventFilter(this);
    window->show();
    window->raise();
    if (animationEffect() != 0) {
        window->setWindowOpacity(0);
        const QPointer<QWidget> target = window;
        perfromAnimation(
            [target](CustomAnimationContext& group) {
                group.animate(0, 1, [target](double v) {
                    if (target) {
                        target->setWindowOpacity(v);
                    }
                });
            },
            [target] {
                if (target) {
                    target->setWindowOpacity(1);
                }
            });
    }
}

void CustomAppNonModalPresentationContext::animateDismissalOfViewController(QWidget* presented,
                                                                            QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    // The filter goes before the fade starts, so moving the parent during the fade-out no longer
    // moves the panel.
    if (observed_) {
        observed_->removeEventFilter(this);
    }
    observed_ = nullptr;
    const QPointer<QWidget> window = presented ? presented->window() : nullptr;
    // Captures no context, only guarded widget pointers. The panel is hidden, not deleted: it
    // still holds the controller until the next presentation or the destructor.
    const auto finish = [window, view = QPointer<QWidget>(presented)] {
        if (window && window != view) {
            window->hide();
        }
    };
    if (animationEffect() == 0 || !window) {
        finish();
        return;
    }
    perfromAnimation(
        [window](CustomAnimationContext& group) {
            group.animate(window->windowOpacity(), 0, [window](double v) {
                if (window) {
                    window->setWindowOpacity(v);
                }
            });
        },
        finish);
}

// Popover.

CustomPopoverColoredView::CustomPopoverColoredView(QWidget* parent) : QWidget(parent) {
    // The view is only a backdrop, so mouse events pass through it to whatever lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void CustomPopoverColoredView::setBackgroundColor(const QColor& color) {
    color_ = color;
    update();
}

void CustomPopoverColoredView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (auto* frame = qobject_cast<CustomPopover*>(parentWidget())) {
        // framePath() is in popover coordinates while painting uses this view's own, hence the
        // shift by the position. Clipping to the frame gives the colour the rounded corners and
        // the arrow.
        painter.setClipPath(frame->framePath().translated(-pos()));
    }
    painter.fillRect(rect(), color_.isValid() ? color_ : QColor(Qt::transparent));
}

CustomPopoverContentView::CustomPopoverContentView(const QColor& color, QWidget* parent)
    : QWidget(parent), color_(color) {}

// Creates the backdrop on the first show, as a sibling in the popover and not as a child of this
// view. This view covers only the body, while the colour has to reach into the arrow too. lower()
// puts the backdrop behind the content.
void CustomPopoverContentView::showEvent(QShowEvent* event) {
    auto* frame = qobject_cast<CustomPopover*>(parentWidget());
    if (frame && !colored_) {
        auto* colored = new CustomPopoverColoredView(frame);
        colored->setBackgroundColor(color_.isValid() ? color_ : QColor(Qt::transparent));
        colored->setGeometry(frame->rect());
        colored->lower();
        colored->show();
        colored_ = colored;
    }
    QWidget::showEvent(event);
}

CustomPopover::CustomPopover(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground);
}

// The arrow takes a strip of kArrowHeight off the top or the bottom, and the body is what remains.
// The answer depends on arrowOnTop_, so it is final only after showRelativeTo() has chosen a side.
QRect CustomPopover::bodyRect() const {
    return arrowOnTop_ ? QRect(0, kArrowHeight, width(), height() - kArrowHeight)
                       : QRect(0, 0, width(), height() - kArrowHeight);
}

QPainterPath CustomPopover::framePath() const {
    QPainterPath path;
    path.addRoundedRect(QRectF(bodyRect()), kCornerRadius, kCornerRadius);
    QPainterPath arrow;
    const double half = kArrowWidth / 2.0;
    if (arrowOnTop_) {
        // The base of the arrow reaches one pixel into the body, so that united() merges the two
        // shapes into a single outline.
        arrow.moveTo(arrowX_ - half, kArrowHeight + 1);
        arrow.lineTo(arrowX_, 0);
        arrow.lineTo(arrowX_ + half, kArrowHeight + 1);
    } else {
        const double base = height() - kArrowHeight - 1;
        arrow.moveTo(arrowX_ - half, base);
        arrow.lineTo(arrowX_, height());
        arrow.lineTo(arrowX_ + half, base);
    }
    arrow.closeSubpath();
    return path.united(arrow);
}

// Places the popover under the anchor, or above it when it would run off the bottom and there is
// room above. If neither side fits, it stays below. All three rectangles relate to the screen, and
// `body` excludes the arrow.
void CustomPopover::showRelativeTo(const QRect& anchor, const QSize& body, const QRect& screen) {
    const int width = body.width();
    const int height = body.height() + kArrowHeight;
    const int middle = anchor.x() + anchor.width() / 2;
    int x = middle - width / 2;
    // QRect::right() is the last column inside, hence the + 1. A popover wider than the screen
    // starts at the left edge, because the outer max() wins.
    x = std::max(screen.left(), std::min(x, screen.right() + 1 - width));
    int y = anchor.bottom() + 1;
    arrowOnTop_ = true;
    // With a screen 800 high from 0, an anchor from 720 to 749 and a total height of 120, opening
    // below would end at 870. The popover therefore goes to 720 - 120 = 600 with the arrow at the
    // bottom.
    if (y + height > screen.bottom() + 1 && anchor.top() - height >= screen.top()) {
        y = anchor.top() - height;
        arrowOnTop_ = false;
    }
    const int margin = qRound(kCornerRadius + kArrowWidth / 2.0);
    // The arrow points at the middle of the anchor even when the popover was pushed sideways, but
    // stays clear of the rounded corners. The inner min() and max() keep the bounds in order for
    // narrow popovers, as std::clamp requires: with a margin of 20 and a width of 30, both become
    // 15.
    arrowX_ =
        std::clamp(middle - x, std::min(margin, width / 2), std::max(width - margin, width / 2));
    setGeometry(x, y, width, height);
    show();
}

// Marks the close as coming from the program, which makes closeEvent() skip the shouldClose
// question. A click outside the popup arrives without the mark and can be refused.
void CustomPopover::closeByRequest() {
    byRequest_ = true;
    close();
}

void CustomPopover::closeEvent(QCloseEvent* event) {
    if (closed_) {
        return;
    }
    if (!byRequest_ && shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    // Set before the callback, so that a close triggered from within didClose returns early and
    // the callback runs only once.
    closed_ = true;
    event->accept();
    if (didClose) {
        didClose();
    }
}

void CustomPopover::resizeEvent(QResizeEvent* event) {
    // Keeps the backdrop as large as the whole popover, arrow included; no layout does this for
    // it.
    for (auto* colored : findChildren<CustomPopoverColoredView*>(Qt::FindDirectChildrenOnly)) {
        colored->setGeometry(rect());
    }
    QWidget::resizeEvent(event);
}

CustomPopoverPresentationContext::CustomPopoverPresentationContext(QObject* delegate)
    : delegate_(delegate) {}

CustomPopoverPresentationContext::~CustomPopoverPresentationContext() {
    // Both callbacks capture this context, so they are dropped before anything that could close
    // the popover.
    if (popover_) {
        popover_->shouldClose = nullptr;
        popover_->didClose = nullptr;
    }
    releaseWrapper();
    delete popover_.data();
}

// Frees the controller from the wrapper and deletes the wrapper, leaving the controller without a
// parent. The close callback and the dismissal can both get here in one pass, so a second call
// must find wrapper_ null and do nothing.
void CustomPopoverPresentationContext::releaseWrapper() {
    release(presented_, wrapper_);
    delete wrapper_.data();
}

void CustomPopoverPresentationContext::animatePresentationOfViewController(QWidget* presented,
                                                                           QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    // Needs a source view to point at, and ignores a request while a popover is still open.
    if (!sourceView_ || popover_) {
        return;
    }
    presented_ = presented;
    auto* popover = new CustomPopover(sourceView_->window());
    popover_ = popover;
    auto* wrapper = new CustomPopoverContentView(backgroundColor_, popover);
    wrapper_ = wrapper;
    auto* layout = new QVBoxLayout(wrapper);
    layout->setContentsMargins(insets_.left(), insets_.top(), insets_.right(), insets_.bottom());
    layout->addWidget(presented);
    presented->show();
    const QPointer<QWidget> view = presented;
    popover->shouldClose = [this, view] {
        auto* d = dynamic_cast<CustomPopoverPresentationContextDelegate*>(delegate_.data());
        return !d || d->popoverShouldCloseForController(view);
    };
    popover->didClose = [this] { popoverDidClose(); };
    // The insets are added to the controller's size hint: a hint of 200 x 100 with insets of 10 on
    // each side gives 220 x 120. The arrow's height is added later by showRelativeTo().
    const QSize body = presented->sizeHint().grownBy(insets_);
    const QRect anchor(sourceView_->mapToGlobal(sourceRect_.topLeft()), sourceRect_.size());
    QScreen* screen = sourceView_->screen();
    popover->showRelativeTo(anchor, body,
                            screen ? screen->availableGeometry() : QRect(anchor.topLeft(), body));
    // Must follow showRelativeTo(), because the body rectangle depends on the final size and on
    // the side the arrow took.
    wrapper->setGeometry(popover->bodyRect());
    wrapper->show();
    if (auto* d = dynamic_cast<CustomPopoverPresentationContextDelegate*>(delegate_.data())) {
        d->popoverDidShowForController(view);
    }
}

void CustomPopoverPresentationContext::popoverDidClose() {
    if (popover_) {
        // This runs inside the popover's own closeEvent(), so deletion has to wait for the event
        // loop.
        popover_->deleteLater();
    }
    popover_ = nullptr;
    if (auto* d = dynamic_cast<CustomPopoverPresentationContextDelegate*>(delegate_.data())) {
        // The delegate is told while the controller still sits in its wrapper; releaseWrapper()
        // detaches it afterwards.
        d->popoverDidCloseForController(wrapper_ ? presented_.data() : nullptr);
    }
    releaseWrapper();
}

void CustomPopoverPresentationContext::animateDismissalOfViewController(QWidget*, QWidget*) {
    ORVO_DCHECK_GUI_THREAD();
    if (popover_) {
        // Normally closing runs popoverDidClose(), which also clears popover_. The check that
        // follows covers a popover that is still set after the request.
        popover_->closeByRequest();
    }
    if (popover_) {
        popover_->deleteLater();
        popover_ = nullptr;
    }
    releaseWrapper();
}

// Factories and the presentation calls.

std::shared_ptr<CustomModalPresentationContext> customModalPresentationAnimator(QWidget* controller,
                                                                                AppClock& clock) {
    // The controller doubles as the delegate, so it receives the presentation hooks if it
    // implements CustomPresentationContextDelegate.
    return std::make_shared<CustomModalPresentationContext>(controller, clock);
}

std::shared_ptr<CustomAppModalPresentationContext> customAppModalPresentationAnimator(
    QWidget* controller, AppClock& clock) {
    return std::make_shared<CustomAppModalPresentationContext>(controller, clock);
}

std::shared_ptr<CustomAppSemiModalPresentationContext> customAppSemiModalPresentationAnimator(
    QWidget* controller, AppClock& clock) {
    return std::make_shared<CustomAppSemiModalPresentationContext>(controller, clock);
}

std::shared_ptr<CustomAppNonModalPresentationContext> customAppNonModalPresentationAnimator(
    QWidget* controller, AppClock& clock) {
    return std::make_shared<CustomAppNonModalPresentationContext>(controller, clock);
}

namespace {

// Built anew on each call, so an index into the result holds only until a popover is shown or
// closed.
QList<CustomPopover*> shownPopovers() {
    QList<CustomPopover*> shown;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (auto* popover = qobject_cast<CustomPopover*>(window); popover && popover->isVisible()) {
            shown.append(popover);
        }
    }
    return shown;
}

// The application's windows, then its shown popovers.
class PopoverListingApplication final : public QAccessibleApplication {
public:
    // Popovers are numbered after the windows reported by the base class. With two windows and one
    // popover the count is 3, child(2) is the popover and child(3) is null. child() and
    // indexOfChild() must keep to the same numbering.
    int childCount() const override {
        return QAccessibleApplication::childCount() + static_cast<int>(shownPopovers().size());
    }
    QAccessibleInterface* child(int index) const override {
        const int windows = QAccessibleApplication::childCount();
        if (index < windows) {
            return QAccessibleApplication::child(index);
        }
        const QList<CustomPopover*> popovers = shownPopovers();
        return index - windows < popovers.size()
                   ? QAccessible::queryAccessibleInterface(popovers[index - windows])
                   : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const int window = QAccessibleApplication::indexOfChild(child);
        if (window >= 0 || !child) {
            return window;
        }
        // For an object that is not a popover the cast gives null, which is never in the list, so
        // the result is -1.
        const auto index = shownPopovers().indexOf(qobject_cast<CustomPopover*>(child->object()));
        return index < 0 ? -1 : QAccessibleApplication::childCount() + static_cast<int>(index);
    }
};

QAccessibleInterface* applicationFactory(const QString&, QObject* object) {
    // Null for other objects tells Qt that this factory does not handle them, so their usual
    // interfaces are used.
    return object && object == QCoreApplication::instance() ? new PopoverListingApplication
                                                            : nullptr;
}

}  // namespace

void installPopoverAccessibility() {
    static std::once_flag once;
    std::call_once(once, [] { QAccessible::installFactory(applicationFactory); });
}

std::shared_ptr<CustomPopoverPresentationContext> customPopoverPresentationAnimator(
    QWidget* controller) {
    return std::make_shared<CustomPopoverPresentationContext>(controller);
}

namespace {

// The animators of one presenting controller, by presented controller.
class Presentations : public QObject {
public:
    explicit Presentations(QObject* parent) : QObject(parent) {
        setObjectName(QStringLiteral("orvo-presentations"));
    }
    static Presentations* of(QWidget* presenting, bool make) {
        // The object name does the identifying, since the class has no Q_OBJECT and its type alone
        // does not tell it from other QObject children. The name must stay unique among the
        // presenter's children.
        auto* found = presenting->findChild<Presentations*>(QStringLiteral("orvo-presentations"),
                                                            Qt::FindDirectChildrenOnly);
        return found || !make ? found : new Presentations(presenting);
    }
    // Keyed by QObject because destroyed() hands over that type; by then the pointer serves only
    // as a key.
    std::map<QObject*, std::shared_ptr<NSViewControllerPresentationAnimator>> animators;
};

}  // namespace

void presentViewController(QWidget* presenting, QWidget* presented,
                           std::shared_ptr<NSViewControllerPresentationAnimator> animator) {
    ORVO_DCHECK_GUI_THREAD();
    if (!presenting || !presented || !animator) {
        return;
    }
    Presentations* list = Presentations::of(presenting, true);
    // Connects only when there is no entry yet, so presenting the same widget repeatedly adds no
    // further connections. Entries outlast a dismissal and go when the presented widget is
    // destroyed.
    if (!list->animators.count(presented)) {
        QObject::connect(presented, &QObject::destroyed, list, [list](QObject* gone) {
            // Released on a later turn: `gone` is still
            // being destroyed.
            auto found = list->animators.find(gone);
            if (found == list->animators.end()) {
                return;
            }
            // The empty lambda matters only for its capture, which owns the animator until the
            // event loop discards the call.
            QMetaObject::invokeMethod(
                list, [kept = std::move(found->second)] {}, Qt::QueuedConnection);
            list->animators.erase(found);
        });
    }
    // Stored before the animator starts, because an application-modal presentation can block
    // inside the next call. A dismissal made from within that loop has to find the entry here.
    list->animators[presented] = animator;
    animator->animatePresentationOfViewController(presented, presenting);
}

void dismissViewController(QWidget* presenting, QWidget* presented) {
    ORVO_DCHECK_GUI_THREAD();
    Presentations* list = presenting ? Presentations::of(presenting, false) : nullptr;
    if (!list || !list->animators.count(presented)) {
        return;
    }
    // The copy keeps the animator alive through the call, even if a hook replaces or removes its
    // entry meanwhile.
    const auto animator = list->animators[presented];
    animator->animateDismissalOfViewController(presented, presenting);
}

}  // namespace orvo
