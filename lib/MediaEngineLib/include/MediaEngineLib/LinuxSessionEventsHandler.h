#pragma once

#include "MediaEngineLib/SessionEventsHandler.h"

// Nothing to forward on Linux: the thread ends as soon as it starts.
class LinuxSessionEventsHandler : public SessionEventsHandler {
public:
    using SessionEventsHandler::SessionEventsHandler;
    void RequestStop() override {}

protected:
    int Run() override { return 0; }
};
