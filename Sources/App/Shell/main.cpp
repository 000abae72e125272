// The program Orvo.
#include "App/Shell/DisplaySleepInhibitor.h"
#include "App/Shell/HVNApplication.h"
#include "App/Shell/HVNMainWindowController.h"
#include "Core/Base/AppClock.h"

int main(int argc, char** argv) {
    orvo::HVNApplication application(argc, argv);
    orvo::QtAppClock clock;
    orvo::DisplaySleepInhibitor inhibitor;
    orvo::HVNMainWindowController window(clock, &inhibitor);
    window.show();
    return orvo::HVNApplication::exec();
}
