// The incoming-call prompt: each button's result or call to its delegate in
// both layouts, an audio-only offer, the texts (the SIP identifier never
// shown), the full-screen button's states, a gone delegate, the colours and
// legibility at scale 1 and 2 whatever palette the prompt sits in, the keys
// and the buttons' accessible names.
#include <gtest/gtest.h>

#include <PixelRules.h>
#include <ZVControls/ZVBevelButton.h>
#include <ZVControls/ZVColoredView.h>
#include <QAccessible>
#include <QLabel>
#include <QPalette>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

#include "Call/HVNIncomingCallViewController.h"
#include "CapturedLog.h"
#include "EnglishCatalog.h"
#include "UIControls/ColoredView.h"
#include "UIControls/Utilities.h"

namespace orvo {
namespace {

using zvcontrols::ZVBevelButton;

// Keeps what the prompt reports as a list of codes. The settings and full-screen calls carry no
// result, so they are stored as -1 and -2; the button test also uses the sign of these codes to
// skip rows the switch layout lacks, so answer results must not be negative.
struct Delegate final : HVNIncomingCallViewControllerDelegate {
    void incomingCallViewControllerDidEndWithResult(HVNIncomingCallViewController& view,
                                                    int result) override {
        // Only this call names its sender, so views stays empty after a settings or full-screen
        // press and holds one entry for each result.
        views.push_back(&view);
        results.push_back(result);
    }
    void didPressSettingsButton() override { results.push_back(-1); }
    void didPressFullScreenButton() override { results.push_back(-2); }
    std::vector<HVNIncomingCallViewController*> views;
    std::vector<int> results;
};

// Builds a prompt in either layout and hands it over as owned. With a parent the widget has two
// owners, so the returned pointer must be destroyed before the parent; declaring the parent first
// in the test gives that order, since a dying QWidget removes itself from its parent.
std::unique_ptr<HVNIncomingCallViewController> prompt(bool forSwitch, bool audioOnly,
                                                      const QString& name = QStringLiteral("Ann"),
                                                      QWidget* parent = nullptr) {
    // Both branches give a raw pointer that is owned from here on. The plain constructor takes no
    // SIP identifier, which is why sipID() is expected to be empty for that layout.
    return std::unique_ptr<HVNIncomingCallViewController>(
        forSwitch ? HVNIncomingCallViewController::createForSwitch(
                        name, QStringLiteral("ann@h.example"), audioOnly, parent)
                  : new HVNIncomingCallViewController(name, audioOnly, parent));
}

// Collects the labels a user would see. findChildren() also returns those of the layout not in
// use, so they are filtered with isVisibleTo(), which asks whether a label would be visible if the
// view were and so does not depend on the view itself being on screen.
std::vector<QLabel*> shownLabels(const HVNIncomingCallViewController& view) {
    std::vector<QLabel*> labels;
    for (QLabel* label : view.findChildren<QLabel*>()) {
        if (label->isVisibleTo(&view)) {
            labels.push_back(label);
        }
    }
    return labels;
}

using Button = std::function<QAbstractButton*(const HVNIncomingCallViewController&)>;

TEST(HVNIncomingCallViewController, ButtonsTellTheDelegateInBothLayouts) {
    // One row for each button, with the code the delegate should record. Button is a
    // std::function, so accessors that return different button classes fit in one column as long
    // as the result converts to QAbstractButton*.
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
            // The switch layout has no settings or full-screen button.
            if (forSwitch && row.told < 0) {
                continue;
            }
            SCOPED_TRACE(std::string(row.name) + (forSwitch ? " switch" : " plain"));
            auto view = prompt(forSwitch, false);
            // The prompt does not keep its delegate alive, so the test has to hold this pointer
            // until the click has been handled.
            auto delegate = std::make_shared<Delegate>();
            view->setDelegate(delegate);
            view->show();
            EXPECT_EQ(view->isSwitchLayout(), forSwitch);
            // The layout is readable both as a flag and as a number, and the two must agree: 1 for
            // the switch layout, 0 for the plain one.
            EXPECT_EQ(view->layoutType(), forSwitch ? 1u : 0u);
            EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Ann"));
            EXPECT_EQ(view->sipID(), forSwitch ? QStringLiteral("ann@h.example") : QString());
            // The same accessor serves both layouts, so it has to return the button of the layout
            // in use. An assert, because a click on a hidden button would prove nothing.
            ASSERT_TRUE(row.button(*view)->isVisibleTo(view.get()));
            // Created after the prompt is built and shown, so that the single line expected below
            // belongs to the click.
            const test::CapturedLog log;
            QTest::mouseClick(row.button(*view), Qt::LeftButton);
            // The whole list is compared, so a button that reported twice or called a second
            // delegate method would fail as well.
            EXPECT_EQ(delegate->results, std::vector<int>{row.told});
            EXPECT_EQ(log.lines().size(), 1u);
            // Runs no pass for the settings and full-screen rows, whose calls do not name the
            // prompt.
            for (auto* told : delegate->views) {
                EXPECT_EQ(told, view.get());
            }
        }
    }
}

