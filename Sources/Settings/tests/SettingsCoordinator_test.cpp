#include "Settings/HVNSettingsCoordinator.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace orvo {
namespace {

using Page = HVNSettingsViewController::Page;

TEST(SettingsCoordinator, ControllerTypeShowsItsPage) {
    struct Case {
        int type;
        Page before;
        Page after;
        int stored;  // starting from 2
    };
    const Case cases[] = {
        {0, Page::Support, Page::Support, 2},         {1, Page::Support, Page::General, 1},
        {2, Page::General, Page::Devices, 2},         {3, Page::General, Page::Support, 3},
        {4, Page::General, Page::SipRegistration, 4}, {5, Page::Devices, Page::Devices, 5},
        {-1, Page::Devices, Page::Devices, -1},
    };
    HVNSettingsCoordinator coordinator;
    HVNSettingsViewController* view = coordinator.createRootViewController();
    EXPECT_EQ(view->currentPage(), Page::General);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        coordinator.setControllerType(2);
        view->showPage(c.before);
        coordinator.setControllerType(c.type);
        EXPECT_EQ(view->currentPage(), c.after);
        EXPECT_EQ(coordinator.controllerType(), c.stored);
    }
}

TEST(SettingsCoordinator, TypeBeforeTheViewIsStoredAndTheViewStartsOnGeneral) {
    HVNSettingsCoordinator coordinator;
    coordinator.setControllerType(4);
    EXPECT_EQ(coordinator.controllerType(), 4);
    EXPECT_EQ(coordinator.createRootViewController()->currentPage(), Page::General);
}

TEST(SettingsCoordinator, RegistrationInputEnablesItsPages) {
    HVNSettingsCoordinator coordinator;
    coordinator.setRegistrationInputEnabled(false, false);  // no view yet: nothing
    HVNSettingsViewController* view = coordinator.createRootViewController();
    for (const auto& [registration, devices] : {std::pair{false, true}, std::pair{true, false}}) {
        coordinator.setRegistrationInputEnabled(registration, devices);
        EXPECT_EQ(view->page(Page::SipRegistration)->isEnabled(), registration);
        EXPECT_EQ(view->page(Page::Devices)->isEnabled(), devices);
        EXPECT_TRUE(view->page(Page::General)->isEnabled());
        EXPECT_TRUE(view->page(Page::Support)->isEnabled());
    }
}

TEST(SettingsCoordinator, ButtonsTellTheDelegate) {
    struct Delegate final : HVNSettingsCoordinatorDelegate {
        QStringList heard;
        void didSelectCloseSettings() override { heard << QStringLiteral("close"); }
        void didSelectAboutScreen() override { heard << QStringLiteral("about"); }
        void didSelectEULAScreen() override { heard << QStringLiteral("eula"); }
    };
    auto delegate = std::make_shared<Delegate>();
    HVNSettingsCoordinator coordinator;
    coordinator.setDelegate(delegate);
    HVNSettingsViewController* view = coordinator.createRootViewController();
    QTest::mouseClick(view->aboutButton(), Qt::LeftButton);
    QTest::mouseClick(view->eulaButton(), Qt::LeftButton);
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(delegate->heard, (QStringList{QStringLiteral("about"), QStringLiteral("eula"),
                                            QStringLiteral("close")}));
    delegate.reset();  // held weakly: a gone delegate hears nothing
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
}

}  // namespace
}  // namespace orvo
