// Presentation contexts on the manual clock: the overlay's slide and fade
// timeline per effect (with Shift), dismissal hooks, the application-modal
// loop, the dimming window following its window, the panel's offset, and
// the popover's placement, colours and closing.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTest>

#include <functional>

#include "Core/Base/AppClock.h"
#include "UIControls/PresentationContexts.h"

namespace {

using namespace orvo;
using std::chrono::milliseconds;
using zvcontrols::test::over;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;

// A presenting controller that logs its delegate calls.
class Presenter : public QWidget,
                  public CustomPresentationContextDelegate,
                  public CustomPopoverPresentationContextDelegate {
public:
    using QWidget::QWidget;
    // Each hook logs its plain word when its arguments are the expected ones and the word with a
    // question mark otherwise. Comparing the log thus checks order, number of calls and arguments
    // together. A test that reads the log sets `presented` before presenting.
    void animatePresentationOfViewController(QWidget* p, QWidget* v,
                                             CustomPresentationContext*) override {
        log.push_back(p == presented && v == this ? "present" : "present?");
    }
    void animateDismissalOfViewController(QWidget* p, QWidget* v,
                                          CustomPresentationContext*) override {
        log.push_back(p == presented && v == this ? "dismiss" : "dismiss?");
    }
    void popoverDidShowForController(QWidget* p) override {
        log.push_back(p == presented ? "shown" : "shown?");
    }
    // The answer comes from mayClose, so a test can refuse a close and then allow it.
    bool popoverShouldCloseForController(QWidget* p) override {
        log.push_back(p == presented ? "should" : "should?");
        return mayClose;
    }
    void popoverDidCloseForController(QWidget* p) override {
        log.push_back(p == presented ? "closed" : "closed?");
    }
    std::vector<std::string> log;
    QWidget* presented = nullptr;
    bool mayClose = true;
};

// A presented controller of a fixed size.
struct Presented : QWidget {
    // setFixedSize sets the minimum size as well, and sizeHint returns that minimum, so a layout
    // that goes by either gets the same size.
    explicit Presented(QSize size) { setFixedSize(size); }
    QSize sizeHint() const override { return minimumSize(); }
};

// Each animator takes the presenting controller as its delegate without being told to. The
// duration is 0.3 in single precision widened to double, so the exact comparisons need this long
// literal and would fail against 0.3.
TEST(PresentationContextsTest, Defaults) {
    ManualAppClock clock;
    Presenter presenter;
    const auto context = customModalPresentationAnimator(&presenter, clock);
    EXPECT_EQ(context->delegate(), &presenter);
    EXPECT_EQ(context->animationEffect(), 256u);
    EXPECT_EQ(context->animationDuration(), 0.30000001192092896);
    EXPECT_TRUE(context->userInfo().isEmpty());
    // Shift counts even with other modifiers held, and makes the animation five times as long: 1.5
    // seconds. Control alone changes nothing.
    context->setModifierSource([] { return Qt::ShiftModifier | Qt::ControlModifier; });
    EXPECT_DOUBLE_EQ(context->effectiveAnimationDuration(), 5 * 0.30000001192092896);
    context->setModifierSource([] { return Qt::ControlModifier; });
    EXPECT_EQ(context->effectiveAnimationDuration(), 0.30000001192092896);
    // Shift held on the keyboard.
    presenter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter));
    // Without a modifier source the context reads the keyboard's state when it is asked, so one
    // context gives both durations as the key goes down and up.
    const auto keyboard = customAppModalPresentationAnimator(&presenter, clock);
    // Sent to the native window handle and not to the widget, so that the application's own
    // modifier state sees the key.
    QTest::keyPress(presenter.windowHandle(), Qt::Key_Shift, Qt::ShiftModifier);
    EXPECT_EQ(keyboard->effectiveAnimationDuration(), 5 * 0.30000001192092896);
    QTest::keyRelease(presenter.windowHandle(), Qt::Key_Shift);
    EXPECT_EQ(keyboard->effectiveAnimationDuration(), 0.30000001192092896);
    const auto popover = customPopoverPresentationAnimator(&presenter);
    EXPECT_EQ(popover->delegate(), &presenter);
    EXPECT_EQ(popover->sourceRect(), QRect());
    EXPECT_EQ(popover->contentInsets(), QMargins());
    // The timing curve: cubic Bézier (0.42, 0, 0.58, 1), solved by bisection.
    EXPECT_DOUBLE_EQ(CustomAnimationContext::easeInEaseOut(0), 0);
    // The curve starts slowly: a quarter of the time covers about 13% of the way, and by symmetry
    // half the time covers half. The bisection is approximate between the ends, hence the
    // tolerance, but 0 and 1 are exact so that an animation can end precisely on its target.
    EXPECT_NEAR(CustomAnimationContext::easeInEaseOut(0.25), 0.12916, 0.001);
    EXPECT_NEAR(CustomAnimationContext::easeInEaseOut(0.5), 0.5, 0.001);
    EXPECT_DOUBLE_EQ(CustomAnimationContext::easeInEaseOut(1), 1);
}