TEST(HVNIncomingCallViewController, AudioOnlyOfferDisablesBothVideoButtons) {
    for (const bool forSwitch : {false, true}) {
        for (const bool audioOnly : {false, true}) {
            SCOPED_TRACE(std::string(forSwitch ? "switch" : "plain") +
                         (audioOnly ? " audio only" : " video"));
            auto view = prompt(forSwitch, audioOnly);
            auto delegate = std::make_shared<Delegate>();
            view->setDelegate(delegate);
            view->show();
            // The buttons of both layouts are checked whichever one is shown: the offer has to
            // reach the hidden layout's button too.
            EXPECT_EQ(view->videoButton()->isEnabled(), !audioOnly);
            EXPECT_EQ(view->switchVideoButton()->isEnabled(), !audioOnly);
            // A disabled button reads as such: its title dimmed, far below
            // the enabled one's contrast.
            view->resize(480, 320);
            const QImage image = zvcontrols::test::renderAt(*view, 1);
            // The button may be nested inside other widgets, so its corner is mapped to the view,
            // whose coordinates match the image at scale 1.
            const QRectF box(view->acceptVideoButton()->mapTo(view.get(), QPoint()),
                             view->acceptVideoButton()->size());
            // The check has to succeed for the enabled title and fail for the dimmed one. The
            // helper's result is therefore turned into a plain bool and compared, where
            // EXPECT_TRUE would cover only the enabled case.
            EXPECT_EQ(bool(zvcontrols::test::textContrasts(image, box, darkBackgroundColor(), 4.5)),
                      !audioOnly);
            EXPECT_TRUE(view->acceptAudioButton()->isEnabled());
            EXPECT_TRUE(view->declineButton()->isEnabled());
            // Both answers are clicked on the same prompt. With video offered both are recorded,
            // in click order, so the prompt does not block further presses after the first; audio
            // only, the click on the disabled button leaves no entry.
            QTest::mouseClick(view->acceptVideoButton(), Qt::LeftButton);
            QTest::mouseClick(view->acceptAudioButton(), Qt::LeftButton);
            const std::vector<int> told =
                audioOnly
                    ? std::vector<int>{kIncomingCallAnswerAudioOnly}
                    : std::vector<int>{kIncomingCallAnswerVideo, kIncomingCallAnswerAudioOnly};
            EXPECT_EQ(delegate->results, told);
        }
    }
}

TEST(HVNIncomingCallViewController, TextsOfBothLayoutsAndTheIdentifierIsNotShown) {
    const test::EnglishCatalog english;
    // qtTrId() returns the id itself when it finds no translation. Without a catalog both sides of
    // the comparisons below could be the same raw id and still match, so the test stops here if
    // none was installed.
    ASSERT_TRUE(english.installed());
    const QString incoming = qtTrId("IncomingCallLabel_Text");
    for (const bool forSwitch : {false, true}) {
        // The second name is a null string, as for a caller without a name: the label must then be
        // empty and show no substitute text.
        for (const QString& name : {QStringLiteral("Ann Example"), QString()}) {
            SCOPED_TRACE(std::string(forSwitch ? "switch " : "plain ") + name.toStdString());
            auto view = prompt(forSwitch, false, name);
            view->show();
            EXPECT_EQ(view->normalIncomingView()->isVisibleTo(view.get()), !forSwitch);
            EXPECT_EQ(view->switchIncomingView()->isVisibleTo(view.get()), forSwitch);
            EXPECT_EQ(view->nameLabel()->text(), name.isNull() ? QStringLiteral("") : name);
            if (forSwitch) {
                // In the switch layout the incoming-call title is in switchNameLabel(), while the
                // caller's name stays in nameLabel() as in the plain layout.
                EXPECT_EQ(view->switchNameLabel()->text(), incoming);
                EXPECT_EQ(view->switchInfoLabel()->text(),
                          qtTrId("When you answer the incoming call current will be terminated "
                                 "automatically"));
                EXPECT_EQ(view->switchInfoBackgroundView()->cornersMask(), 3u);
            } else {
                EXPECT_EQ(view->titleLabel()->text(), incoming);
                EXPECT_FALSE(view->durationLabel()->isVisibleTo(view.get()));
            }
            // Neither test name contains the identifier, so a match could only come from the one
            // passed to createForSwitch(). An underscore would point to an untranslated id such as
            // IncomingCallLabel_Text.
            for (const QLabel* label : shownLabels(*view)) {
                EXPECT_FALSE(label->text().contains(QStringLiteral("ann@h.example")));
                EXPECT_FALSE(label->text().contains(u'_')) << label->text().toStdString();
            }
        }
    }
}

