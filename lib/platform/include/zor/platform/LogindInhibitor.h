#pragma once

#include <cstdint>
#include <string>

namespace zor::platform {

// One systemd-logind inhibitor lock, taken with the manager's Inhibit call
// on the system bus ($DBUS_SYSTEM_BUS_ADDRESS or the standard socket). The
// lock lasts while its descriptor is open: Release and the destructor close
// it.
class LogindInhibitor {
public:
    // The Inhibit call waits at most this long for its answer.
    static constexpr std::uint64_t kCallTimeoutUsec = 5000000;

    LogindInhibitor() = default;
    ~LogindInhibitor();
    LogindInhibitor(const LogindInhibitor&) = delete;
    LogindInhibitor& operator=(const LogindInhibitor&) = delete;

    // what: "idle", "sleep", ...; mode: "block" or "delay". Releases a lock
    // held before. False with the reason when there is no bus or logind
    // refuses.
    bool Take(const std::string& what, const std::string& who, const std::string& why,
              const std::string& mode, std::string& error);
    void Release();
    bool IsHeld() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

}  // namespace zor::platform