// Presenting view 300 x 200, presented 100 x 40: the slide offset is
// (40 + 200) / 2 + 2 = 122.
TEST(PresentationContextsTest, OverlayTimelinePerEffect) {
    struct Row {
        unsigned effect;
        bool shift;
        double offset;  // at the start
        int top;        // the presented view's y at the start
        double alpha;   // at the start
        int duration;   // ms
    };
    // In these rows 1 starts the view below the presenting view and 2 above it, while 3, both at
    // once, doesn't slide. Adding 256 starts it transparent. The resting y is (200 - 40) / 2 = 80,
    // so the starts are 80 + 122 = 202 and 80 - 122 = -42, each two points clear of the edge.
    // Shift stretches 300 ms to 1500.
    const Row rows[] = {
        {1, false, 122, 202, 1, 300},   {2, false, -122, -42, 1, 300},
        {257, false, 122, 202, 0, 300}, {258, true, -122, -42, 0, 1500},
        {256, false, 0, 80, 0, 300},    {3, false, 0, 80, 1, 300},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.effect);
        ManualAppClock clock;
        Presenter presenter;
        presenter.resize(300, 200);
        presenter.show();
        // Declared after the presenter and so destroyed before it. The view ends the row as the
        // presenter's child, and a QWidget's destructor deletes the children it still has, which
        // must not happen to an object on the stack.
        Presented view(QSize(100, 40));
        presenter.presented = &view;
        const auto context = customModalPresentationAnimator(&presenter, clock);
        context->setAnimationEffect(row.effect);
        // A pinned source keeps the real keyboard out of the timing.
        context->setModifierSource(
            [shift = row.shift] { return shift ? Qt::ShiftModifier : Qt::NoModifier; });
        presentViewController(&presenter, &view, context);
        // The hook has run by the time the call returns, before the clock has moved at all.
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"present"}));
        EXPECT_EQ(view.parentWidget(), &presenter);
        ASSERT_TRUE(context->centerYConstraint());
        EXPECT_EQ(context->centerYConstraint()->constant(), row.offset);
        EXPECT_EQ(view.geometry(), QRect(100, row.top, 100, 40));
        EXPECT_EQ(viewAlpha(&view), row.alpha);
        // The animation waits 100 ms before it starts. At 99 ms the view still has its starting
        // offset and alpha.
        clock.advance(milliseconds(99));
        EXPECT_EQ(context->centerYConstraint()->constant(), row.offset);
        EXPECT_EQ(viewAlpha(&view), row.alpha);
        // The remaining millisecond of the wait plus half the duration, so the curve should be
        // near one half. The tolerance leaves room for the stepping of the frames.
        clock.advance(milliseconds(1 + row.duration / 2));
        const double midway = context->centerYConstraint()->constant();
        if (row.offset != 0) {
            EXPECT_NEAR(midway / row.offset, 0.5, 0.1);
        }
        if (row.alpha == 0) {
            EXPECT_NEAR(viewAlpha(&view), 0.5, 0.1);
        }
        // Brings the clock to 100 + duration - 1 ms, for instance 99 + 151 + 149 = 399 for a 300
        // ms row. The next millisecond must finish it.
        clock.advance(milliseconds(row.duration - row.duration / 2 - 1));
        // One frame before the end.
        EXPECT_EQ(context->centerYConstraint()->constant() != 0, row.offset != 0);
        EXPECT_EQ(viewAlpha(&view) < 1, row.alpha == 0);
        clock.advance(milliseconds(1));
        EXPECT_EQ(context->centerYConstraint()->constant(), 0);
        EXPECT_EQ(viewAlpha(&view), 1.0);
        EXPECT_EQ(view.geometry(), QRect(100, 80, 100, 40));
        // The centring follows the presenting view.
        presenter.resize(500, 400);
        // (500 - 100) / 2 = 200 and (400 - 40) / 2 = 180: the finished animation leaves live
        // constraints behind, not a fixed position.
        EXPECT_EQ(view.geometry(), QRect(200, 180, 100, 40));
    }
}

