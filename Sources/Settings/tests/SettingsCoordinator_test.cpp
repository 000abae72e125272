/*
 * Checks how the settings coordinator ties together its root view, the four tabs, the page behind
 * each tab and the objects handed to it. Tests about switching go through a fixture whose page
 * factory supplies recording pages, so that the expected moves can be compared as a list of words.
 * Tests about the built-in pages set no factory and hand over the stores and the clock before the
 * root is created. Page types count from 1 and tab indexes from 0, so type 2 is the tab at index
 * 1. Pages hear nothing until the root is shown, which is why the tests show it first and then
 * clear what was heard.
 */
#include "Settings/HVNSettingsCoordinator.h"

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/LocalizationManager.h"
#include "EnglishCatalog.h"
#include "OpenedUrls.h"
#include "Core/Base/AppClock.h"
#include "Settings/HVNDeviceSettingsViewController.h"
#include "Settings/HVNSettingsTabController.h"
#include "SignIn/HVNRegistrationSettingsMainContainerController.h"
#include "SignIn/HVNRegistrationSettingsViewController.h"
#include "SignIn/HVNRegistrationSettingsViewModel.h"
#include "SignIn/SignInCallCenter.h"
#include "UIControls/HVNFlatButton.h"
#include "UIControls/TabControlView.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Type = HVNSettingsCoordinator::PageType;

// A page that writes down what it hears, as "<type> show" / "<type> hide".
class RecordingPage final : public QWidget, public HVNSettingsTabController {
public:
    // The page keeps a reference to the list, so the list has to outlive it.
    RecordingPage(int type, QStringList& heard) : type_(type), heard_(heard) {}
    void didShowTab() override { heard_ << QStringLiteral("%1 show").arg(type_); }
    void didHideTab() override { heard_ << QStringLiteral("%1 hide").arg(type_); }

private:
    int type_;
    QStringList& heard_;
};

// The factory captures this, so a Settings has to stay at the address where it was built.
struct Settings {
    Settings() {
        // Set in the constructor, so it is in place before a test can ask for the root. The page
        // type converts to the plain number that the recorded words begin with.
        coordinator.setPageFactory([this](Type type) -> std::unique_ptr<QWidget> {
            return std::make_unique<RecordingPage>(type, heard);
        });
    }
    // The root made and shown, and what its showing told the pages forgotten.
    HVNSettingsViewController& shown() {
        HVNSettingsViewController* root = coordinator.createRootViewController();
        root->resize(278, 500);
        root->show();
        heard.clear();
        return *root;
    }
    // Declared before the coordinator and so destroyed after it: a page that the coordinator still
    // holds at its end can write here without touching a dead list.
    QStringList heard;
    HVNSettingsCoordinator coordinator;
};

TEST(SettingsCoordinator, TheFirstOpeningShowsTheGeneralPageOnTheFirstTab) {
    Settings s;
    HVNSettingsViewController* root = s.coordinator.createRootViewController();
    // Nothing is shown or told before the window shows.
    EXPECT_TRUE(s.heard.isEmpty());
    // Asking again gives the root already made, not a second one.
    EXPECT_EQ(s.coordinator.createRootViewController(), root);
    root->show();
    EXPECT_EQ(root->currentViewController(), s.coordinator.mainSettingsViewController());
    EXPECT_EQ(root->tabControlView()->selectedItemIndex(), 0);
    // The tab at index 0 is type 1; type 0 is kept for no tab selected.
    EXPECT_EQ(root->settingsType(), 1);
    EXPECT_TRUE(root->isAncestorOf(s.coordinator.mainSettingsViewController()));
    // Loaded, then shown: the page hears both.
    EXPECT_EQ(s.heard, (QStringList{"1 show", "1 show"}));
    // qtTrId returns the id itself when no translation is installed, so this holds with or without
    // a catalogue.
    EXPECT_EQ(root->titleLabel()->text(), qtTrId("SettingsPanelCaption_Text"));
    ASSERT_EQ(root->tabControlView()->tabs().size(), 4);
}

