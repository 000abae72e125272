// The floating panel: drags per mode over two given screens with struts,
// refused moves, the ends of a drag, and double clicks.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QScreen>

#include "ZVControls/ZVClickablePanel.h"

namespace {

using zvcontrols::ZVClickablePanel;

using Screens = QList<ZVClickablePanel::Screen>;

// Left: 1280 x 1024 with a 24-high dock at its bottom; right: 1280 x 1024
// with a 30-high strut at its top.
const Screens kTwo = {{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1000)},
                      {QRect(1280, 0, 1280, 1024), QRect(1280, 30, 1280, 994)}};
// The right screen smaller: the area below it is on no screen.
const Screens kUneven = {{QRect(0, 0, 1280, 1024), QRect(0, 0, 1280, 1024)},
                         {QRect(1280, 0, 1024, 768), QRect(1280, 0, 1024, 768)}};

// The panels have no frame: the frame is the content.
constexpr Qt::WindowFlags kFrameless = Qt::Tool | Qt::FramelessWindowHint;

void send(ZVClickablePanel& panel, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(panel.mapFromGlobal(global)), QPointF(global), button, buttons,
                      {});
    QApplication::sendEvent(&panel, &event);
}

struct Delegate : QObject, zvcontrols::ZVClickablePanelDelegate {
    void doubleClickPanel(ZVClickablePanel* panel) override { calls.push_back(panel); }
    std::vector<ZVClickablePanel*> calls;
};