TEST(PresentationContextsTest, OverlayEffectZeroAndDismissal) {
    struct Row {
        unsigned effect;
        double target;  // the offset the dismissal ends at
        bool fades;
    };
    // Presented 100 x 40 in a 300 x 200 view: (40 + 200) / 2 + 2.
    const Row rows[] = {{1, 122, false}, {258, -122, true}, {256, 0, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.effect);
        ManualAppClock clock;
        Presenter presenter;
        presenter.resize(300, 200);
        Presented view(QSize(100, 40));
        presenter.presented = &view;
        const auto context = customModalPresentationAnimator(&presenter, clock);
        // Effect 0 puts the view straight into its final place without the clock, which gives each
        // row the same starting point for its dismissal.
        context->setAnimationEffect(0);
        presentViewController(&presenter, &view, context);
        EXPECT_EQ(view.geometry(), QRect(100, 80, 100, 40));
        EXPECT_EQ(viewAlpha(&view), 1.0);
        // The dismissal goes by the effect set when it begins, so a view may leave in another way
        // than it came.
        context->setAnimationEffect(row.effect);
        // The context lets go of its constraints when the dismissal ends. This copy keeps the
        // vertical one readable, so its final offset can still be checked.
        const auto y = context->centerYConstraint();
        dismissViewController(&presenter, &view);
        EXPECT_EQ(presenter.log.size(), 1u);
        // The 100 ms wait applies to a dismissal too, followed by half of the 300 ms.
        clock.advance(milliseconds(100 + 150));
        // A row without a slide has target 0. Dividing by 1 there avoids 0 / 0, and the offset
        // itself is expected to stay 0.
        EXPECT_NEAR(y->constant() / (row.target == 0 ? 1 : row.target), row.target == 0 ? 0 : 0.5,
                    0.1);
        EXPECT_EQ(viewAlpha(&view) < 0.9, row.fades);
        // The view stays in the presenting view while it animates. Only at the end is it removed
        // and the hook called.
        EXPECT_EQ(view.parentWidget(), &presenter);
        clock.advance(milliseconds(150));
        EXPECT_EQ(y->constant(), row.target);
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"present", "dismiss"}));
        EXPECT_EQ(view.parentWidget(), nullptr);
        // The fade's alpha is put back to 1 after the view is removed, so the same view isn't left
        // transparent for its next use.
        EXPECT_EQ(viewAlpha(&view), 1.0);
        EXPECT_FALSE(context->centerYConstraint());
        EXPECT_FALSE(context->centerXConstraint());
    }
    // Effect 0: the hook before the call returns; a view no longer in the
    // presenting view: nothing, no hook.
    ManualAppClock clock;
    Presenter presenter;
    presenter.resize(300, 200);
    Presented view(QSize(100, 40));
    presenter.presented = &view;
    const auto context = customModalPresentationAnimator(&presenter, clock);
    context->setAnimationEffect(0);
    presentViewController(&presenter, &view, context);
    QWidget elsewhere;
    // A view that has been moved to another parent is not the context's to remove: no hook is
    // called and the constraints stay. Once it is back, the same dismissal works.
    view.setParent(&elsewhere);
    dismissViewController(&presenter, &view);
    EXPECT_EQ(presenter.log.size(), 1u);
    EXPECT_TRUE(context->centerYConstraint());
    // Also takes the view out of `elsewhere`, which is destroyed first and would otherwise delete
    // it as a child.
    view.setParent(&presenter);
    dismissViewController(&presenter, &view);
    EXPECT_EQ(presenter.log, (std::vector<std::string>{"present", "dismiss"}));
    EXPECT_EQ(view.parentWidget(), nullptr);
}

