// The program Orvo: one instance per user (a later one hands over its launch
// URL and ends), then the application's launch sequence.
#include <signal.h>

#include <cstdio>
#include <memory>

#include "App/Bridge/CustomURLHandlingController.h"
#include "App/Shell/AppCoordinator.h"
#include "App/Shell/DisplaySleepInhibitor.h"
#include "App/Shell/HVNAppDelegate.h"
#include "App/Shell/HVNApplication.h"
#include "App/Shell/SingleInstance.h"
#include "Core/Base/AppClock.h"
#include "Core/Base/GuiExecutor.h"
#include "UIControls/ScrollAreaAccessible.h"

using namespace orvo;

int main(int argc, char** argv) {
    // Output into a pipe nobody reads any more (a launcher or terminal that
    // went) fails the write instead of ending the program. Caught rather
    // than ignored, so the programs it starts get the default again.
    struct sigaction pipe {};
    pipe.sa_handler = [](int) {};
    pipe.sa_flags = SA_RESTART;
    sigemptyset(&pipe.sa_mask);
    ::sigaction(SIGPIPE, &pipe, nullptr);
    HVNApplication application(argc, argv);
    installScrollAreaAccessibility();
    const std::optional<QString> url = launchURLFromArguments(application.arguments().mid(1));
    if (url && url->toUtf8().size() > kMaxLaunchURLBytes) {
        std::fprintf(stderr, "Orvo: the launch URL is refused: it is longer than %lld bytes.\n",
                     static_cast<long long>(kMaxLaunchURLBytes));
        return 2;
    }
    if (url && !isAcceptedLaunchURL(*url)) {
        std::fprintf(stderr,
                     "Orvo: the launch URL \"%s\" is refused: only sip:, sips: and halvern-121: "
                     "URLs are taken.\n",
                     url->toLocal8Bit().constData());
        return 2;
    }
    QtAppClock clock;
    GuiExecutor executor;
    SingleInstance instance(clock);
    if (instance.claim({url.value_or(QString())}) == SingleInstance::Claim::Forwarded) {
        return 0;
    }

    DisplaySleepInhibitor inhibitor;
    AppCoordinator::Environment environment;
    environment.executor = &executor;
    environment.clock = &clock;
    environment.installCrashCapture = true;
    environment.makeMainCoordinator = [&clock, &inhibitor] {
        return std::make_unique<HVNMainCoordinatorPort>(clock, &inhibitor);
    };
    HVNAppDelegate delegate(environment);
    application.setTerminationDelegate(&delegate);
    delegate.applicationWillFinishLaunching();
    AppCoordinator& coordinator = *delegate.appCoordinator();
    instance.setHandler([&coordinator, &delegate](const InstanceRequest& request) {
        if (request.url.isEmpty()) {
            delegate.applicationShouldHandleReopen();
        } else if (CustomURLHandlingController* urls = coordinator.customURLHandlingController()) {
            urls->handleURLEvent(request.url);
        }
    });
    if (url) {
        coordinator.customURLHandlingController()->handleURLEvent(*url);
    }
    const int result = HVNApplication::exec();
    application.setTerminationDelegate(nullptr);
    return result;
}