// The four tab titles fit the panel's 278 points, each whole in its tab.
TEST(SettingsCoordinator, TheTabTitlesFitThePanel) {
    // Installed before the root is made, so that the titles measured are the English ones and not
    // bare text ids.
    const test::EnglishCatalog english;
    ASSERT_TRUE(english.installed());
    Settings s;
    HVNSettingsViewController& root = s.shown();
    root.resize(278, 500);
    // Lets pending layout work run; the widths read below would otherwise be those from before the
    // resize.
    QApplication::processEvents();
    const auto& tabs = root.tabControlView()->tabs();
    ASSERT_EQ(tabs.size(), 4);
    for (TabControlItemView* tab : tabs) {
        SCOPED_TRACE(tab->label()->text().toStdString());
        const int text = tab->label()->fontMetrics().horizontalAdvance(tab->label()->text());
        EXPECT_LE(text, tab->label()->width());
        // The point at x = width lies just past the tab's last pixel, so 278 itself is allowed: a
        // tab 70 wide that starts at 208 ends exactly at the panel's edge.
        EXPECT_LE(tab->mapTo(&root, QPoint(tab->width(), 0)).x(), 278);
    }
}

// Each page the window holds fits its 278 points: no control reaches past
// the panel's right edge, with the English texts.
TEST(SettingsCoordinator, EachPageFitsThePanel) {
    const test::EnglishCatalog english;
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("settings.ini"));
    LocalizationManager localization(settings);
    ManualAppClock clock;
    // Declared after the settings, the localization and the clock, whose addresses it is given, so
    // it is destroyed before them. With no factory set, the pages are the built-in ones.
    HVNSettingsCoordinator coordinator;
    coordinator.setAppSettings(&settings);
    coordinator.setLocalizationManager(&localization);
    coordinator.setClock(&clock);
    HVNSettingsViewController* root = coordinator.createRootViewController();
    root->resize(278, 640);
    root->show();
    // Starts at 1 because type 0 selects no page and would leave the previous one in place.
    for (int type = 1; type <= 4; ++type) {
        coordinator.setControllerType(type);
        QApplication::processEvents();
        QWidget* page = coordinator.pageOfType(type);
        SCOPED_TRACE(page->accessibleName().toStdString());
        EXPECT_LE(page->mapTo(root, QPoint(page->width(), 0)).x(), 278);
        for (QWidget* control : page->findChildren<QWidget*>()) {
            // isVisibleTo asks whether the control would show along with its page, so parts hidden
            // on purpose are not measured. Scroll bars are left out by class name, which also
            // covers classes derived from QScrollBar.
            if (!control->isVisibleTo(page) || control->inherits("QScrollBar")) {
                continue;
            }
            EXPECT_LE(control->mapTo(root, QPoint(control->width(), 0)).x(), 278)
                << control->metaObject()->className() << " "
                << control->accessibleName().toStdString();
        }
    }
}