TEST(PresentationContextsTest, AppModalRunsALoopUntilDismissed) {
    ManualAppClock clock;
    Presenter presenter;
    // The odd height makes the centring come out at a half, so the rounding is tested as well.
    presenter.setGeometry(100, 100, 400, 301);
    presenter.show();
    Presented view(QSize(200, 100));
    presenter.presented = &view;
    for (const unsigned effect : {0u, 256u}) {
        SCOPED_TRACE(effect);
        presenter.log.clear();
        const auto context = customAppModalPresentationAnimator(&presenter, clock);
        context->setAnimationEffect(effect);
        QRect inLoop;
        bool modal = false;
        std::vector<std::string> logInLoop;
        // Queued so that it runs inside the modal loop. With effect 0, presentViewController
        // doesn't return until the view is dismissed, so code after the call would be too late to
        // do it.
        QMetaObject::invokeMethod(
            &presenter,
            [&] {
                inLoop = context->window()->geometry();
                modal = QApplication::activeModalWidget() == context->window();
                logInLoop = presenter.log;
                dismissViewController(&presenter, &view);
            },
            Qt::QueuedConnection);
        presentViewController(&presenter, &view, context);
        if (effect != 0) {
            // Returned at once; the loop runs once the fade has ended.
            EXPECT_EQ(context->window()->windowOpacity(), 0.0);
            // No event loop has run yet, so the queued call is still waiting.
            EXPECT_TRUE(inLoop.isNull());
            // The 100 ms wait and the 300 ms fade end here, and the modal loop runs inside this
            // call. The queued dismissal ends the loop, which lets advance() return, but its own
            // fade still needs the clock; hence one log entry so far.
            clock.advance(milliseconds(400));
            // The dismissal's fade.
            EXPECT_EQ(presenter.log.size(), 1u);
            clock.advance(milliseconds(400));
        }
        // (301 - 100) / 2 rounds to 101.
        EXPECT_EQ(inLoop, QRect(200, 201, 200, 100));
        // Taken inside the loop, since the window is gone once the dismissal is complete.
        EXPECT_TRUE(modal);
        EXPECT_EQ(logInLoop, (std::vector<std::string>{"present"}));
        // The response remains readable on the context after its window has gone.
        EXPECT_EQ(context->modalResponse(), -1000);
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"present", "dismiss"}));
        EXPECT_EQ(context->window(), nullptr);
        EXPECT_EQ(view.parentWidget(), nullptr);
    }
}

// The presenter is covered by a dimming window that holds the presented view. That window is
// modal, yet the call returns at once: the session doesn't block the way the application-modal
// loop does.
TEST(PresentationContextsTest, SemiModalDimsAndFollowsTheWindow) {
    ManualAppClock clock;
    Presenter presenter;
    presenter.setGeometry(50, 60, 400, 300);
    presenter.show();
    Presented view(QSize(120, 80));
    presenter.presented = &view;
    const auto context = customAppSemiModalPresentationAnimator(&presenter, clock);
    context->setAnimationEffect(0);
    presentViewController(&presenter, &view, context);
    QWidget* dim = context->presentationWindow();
    ASSERT_NE(dim, nullptr);
    EXPECT_TRUE(dim->isVisible());
    EXPECT_TRUE(context->hasModalSession());
    EXPECT_EQ(QApplication::activeModalWidget(), dim);
    EXPECT_EQ(dim->geometry(), presenter.geometry());
    // Relative to the dimming window: (400 - 120) / 2 = 140 and (300 - 80) / 2 = 110.
    EXPECT_EQ(view.geometry(), QRect(140, 110, 120, 80));
    for (const qreal dpr : {1.0, 2.0}) {
        // Black at 10% over white. The sampled area ends at x = 110 and y = 90, short of the view
        // that begins at (140, 110).
        EXPECT_TRUE(regionIs(renderAt(*dim, dpr), QRectF(10, 10, 100, 80),
                             over(QColor::fromRgbF(0, 0, 0, 0.1), Qt::white)))
            << dpr;
    }
    // A resize, a move and a shrink in turn. The view must be centred again after each.
    const QRect frames[] = {{50, 60, 600, 500}, {300, 20, 600, 500}, {300, 20, 320, 240}};
    for (const QRect& frame : frames) {
        presenter.setGeometry(frame);
        // The window system may report the move or resize as an event, so pending events are
        // handled before the dimming window is checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(dim->geometry(), presenter.geometry());
        EXPECT_EQ(view.geometry().center(), QRect(QPoint(), frame.size()).center());
    }
    // Effect 0: the hook before the call returns.
    dismissViewController(&presenter, &view);
    EXPECT_EQ(presenter.log, (std::vector<std::string>{"present", "dismiss"}));
    EXPECT_FALSE(context->hasModalSession());
    EXPECT_FALSE(dim->isVisible());
    // The hidden window stays with the context after the dismissal, but it no longer follows the
    // presenter, as the next move shows.
    EXPECT_EQ(context->presentationWindow(), dim);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    presenter.setGeometry(0, 0, 200, 100);
    EXPECT_NE(dim->geometry(), presenter.geometry());

    // Faded in and out on the clock.
    presenter.log.clear();
    // The same context presents a second time. Its window is fetched again, as nothing here
    // promises that it is still the first one.
    context->setAnimationEffect(256);
    presentViewController(&presenter, &view, context);
    dim = context->presentationWindow();
    EXPECT_EQ(dim->windowOpacity(), 0.0);
    clock.advance(milliseconds(400));
    EXPECT_EQ(dim->windowOpacity(), 1.0);
    dismissViewController(&presenter, &view);
    // One millisecond short of the 100 ms wait and the 300 ms fade. The session and the missing
    // hook show that both are settled at the very end, not when the dismissal begins.
    clock.advance(milliseconds(399));
    EXPECT_TRUE(context->hasModalSession());
    EXPECT_EQ(presenter.log.size(), 1u);
    clock.advance(milliseconds(1));
    EXPECT_FALSE(context->hasModalSession());
    EXPECT_EQ(presenter.log, (std::vector<std::string>{"present", "dismiss"}));
}