TEST(HVNIncomingCallViewController, FullScreenButtonFollowsTheWindow) {
    const test::EnglishCatalog english;
    HVNIncomingCallViewController view(QStringLiteral("Ann"), false);
    // The rows are consecutive steps on one view, not independent cases: as built, after entering
    // full screen, after leaving it. Each starts from the state the previous one left, so their
    // order matters. The last row repeats the first one's expectations, which shows that leaving
    // restores everything.
    const struct {
        std::function<void()> step;
        bool checked;
        const char* title;
        const char* tooltip;
        const char* image;
    } rows[] = {
        {[] {}, false, "FullScreenButton_Label_Text", "FullScreenButton_ToolTip",
         "btn_FullScreen_Normal"},
        {[&] { view.willEnterFullScreen(); }, true, "ExitFullScreenToggleButton_ActiveText",
         "ExitFullScreenToggleButton_ActiveText", "btn_ExitFullScreen_Normal"},
        {[&] { view.willExitFullScreen(); }, false, "FullScreenButton_Label_Text",
         "FullScreenButton_ToolTip", "btn_FullScreen_Normal"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.image);
        row.step();
        ZVBevelButton* button = view.fullScreenButton();
        EXPECT_EQ(button->isChecked(), row.checked);
        EXPECT_EQ(button->text(), qtTrId(row.title));
        EXPECT_EQ(button->toolTip(), qtTrId(row.tooltip));
        EXPECT_EQ(view.fullScreenImageName(), QString::fromLatin1(row.image));
        // The name alone would match even if no picture had been loaded for it, so the image
        // itself is checked too.
        EXPECT_FALSE(button->image().isNull());
        EXPECT_EQ(button->titleColor(), labelDarkTextColor());
        EXPECT_EQ(button->hoverTitleColor(), QColor(Qt::white));
    }
    // Pressing it leaves the state to the window.
    view.show();
    // A checkable Qt button normally flips on a click, but this one must stay as
    // willExitFullScreen() left it. No delegate is set here, so the click also covers a press with
    // nobody to tell.
    QTest::mouseClick(view.fullScreenButton(), Qt::LeftButton);
    EXPECT_FALSE(view.fullScreenButton()->isChecked());
}

TEST(HVNIncomingCallViewController, GoneDelegateIsNotCalled) {
    HVNIncomingCallViewController view(QStringLiteral("Ann"), false);
    auto delegate = std::make_shared<Delegate>();
    view.setDelegate(delegate);
    // Drops the last strong reference. If the prompt shared ownership, delegate() would still
    // return the object at the end of the test.
    delegate.reset();
    view.show();
    // The press has to get through without touching the destroyed delegate; there is nothing left
    // to record it.
    QTest::mouseClick(view.declineButton(), Qt::LeftButton);
    EXPECT_EQ(view.delegate(), nullptr);
}

