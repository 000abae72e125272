#include "MediaEngineLib/DesktopSWEPHandler.h"

#include "recording/MultimediaRecorder.h"

DesktopSWEPHandler::DesktopSWEPHandler(const std::string& name,
                                       const zor::base::SettingsIO& settings)
    : SWEPHandler(name, settings) {}

DesktopSWEPHandler::~DesktopSWEPHandler() {
    // Cancels a pending camera retry before any member goes.
    device_retry_timer.reset();
}