// Destroying a context halfway through a fading dismissal has to end the modal session at once, or
// the application would stay blocked by a window nobody can close.
TEST(PresentationContextsTest, SemiModalContextGoneEndsItsSession) {
    ManualAppClock clock;
    Presenter presenter;
    presenter.setGeometry(50, 60, 400, 300);
    presenter.show();
    Presented view(QSize(120, 80));
    auto context = customAppSemiModalPresentationAnimator(&presenter, clock);
    context->setAnimationEffect(0);
    // Called on the context directly, which takes the presented view first and the presenting one
    // second, the reverse of presentViewController.
    context->animatePresentationOfViewController(&view, &presenter);
    // A QPointer turns null when its widget is deleted, so it can be tested after the context is
    // gone.
    QPointer<QWidget> dim = context->presentationWindow();
    context->setAnimationEffect(256);
    context->animateDismissalOfViewController(&view, &presenter);
    context.reset();
    EXPECT_TRUE(dim.isNull());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    // The view was released before its window was deleted. As a child it would have been deleted
    // too, although it lives on the stack.
    EXPECT_EQ(view.parentWidget(), nullptr);
    // Runs past the time when the fade would have ended: a step still scheduled for the destroyed
    // context would show up here.
    clock.advance(milliseconds(1000));
}

// The panel takes its size and place from the view's preferred values: 160 x 70 wins over the
// fixed 150 x 60, and the origin is an offset from the presenter's frame, not a position on the
// screen.
TEST(PresentationContextsTest, NonModalPanelKeepsItsOffset) {
    ManualAppClock clock;
    Presenter presenter;
    presenter.setGeometry(100, 80, 400, 300);
    presenter.show();
    Presented view(QSize(150, 60));
    setPreferredContentSize(&view, QSizeF(160, 70));
    setPreferredScreenOrigin(&view, QPointF(30, 40));
    const auto context = customAppNonModalPresentationAnimator(&presenter, clock);
    context->setAnimationEffect(0);
    presentViewController(&presenter, &view, context);
    QWidget* panel = context->presentationWindow();
    ASSERT_NE(panel, nullptr);
    // The panel must not take the activation from the window it belongs to.
    EXPECT_TRUE(panel->testAttribute(Qt::WA_ShowWithoutActivating));
    // From the frame's top-left (the window's frame margins included).
    EXPECT_EQ(panel->geometry(),
              QRect(presenter.frameGeometry().topLeft() + QPoint(30, 40), QSize(160, 70)));
    // First a resize in place, then a move. The offset stays (30, 40) in both.
    const QRect frames[] = {{100, 80, 800, 600}, {10, 20, 800, 600}};
    for (const QRect& frame : frames) {
        presenter.setGeometry(frame);
        QCoreApplication::processEvents();
        EXPECT_EQ(panel->geometry(),
                  QRect(presenter.frameGeometry().topLeft() + QPoint(30, 40), QSize(160, 70)));
    }
    dismissViewController(&presenter, &view);
    EXPECT_FALSE(panel->isVisible());
    // Never calls its delegate.
    EXPECT_TRUE(presenter.log.empty());
    presenter.setGeometry(0, 0, 300, 300);
    // A panel that still followed would be at (30, 40) from the frame's new corner.
    EXPECT_NE(panel->geometry().topLeft(), QPoint(30, 40));
}

