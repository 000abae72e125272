// Engine start and stop through the controller, over a real engine on the
// application profile in the run's temporary folders.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QTemporaryDir>

#include <ZVME/ZVMEMediaEngine.h>
#include <memory>
#include <optional>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/EngineErrors.h"
#include "App/Bridge/LocalizationManager.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVMediaEngineInternal.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Shell/AppMediaEngineController.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/NotificationCenter.h"
#include "UIControls/Utilities.h"

namespace {

using orvo::AppError;
using orvo::AppMediaEngineController;
using orvo::ZVEngine;

// Each test runs on a fresh fixture, so the settings file, controller and count start anew. The
// engine does not: it is reached through the static ZVEngine::sharedEngine(), so one left running
// would still be there for the next test.
class AppMediaEngineControllerTest : public ::testing::Test {
protected:
    AppMediaEngineControllerTest() {
        controller.setAppSettings(&settings);
        controller.setClock(&clock);
        controller.setFrameworksPath(QString());
        // The announcement must carry neither sender nor data, so a listener has to fetch the
        // engine through sharedEngine().
        orvo::NotificationCenter::defaultCenter().observe(
            orvo::ZVEngineCreatedNotification, &context, [this](const orvo::Notification& n) {
                ++created;
                EXPECT_EQ(n.sender, nullptr);
                EXPECT_TRUE(n.userInfo.isEmpty());
            });
    }
    // The destructor body runs before any member is destroyed, so the settings and clock handed
    // over by address still exist here. It must also cope with a controller that was already
    // terminated, as after the loop in AStoredVideoAccelerationChoiceIsApplied.
    ~AppMediaEngineControllerTest() override { controller.terminateMediaEngine(); }

    // The result and the error must agree: true with an empty error passes, while true with an
    // error, or false without one, fails the test. The error itself is dropped, so a test that
    // needs its content calls initializeMediaEngine directly.
    bool start() {
        std::optional<AppError> error;
        const bool started = controller.initializeMediaEngine(&error);
        EXPECT_EQ(started, !error);
        return started;
    }

    orvo::ManualAppClock clock;
    // Declaration order matters: the settings path is built from this folder, and members are
    // destroyed in reverse, so the controller goes before the settings, folder and clock.
    QTemporaryDir folder;
    orvo::AppSettings settings{folder.filePath("Orvo.conf")};
    AppMediaEngineController controller{nullptr};
    QObject context;
    // Never reset within a test, so it adds up over restarts.
    int created = 0;
};

TEST_F(AppMediaEngineControllerTest, TheFirstStartSetsUpTransportsAndTurnsVideoAccelerationOff) {
    int setups = 0;
    controller.setHooks({[&](ZVEngine& engine) {
                             EXPECT_EQ(&engine, ZVEngine::sharedEngine());
                             // Before the announcement.
                             EXPECT_EQ(created, setups);
                             // Counted only after the comparison above. The first start compares 0
                             // with 0 and the second 1 with 1; if the announcement came first,
                             // created would be one ahead.
                             ++setups;
                         },
                         {}});
    ASSERT_FALSE(settings.hasAppLaunchedBefore());
    ASSERT_TRUE(start());
    ZVEngine* engine = ZVEngine::sharedEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->profile(), "Zelvane/Orvo");
    EXPECT_TRUE(QFile::exists(
        QDir(qEnvironmentVariable("XDG_DATA_HOME")).filePath("Zelvane/Orvo/Profile.lck")));
    EXPECT_TRUE(settings.hasAppLaunchedBefore());
    EXPECT_EQ(setups, 1);
    EXPECT_EQ(created, 1);
    // First-time transports: TLS or TCP.
    EXPECT_EQ(engine->sipService()->sipTransportProtocol(), 0);
    EXPECT_FALSE(engine->mediaControls()->isVideoAccelerationEnabled());
    EXPECT_FALSE(settings.isVideoAccelerationEnabled());
    // This flag, not the first-launch one, decides about acceleration:
    // AStoredVideoAccelerationChoiceIsApplied also begins with hasAppLaunchedBefore() false, but
    // sets this flag beforehand, and its stored choice is kept.
    EXPECT_TRUE(settings.boolForKey(orvo::kVideoAccelerationUIStateSynchronizedKey));
    EXPECT_TRUE(settings.boolForKey(orvo::kVideoAccelerationStateSyncronizationDisabledKey));
    // No segmentation folder: nothing handed to the engine.
    EXPECT_FALSE(engine->mediaControls()->isPersonifyFrameworksPathSet());