TEST(SettingsCoordinator, ControllerTypeShowsItsPageOrIsOnlyStored) {
    // Types 1 to 4 move to their page. 0 moves nothing and stores nothing, while 7 and -1 have no
    // page: they are stored, but page 2 stays on view.
    const struct {
        int type;
        int before;  // the page type shown first
        int after;
        int stored;  // starting from 2
    } cases[] = {
        {0, 3, 3, 2},  {1, 3, 1, 1},  {2, 1, 2, 2},   {3, 1, 3, 3},
        {4, 1, 4, 4},  {7, 2, 2, 7},  {-1, 2, 2, -1},
    };
    Settings s;
    HVNSettingsViewController& root = s.shown();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Whatever the row before left behind, such as a stored 7 with page 2 on view, the last of
        // these calls leaves both the page and the stored type at the row's starting value.
        s.coordinator.setControllerType(c.before);
        s.coordinator.setControllerType(2);
        s.coordinator.setControllerType(c.before);
        s.heard.clear();
        s.coordinator.setControllerType(c.type);
        EXPECT_EQ(root.currentViewController(), s.coordinator.pageOfType(c.after));
        EXPECT_EQ(root.settingsType(), c.after);
        // Type 0 is not stored, so the value set just above remains: 3 in the first row.
        EXPECT_EQ(s.coordinator.controllerType(), c.type == 0 ? c.before : c.stored);
        const QStringList moved = {QStringLiteral("%1 hide").arg(c.before),
                                   QStringLiteral("%1 show").arg(c.after)};
        // The old page is told before the new one: going from 3 to 1 gives "3 hide", then "1
        // show". When the page stays the same, neither is told.
        EXPECT_EQ(s.heard, c.after == c.before ? QStringList() : moved);
    }
}

TEST(SettingsCoordinator, TabsChosenByTheUserShowTheirPagesOnce) {
    Settings s;
    HVNSettingsViewController& root = s.shown();
    TabControlView& tabs = *root.tabControlView();
    // Runs the action of a pressed tab directly, without a mouse event. Index 1 has to arrive at
    // the coordinator as type 2.
    tabs.tabPressedAction(tabs.tabs()[1]);
    EXPECT_EQ(root.currentViewController(), s.coordinator.deviceSettingsViewController());
    EXPECT_EQ(s.coordinator.controllerType(), 2);
    EXPECT_EQ(tabs.selectedItemIndex(), 1);
    EXPECT_EQ(s.heard, (QStringList{"1 hide", "2 show"}));
    // The tab already selected: nothing.
    s.heard.clear();
    tabs.tabPressedAction(tabs.tabs()[1]);
    EXPECT_TRUE(s.heard.isEmpty());
    // Indexes outside the four tabs are ignored.
    for (int index : {-1, 4}) {
        root.viewModel()->didSelectTabAtIndex(index);
        EXPECT_EQ(root.currentViewController(), s.coordinator.deviceSettingsViewController());
    }
    EXPECT_TRUE(s.heard.isEmpty());
    // No tab selected: type 0.
    tabs.setSelectedItemIndex(-1);
    // The selection is cleared on each tab too, so that no tab still counts as selected when the
    // type is read.
    for (auto* tab : tabs.tabs()) {
        tab->setIsSelected(false);
    }
    EXPECT_EQ(root.settingsType(), 0);
}

TEST(SettingsCoordinator, EachShowingOfTheWindowTellsThePageShown) {
    Settings s;
    HVNSettingsViewController& root = s.shown();
    s.coordinator.setControllerType(Type::Support);
    s.heard.clear();
    for (int i = 0; i < 2; ++i) {
        root.hide();
        root.show();
    }
    // Hiding the window adds no "3 hide", and showing it again keeps page 3 and does not go back
    // to the first tab.
    EXPECT_EQ(s.heard, (QStringList{"3 show", "3 show"}));
}

TEST(SettingsCoordinator, RegistrationInputEnablesItsPages) {
    Settings s;
    s.coordinator.setRegistrationInputEnabled(false, false);  // no view yet: nothing
    s.shown();
    // The two values differ in both pairs, so swapped arguments would be noticed. The general and
    // support pages stay enabled throughout.
    for (const auto& [registration, devices] : {std::pair{false, true}, std::pair{true, false}}) {
        s.coordinator.setRegistrationInputEnabled(registration, devices);
        EXPECT_EQ(s.coordinator.registrationSettingsViewController()->isEnabled(), registration);
        EXPECT_EQ(s.coordinator.deviceSettingsViewController()->isEnabled(), devices);
        EXPECT_TRUE(s.coordinator.mainSettingsViewController()->isEnabled());
        EXPECT_TRUE(s.coordinator.supportSettingsViewController()->isEnabled());
    }
}