TEST(ZVClickablePanelTest, DragsPerMode) {
    struct Row {
        const char* name;
        const Screens* screens;
        unsigned mode;
        QPoint origin;  // the panel's (200 x 100) frame
        QPoint step;    // each of four pointer moves
        QPoint end;
        bool tracking;  // still tracking after the moves
    };
    const Row rows[] = {
        {"mode 2 crosses to the other screen", &kTwo, 2, {1000, 400}, {50, 0}, {1200, 400}, true},
        {"mode 1 stops at its screen's edge", &kTwo, 1, {1000, 400}, {50, 0}, {1050, 400}, false},
        // The pointer leaves the unmoved panel, which ends the drag.
        {"mode 3 moves nothing", &kTwo, 3, {1000, 400}, {50, 0}, {1000, 400}, false},
        {"mode 0 is not dragged", &kTwo, 0, {1000, 400}, {50, 0}, {1000, 400}, false},
        {"mode 2 keeps out of a strut", &kTwo, 2, {1400, 40}, {0, -5}, {1400, 30}, true},
        {"mode 1 keeps out of the dock", &kTwo, 1, {100, 880}, {0, 10}, {100, 900}, true},
        // (1100, 700) would reach below the right screen.
        {"mode 2 keeps to the screens, not their bounding box",
         &kUneven,
         2,
         {1000, 700},
         {50, 0},
         {1050, 700},
         false},
        {"mode 2 moves freely inside one screen",
         &kUneven,
         2,
         {100, 100},
         {-20, 30},
         {20, 220},
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ZVClickablePanel panel(QRect(row.origin, QSize(200, 100)), kFrameless);
        panel.setScreensSource([&row] { return *row.screens; });
        panel.setDragMode(row.mode);
        panel.show();
        ASSERT_EQ(panel.frameGeometry().size(), QSize(200, 100));
        QPoint pointer = row.origin + QPoint(100, 50);
        send(panel, QEvent::MouseButtonPress, pointer, Qt::LeftButton);
        EXPECT_EQ(panel.isTracking(), row.mode != 0);
        for (int i = 0; i < 4; ++i) {
            pointer += row.step;
            send(panel, QEvent::MouseMove, pointer, Qt::LeftButton);
        }
        EXPECT_EQ(panel.frameGeometry().topLeft(), row.end);
        EXPECT_EQ(panel.isTracking(), row.tracking);
        send(panel, QEvent::MouseButtonRelease, pointer, Qt::NoButton);
        EXPECT_FALSE(panel.isTracking());
    }
}

TEST(ZVClickablePanelTest, DragEnds) {
    ZVClickablePanel panel(QRect(100, 100, 200, 100), kFrameless);
    panel.setScreensSource([] { return kTwo; });
    panel.setDragMode(2);
    panel.show();
    // A release outside the content ends it too; later moves move nothing.
    send(panel, QEvent::MouseButtonPress, QPoint(150, 150), Qt::LeftButton);
    send(panel, QEvent::MouseMove, QPoint(160, 150), Qt::LeftButton);
    EXPECT_EQ(panel.frameGeometry().topLeft(), QPoint(110, 100));
    send(panel, QEvent::MouseButtonRelease, QPoint(900, 900), Qt::NoButton);
    EXPECT_FALSE(panel.isTracking());
    send(panel, QEvent::MouseMove, QPoint(170, 150), Qt::LeftButton);
    EXPECT_EQ(panel.frameGeometry().topLeft(), QPoint(110, 100));
    // The pointer leaving the content ends it.
    send(panel, QEvent::MouseButtonPress, QPoint(150, 150), Qt::LeftButton);
    send(panel, QEvent::MouseMove, QPoint(500, 150), Qt::LeftButton);
    EXPECT_FALSE(panel.isTracking());
    EXPECT_EQ(panel.frameGeometry().topLeft(), QPoint(110, 100));
}

TEST(ZVClickablePanelTest, DoubleClicks) {
    for (const unsigned mode : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(mode);
        ZVClickablePanel panel(QRect(100, 100, 200, 100), kFrameless);
        panel.setScreensSource([] { return kTwo; });
        panel.setDragMode(mode);
        panel.show();
        Delegate delegate;
        panel.setDelegate(&delegate);
        const QPoint at(150, 150);
        send(panel, QEvent::MouseButtonPress, at, Qt::LeftButton);
        send(panel, QEvent::MouseButtonRelease, at, Qt::NoButton);
        send(panel, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        EXPECT_FALSE(panel.isTracking());
        // A double click starts no drag.
        send(panel, QEvent::MouseMove, at + QPoint(20, 20), Qt::LeftButton);
        send(panel, QEvent::MouseButtonRelease, at + QPoint(20, 20), Qt::NoButton);
        EXPECT_EQ(delegate.calls, (std::vector<ZVClickablePanel*>{&panel}));
        EXPECT_EQ(panel.frameGeometry().topLeft(), QPoint(100, 100));
        // A delegate without the method, and none: nothing.
        QObject plain;
        panel.setDelegate(&plain);
        send(panel, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        panel.setDelegate(nullptr);
        send(panel, QEvent::MouseButtonDblClick, at, Qt::LeftButton);
        EXPECT_EQ(delegate.calls.size(), 1u);
    }
}

TEST(ZVClickablePanelTest, DefaultsAndTheSystemScreens) {
    ZVClickablePanel panel;
    EXPECT_EQ(panel.dragMode(), 0u);
    EXPECT_TRUE(panel.windowFlags().testFlag(Qt::Tool));
    panel.setDragMode(2);
    panel.defaultSettings();
    EXPECT_EQ(panel.dragMode(), 0u);
    ZVClickablePanel made(QRect(10, 20, 120, 80), Qt::Tool | Qt::FramelessWindowHint);
    EXPECT_EQ(made.geometry(), QRect(10, 20, 120, 80));
    EXPECT_EQ(made.dragMode(), 0u);
    made.setDragMode(1);
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(made.allowedArea(), QRegion(screen->availableGeometry()));
    // Off every screen: no screen, nothing allowed.
    made.move(-5000, -5000);
    EXPECT_TRUE(made.allowedArea().isEmpty());
    made.setDragMode(7);
    made.move(10, 20);
    EXPECT_TRUE(made.allowedArea().isEmpty());
}

}  // namespace