    // A later start keeps what the user chose since.
    engine->sipService()->setSipTransportProtocol(3);
    // The local engine pointer is not used past this point; later checks ask sharedEngine() again.
    controller.terminateMediaEngine();
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    ASSERT_TRUE(start());
    // A repeated first-time setup would show 0 here, as it did after the first start.
    EXPECT_EQ(ZVEngine::sharedEngine()->sipService()->sipTransportProtocol(), 3);
    EXPECT_EQ(setups, 2);
    EXPECT_EQ(created, 2);
    // A first start on a used profile sets the transports up again.
    controller.terminateMediaEngine();
    // Only the flag goes back. The last start still showed 3, so the 0 below can only come from
    // setting the transports up again.
    settings.setHasAppLaunchedBefore(false);
    ASSERT_TRUE(start());
    EXPECT_EQ(ZVEngine::sharedEngine()->sipService()->sipTransportProtocol(), 0);
}

TEST_F(AppMediaEngineControllerTest, EveryStartAnnouncesTheEngineAndAppliesFrozenFrames) {
    ASSERT_TRUE(start());
    ZVEngine* engine = ZVEngine::sharedEngine();
    // There is no terminate between passes: each start meets a running engine, must succeed, keep
    // that same engine and announce once more. With created at 1 after the first start, the passes
    // end at 2, 3 and 4. The order true, false, true covers a change in both directions.
    for (const bool monochromatic : {true, false, true}) {
        SCOPED_TRACE(monochromatic);
        settings.setMonochromaticFrozenFramesEnabled(monochromatic);
        const int before = created;
        ASSERT_TRUE(start());
        EXPECT_EQ(ZVEngine::sharedEngine(), engine);
        EXPECT_EQ(created, before + 1);
        EXPECT_EQ(engine->mediaControls()->isMonochromaticFrozenFramesOn(), monochromatic);
    }
}

TEST_F(AppMediaEngineControllerTest, AStoredVideoAccelerationChoiceIsApplied) {
    settings.setBool(true, orvo::kVideoAccelerationUIStateSynchronizedKey);
    for (const bool accelerated : {false, true}) {
        SCOPED_TRACE(accelerated);
        settings.setVideoAccelerationEnabled(accelerated);
        ASSERT_TRUE(start());
        ZVEngine* engine = ZVEngine::sharedEngine();
        EXPECT_EQ(engine->mediaControls()->isVideoAccelerationEnabled(), accelerated);
        EXPECT_EQ(settings.isVideoAccelerationEnabled(), accelerated);
        EXPECT_FALSE(settings.boolForKey(orvo::kVideoAccelerationStateSyncronizationDisabledKey));
        // Ends the engine so that the next pass applies its choice to a new one rather than to one
        // already running.
        controller.terminateMediaEngine();
    }
}

TEST_F(AppMediaEngineControllerTest, ASegmentationFolderIsHandedToTheEngine) {
    QTemporaryDir frameworks;
    // The library stays empty; its presence in the folder is enough for the path to be handed
    // over.
    QFile library(frameworks.filePath("libpsyseg.so"));
    ASSERT_TRUE(library.open(QIODevice::WriteOnly));
    library.close();
    // Replaces the empty path from the fixture's constructor, and has to come before the start
    // that passes it on.
    controller.setFrameworksPath(frameworks.path());
    ASSERT_TRUE(start());
    EXPECT_TRUE(ZVEngine::sharedEngine()->mediaControls()->isPersonifyFrameworksPathSet());
    EXPECT_EQ(created, 1);
}