TEST(HVNIncomingCallViewController, TextContrastsWithTheBackgroundInAnyParentPaletteAndScale) {
    const test::EnglishCatalog english;
    // An invalid QColor means the parent's palette is left alone. The other rows pair window and
    // text colours that are hard to read together, so a prompt that took either from its parent
    // would fail.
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
            for (const qreal dpr : {1.0, 2.0}) {
                SCOPED_TRACE(std::string(row.name) + (forSwitch ? " switch " : " plain ") +
                             std::to_string(dpr));
                QWidget parent;
                if (row.window.isValid()) {
                    QPalette palette = parent.palette();
                    palette.setColor(QPalette::Window, row.window);
                    palette.setColor(QPalette::WindowText, row.text);
                    parent.setPalette(palette);
                }
                // Created before parent.show(), because Qt shows the existing children along with
                // the parent, while a child added later would stay hidden. Being declared after
                // the parent, it is also destroyed first.
                auto view = prompt(forSwitch, false, QStringLiteral("Ann Example"), &parent);
                parent.resize(480, 320);
                view->resize(parent.size());
                parent.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
                QImage image = zvcontrols::test::canvasAt(view->size(), dpr);
                // The view is rendered rather than its parent, so the image starts at the view's
                // corner and the rectangles mapped to the view below fit it.
                view->render(&image, QPoint(), QRegion(),
                             QWidget::DrawWindowBackground | QWidget::DrawChildren);
                // The left margin, clear of every control.
                EXPECT_TRUE(zvcontrols::test::regionIs(image, QRectF(0, 60, 8, 120),
                                                       darkBackgroundColor()));
                const QColor info = view->switchInfoBackgroundView()->backgroundColor();
                // Each widget is paired with the colour directly behind it. The buttons sit on the
                // dark background in both layouts, whereas the switch layout's labels lie on the
                // info panel and are measured against that panel's own colour.
                std::vector<std::pair<QWidget*, QColor>> texts = {
                    {view->acceptAudioButton(), darkBackgroundColor()},
                    {view->declineButton(), darkBackgroundColor()}};
                if (forSwitch) {
                    texts.insert(texts.end(), {{view->nameLabel(), info},
                                               {view->switchNameLabel(), info},
                                               {view->switchInfoLabel(), info}});
                } else {
                    texts.insert(texts.end(), {{view->nameLabel(), darkBackgroundColor()},
                                               {view->titleLabel(), darkBackgroundColor()},
                                               {view->fullScreenButton(), darkBackgroundColor()}});
                }
                for (const auto& [text, behind] : texts) {
                    // The box is in the view's logical coordinates at both scales; it is not
                    // multiplied by dpr.
                    const QRectF box(text->mapTo(view.get(), QPoint()), text->size());
                    EXPECT_TRUE(zvcontrols::test::textContrasts(image, box, behind))
                        << text->metaObject()->className();
                }
            }
        }
    }
}

TEST(HVNIncomingCallViewController, KeysMoveAndPressAndEveryButtonIsNamed) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    for (const bool forSwitch : {false, true}) {
        SCOPED_TRACE(forSwitch ? "switch" : "plain");
        auto view = prompt(forSwitch, false);
        auto delegate = std::make_shared<Delegate>();
        view->setDelegate(delegate);
        view->show();
        // focusWidget() on the view reports the child that last took the focus even if the window
        // is not active, so the Tab order can be followed without activating the window.
        view->acceptVideoButton()->setFocus();
        QTest::keyClick(view->acceptVideoButton(), Qt::Key_Tab);
        EXPECT_EQ(view->focusWidget(), view->acceptAudioButton());
        QTest::keyClick(view->acceptAudioButton(), Qt::Key_Tab);
        EXPECT_EQ(view->focusWidget(), view->declineButton());
        QTest::keyClick(view->declineButton(), Qt::Key_Space);
        // keyClick() sends to the widget it is given, so Return reaches the video button although
        // the focus was last seen on the decline button.
        QTest::keyClick(view->acceptVideoButton(), Qt::Key_Return);
        // The parentheses keep the macro from splitting its arguments at the comma inside the
        // braces.
        EXPECT_EQ(delegate->results,
                  (std::vector<int>{kIncomingCallDecline, kIncomingCallAnswerVideo}));
        // Buttons of the layout not in use are skipped. The name is read as a screen reader would
        // get it, and an underscore in it or in the tooltip would betray an untranslated id.
        for (QAbstractButton* button : view->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(view.get())) {
                continue;
            }
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(button);
            ASSERT_NE(a, nullptr);
            const QString name = a->text(QAccessible::Name);
            EXPECT_FALSE(name.isEmpty());
            EXPECT_FALSE(name.contains(u'_')) << name.toStdString();
            EXPECT_FALSE(button->toolTip().contains(u'_')) << button->toolTip().toStdString();
        }
    }
}

}  // namespace
}  // namespace orvo
