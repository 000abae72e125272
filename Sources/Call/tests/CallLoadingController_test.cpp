// The connecting overlay: shown over its host with the indicator running and
// the connecting text, taken out again (twice harmlessly), the end-call press
// by pointer and keys, its colours at scale 1 and 2, and its names.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ZVControls/ZVBevelButton.h>
#include <QAccessible>
#include <QLabel>
#include <QTest>

#include <memory>

#include "Call/CallLoadingController.h"
#include "EnglishCatalog.h"
#include "UIControls/ColoredView.h"
#include "UIControls/Utilities.h"
#include "UIControls/ZVCircularIndicator.h"

namespace orvo {
namespace {

// Shows the connecting overlay on a host widget, hides it, presses its end-call button and
// inspects rendered images of it. Loading builds the controller's view with a manual clock and
// connects Presses, which counts the end-call reports. A test then calls showIn() with the host
// before it looks at geometry, presses or colours.
struct Presses final : CallLoadingControllerDelegate {
    void didPressEndMeetingButton() override { ++count; }
    int count = 0;
};

struct Loading {
    Loading() {
        controller.loadView(&clock);
        controller.setDelegate(presses);
        host.resize(480, 320);
        host.show();
    }
    // The order of members matters: destruction runs backwards, so the controller goes before the
    // host, which may still be its view's parent, and before the clock.
    ManualAppClock clock;
    QWidget host;
    CallLoadingController controller;
    std::shared_ptr<Presses> presses = std::make_shared<Presses>();
};

TEST(CallLoadingController, ShowsOverItsHostAndGoesAgain) {
    const test::EnglishCatalog english;
    Loading l;
    EXPECT_FALSE(l.controller.isShown());
    // Hiding an overlay that was never shown must do nothing.
    l.controller.hide();
    // The second round shows the same view again after it was taken out.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        l.controller.showIn(&l.host);
        EXPECT_TRUE(l.controller.isShown());
        EXPECT_EQ(l.controller.view()->parentWidget(), &l.host);
        EXPECT_EQ(l.controller.view()->geometry(), l.host.rect());
        EXPECT_TRUE(l.controller.progressIndicator()->isAnimating());
        EXPECT_EQ(l.controller.statusLabel()->text(), qtTrId("ConnectingState_Label_Text"));
        // The overlay follows its host's size while shown, not just at the moment of showing.
        l.host.resize(600, 400);
        EXPECT_EQ(l.controller.view()->geometry(), l.host.rect());
        l.controller.hide();
        EXPECT_FALSE(l.controller.isShown());
        EXPECT_FALSE(l.controller.progressIndicator()->isAnimating());
        // hide() detaches the view instead of merely making it invisible, so the host no longer
        // owns it.
        EXPECT_EQ(l.controller.view()->parentWidget(), nullptr);
        l.controller.hide();
        l.host.resize(480, 320);
    }
}

TEST(CallLoadingController, EndCallByPointerAndKeys) {
    Loading l;
    l.controller.showIn(&l.host);
    zvcontrols::ZVBevelButton* end = l.controller.endCallButton();
    QTest::mouseClick(end, Qt::LeftButton);
    end->setFocus();
    QTest::keyClick(end, Qt::Key_Space);
    QTest::keyClick(end, Qt::Key_Return);
    // One report each for the click, Space and Return.
    EXPECT_EQ(l.presses->count, 3);
    // Outlets are weak: a gone button is forgotten.
    delete end;
    EXPECT_EQ(l.controller.endCallButton(), nullptr);
    // Runs the setup again with the button gone; it has to cope with the null outlet.
    l.controller.viewDidLoad();
}

TEST(CallLoadingController, GreyTextOnTheOverlayAtBothScalesAndNamedControls) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Loading l;
    l.controller.showIn(&l.host);
    EXPECT_EQ(l.controller.endCallButton()->titleColor(), greyTextColor());
    EXPECT_EQ(l.controller.endCallButton()->hoverTitleColor(), QColor(Qt::white));
    ColoredView& view = *l.controller.view();
    for (const qreal dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage image = zvcontrols::test::renderAt(view, dpr);
        EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(0, 0, 40, 40), Qt::black));
        for (QWidget* text : std::initializer_list<QWidget*>{l.controller.statusLabel(),
                                                             l.controller.endCallButton()}) {
            const QRectF box(text->mapTo(&view, QPoint()), text->size());
            EXPECT_TRUE(zvcontrols::test::textContrasts(image, box, Qt::black));
            // The glyphs are the palette's grey.
            EXPECT_GT(zvcontrols::test::shareNear(image, box, greyTextColor()), 0.0);
        }
    }
    zvcontrols::test::hover(*l.controller.endCallButton(), true);
    const QImage hovered = zvcontrols::test::renderAt(*l.controller.endCallButton(), 1);
    EXPECT_GT(zvcontrols::test::shareNear(hovered, QRectF(l.controller.endCallButton()->rect()),
                                          Qt::white),
              0.0);
    const QString name = QAccessible::queryAccessibleInterface(l.controller.endCallButton())
                             ->text(QAccessible::Name);
    EXPECT_FALSE(name.isEmpty());
    // qtTrId() returns the id itself when there is no translation, and ids such as
    // ConnectingState_Label_Text contain underscores, so an underscore gives away an untranslated
    // text.
    EXPECT_FALSE(name.contains(u'_'));
    EXPECT_FALSE(l.controller.statusLabel()->text().contains(u'_'));
}

}  // namespace
}  // namespace orvo
