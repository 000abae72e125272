// The outline controller over overlays that log what they are told.
#include "ScreenSharing/ScreenSharingOutlinerController.h"

#include <gtest/gtest.h>

#include "FakeAnnotationOverlay.h"

namespace orvo {
namespace {

using test::OverlayLog;

// Keeps the rectangles in order of arrival, so a lost or repeated delivery shows in the
// comparison.
class Bounds final : public ScreenSharingOutlinerControllerDelegate {
public:
    void sharedWindowBoundsDidChange(const QRect& bounds) override { seen.push_back(bounds); }
    std::vector<QRect> seen;
};

// Each row runs on a new controller and log. The order in the logs is the rule: the old overlay
// stops tracking and is removed before the next one is shown, whatever kind of target either has.
TEST(ScreenSharingOutlinerController, EachStartReplacesTheOverlay) {
    const struct Case {
        const char* name;
        std::function<void(ScreenSharingOutlinerController&)> steps;
        OverlayLog log;
        // The overlay's own number, 500 here, is given out for a window share only. A display
        // share yields 0 although it has an overlay, which is why `overlay` is checked separately.
        qint64 annotationWindowID;
        bool overlay;
    } cases[] = {
        {"remove with no overlay", [](auto& c) { c.removeOutliner(); }, {}, 0, false},
        {"a window",
         [](auto& c) { c.startWindowSharing(42); },
         {"window 42 show", "track"},
         500,
         true},
        {"a window, then a display",
         [](auto& c) {
             c.startWindowSharing(42);
             c.startDisplaySharing(7);
         },
         {"window 42 show", "track", "stop tracking", "remove", "display 7 show", "track"},
         0,
         true},
        {"a display, then a window",
         [](auto& c) {
             c.startDisplaySharing(7);
             c.startWindowSharing(43);
         },
         {"display 7 show", "track", "stop tracking", "remove", "window 43 show", "track"},
         500,
         true},
        {"a window, then removed",
         [](auto& c) {
             c.startWindowSharing(42);
             c.removeOutliner();
             // A second removal finds no overlay and logs nothing.
             c.removeOutliner();
         },
         {"window 42 show", "track", "stop tracking", "remove"},
         0,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Shared with the overlays, which come and go within a row, so the entries of a removed
        // one are kept.
        auto log = std::make_shared<OverlayLog>();
        ScreenSharingOutlinerController controller(
            test::FakeOverlays(log, std::make_shared<qint64>(500)));
        c.steps(controller);
        EXPECT_EQ(*log, c.log);
        EXPECT_EQ(controller.annotationWindowID(), c.annotationWindowID);
        EXPECT_EQ(controller.annotationWindowController() != nullptr, c.overlay);
    }
}

// The flag reaches the overlay there is; starts do not pass it on.
TEST(ScreenSharingOutlinerController, AnnotationFlagReachesTheCurrentOverlayOnly) {
    auto log = std::make_shared<OverlayLog>();
    ScreenSharingOutlinerController controller(
        test::FakeOverlays(log, std::make_shared<qint64>(0)));
    // With no overlay yet, the controller just keeps the flag; no log entry comes of it.
    controller.setIsAnnotationActive(true);
    EXPECT_TRUE(controller.isAnnotationActive());
    controller.startWindowSharing(42);
    // The new overlay starts with its own flag off although the controller's is on.
    EXPECT_FALSE(controller.annotationWindowController()->isAnnotationActive());
    // Both changes reach the overlay that now exists and are logged as "annotation 0" and
    // "annotation 1".
    controller.setIsAnnotationActive(false);
    controller.setIsAnnotationActive(true);
    EXPECT_TRUE(controller.annotationWindowController()->isAnnotationActive());
    EXPECT_EQ(*log, (OverlayLog{"window 42 show", "track", "annotation 0", "annotation 1"}));
}

// Without a factory nothing is shown and the overlay number stays 0; bounds
// reach the delegate there is.
TEST(ScreenSharingOutlinerController, NoFactoryAndBoundsToTheDelegate) {
    ScreenSharingOutlinerController controller;
    controller.startWindowSharing(42);
    EXPECT_EQ(controller.annotationWindowController(), nullptr);
    EXPECT_EQ(controller.annotationWindowID(), 0);
    // There is no delegate yet, so these bounds are dropped. They are not kept for a later one
    // either: `seen` ends up with the second rectangle alone.
    controller.sharedWindowBoundsDidChange(QRect(1, 2, 3, 4));
    Bounds bounds;
    controller.setDelegate(&bounds);
    controller.sharedWindowBoundsDidChange(QRect(5, 6, 7, 8));
    EXPECT_EQ(bounds.seen, std::vector<QRect>{QRect(5, 6, 7, 8)});
}

}  // namespace
}  // namespace orvo
