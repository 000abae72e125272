// The video area: Ctrl + wheel zoom within 1-3x about the pointer, the
// divider kept across dual video, clicks reported bottom-up and a double
// click resetting the zoom; the surface's engine side before and after the
// widget goes; the placeholders.
#include <gtest/gtest.h>

#include <QApplication>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitterHandle>
#include <QTest>
#include <QWheelEvent>
#include <QWindow>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include <PixelRules.h>
#include "Call/HVNVideoView.h"
#include "EnglishCatalog.h"
#include "VideoLayerProbe.h"

namespace orvo {
namespace {

// Sends Qt events to the video widgets and compares what they report and draw with fixed results.
// Two recorders act as delegates and append each notification, so a test can check its order and
// number as well as its values. The wheel and mouse helpers deliver their events synchronously,
// which lets the result be read on the next line. The layer tests put a probe in the renderer's
// place: it is attached through the surface's engine side, started, and then given pictures. Tests
// that need a window on screen show it first and wait until it is exposed.
struct Clicks final : QObject, HVNDisplayedViewDelegate {
    struct Click {
        HVNDisplayedView* view;
        int count;
        QPointF location;
    };
    void handleClickForView(HVNDisplayedView* view, int count, QPointF location) override {
        clicks.push_back({view, count, location});
    }
    void didSetNewLayer(const std::shared_ptr<zor::medialib::GLVideoLayer>& layer,
                        HVNDisplayedView* view) override {
        layers.emplace_back(layer, view);
    }
    std::vector<Click> clicks;
    std::vector<std::pair<std::shared_ptr<zor::medialib::GLVideoLayer>, HVNDisplayedView*>> layers;
};

// Appends a value for each report, even an unchanged one. That separates "told 3.0 again" (one
// entry) from "told nothing" (an empty list).
struct Zooms final : QObject, HVNVideoScrollViewDelegate {
    void scrollViewDidChangeZoom(HVNVideoScrollView*, double magnification) override {
        told.push_back(magnification);
    }
    std::vector<double> told;
};

// A wheel turn at `at` of the scroll view's viewport, where its surface
// passes them on (a synthesized event is not passed to the parents: the
// window system's are, while not accepted). Whether it was taken.
bool wheel(HVNVideoScrollView* scroll, QPointF at, int delta, Qt::KeyboardModifiers modifiers) {
    QWidget* viewport = scroll->viewport();
    // Only the angle delta is filled in and the pixel delta stays null, so the zoom has to work
    // from angle units, where 120 is one notch.
    QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(viewport, &event);
    return event.isAccepted();
}

void mouse(QWidget* target, QEvent::Type type, QPointF at) {
    // The last button argument is the state after the event: a release leaves no button held,
    // while a press and a drag move still hold the left one.
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

TEST(HVNVideoScrollView, CtrlWheelStepsTheZoomWithinOneToThreeAndTellsTheResult) {
    struct Row {
        double start;
        int delta;
        Qt::KeyboardModifiers modifiers;
        bool enabled;
        double expected;
        bool told;
        bool taken;
    };
    // One notch is 0.1, cut to the range: 2.95 + 0.1 = 3.05 gives 3.0, and 1.05 - 0.1 = 0.95 gives
    // 1.0. A notch at the 3.0 limit changes nothing but is still told, whereas a zero delta is
    // taken without a report.
    const Row rows[] = {
        {2.95, 120, Qt::ControlModifier, true, 3.0, true, true},
        {3.0, 120, Qt::ControlModifier, true, 3.0, true, true},
        {2.0, 120, Qt::ControlModifier, true, 2.1, true, true},
        {1.5, -120, Qt::ControlModifier, true, 1.4, true, true},
        {1.05, -120, Qt::ControlModifier, true, 1.0, true, true},
        // A sideways turn (no vertical delta) zooms neither way.
        {2.0, 0, Qt::ControlModifier, true, 2.0, false, true},
        // Without Ctrl the wheel scrolls; disabled, it is left to what is
        // behind.
        {2.0, -120, Qt::NoModifier, true, 2.0, false, true},
        {1.0, 120, Qt::ControlModifier, false, 1.0, false, false},
        {1.0, 120, Qt::NoModifier, false, 1.0, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " by " << row.delta << " enabled "
                                        << row.enabled << " modifiers " << row.modifiers);
        HVNVideoScrollView scroll;
        scroll.resize(200, 100);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
        Zooms zooms;
        scroll.setDelegate(&zooms);
        scroll.setScrollEnable(row.enabled);
        // The recorder is already attached here. The list checked below holds just the wheel's
        // result, so setting the start value from code must not be reported.
        scroll.setMagnification(row.start);
        EXPECT_EQ(wheel(&scroll, QPointF(50, 50), row.delta, row.modifiers), row.taken);
        EXPECT_DOUBLE_EQ(scroll.magnification(), row.expected);
        EXPECT_EQ(zooms.told, row.told ? std::vector<double>{row.expected} : std::vector<double>{});
    }
}

// A high-resolution wheel sends a notch (120) in parts: the zoom steps once
// per whole notch, and a turn back starts the count anew.
TEST(HVNVideoScrollView, CtrlWheelPartsAddUpToOneStepPerNotch) {
    // Seven parts of 15 make 105 and fall short of a notch; the eighth makes 120 and gives the one
    // step from 2.0 to 2.1. In the last row the -20 discards the 100 gathered before it, and the
    // turn forward again discards the -20, so the final 120 counts as exactly one notch.
    const struct {
        std::vector<int> deltas;
        double expected;
        std::size_t told;
    } rows[] = {
        {{15, 15, 15, 15, 15, 15, 15}, 2.0, 0},
        {{15, 15, 15, 15, 15, 15, 15, 15}, 2.1, 1},
        {{60, 60, 60, 60}, 2.2, 2},
        {{-40, -40, -40}, 1.9, 1},
        {{90, -90, 90, -90}, 2.0, 0},
        {{100, -20, 120}, 2.1, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.deltas));
        HVNVideoScrollView scroll;
        scroll.resize(200, 100);
        scroll.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&scroll));
        Zooms zooms;
        scroll.setDelegate(&zooms);
        scroll.setScrollEnable(true);
        scroll.setMagnification(2.0);
        for (const int delta : row.deltas) {
            // Each part is taken, including those that do not complete a notch, so a partly turned
            // wheel does not pass through to what lies behind.
            EXPECT_TRUE(wheel(&scroll, QPointF(50, 50), delta, Qt::ControlModifier));
        }
        // Several steps of 0.1 may add up with rounding error, hence a tolerance and not an exact
        // comparison.
        EXPECT_NEAR(scroll.magnification(), row.expected, 1e-9);
        EXPECT_EQ(zooms.told.size(), row.told);
    }
}

