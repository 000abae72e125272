#include "MediaEngineLib/LogindIdle.h"

#include "zor/log/Category.h"
#include "zor/platform/LogindInhibitor.h"

namespace {

zor::log::Category& Log() {
    static zor::log::Category& log = zor::log::Category::GetInstance("LogindIdle");
    return log;
}

}  // namespace

LogindIdle::LogindIdle() : m_lock(std::make_unique<zor::platform::LogindInhibitor>()) {}

LogindIdle::~LogindIdle() = default;

void LogindIdle::OnInhibit() {
    std::string error;
    if (!m_lock->Take("idle", "Velmora", "A call or conference is in progress", "block", error)) {
        Log().Error("%s: idle inhibitor not taken: %s", "OnInhibit", error.c_str());
    }
}

void LogindIdle::OnUninhibit() {
    m_lock->Release();
}

bool LogindIdle::IsHoldingLock() const {
    return m_lock->IsHeld();
}

std::shared_ptr<SystemIdle> CreateSystemIdle() {
    return std::make_shared<LogindIdle>();
}
