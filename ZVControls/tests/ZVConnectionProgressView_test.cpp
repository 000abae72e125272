// The connecting panel: its form, the state table, the logo's placement and
// its paint at scale 1 and 2.

#include <gtest/gtest.h>

#include <PixelRules.h>

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QLabel>
#include <QProgressBar>

#include "ZVControls/ZVConnectionProgressView.h"

namespace {

using namespace zvcontrols;
using zvcontrols::test::regionIs;
using zvcontrols::test::renderAt;
using zvcontrols::test::solidImage;

// The map holds the seven codes that have a key. The loop asks for 0 to 16, so the gaps, such as
// 0, 3, 5 and 16, must each give an empty result and not a neighbour's key.
TEST(ZVConnectionProgressViewTest, StateKeys) {
    const std::map<unsigned, const char*> keys = {{1, "ZVConnectionProgressViewActiveState"},
                                                  {2, "ZVConnectionProgressViewDialingState"},
                                                  {4, "ZVConnectionProgressViewRingingState"},
                                                  {8, "ZVConnectionProgressViewHoldState"},
                                                  {10, "ZVConnectionProgressViewRemoteHoldState"},
                                                  {12, "ZVConnectionProgressViewPreparingState"},
                                                  {14, "ZVConnectionProgressViewInvitingState"}};
    for (unsigned code = 0; code <= 16; ++code) {
        const auto key = zvConnectionProgressViewStateToString(code);
        const auto expected = keys.find(code);
        if (expected == keys.end()) {
            EXPECT_FALSE(key) << code;
        } else {
            EXPECT_EQ(key, QString::fromLatin1(expected->second)) << code;
        }
    }
    // The largest unsigned value shows that a code far past the last key also gives nothing.
    EXPECT_FALSE(zvConnectionProgressViewStateToString(~0u));
}

// One view goes through all the steps, so each expected bar value depends on the rows before it. A
// row that is moved or inserted changes what the later ones must expect.
TEST(ZVConnectionProgressViewTest, BarFollowsTheStates) {
    // Steps from a new view: an optional direct bar value, then a state.
    struct Step {
        // Empty leaves the bar where the previous step put it.
        std::optional<double> directValue;
        unsigned state;
        double bar;
    };
    // Traced: 12 lifts the bar from 0 to 40, 2 leaves it, 4 makes it 80, 3 and 0 leave it, 1 makes
    // it 100. The direct 10 then survives a second 1, and 14, 8 and 10 leave it until 12 brings
    // back 40.
    const Step steps[] = {
        {{}, 12, 40},                // Preparing
        {{}, 2, 40},                 // Dialing has no value
        {{}, 4, 80},                 // Ringing
        {{}, 3, 80},                 // no key: only stored
        {{}, 0, 80},  {{}, 1, 100},  // Active
        {10, 1, 10},                 // the same code leaves a bar moved meanwhile
        {{}, 14, 10},                // Inviting, Hold, RemoteHold have no value
        {{}, 8, 10},  {{}, 10, 10}, {{}, 12, 40},
    };
    ZVConnectionProgressView view;
    // A new view has state 0 and an empty bar, so the first row's 40 is a real move.
    EXPECT_EQ(view.state(), 0u);
    EXPECT_EQ(view.value(), 0);
    for (const Step& step : steps) {
        // The direct value goes in before the state. In the row with 10 this shows that setting
        // state 1 again does not put the bar back to 100.
        if (step.directValue) {
            view.setValue(*step.directValue);
        }
        view.setState(step.state);
        EXPECT_EQ(view.state(), step.state);
        EXPECT_EQ(view.value(), step.bar) << "state " << step.state;
    }
    const auto table = view.progressValueForState();
    // The table also has an Initial key, which none of the codes in StateKeys gives, so no step
    // above brings the bar to 60.
    EXPECT_EQ(table.size(), 4);
    EXPECT_EQ(table.value("ZVConnectionProgressViewInitialState").toDouble(), 60);

    // A replaced table: only its keys move the bar.
    view.setProgressValueForState({{"ZVConnectionProgressViewDialingState", 25}});
    view.setState(2);
    EXPECT_EQ(view.value(), 25);
    // Active stood for 100 in the first table. The bar stays at 25, so the new table replaces the
    // old one and is not merged into it.
    view.setState(1);
    EXPECT_EQ(view.value(), 25);

    // The bar's name and value reach a screen reader.
    view.setTitle1("Connecting");
    QAccessibleInterface* bar = QAccessible::queryAccessibleInterface(view.progressIndicator());
    // Both pointers are dereferenced below, so the test stops here if either is missing.
    ASSERT_TRUE(bar && bar->valueInterface());
    EXPECT_EQ(bar->role(), QAccessible::ProgressBar);
    EXPECT_EQ(bar->text(QAccessible::Name), "Connecting");
    EXPECT_EQ(bar->valueInterface()->currentValue().toDouble(), 25);
}

TEST(ZVConnectionProgressViewTest, LogoCentredAndLifted) {
    struct Row {
        QSize view, logo;
        QMarginsF margins;  // leading, top, trailing, bottom
    };
    // The side margins are half the spare width. The top is half the spare height less 50, the
    // bottom the same plus 50. For 400 x 300 and a 120 x 40 logo: 280 / 2 = 140, 260 / 2 = 130, so
    // 80 above and 180 below. A low view may give a negative top: 80 / 2 - 50 = -10.
    const Row rows[] = {
        {{400, 300}, {120, 40}, {140, 80, 140, 180}},
        {{400, 300}, {100, 100}, {150, 50, 150, 150}},
        {{200, 100}, {50, 20}, {75, -10, 75, 90}},
        {{301, 200}, {100, 41}, {100.5, 29.5, 100.5, 129.5}},
    };
    for (const Row& row : rows) {
        ZVConnectionProgressView view;
        view.resize(row.view);
        view.setLogoImage(solidImage(row.logo, Qt::blue));
        EXPECT_EQ(view.logoMargins(), row.margins) << row.view.width() << "/" << row.logo.width();
        // Compares the size alone: the last row's margins are halves, which a whole-number
        // rectangle cannot hold as its origin.
        EXPECT_EQ(view.logoFrame().size(), row.logo);
        EXPECT_EQ(view.logoImage().size(), row.logo);
    }
    // The requested origin is not used.
    ZVConnectionProgressView view;
    view.resize(400, 300);
    // Of the rectangle only the size counts: 120 x 40 gives the origin (140, 80) by the same rule
    // as the first row, here without a logo image.
    view.setLogoFrame(QRect(7, 9, 120, 40));
    EXPECT_EQ(view.logoFrame(), QRect(140, 80, 120, 40));
}

TEST(ZVConnectionProgressViewTest, FormContentAndTexts) {
    ZVConnectionProgressView view;
    view.resize(320, 240);
    // Qt holds back the resize event of a hidden widget until it is shown, so the content's
    // geometry is read after this.
    view.show();
    ASSERT_TRUE(view.contentView());
    EXPECT_EQ(view.contentView()->objectName(), "zvconnectionprogressview");
    EXPECT_EQ(view.contentView()->parentWidget(), &view);
    EXPECT_EQ(view.contentView()->geometry(), QRect(0, 0, 320, 240));
    ASSERT_TRUE(view.label1() && view.label2() && view.logoView());
    EXPECT_EQ(view.label1()->parentWidget(), view.contentView());

    view.setTitle1("Connecting");
    view.setTitle2("Please wait");
    EXPECT_EQ(view.title1(), "Connecting");
    EXPECT_EQ(view.label1()->text(), "Connecting");
    EXPECT_EQ(view.title2(), "Please wait");

    // The form's top-level views, the content among them.
    const QList<QWidget*> views = view.loadViewsFromNib();
    ASSERT_FALSE(views.isEmpty());
    EXPECT_EQ(views.front()->objectName(), "zvconnectionprogressview");
    // The caller owns the views that were loaded. Deleting them here also proves that they are not
    // the ones the view itself uses, which must still work below.
    qDeleteAll(views);
    // The view keeps its own content.
    ASSERT_TRUE(view.label1());
    EXPECT_EQ(view.label1()->parentWidget(), view.contentView());
    view.setTitle1("Again");
    EXPECT_EQ(view.title1(), "Again");
}

TEST(ZVConnectionProgressViewTest, PaintsBackgroundAndLogo) {
    ZVConnectionProgressView view;
    view.resize(400, 300);
    // The image is far smaller than the view, yet red is expected up to the right edge, so the
    // background has to be spread over the whole view.
    view.setBackImage(solidImage({40, 30}, Qt::red));
    view.setLogoImage(solidImage({120, 40}, Qt::blue));
    EXPECT_EQ(view.backImage().size(), QSize(40, 30));
    for (const qreal dpr : {1.0, 2.0}) {
        const QImage image = renderAt(view, dpr);
        EXPECT_TRUE(regionIs(image, QRectF(140, 80, 120, 40), Qt::blue)) << dpr;
        // The red areas end 2 short of the logo, at 78 and 138 instead of 80 and 140, which keeps
        // edge pixels out of the comparison.
        EXPECT_TRUE(regionIs(image, QRectF(0, 0, 400, 78), Qt::red)) << dpr;
        EXPECT_TRUE(regionIs(image, QRectF(0, 80, 138, 40), Qt::red)) << dpr;
    }
}

TEST(ZVConnectionProgressViewTest, PaintsTheBarPerState) {
    // The bar at (40, 226, 320, 12) in a 400 x 300 view: filled up to its value.
    const QColor filledColor(0x15, 0x90, 0xD4);
    const QColor emptyColor(0xE4, 0xE6, 0xEA);
    struct Row {
        unsigned state;
        double filled;  // share of the bar
    };
    // The order matters: Dialing has no value of its own and is expected to keep the 0.4 left by
    // Preparing.
    const Row rows[] = {{12, 0.4}, {2, 0.4}, {4, 0.8}, {1, 1.0}};
    ZVConnectionProgressView view;
    view.resize(400, 300);
    view.show();
    ASSERT_EQ(view.progressIndicator()->geometry(), QRect(40, 226, 320, 12));
    for (const qreal dpr : {1.0, 2.0}) {
        // Before the first state the value is 0, so the whole bar has the empty colour.
        EXPECT_TRUE(regionIs(renderAt(view, dpr), QRectF(40, 226, 320, 12), emptyColor)) << dpr;
    }
    for (const Row& row : rows) {
        view.setState(row.state);
        // For 0.4 the end is 40 + 128 = 168. The filled check runs from 40 to 166 and the empty
        // one from 170 to 360, leaving 2 on either side of the boundary unchecked.
        const double end = 40 + 320 * row.filled;
        for (const qreal dpr : {1.0, 2.0}) {
            const QImage image = renderAt(view, dpr);
            EXPECT_TRUE(regionIs(image, QRectF(40, 226, end - 42, 12), filledColor))
                << row.state << " at " << dpr;
            // A full bar ends at 360, and the empty area would have a width of -2.
            if (row.filled < 1) {
                EXPECT_TRUE(regionIs(image, QRectF(end + 2, 226, 358 - end, 12), emptyColor))
                    << row.state << " at " << dpr;
            }
        }
    }
}

}  // namespace