TEST(HVNVideoScrollView, PinchScalesTheZoomWithinOneToThreeAndTellsTheResult) {
    struct Row {
        double start;
        double value;
        bool enabled;
        double expected;
        bool told;
    };
    // A pinch multiplies by 1 + value: 2.0 * 1.25 = 2.5. Beyond the range the result is cut: 2.0 *
    // 1.75 = 3.5 becomes 3.0, and 1.2 * 0.5 = 0.6 becomes 1.0. Adding the value would give 2.25 in
    // the first row and fail.
    const Row rows[] = {
        {2.0, 0.25, true, 2.5, true},
        {2.0, 0.75, true, 3.0, true},
        {1.2, -0.5, true, 1.0, true},
        {1.0, 0.5, false, 1.0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.start << " pinched " << row.value);
        HVNVideoScrollView scroll;
        scroll.resize(200, 100);
        Zooms zooms;
        scroll.setDelegate(&zooms);
        scroll.setScrollEnable(row.enabled);
        scroll.setMagnification(row.start);
        const QPointF at(100, 50);
        // The 2 is the number of fingers, and row.value is the relative change of scale. The
        // trailing empty point is the delta.
        QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(),
                                  2, at, at, scroll.viewport()->mapToGlobal(at), row.value,
                                  QPointF());
        QApplication::sendEvent(scroll.viewport(), &pinch);
        EXPECT_DOUBLE_EQ(scroll.magnification(), row.expected);
        EXPECT_EQ(zooms.told, row.told ? std::vector<double>{row.expected} : std::vector<double>{});
    }
}

