// Before an answer the engine goes back to standard mode, keeping the SIP
// service's server type; a real engine on the application profile.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <optional>

#include "App/Bridge/AppSettings.h"
#include "App/Bridge/ZVEngine.h"
#include "App/Bridge/ZVMediaControls.h"
#include "App/Bridge/ZVNetworking.h"
#include "App/Bridge/ZVSIPService.h"
#include "App/Shell/AppMediaEngineController.h"
#include "App/Shell/HVNMainWindowController.h"
#include "Core/Base/AppClock.h"

namespace {

using namespace orvo;

TEST(StandardEngineMode, KeepsTheServerTypeAndClearsTheRest) {
    // Without an engine there is nothing to do.
    ASSERT_EQ(ZVEngine::sharedEngine(), nullptr);
    restoreStandardEngineMode();

    ManualAppClock clock;
    QTemporaryDir folder;
    AppSettings settings{folder.filePath("Orvo.conf")};
    AppMediaEngineController controller{nullptr};
    controller.setAppSettings(&settings);
    controller.setClock(&clock);
    controller.setFrameworksPath(QString());
    std::optional<AppError> error;
    ASSERT_TRUE(controller.initializeMediaEngine(&error));
    ZVEngine* engine = ZVEngine::sharedEngine();
    ASSERT_NE(engine, nullptr);
    for (const int serverType : {1, 0, 1}) {
        SCOPED_TRACE(serverType);
        engine->sipService()->setServerType(serverType);
        engine->mediaControls()->setStartCallsWithVideoMuteOn(true);
        restoreStandardEngineMode();
        EXPECT_EQ(engine->networking()->SIPCompatibilityMode(), unsigned(serverType));
        EXPECT_EQ(engine->sipService()->serverType(), serverType);
        EXPECT_FALSE(engine->mediaControls()->startCallsWithVideoMuteOn());
    }
    controller.terminateMediaEngine();
}

}  // namespace