// The "Services/" extra CA file reaches the engine's HTTPS requests at each
// start; without the setting only the system's anchors count.
TEST_F(AppMediaEngineControllerTest, TheExtraCaFileIsHandedToTheEngine) {
    // No such file is created, since the test compares only the path.
    const QString file = folder.filePath("extra-ca.pem");
    settings.setString(file, QString::fromLatin1(orvo::kExtraCAFileKey));
    ASSERT_TRUE(start());
    // Looked up on every use, because the restart below puts another engine in place and a stored
    // pointer would still mean the earlier one.
    const auto root = [] {
        return orvo::ZVMediaEngineInternal::sharedMediaEngine()->mediaEngine();
    };
    ASSERT_NE(root(), nullptr);
    EXPECT_EQ(root()->extraCAFile(), file.toStdString());
    controller.terminateMediaEngine();
    // The restart must read the settings again and not carry over the path from the run before.
    settings.removeKey(QString::fromLatin1(orvo::kExtraCAFileKey));
    ASSERT_TRUE(start());
    EXPECT_EQ(root()->extraCAFile(), "");
}

TEST_F(AppMediaEngineControllerTest, AProfileHeldByAnotherProcessIsShownAsTheAppAlreadyRunning) {
    QProcess holder;
    holder.start(QStringLiteral(ORVO_PROFILE_HOLDER_CHILD), {QStringLiteral("Zelvane/Orvo")});
    ASSERT_TRUE(holder.waitForStarted(10000));
    ASSERT_TRUE(holder.waitForReadyRead(30000));
    // Waiting for this line ensures the child has reported itself up before the controller tries
    // the same profile; otherwise the controller could get there first and start normally.
    ASSERT_EQ(QString::fromUtf8(holder.readLine()).trimmed(), "up");

    orvo::LocalizationManager localization(settings);
    ASSERT_TRUE(localization.installTranslators(*QCoreApplication::instance()));
    controller.setLocalizationManager(&localization);
    int setups = 0;
    controller.setHooks({[&](ZVEngine&) { ++setups; }, {}});
    std::optional<AppError> error;
    EXPECT_FALSE(controller.initializeMediaEngine(&error));
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "ZVMEErrorDomain");
    EXPECT_EQ(error->code, 80001);
    EXPECT_EQ(ZVEngine::sharedEngine(), nullptr);
    // A failed start leaves the first-launch and acceleration flags untouched, so the next
    // successful one still counts as the first.
    EXPECT_FALSE(settings.hasAppLaunchedBefore());
    EXPECT_FALSE(settings.boolForKey(orvo::kVideoAccelerationUIStateSynchronizedKey));
    EXPECT_EQ(setups, 0);
    EXPECT_EQ(created, 0);

    const AppError shown = orvo::engineStartErrorForDisplay(*error);
    EXPECT_EQ(shown.domain, "ZVAppErrorDomain");
    EXPECT_EQ(shown.code, 7);
    EXPECT_EQ(shown.userInfo.value(orvo::kLocalizedDescriptionKey), orvo::applicationName());
    EXPECT_EQ(shown.userInfo.value(orvo::kLocalizedFailureReasonKey),
              "The application is already running for this user.");

    // The end of its input lets the child finish. Its exit is awaited before the retry, so the
    // profile is free again and the same controller can start after its earlier failure.
    holder.closeWriteChannel();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(holder.exitCode(), 0);
    EXPECT_TRUE(start());
}

TEST(EngineStartErrorForDisplay, OnlyALockedProfileBecomesTheAppError) {
    // Domain and code must both match: 80001 under ZVEngineErrorDomain stays as it is, and so does
    // ZVMEErrorDomain with 80000, just one below.
    const struct {
        const char* domain;
        qint64 code;
        bool replaced;
    } rows[] = {
        {"ZVMEErrorDomain", 80001, true},  {"ZVMEErrorDomain", 80000, false},
        {"ZVMEErrorDomain", 0, false},     {"ZVEngineErrorDomain", 80001, false},
        {"ZVEngineErrorDomain", 2, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.domain + std::string(" ") + std::to_string(row.code));
        const AppError error{row.domain, row.code, {{"NSLocalizedDescription", "as it came"}}};
        const AppError shown = orvo::engineStartErrorForDisplay(error);
        if (row.replaced) {
            EXPECT_EQ(shown.domain, "ZVAppErrorDomain");
            EXPECT_EQ(shown.code, 7);
        } else {
            EXPECT_EQ(shown, error);
        }
    }
}

}  // namespace
