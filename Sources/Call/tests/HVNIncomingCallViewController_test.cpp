// The incoming-call view: each button's result or call to its delegate in
// both layouts, the full-screen button's state, a gone delegate, and the
// caller's name legible whatever palette the view sits in.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "Call/HVNIncomingCallViewController.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

struct Delegate final : HVNIncomingCallViewControllerDelegate {
    void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController& view,
                                                    int result) override {
        views.push_back(&view);
        results.push_back(result);
    }
    void didPressSettingsButton() override { results.push_back(-1); }
    void didPressFullScreenButton() override { results.push_back(-2); }
    std::vector<HVNIncomingCallViewController*> views;
    std::vector<int> results;
};

using Button = std::function<QPushButton*(const HVNIncomingCallViewController&)>;

TEST(HVNIncomingCallViewController, ButtonsTellTheDelegateInBothLayouts) {
    const struct {
        const char* name;
        Button button;
        int told;
    } rows[] = {
        {"video", &HVNIncomingCallViewController::acceptVideoButton, kIncomingCallAnswerVideo},
        {"audio", &HVNIncomingCallViewController::acceptAudioButton, kIncomingCallAnswerAudioOnly},
        {"decline", &HVNIncomingCallViewController::declineButton, kIncomingCallDecline},
        {"settings", &HVNIncomingCallViewController::settingsButton, -1},
        {"full screen", &HVNIncomingCallViewController::fullScreenButton, -2},
    };
    for (const bool forSwitch : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (forSwitch ? " switch" : " plain"));
            std::unique_ptr<HVNIncomingCallViewController> view(
                forSwitch ? HVNIncomingCallViewController::createForSwitch(
                                QStringLiteral("Ann"), QStringLiteral("ann@h.example"), true)
                          : new HVNIncomingCallViewController(QStringLiteral("Ann"), false));
            auto delegate = std::make_shared<Delegate>();
            view->setDelegate(delegate);
            view->show();
            EXPECT_EQ(view->isSwitchLayout(), forSwitch);
            EXPECT_EQ(view->isAudioOnlyCall(), forSwitch);
            EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Ann"));
            if (forSwitch) {
                ASSERT_NE(view->sipLabel(), nullptr);
                EXPECT_EQ(view->sipLabel()->text(), QStringLiteral("ann@h.example"));
            } else {
                EXPECT_EQ(view->sipLabel(), nullptr);
            }
            QTest::mouseClick(row.button(*view), Qt::LeftButton);
            EXPECT_EQ(delegate->results, std::vector<int>{row.told});
            for (auto* told : delegate->views) {
                EXPECT_EQ(told, view.get());
            }
        }
    }
}

TEST(HVNIncomingCallViewController, FullScreenButtonFollowsTheWindow) {
    HVNIncomingCallViewController view(QStringLiteral("Ann"), false);
    EXPECT_FALSE(view.fullScreenButton()->isChecked());
    view.willEnterFullScreen();
    EXPECT_TRUE(view.fullScreenButton()->isChecked());
    view.willExitFullScreen();
    EXPECT_FALSE(view.fullScreenButton()->isChecked());
    // Pressing it leaves the state to the window.
    view.show();
    QTest::mouseClick(view.fullScreenButton(), Qt::LeftButton);
    EXPECT_FALSE(view.fullScreenButton()->isChecked());
}

TEST(HVNIncomingCallViewController, GoneDelegateIsNotCalled) {
    HVNIncomingCallViewController view(QStringLiteral("Ann"), false);
    auto delegate = std::make_shared<Delegate>();
    view.setDelegate(delegate);
    delegate.reset();
    view.show();
    QTest::mouseClick(view.declineButton(), Qt::LeftButton);
    EXPECT_EQ(view.delegate(), nullptr);
}

TEST(HVNIncomingCallViewController, NameContrastsWithTheBackgroundInAnyParentPalette) {
    const struct {
        const char* name;
        QColor window;
        QColor text;
    } rows[] = {
        {"application", QColor(), QColor()},
        {"dark window, dark text", QColor(0x2b, 0x2d, 0x33), Qt::black},
        {"light window, light text", Qt::white, QColor(0xee, 0xee, 0xee)},
    };
    for (const bool forSwitch : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (forSwitch ? " switch" : " plain"));
            QWidget parent;
            if (row.window.isValid()) {
                QPalette palette = parent.palette();
                palette.setColor(QPalette::Window, row.window);
                palette.setColor(QPalette::WindowText, row.text);
                parent.setPalette(palette);
            }
            auto* view = forSwitch ? HVNIncomingCallViewController::createForSwitch(
                                         QStringLiteral("Ann Example"),
                                         QStringLiteral("ann@h.example"), true, &parent)
                                   : new HVNIncomingCallViewController(
                                         QStringLiteral("Ann Example"), false, &parent);
            parent.resize(480, 320);
            view->resize(parent.size());
            parent.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
            QImage image = zvcontrols::test::canvasAt(view->size(), 1);
            view->render(&image, QPoint(), QRegion(),
                         QWidget::DrawWindowBackground | QWidget::DrawChildren);
            EXPECT_EQ(image.pixelColor(1, 1).name(), darkBackgroundColor().name());
            for (const QLabel* label : {view->nameLabel(), view->sipLabel()}) {
                if (label) {
                    EXPECT_TRUE(zvcontrols::test::textContrasts(image, QRectF(label->geometry()),
                                                                image.pixelColor(1, 1)))
                        << label->text().toStdString();
                }
            }
        }
    }
}

}  // namespace
}  // namespace orvo