// The built-in device page sits on its tab; the input switch reaches its model.
TEST(SettingsCoordinator, TheDevicesTabHoldsTheDevicePageWhoseInputFollowsTheSwitch) {
    ManualAppClock clock;
    HVNSettingsCoordinator coordinator;
    coordinator.setClock(&clock);
    coordinator.createRootViewController();
    // The cast gives null for another kind of page, so this proves that the built-in device page
    // was made.
    ASSERT_NE(dynamic_cast<HVNDeviceSettingsViewController*>(
                  coordinator.deviceSettingsViewController()),
              nullptr);
    ASSERT_TRUE(coordinator.deviceSettingsViewModel());
    // Both values are tried, so a model that ignored the switch would fail one of them whatever
    // its initial state.
    for (bool enabled : {false, true}) {
        coordinator.setRegistrationInputEnabled(true, enabled);
        EXPECT_EQ(coordinator.deviceSettingsViewModel()->isInputEnabled(), enabled);
    }
}

// The built-in registration page sits on its tab on its model; the input
// switch (off from a call) reaches the model and the page's controls.
TEST(SettingsCoordinator, TheSipRegistrationTabHoldsTheRegistrationPageWhoseInputFollowsTheSwitch) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("settings.ini"));
    ManualAppClock clock;
    HVNSettingsCoordinator coordinator;
    coordinator.setAppSettings(&settings);
    coordinator.setClock(&clock);
    HVNSettingsViewController* root = coordinator.createRootViewController();
    auto* page = dynamic_cast<HVNRegistrationSettingsViewController*>(
        coordinator.registrationSettingsViewController());
    ASSERT_NE(page, nullptr);
    const auto& model = coordinator.registrationSettingsViewModel();
    ASSERT_TRUE(model);
    EXPECT_EQ(page->viewModel(), model);
    // Page and model have to point at each other: the page reads the model, and the model reports
    // back through its view delegate.
    EXPECT_EQ(model->viewDelegate(), page);
    coordinator.setRegistrationInputEnabled(false, true);  // before the page loads
    root->resize(278, 640);
    root->show();
    coordinator.setControllerType(Type::SipRegistration);
    QApplication::processEvents();
    // Checked before the loop, which reaches into the page's container and its register button.
    ASSERT_TRUE(page->isViewLoaded());
    // The first value repeats the one given before loading; the other two then cover switching on
    // and switching off again.
    for (bool enabled : {false, true, false}) {
        coordinator.setRegistrationInputEnabled(enabled, true);
        EXPECT_EQ(model->isInputEnabled(), enabled);
        EXPECT_EQ(page->mainContainerController()->registerButton()->isEnabled(), enabled);
        EXPECT_EQ(page->mainContainerController()->isManualRegistrationUIEnabled(), enabled);
        // The page widget itself stays enabled and only its controls follow the switch, unlike the
        // recording pages, which are disabled as a whole.
        EXPECT_TRUE(page->isEnabled());
    }
}

TEST(SettingsCoordinator, CloseAboutAndLicenceTellTheDelegate) {
    struct Delegate final : HVNSettingsCoordinatorDelegate {
        QStringList heard;
        void didSelectCloseSettings() override { heard << QStringLiteral("close"); }
        void didSelectAboutScreen() override { heard << QStringLiteral("about"); }
        void didSelectEULAScreen() override { heard << QStringLiteral("eula"); }
    };
    auto delegate = std::make_shared<Delegate>();
    Settings s;
    s.coordinator.setDelegate(delegate);
    HVNSettingsViewController& root = s.shown();
    s.coordinator.showAbout();
    s.coordinator.showEULA();
    // A real click, so the path from the button through the root to the coordinator's delegate is
    // covered as well.
    QTest::mouseClick(root.closeButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->heard, (QStringList{QStringLiteral("about"), QStringLiteral("eula"),
                                            QStringLiteral("close")}));
    delegate.reset();  // held weakly: a gone delegate hears nothing
    // The list of heard words went with the delegate, so what is checked is that the click passes
    // without one.
    QTest::mouseClick(root.closeButton(), Qt::LeftButton);
}