// The popover opens below its anchor with the arrow on top, or above it when there is no room
// below. It closes in three ways: Escape and a click outside ask the delegate first, a dismissal
// doesn't.
TEST(PresentationContextsTest, PopoverPlacementColoursAndClosing) {
    struct Row {
        QColor color;
        QRect anchor;  // in the source view; a negative y from the screen's bottom
        bool arrowOnTop;
    };
    // The source view covers the screen's top-left.
    const Row rows[] = {
        {Qt::red, QRect(100, 100, 40, 20), true},
        {QColor(), QRect(100, 100, 40, 20), true},
        {QColor(0x15, 0x90, 0xD4), QRect(300, -40, 40, 20), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.color.name().toStdString());
        Presenter presenter;
        const QRect screen = presenter.screen()->availableGeometry();
        presenter.setGeometry(screen.adjusted(0, 0, -100, -100));
        presenter.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&presenter));
        Presented view(QSize(100, 50));
        presenter.presented = &view;
        const auto context = customPopoverPresentationAnimator(&presenter);
        context->setSourceView(&presenter);
        QRect source = row.anchor;
        if (source.y() < 0) {
            // bottomLeft() is the last row on the screen, so adding 1 gives its lower edge, and
            // the row's -40 puts the anchor 40 above that. Its 20-high anchor leaves 20 points
            // below, too few for a body 66 high.
            source.moveTop(presenter.mapFromGlobal(screen.bottomLeft()).y() + 1 + source.y());
        }
        context->setSourceRect(source);
        context->setBackgroundColor(row.color);
        context->setContentInsets(QMargins(8, 8, 8, 8));
        presentViewController(&presenter, &view, context);
        CustomPopover* popover = context->popover();
        ASSERT_NE(popover, nullptr);
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"shown"}));
        const int arrow = CustomPopover::kArrowHeight;
        EXPECT_EQ(popover->arrowOnTop(), row.arrowOnTop);
        // The presented 100 x 50 with 8 on each side is 116 x 66, and the arrow adds to the height
        // whichever way it points.
        EXPECT_EQ(popover->size(), QSize(116, 66 + arrow));
        const QPoint anchor = presenter.mapToGlobal(source.topLeft());
        // Centred on the anchor: half the anchor's width, 20, less half the popover's width, 58.
        EXPECT_EQ(popover->x(), anchor.x() + 20 - 58);
        EXPECT_EQ(popover->y(), row.arrowOnTop ? anchor.y() + 20 : anchor.y() - popover->height());
        // An 8-point margin around the presented view.
        const QRect body = popover->bodyRect();
        EXPECT_EQ(view.mapTo(popover, QPoint()), body.topLeft() + QPoint(8, 8));
        EXPECT_EQ(view.size(), QSize(100, 50));
        // An invalid colour stands for none given, and the popover is then black.
        const QColor shown = row.color.isValid() ? row.color : QColor(Qt::black);
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(*popover, dpr, Qt::black);
            // The margin, the body's middle and the arrow's root show the colour.
            EXPECT_TRUE(regionIs(image, QRectF(body.left() + 10, body.top(), 96, 8), shown)) << dpr;
            // The half of the arrow next to the body, where it is widest: the lower half when it
            // is on top, otherwise the strip just under the body. The 8-wide sample from x = 54 is
            // centred on 58, the popover's middle.
            const double root = row.arrowOnTop ? arrow / 2.0 : body.bottom() + 1;
            EXPECT_TRUE(regionIs(image, QRectF(54, root, 8, arrow / 2.0), shown)) << dpr;
        }
        // Escape asks the delegate; refused, it stays.
        presenter.mayClose = false;
        QTest::keyClick(popover, Qt::Key_Escape);
        EXPECT_TRUE(popover->isVisible());
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"shown", "should"}));
        presenter.mayClose = true;
        QTest::keyClick(popover, Qt::Key_Escape);
        // The second Escape asks again, so the refusal isn't remembered. Once closed, the context
        // has dropped its popover and content, and the view has no parent.
        EXPECT_EQ(presenter.log, (std::vector<std::string>{"shown", "should", "should", "closed"}));
        EXPECT_EQ(context->popover(), nullptr);
        EXPECT_EQ(context->contentViewController(), nullptr);
        EXPECT_EQ(view.parentWidget(), nullptr);
    }
    // A dismissal closes without asking.
    Presenter presenter;
    presenter.setGeometry(0, 0, 400, 300);
    presenter.show();
    Presented view(QSize(100, 50));
    presenter.presented = &view;
    const auto context = customPopoverPresentationAnimator(&presenter);
    context->setSourceView(&presenter);
    context->setSourceRect(QRect(10, 10, 10, 10));
    presentViewController(&presenter, &view, context);
    dismissViewController(&presenter, &view);
    EXPECT_EQ(presenter.log, (std::vector<std::string>{"shown", "closed"}));
    // A click outside closes it when the delegate agrees.
    presenter.log.clear();
    // The context can be used again after a dismissal and makes a popover for the new showing.
    presentViewController(&presenter, &view, context);
    ASSERT_NE(context->popover(), nullptr);
    EXPECT_TRUE(context->popover()->isVisible());
    EXPECT_EQ(QApplication::activePopupWidget(), context->popover());
    // The position is relative to the popover and lies left of it. An open popup receives mouse
    // presses made outside it, so the click is sent to the popover itself.
    QTest::mouseClick(context->popover(), Qt::LeftButton, {}, QPoint(-50, 200));
    EXPECT_EQ(presenter.log, (std::vector<std::string>{"shown", "should", "closed"}));
    EXPECT_EQ(context->popover(), nullptr);
    EXPECT_EQ(view.parentWidget(), nullptr);
}