TEST(HVNVideoScrollView, ZoomKeepsThePointUnderThePointer) {
    QWidget window;
    auto* scroll = new HVNVideoScrollView(&window);
    scroll->resize(200, 100);
    scroll->setScrollEnable(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Content point (150, 40) at 1x: under the pointer after each step.
    const QPointF pointer(150, 40);
    for (double expected : {1.1, 1.2, 1.3}) {
        wheel(scroll, pointer, 120, Qt::ControlModifier);
        // An assertion that stops the test, because the checks below divide by the expected zoom
        // and would mean nothing at another one.
        ASSERT_DOUBLE_EQ(scroll->magnification(), expected);
        EXPECT_EQ(scroll->surface()->size(), QSize(qRound(200 * expected), qRound(100 * expected)));
        // Maps the pointer to a surface pixel and divides the zoom out again, which gives the
        // unzoomed content point. At 1.1 the content point (150, 40) lies at surface pixel (165,
        // 44), so the view has to be scrolled by (15, 4) to keep it under the pointer.
        const QPointF underPointer =
            QPointF(scroll->surface()->mapFrom(scroll->viewport(), pointer.toPoint())) / expected;
        // Scroll offsets and surface sizes are whole pixels, so the point may drift by a fraction
        // at each step. One unit of tolerance allows for that.
        EXPECT_NEAR(underPointer.x(), 150, 1.0);
        EXPECT_NEAR(underPointer.y(), 40, 1.0);
    }
}

TEST(HVNVideoView, ZoomRendersTheSurfaceAtTheZoomedScale) {
    HVNVideoView view;
    view.resize(400, 200);
    view.setEnablePrimaryScroll(true);
    // Three notches from 1.0 give 1.3. The content scale multiplies this by the screen's ratio, so
    // a ratio of 2 gives 2.6 and the picture is rendered at the enlarged size.
    for (int i = 0; i < 3; ++i) {
        wheel(view.primaryScrollView(), QPointF(20, 20), 120, Qt::ControlModifier);
    }
    EXPECT_DOUBLE_EQ(view.videoViewPrimary()->zoom(), 1.3);
    EXPECT_DOUBLE_EQ(view.videoViewPrimary()->contentScale(),
                     view.videoViewPrimary()->devicePixelRatioF() * 1.3);
    EXPECT_DOUBLE_EQ(view.videoViewSecondary()->zoom(), 1.0);
    // Turning scrolling off has to reset the zoom in both places that hold it, the scroll view and
    // the surface. Otherwise the picture would stay enlarged with no way to zoom back by wheel.
    view.setEnablePrimaryScroll(false);
    EXPECT_DOUBLE_EQ(view.primaryScrollView()->magnification(), 1.0);
    EXPECT_DOUBLE_EQ(view.videoViewPrimary()->zoom(), 1.0);
}

TEST(HVNVideoView, DividerDraggedInDualVideoReturnsAfterSingleVideo) {
    HVNVideoView view;
    view.resize(1000, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    ASSERT_TRUE(view.isDualVideo());
    EXPECT_EQ(view.splitView()->sizes().at(0), 500);
    QSplitterHandle* handle = view.splitView()->handle(1);
    // Positions sent to the handle are relative to the handle itself, not to the splitter.
    const QPointF grip(0, 150);
    mouse(handle, QEvent::MouseButtonPress, grip);
    // The handle starts near x = 500, so aiming at 300 means moving about 200 to the left of it.
    mouse(handle, QEvent::MouseMove, grip - QPointF(handle->x() - 300, 0));
    // handle->x() is read again after the move. The handle is now near 300, so the offset is close
    // to zero and the release leaves the divider where the drag put it.
    mouse(handle, QEvent::MouseButtonRelease, grip - QPointF(handle->x() - 300, 0));
    EXPECT_EQ(view.splitView()->sizes().at(0), 300);
    EXPECT_DOUBLE_EQ(view.latestDividerPositionPropotion(), 0.3);

    view.setDualVideo(false);
    EXPECT_TRUE(view.secondaryScrollView()->isHidden());
    EXPECT_EQ(view.primaryScrollView()->width(), 1000);
    // Hiding the second video gives the first the full 1000, but that width must not be stored as
    // a new proportion. The kept 0.3 is what brings back 0.3 * 1000 = 300 below.
    EXPECT_DOUBLE_EQ(view.latestDividerPositionPropotion(), 0.3);
    view.setDualVideo(true);
    EXPECT_FALSE(view.secondaryScrollView()->isHidden());
    EXPECT_EQ(view.splitView()->sizes().at(0), 300);
}

TEST(HVNDisplayedView, FlippedPointTurnsTheYAgainstTheSourceHeight) {
    QWidget tall;
    tall.resize(50, 200);
    struct Row {
        QPointF point;
        const QWidget* source;
        QPointF expected;
    };
    // The new y is the source's height minus the old one: 200 - 20 = 180, and flipping 180 gives
    // 20 again. A null source counts as height 0, so 20 becomes -20. The x is left alone.
    const Row rows[] = {
        {{10, 20}, &tall, {10, 180}},
        {{10, 180}, &tall, {10, 20}},
        {{10, 20}, nullptr, {10, -20}},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(flippedPoint(row.point, row.source), row.expected);
    }
}

TEST(HVNVideoView, ClicksReachTheDelegateBottomUpAndADoubleClickResetsTheZoom) {
    HVNVideoView view;
    view.resize(400, 200);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.setDualVideo(false);
    view.setEnablePrimaryScroll(true);
    Clicks clicks;
    view.setDelegate(&clicks);
    HVNDisplayedView* surface = view.videoViewPrimary();
    // Clicks go to the native window and not to the surface, so Qt's own lookup has to find the
    // widget under the point.
    QWindow* window = view.windowHandle();
    ASSERT_EQ(surface->height(), 200);
    // Clicks far enough apart in time not to pair up.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 180), 1000);
    ASSERT_EQ(clicks.clicks.size(), 1u);
    EXPECT_EQ(clicks.clicks[0].view, surface);
    EXPECT_EQ(clicks.clicks[0].count, 1);
    // The surface is 200 high, so a click 180 from the top is reported as 200 - 180 = 20 from the
    // bottom.
    EXPECT_EQ(clicks.clicks[0].location, QPointF(10, 20));

    // Zoomed about the top-left corner: 220 high, not scrolled.
    wheel(view.primaryScrollView(), QPointF(0, 0), 120, Qt::ControlModifier);
    ASSERT_EQ(surface->height(), 220);
    // The same window point now flips against the zoomed height: 220 - 180 = 40. A single click
    // must leave the zoom at 1.1.
    QTest::mouseClick(window, Qt::LeftButton, {}, QPoint(10, 180), 1000);
    EXPECT_DOUBLE_EQ(view.primaryScrollView()->magnification(), 1.1);
    QTest::mouseDClick(window, Qt::LeftButton, {}, QPoint(10, 180), 1000);
    EXPECT_DOUBLE_EQ(view.primaryScrollView()->magnification(), 1.0);
    EXPECT_DOUBLE_EQ(surface->zoom(), 1.0);
    ASSERT_EQ(clicks.clicks.size(), 4u);
    // After the first click come one single click and one double click, and the double click is
    // reported twice, with count 1 and then 2.
    const int counts[] = {1, 1, 2};
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(clicks.clicks[i].count, counts[i - 1]);
        // The double click's location is 40 as well, so it is worked out while the surface is
        // still 220 high. If the zoom were reset first, the height would be 200 and the result 20.
        EXPECT_EQ(clicks.clicks[i].location, QPointF(10, 40));
    }
}

TEST(HVNVideoView, EachSurfaceHasItsOwnAccessibleName) {
    const orvo::test::EnglishCatalog english;
    // Stops here if the catalog is not in place, so that this does not show up as three wrong
    // names.
    ASSERT_TRUE(english.installed());
    HVNVideoView view;
    const QString names[] = {view.videoViewPrimary()->accessibleName(),
                             view.videoViewSecondary()->accessibleName(),
                             view.pipView()->accessibleName()};
    EXPECT_EQ(names[0], "Main video");
    EXPECT_EQ(names[1], "Second video");
    EXPECT_EQ(names[2], "Picture in picture");
}

TEST(HVNVideoView, SurfacesTakeTheDelegateAndLoseItWithTheView) {
    Clicks clicks;
    HVNDisplayedView* surfaces[3];
    {
        HVNVideoView view;
        view.setDelegate(&clicks);
        surfaces[0] = view.videoViewPrimary();
        surfaces[1] = view.videoViewSecondary();
        surfaces[2] = view.pipView();
        for (auto* surface : surfaces) {
            EXPECT_EQ(surface->delegate(), &clicks);
        }
        // A surface outliving the view (taken out by its owner) reports nothing.
        for (auto*& surface : surfaces) {
            // Without a parent the surfaces are no longer deleted with the view. The test owns
            // them from here and deletes them itself.
            surface->setParent(nullptr);
        }
    }
    for (auto* surface : surfaces) {
        // The recorder is still alive at this point, so the null comes from the view's own
        // teardown clearing the delegate, not from the delegate having gone.
        EXPECT_EQ(surface->delegate(), nullptr);
        delete surface;
    }
}

TEST(DisplayedViewAdapter, AnAttachedLayerTakesTheSurfacesGeometryAndTheDelegateIsToldOnce) {
    HVNDisplayedView surface;
    surface.resize(320, 180);
    // Size and zoom are set before the attach, so the layer has to pick up the current geometry
    // and not wait for the next change.
    surface.setZoom(2.0);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    Clicks delegate;
    surface.setDelegate(&delegate);
    zor::medialib::test::VideoLayerProbe probe;
    // What the renderer does on the UI thread with a new layer.
    surface.videoView()->AttachLayer(probe.layer());
    probe.Start();
    ASSERT_EQ(delegate.layers.size(), 1u);
    EXPECT_EQ(delegate.layers[0].first, probe.layer());
    EXPECT_EQ(delegate.layers[0].second, &surface);
    EXPECT_EQ(surface.layer(), probe.layer());
    const double ratio = surface.devicePixelRatioF();
    // The layer's size is the widget's own 320 x 180 and is not multiplied by the zoom. The zoom
    // enters only through the scale, which is 2.0 at a screen ratio of 1.
    EXPECT_EQ(probe.width(), 320);
    EXPECT_EQ(probe.height(), 180);
    EXPECT_DOUBLE_EQ(probe.scale(), ratio * 2.0);

    // Later changes have to reach the layer already attached, without counting as a new layer for
    // the delegate.
    surface.resize(400, 300);
    surface.setZoom(3.0);
    EXPECT_EQ(probe.width(), 400);
    EXPECT_EQ(probe.height(), 300);
    EXPECT_DOUBLE_EQ(probe.scale(), ratio * 3.0);
    EXPECT_EQ(delegate.layers.size(), 1u);
}

TEST(DisplayedViewAdapter, EngineSideTurnsInertWhenTheWidgetGoes) {
    auto surface = std::make_unique<HVNDisplayedView>();
    surface->resize(320, 180);
    surface->setZoom(2.0);
    // This shared pointer keeps the engine side alive after the widget is destroyed, as a renderer
    // holding it would.
    std::shared_ptr<zor::medialib::VideoView> engineSide = surface->videoView();
    zor::medialib::test::VideoLayerProbe probe;
    engineSide->AttachLayer(probe.layer());
    probe.Start();
    EXPECT_EQ(engineSide->GetBounds().width, 320);
    EXPECT_EQ(engineSide->GetBounds().height, 180);
    EXPECT_DOUBLE_EQ(engineSide->GetScale(), surface->devicePixelRatioF() * 2.0);
    // No context before the widget is shown: the layer waits for one.
    EXPECT_FALSE(engineSide->MakeCurrent());

    surface.reset();
    // The widget let the layer go; what the renderer may still call.
    auto* adapter = static_cast<DisplayedViewAdapter*>(engineSide.get());
    EXPECT_EQ(adapter->widget(), nullptr);
    EXPECT_EQ(adapter->layer(), nullptr);
    // The calls from here to the null attach have no result to compare, apart from MakeCurrent,
    // which must be false. What counts is that each returns with no widget behind it, also when a
    // layer is attached again and then detached.
    probe.RenderPicture(4, 4, 0xff0000ffu);
    probe.RemoveFromSuperlayer();
    EXPECT_FALSE(engineSide->MakeCurrent());
    engineSide->RequestRedraw();
    engineSide->AttachLayer(probe.layer());
    probe.RenderPicture(4, 4, 0xff0000ffu);
    engineSide->DetachLayer(probe.layer());
    engineSide->AttachLayer(nullptr);
    // With no widget to ask, the bounds fall to 0 x 0 and the scale to 1.0, not to the last known
    // 320 x 180 and its zoomed scale.
    EXPECT_EQ(engineSide->GetBounds().width, 0);
    EXPECT_EQ(engineSide->GetBounds().height, 0);
    EXPECT_DOUBLE_EQ(engineSide->GetScale(), 1.0);
}

TEST(DisplayedViewAdapter, AGoneWidgetsEngineSideTakesNoLayerSoTheLayerOutlivesIt) {
    auto surface = std::make_unique<HVNDisplayedView>();
    std::shared_ptr<zor::medialib::VideoView> engineSide = surface->videoView();
    surface.reset();
    // The renderer's posted attach runs after the widget went, and the
    // renderer then drops the view before its layer.
    zor::medialib::test::VideoLayerProbe probe;
    engineSide->AttachLayer(probe.layer());
    EXPECT_EQ(static_cast<DisplayedViewAdapter*>(engineSide.get())->layer(), nullptr);
    // Drops the engine side while the probe still has its layer. The calls that follow check that
    // the layer keeps working without a view, which depends on the late attach having left no link
    // between them.
    engineSide.reset();
    probe.Start();
    probe.RenderPicture(4, 4, 0xff0000ffu);
    probe.RemoveFromSuperlayer();
}

TEST(DisplayedViewAdapter, EngineSideCallsOffTheGuiThreadAbort) {
#ifdef NDEBUG
    GTEST_SKIP() << "the check is compiled out";
#else
    // The "threadsafe" style runs the test program anew for the child process instead of only
    // forking, which matters because the statement starts a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // AttachLayer is given a null layer, so the thread check has to fire even when there is
    // nothing to attach.
    const struct {
        const char* name;
        std::function<void(zor::medialib::VideoView&)> call;
    } rows[] = {
        {"MakeCurrent", [](zor::medialib::VideoView& v) { v.MakeCurrent(); }},
        {"RequestRedraw", [](zor::medialib::VideoView& v) { v.RequestRedraw(); }},
        {"GetBounds", [](zor::medialib::VideoView& v) { v.GetBounds(); }},
        {"GetScale", [](zor::medialib::VideoView& v) { v.GetScale(); }},
        {"AttachLayer", [](zor::medialib::VideoView& v) { v.AttachLayer(nullptr); }},
    };
    for (const auto& row : rows) {
        EXPECT_DEATH(
            {
                HVNDisplayedView surface;
                const auto engineSide = surface.videoView();
                std::thread([&] { row.call(*engineSide); }).join();
            },
            "called off the GUI thread")
            << row.name;
    }
#endif
}

TEST(HVNDisplayedView, DrawsIntoItsOwnContextWhereThePlatformHasGL) {
    HVNDisplayedView surface;
    surface.resize(64, 48);
    surface.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&surface));
    ASSERT_NE(surface.canvas(), nullptr);
    EXPECT_EQ(surface.canvas()->geometry(), surface.rect());
    // Both branches expect black before any picture. They differ in MakeCurrent, which must fail
    // without a context and succeed with one.
    if (!HVNDisplayedView::platformHasOpenGL()) {
        // No context: the canvas paints black and the engine's view has
        // no context to draw in.
        EXPECT_TRUE(zvcontrols::test::regionIs(surface.canvas()->grabFramebuffer(),
                                               QRectF(0, 0, 64, 48), Qt::black));
        EXPECT_FALSE(surface.canvas()->isValid());
        EXPECT_FALSE(surface.videoView()->MakeCurrent());
        GTEST_SKIP() << "the " << QApplication::platformName().toStdString()
                     << " platform makes no OpenGL context";
    }
    const QImage frame = surface.canvas()->grabFramebuffer();
    ASSERT_FALSE(frame.isNull());
    EXPECT_TRUE(surface.videoView()->MakeCurrent());
    // No layer yet: opaque black.
    EXPECT_TRUE(zvcontrols::test::regionIs(frame, QRectF(0, 0, 64, 48), Qt::black));

    // A renderer's layer shows its picture when the widget paints.
    zor::medialib::test::VideoLayerProbe probe;
    surface.videoView()->AttachLayer(probe.layer());
    probe.Start();
    // The colour is given as bytes in memory order, red first and alpha last. Copying them into
    // the integer keeps that order on any byte order of the machine, which a numeric constant
    // would not.
    const std::uint8_t red[4] = {0xff, 0, 0, 0xff};
    std::uint32_t pixel;
    std::memcpy(&pixel, red, sizeof pixel);
    // 8 x 6 has the same 4:3 shape as the 64 x 48 widget, so enlarging it 8 times covers the whole
    // area and the check below can demand red everywhere.
    probe.RenderPicture(8, 6, pixel);
    const QImage shown = surface.canvas()->grabFramebuffer();
    EXPECT_TRUE(zvcontrols::test::regionIs(shown, QRectF(0, 0, 64, 48), Qt::red));

    // A paint from around it shows the picture drawn last; a new picture
    // is drawn again.
    QSignalSpy drawn(surface.canvas(), &DisplayedViewCanvas::frameSwapped);
    // repaint() works at once, so the count on the next line is already final: the canvas drew no
    // new frame.
    surface.repaint();
    EXPECT_EQ(drawn.count(), 0);
    EXPECT_TRUE(zvcontrols::test::regionIs(surface.grab().toImage(), QRectF(0, 0, 64, 48), Qt::red));
    probe.RenderPicture(8, 6, pixel);
    // The new frame is drawn from the event loop, which wait() runs for up to five seconds. The
    // colour is unchanged, so the signal and not the image proves the redraw.
    EXPECT_TRUE(drawn.wait(5000));
    // The layer gone, its picture is not shown again.
    surface.videoView()->DetachLayer(probe.layer());
    EXPECT_TRUE(
        zvcontrols::test::regionIs(surface.grab().toImage(), QRectF(0, 0, 64, 48), Qt::black));
}

