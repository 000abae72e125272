#pragma once

#include <memory>

#include "MediaEngineLib/SystemIdle.h"

namespace zor::platform {
class LogindInhibitor;
class ScreenSaverInhibitor;
}

// The idle inhibitor on systemd-logind: an "idle" "block" inhibitor lock is
// held from OnInhibit to OnUninhibit (or destruction), and, when the session
// bus has org.freedesktop.ScreenSaver, its Inhibit cookie as well.
class LogindIdle : public SystemIdle {
public:
    LogindIdle();
    ~LogindIdle() override;

    // A refused lock is logged at error; SystemUi still counts inhibition
    // as on.
    void OnInhibit() override;
    void OnUninhibit() override;

    bool IsHoldingLock() const;
    bool IsHoldingScreenSaver() const;

private:
    std::unique_ptr<zor::platform::LogindInhibitor> m_lock;
    std::unique_ptr<zor::platform::ScreenSaverInhibitor> m_screenSaver;
};
