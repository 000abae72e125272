#pragma once

#include <cstdint>
#include <string>

typedef struct sd_bus sd_bus;

namespace zor::platform {

// One org.freedesktop.ScreenSaver inhibition on the session bus
// ($DBUS_SESSION_BUS_ADDRESS or the user's standard socket): Take calls
// Inhibit and keeps the cookie and the connection (servers drop a client's
// inhibitions when it leaves the bus); Release and the destructor call
// UnInhibit with the cookie and close the connection. Not synchronised.
class ScreenSaverInhibitor {
public:
    // Each call waits at most this long for its answer.
    static constexpr std::uint64_t kCallTimeoutUsec = 2000000;

    ScreenSaverInhibitor() = default;
    ~ScreenSaverInhibitor();
    ScreenSaverInhibitor(const ScreenSaverInhibitor&) = delete;
    ScreenSaverInhibitor& operator=(const ScreenSaverInhibitor&) = delete;

    // Releases an inhibition held before. False with the reason when there
    // is no session bus, no screen saver on it (never started for this) or
    // it refuses.
    bool Take(const std::string& who, const std::string& why, std::string& error);
    void Release();
    bool IsHeld() const { return m_bus != nullptr; }
    std::uint32_t Cookie() const { return m_cookie; }

private:
    sd_bus* m_bus = nullptr;
    std::uint32_t m_cookie = 0;
};

}  // namespace zor::platform