TEST(VideoPlaceholders, ShowTheirTextsAndThePresentationViewIsDimmedBlack) {
    const orvo::test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    HVNAudioOnlyView audioOnly;
    HVNCameraOffView cameraOff;
    HVNPresentationOnlyView presentationOnly;
    EXPECT_EQ(audioOnly.titleLabel()->text(), QStringLiteral("Audio call"));
    EXPECT_EQ(cameraOff.titleLabel()->text(), QStringLiteral("Camera is off"));
    EXPECT_EQ(presentationOnly.computerNotSharedTextField()->text(),
              QStringLiteral("No presentation is shared"));
    // The field has its text but stays hidden, so no letters disturb the single colour expected
    // over the whole area below.
    EXPECT_TRUE(presentationOnly.computerNotSharedTextField()->isHidden());

    presentationOnly.resize(100, 60);
    const QImage image = zvcontrols::test::renderAt(presentationOnly, 2, Qt::white);
    QColor dim(Qt::black);
    // Black at 0.7 over white leaves 0.3 * 255, a grey of about 77. Rendering on white is what
    // shows that the background is translucent: opaque black would give 0.
    dim.setAlphaF(0.7);
    EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(0, 0, 100, 60),
                                           zvcontrols::test::over(dim, Qt::white)));
}

}  // namespace
}  // namespace orvo