// The window owns the root while it shows it; a root the window took down
// leaves the pages to the coordinator.
TEST(SettingsCoordinator, PagesOutliveARootTheWindowDeleted) {
    Settings s;
    auto* window = new QWidget;
    HVNSettingsViewController* root = s.coordinator.createRootViewController();
    // From here the window owns the root, and deleting the window deletes the root with it.
    root->setParent(window);
    window->show();
    QWidget* page = s.coordinator.mainSettingsViewController();
    EXPECT_TRUE(window->isAncestorOf(page));
    delete window;
    // The coordinator must notice the deletion and give null, not the old address.
    EXPECT_EQ(s.coordinator.rootViewController(), nullptr);
    // Qt deletes children with their parent, so the page has to be detached before the root is
    // gone; otherwise this line would read a destroyed widget.
    EXPECT_EQ(page->parent(), nullptr);
}

TEST(SettingsCoordinator, ActiveCallIsTheCallCentersSession) {
    // Only the session answer matters here; the other overrides return fixed values because the
    // interface requires them.
    struct CallCenter final : SignInCallCenter {
        bool session = false;
        int networkStatus() const override { return 0; }
        std::optional<QString> sipServiceDisplayName() const override { return {}; }
        bool hasCallSession() const override { return session; }
        bool startCall(const JoinCallRequest&, AppError*) override { return false; }
    };
    HVNSettingsCoordinator coordinator;
    EXPECT_FALSE(coordinator.hasActiveCall());
    auto center = std::make_shared<CallCenter>();
    coordinator.setCallCenterController(center);
    EXPECT_FALSE(coordinator.hasActiveCall());
    // Changed after the center was handed over, so the coordinator has to ask at each call and
    // cannot keep an earlier answer.
    center->session = true;
    EXPECT_TRUE(coordinator.hasActiveCall());
}

TEST(SettingsCoordinator, CheckNetworkOpensTheSpeedTestPageOnlyWhenItIsAWebPage) {
    QTemporaryDir dir;
    AppSettings settings(dir.filePath("settings.ini"));
    HVNSettingsCoordinator coordinator;
    coordinator.setAppSettings(&settings);
    // One recorder for each scheme, so an address opened under an unexpected scheme is noticed
    // too.
    test::OpenedUrls https;
    test::OpenedUrls http(QStringLiteral("http"));
    test::OpenedUrls file(QStringLiteral("file"));
    // No setting stands for the default page; no expected address means that nothing may be
    // opened, as for a local file or text that is not a web address.
    const struct {
        std::optional<QString> setting;
        std::optional<QUrl> opens;
    } rows[] = {
        {std::nullopt, QUrl(QStringLiteral("https://www.speedtest.net/"))},
        {QStringLiteral("https://speed.example.org/test"),
         QUrl(QStringLiteral("https://speed.example.org/test"))},
        {QStringLiteral("file:///etc/passwd"), std::nullopt},
        {QStringLiteral("not a url at all"), std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.setting.value_or(QStringLiteral("(default)")).toStdString());
        // Written after the coordinator received the settings, so checkNetwork has to read the
        // value anew each time.
        settings.setString(row.setting, QString::fromLatin1(kSpeedTestPageURLKey));
        for (test::OpenedUrls* urls : {&https, &http, &file}) {
            urls->clear();
        }
        coordinator.checkNetwork();
        // The whole list is compared, so opening the right page twice would fail as well.
        EXPECT_EQ(https.urls(), row.opens ? std::vector<QUrl>{*row.opens} : std::vector<QUrl>{});
        EXPECT_TRUE(http.urls().empty());
        EXPECT_TRUE(file.urls().empty());
    }
}

}  // namespace
}  // namespace orvo

