#include "SignIn/RegistrationController.h"
#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVSIPService.h"
#include "Core/Base/NotificationCenter.h"

#include <QCoreApplication>
#include <QVariant>

#include <gtest/gtest.h>

namespace orvo {
namespace {

struct Observer final : RegistrationControllerObserver {
    int heard = 0;
    std::optional<ZVProvisioningResult> result;
    std::optional<AppError> error;
    HVNRegistrationInfo storedWhenHeard;
    void registrationControllerDidCompleteProvision(RegistrationController& controller,
                                                    const std::optional<ZVProvisioningResult>& r,
                                                    const std::optional<AppError>& e) override {
        ++heard;
        result = r;
        error = e;
        storedWhenHeard = controller.registrationInfoManager().regProvisionInfo();
    }
};

TEST(RegistrationController, RegistrationStateChangesNothing) {
    NotificationCenter center;
    RegistrationController controller(&center);
    auto observer = std::make_shared<Observer>();
    controller.addObserver(observer);
    center.post(QString::fromLatin1(kZVSIPServiceRegistrationStateNotification), nullptr,
                {{QString::fromLatin1(kZVSIPServiceStateKey), 3},
                 {QString::fromLatin1(kZVSIPServiceReasonCodeKey), 0},
                 {QString::fromLatin1(kZVSIPServiceResponseCodeKey), 200}});
    QCoreApplication::processEvents();
    EXPECT_EQ(observer->heard, 0);
    EXPECT_EQ(controller.registrationInfoManager().regProvisionInfo(), HVNRegistrationInfo{});
}

TEST(RegistrationController, ProvisioningReplyIsStoredThenAnnounced) {
    ZVProvisioningResult named;
    named.registerDisplayName = QStringLiteral("Ann Example");
    named.registerURI = QStringLiteral("ann@example.org");
    named.registerAuthName = QStringLiteral("ann");
    named.registerPassword = QStringLiteral("secret");
    named.registrar = QStringLiteral("example.org");
    named.registerProxyServer = QStringLiteral("proxy.example.org");
    named.registerProxyPort = QStringLiteral("5061");
    ZVProvisioningResult blankName = named;
    blankName.registerDisplayName = QStringLiteral("  ");
    ZVProvisioningResult twoAts = blankName;
    twoAts.registerURI = QStringLiteral("a@b@c");
    const AppError failure{QStringLiteral("ZVProvisioningErrorDomain"), 2, {}};

    struct Case {
        const char* what;
        std::optional<ZVProvisioningResult> result;
        std::optional<AppError> error;
        std::optional<QString> storedDisplayName;  // nullopt: nothing stored
    };
    const Case cases[] = {
        {"display name", named, std::nullopt, QStringLiteral("Ann Example")},
        {"blank display name: the URI's user", blankName, std::nullopt, QStringLiteral("ann")},
        {"URI with two at signs: empty", twoAts, std::nullopt, QString()},
        {"error: nothing stored", named, failure, std::nullopt},
        {"no result", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without a stored account.
        AppSettings::sharedInstance().removeKey(QString::fromLatin1(kRegistrationProvisionInfoKey));
        NotificationCenter center;
        RegistrationController controller(&center);
        auto observer = std::make_shared<Observer>();
        controller.addObserver(observer);
        QVariantMap info;
        if (c.result) {
            info.insert(QString::fromLatin1(kProvisioningResultKey),
                        QVariant::fromValue(*c.result));
        }
        if (c.error) {
            info.insert(QString::fromLatin1(kProvisioningErrorKey), QVariant::fromValue(*c.error));
        }
        center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification), nullptr, info);
        const HVNRegistrationInfo& stored = controller.registrationInfoManager().regProvisionInfo();
        if (c.storedDisplayName) {
            EXPECT_EQ(stored.displayName, *c.storedDisplayName);
            EXPECT_EQ(stored.signinAddress, c.result->registerURI);
            EXPECT_EQ(stored.userName, QStringLiteral("ann"));
            EXPECT_EQ(stored.registrar, QStringLiteral("example.org"));
            EXPECT_EQ(stored.proxyServer, QStringLiteral("proxy.example.org"));
            EXPECT_EQ(stored.proxyPort, QStringLiteral("5061"));
            EXPECT_TRUE(stored.authCode.isEmpty());
        } else {
            EXPECT_EQ(stored, HVNRegistrationInfo{});
        }
        EXPECT_EQ(observer->heard, 0);  // on a later pass
        QCoreApplication::processEvents();
        EXPECT_EQ(observer->heard, 1);
        EXPECT_EQ(observer->result, c.result);
        EXPECT_EQ(observer->error, c.error);
        EXPECT_EQ(observer->storedWhenHeard, stored);
    }
}

TEST(RegistrationController, ObserversAreHeldWeakly) {
    NotificationCenter center;
    RegistrationController controller(&center);
    auto kept = std::make_shared<Observer>();
    auto removed = std::make_shared<Observer>();
    auto gone = std::make_shared<Observer>();
    controller.addObserver(kept);
    controller.addObserver(kept);
    controller.addObserver(removed);
    controller.addObserver(gone);
    controller.removeObserver(removed.get());
    gone.reset();
    center.post(QString::fromLatin1(kZVProvisioningDataReceivedNotification));
    QCoreApplication::processEvents();
    EXPECT_EQ(kept->heard, 1);
    EXPECT_EQ(removed->heard, 0);
}

}  // namespace
}  // namespace orvo
