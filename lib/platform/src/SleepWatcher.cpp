#include "zor/platform/SleepWatcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace zor::platform {

namespace {

constexpr const char* kLogin = "org.freedesktop.login1";
constexpr const char* kLoginPath = "/org/freedesktop/login1";
constexpr const char* kLoginManager = "org.freedesktop.login1.Manager";

std::string ErrorText(int negativeErrno) {
    return std::strerror(-negativeErrno);
}

// Milliseconds until sd-bus's absolute CLOCK_MONOTONIC deadline; -1 for none.
int PollTimeout(sd_bus* bus) {
    std::uint64_t deadline = 0;
    if (sd_bus_get_timeout(bus, &deadline) < 0 || deadline == UINT64_MAX) {
        return -1;
    }
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const std::uint64_t nowUs = static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
                                static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
    if (deadline <= nowUs) {
        return 0;
    }
    const std::uint64_t ms = (deadline - nowUs + 999) / 1000;
    return ms > 60000 ? 60000 : static_cast<int>(ms);
}

}  // namespace

class SleepWatcherBus {
public:
    static int OnSignal(sd_bus_message* message, void* self, sd_bus_error*) {
        int sleeping = 0;
        if (sd_bus_message_read(message, "b", &sleeping) < 0) {
            return 0;  // not the signal's signature: ignored
        }
        static_cast<SleepWatcher*>(self)->OnPrepareForSleep(sleeping != 0);
        return 0;
    }
};

SleepWatcher::SleepWatcher() : m_wakeup(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

SleepWatcher::~SleepWatcher() {
    ReleaseInhibitor();
    sd_bus_slot_unref(m_match);
    sd_bus_flush_close_unref(m_bus);
    if (m_wakeup >= 0) {
        close(m_wakeup);
    }
}

bool SleepWatcher::Open(std::string& error) {
    if (m_wakeup < 0) {
        error = "eventfd not available";
        return false;
    }
    int r = sd_bus_open_system(&m_bus);
    if (r < 0) {
        m_bus = nullptr;
        error = "system bus not available: " + ErrorText(r);
        return false;
    }
    r = sd_bus_match_signal(m_bus, &m_match, kLogin, kLoginPath, kLoginManager, "PrepareForSleep",
                            &SleepWatcherBus::OnSignal, this);
    if (r < 0) {
        error = "PrepareForSleep subscription not available: " + ErrorText(r);
        return false;
    }
    if (!TakeInhibitor(m_inhibitorError)) {
        // Sleep and wake are still reported, only without the delay.
        m_inhibitorError = "sleep inhibitor not taken: " + m_inhibitorError;
    }
    return true;
}

bool SleepWatcher::TakeInhibitor(std::string& error) {
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    int r = sd_bus_call_method(m_bus, kLogin, kLoginPath, kLoginManager, "Inhibit", &busError,
                               &reply, "ssss", "sleep", "Velmora",
                               "Network sessions are closed before sleep", "delay");
    int fd = -1;
    if (r >= 0) {
        r = sd_bus_message_read(reply, "h", &fd);
    }
    if (r < 0) {
        error = busError.message != nullptr ? busError.message : ErrorText(r);
    } else {
        // The descriptor belongs to the reply; keep a copy of our own.
        m_inhibitor = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (m_inhibitor < 0) {
            error = std::strerror(errno);
        }
    }
    sd_bus_message_unref(reply);
    sd_bus_error_free(&busError);
    return m_inhibitor >= 0;
}

void SleepWatcher::ReleaseInhibitor() {
    if (m_inhibitor >= 0) {
        close(m_inhibitor);
        m_inhibitor = -1;
    }
}

void SleepWatcher::OnPrepareForSleep(bool sleeping) {
    if (sleeping) {
        if (m_callbacks->powerState) {
            m_callbacks->powerState(false);
        }
        ReleaseInhibitor();
        return;
    }
    if (m_inhibitor < 0) {
        std::string error;
        if (!TakeInhibitor(error) && m_callbacks->problem) {
            m_callbacks->problem("sleep inhibitor not taken: " + error);
        }
    }
    if (m_callbacks->powerState) {
        m_callbacks->powerState(true);
    }
}

void SleepWatcher::Run(const Callbacks& callbacks) {
    if (m_bus == nullptr) {
        return;
    }
    m_callbacks = &callbacks;
    if (!m_inhibitorError.empty() && callbacks.problem) {
        callbacks.problem(m_inhibitorError);
    }
    for (;;) {
        const int r = sd_bus_process(m_bus, nullptr);
        if (r < 0) {
            if (callbacks.problem) {
                callbacks.problem("system bus lost: " + ErrorText(r));
            }
            break;
        }
        if (r > 0) {
            continue;  // more may be queued
        }
        pollfd fds[2] = {{m_wakeup, POLLIN, 0},
                         {sd_bus_get_fd(m_bus), static_cast<short>(sd_bus_get_events(m_bus)), 0}};
        if (poll(fds, 2, PollTimeout(m_bus)) < 0 && errno != EINTR) {
            if (callbacks.problem) {
                callbacks.problem(std::string("poll: ") + std::strerror(errno));
            }
            break;
        }
        if (fds[0].revents != 0) {
            break;
        }
    }
    m_callbacks = nullptr;
    // Not listening any more: sleep must not wait for us.
    ReleaseInhibitor();
    m_match = sd_bus_slot_unref(m_match);
    m_bus = sd_bus_flush_close_unref(m_bus);
}

void SleepWatcher::Stop() {
    if (m_wakeup >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = write(m_wakeup, &one, sizeof one);
    }
}

}  // namespace zor::platform
