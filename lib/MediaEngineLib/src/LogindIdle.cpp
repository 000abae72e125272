/*
 * Holds off idle handling through two independent inhibitors, a logind idle lock and a screen
 * saver inhibition. OnInhibit asks for both and only logs a refusal, so either one may end up held
 * alone; OnUninhibit releases both without asking which was obtained. The two query methods let a
 * caller tell these cases apart.
 */
#include "MediaEngineLib/LogindIdle.h"

#include "zor/log/Category.h"
#include "zor/platform/LogindInhibitor.h"
#include "zor/platform/ScreenSaverInhibitor.h"

namespace {

zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("LogindIdle");
    return log;
}

constexpr char kWho[] = "Velmora";
constexpr char kWhy[] = "A call or conference is in progress";

}  // namespace

LogindIdle::LogindIdle()
    : m_lock(std::make_unique<zor::platform::LogindInhibitor>()),
      m_screenSaver(std::make_unique<zor::platform::ScreenSaverInhibitor>()) {}

LogindIdle::~LogindIdle() = default;

void LogindIdle::OnInhibit() {
    std::string error;
    // A refusal doesn't end the method: the screen saver request below is independent and may
    // still succeed.
    if (!m_lock->Take("idle", kWho, kWhy, "block", error)) {
        Log().Error("%s: idle inhibitor not taken: %s", "OnInhibit", error.c_str());
    }
    // A session without a screen saver service is normal.
    error.clear();
    if (!m_screenSaver->Take(kWho, kWhy, error)) {
        Log().Debug("%s: no screen saver inhibition: %s", "OnInhibit", error.c_str());
    }
}

void LogindIdle::OnUninhibit() {
    m_screenSaver->Release();
    m_lock->Release();
}

bool LogindIdle::IsHoldingLock() const {
    return m_lock->IsHeld();
}

bool LogindIdle::IsHoldingScreenSaver() const {
    return m_screenSaver->IsHeld();
}

std::shared_ptr<SystemIdle> CreateSystemIdle() {
    return std::make_shared<LogindIdle>();
}
