/*
 * Takes a logind inhibitor lock over the system bus and holds it as a file descriptor. The lock
 * lasts while that descriptor is open, so Release, also run by the destructor, ends it by closing
 * it.
 */
#include "zor/platform/LogindInhibitor.h"

#include <fcntl.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zor::platform {

LogindInhibitor::~LogindInhibitor() {
    Release();
}

bool LogindInhibitor::Take(const std::string& what, const std::string& who, const std::string& why,
                           const std::string& mode, std::string& error) {
    // Drops an earlier lock and resets m_fd to -1, which the final return relies on when a step
    // fails.
    Release();
    sd_bus* bus = nullptr;
    int r = sd_bus_open_system(&bus);
    if (r < 0) {
        error = std::string("system bus not available: ") + std::strerror(-r);
        return false;
    }
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    r = sd_bus_message_new_method_call(bus, &call, "org.freedesktop.login1",
                                       "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
                                       "Inhibit");
    // Each step runs only if r is still non-negative, so the first failure reaches the error
    // handling below.
    if (r >= 0) {
        r = sd_bus_message_append(call, "ssss", what.c_str(), who.c_str(), why.c_str(),
                                  mode.c_str());
    }
    if (r >= 0) {
        r = sd_bus_call(bus, call, kCallTimeoutUsec, &busError, &reply);
    }
    int fd = -1;
    if (r >= 0) {
        r = sd_bus_message_read(reply, "h", &fd);
    }
    if (r < 0) {
        error = busError.message != nullptr ? busError.message : std::strerror(-r);
    } else {
        // The descriptor belongs to the reply; keep a copy of our own.
        m_fd = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (m_fd < 0) {
            error = std::strerror(errno);
        }
    }
    // Cleanup comes after both the descriptor and the error text are copied, since these calls
    // free the originals.
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&busError);
    sd_bus_flush_close_unref(bus);
    return m_fd >= 0;
}

void LogindInhibitor::Release() {
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

}  // namespace zor::platform