// A screen reader finds a shown popover and its content beside the
// application's windows (Qt leaves popup windows out), and loses it once
// it closes.
TEST(PresentationContextsTest, ScreenReadersFindTheShownPopover) {
    // Comes before the application's interface is queried, so that the lookups below can include
    // popovers.
    installPopoverAccessibility();
    Presenter presenter;
    presenter.setGeometry(0, 0, 400, 300);
    presenter.show();
    Presented view(QSize(100, 50));
    view.setAccessibleName(QStringLiteral("Device settings"));
    presenter.presented = &view;
    QAccessibleInterface* application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    // Looks the popover up in both directions: the child at index i must be the popover, and
    // asking for that child's index must give i again. A reader relies on the two agreeing.
    const auto popoverAmong = [&](QObject* popover) {
        for (int i = 0; i < application->childCount(); ++i) {
            QAccessibleInterface* child = application->child(i);
            if (child && child->object() == popover) {
                return application->indexOfChild(child) == i;
            }
        }
        return false;
    };
    // The number of windows before the popover opens; other tests' windows don't matter, just the
    // difference of one.
    const int windows = application->childCount();
    const auto context = customPopoverPresentationAnimator(&presenter);
    context->setSourceView(&presenter);
    context->setSourceRect(QRect(10, 10, 10, 10));
    presentViewController(&presenter, &view, context);
    // If closing deletes the popover, this pointer becomes null and the last check doesn't compare
    // against a stale address.
    const QPointer<CustomPopover> popover = context->popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_EQ(application->childCount(), windows + 1);
    EXPECT_TRUE(popoverAmong(popover));
    // The content under it, as a reader walks down.
    QAccessibleInterface* content = nullptr;
    // A std::function, because a lambda held by auto can't call itself by name. The walk stops at
    // the first match, and a null interface ends its branch.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* at) {
        for (int i = 0; at && !content && i < at->childCount(); ++i) {
            QAccessibleInterface* child = at->child(i);
            if (child && child->object() == &view) {
                content = child;
            }
            walk(child);
        }
    };
    walk(QAccessible::queryAccessibleInterface(popover));
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->text(QAccessible::Name), QStringLiteral("Device settings"));

    dismissViewController(&presenter, &view);
    EXPECT_EQ(application->childCount(), windows);
    EXPECT_FALSE(popoverAmong(popover));
}

}  // namespace
