// The settings panel at the width the main window gives it (278): on every
// page each label, button and tab title is whole or cut with an ellipsis
// inside its box, none overlaps another, a cut one pops up whole as its tool
// tip, and only texts as wide as the page wrap (no caption breaks into a
// narrow column), with the English texts, at the device scale of the run
// (ctest runs it at 1 and, under QT_SCALE_FACTOR=2, at 2).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTemporaryDir>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "Core/Base/AppClock.h"
#include "EnglishCatalog.h"
#include "MarkupProbe.h"
#include "Settings/HVNSettingsCoordinator.h"
#include "Settings/HVNSettingsViewController.h"
#include "ShownTexts.h"
#include "UIControls/ElidingLabel.h"
#include "UIControls/TabControlView.h"

namespace orvo {
namespace {

constexpr int kPanelWidth = 278;
// The panel's height in the sign-in window.
constexpr int kPanelHeight = 550;

void keepShot(QWidget& widget, const QString& name) {
    const QString folder = qEnvironmentVariable("ORVO_DESKTOP_SHOTS");
    if (!folder.isEmpty()) {
        widget.grab().save(folder + QStringLiteral("/") + name + QStringLiteral(".png"));
    }
}

// Wrapped labels that are not as wide as the page (a caption beside its
// control broken into a column of words).
QStringList narrowWrapped(const QVector<test::ShownText>& texts, const QWidget& page) {
    QStringList narrow;
    for (const test::ShownText& shown : texts) {
        const auto* label = qobject_cast<const QLabel*>(shown.control.data());
        if (!label || !label->wordWrap()) {
            continue;
        }
        const bool wraps = shown.drawn.height() > 1.5 * label->fontMetrics().lineSpacing();
        if (wraps && label->width() < 0.8 * page.width()) {
            narrow << shown.text;
        }
    }
    return narrow;
}

// The cut texts whose whole text does not pop up as their tool tip.
QStringList cutWithoutTip(const QWidget& root) {
    QStringList missing;
    for (ElidingLabel* label : root.findChildren<ElidingLabel*>()) {
        if (!label->isVisibleTo(&root) || !label->isElided()) {
            continue;
        }
        // A tab's click area lies over its title and carries its tip.
        QWidget* tipped = label;
        if (auto* tab = qobject_cast<TabControlItemView*>(label->parentWidget())) {
            tipped = tab->clickArea();
        }
        if (test::shownToolTip(*tipped) != label->text()) {
            missing << label->text();
        }
    }
    return missing;
}

TEST(SettingsPanelLayout, EveryPagesTextsFitApartAtThePanelsWidth) {
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    if (!qEnvironmentVariableIsEmpty("QT_SCALE_FACTOR")) {
        ASSERT_EQ(qApp->devicePixelRatio(), qEnvironmentVariable("QT_SCALE_FACTOR").toDouble());
    }
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("settings.ini"));
    LocalizationManager localization(settings);
    ManualAppClock clock;
    HVNSettingsCoordinator coordinator;
    coordinator.setAppSettings(&settings);
    coordinator.setLocalizationManager(&localization);
    coordinator.setClock(&clock);
    HVNSettingsViewController* root = coordinator.createRootViewController();
    root->resize(kPanelWidth, kPanelHeight);
    root->show();
    const char* const names[] = {"general", "devices", "support", "sip-registration"};
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(names[type - 1]);
        coordinator.setControllerType(type);
        QApplication::processEvents();
        keepShot(*root, QStringLiteral("settings-%1-x%2")
                            .arg(QLatin1String(names[type - 1]))
                            .arg(root->devicePixelRatioF()));
        const QVector<test::ShownText> texts = test::shownTexts(*root);
        EXPECT_TRUE(test::textsFitApart(texts));
        EXPECT_EQ(narrowWrapped(texts, *root), QStringList());
        EXPECT_EQ(cutWithoutTip(*root), QStringList());
    }
}

}  // namespace
}  // namespace orvo
