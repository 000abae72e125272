/*
 * Asks the desktop's screen saver service over the session bus to stay off, and withdraws that
 * request later. A successful Take keeps its bus connection open in m_bus and the service's cookie
 * in m_cookie; the inhibition lasts no longer than that connection. Release sends the cookie back,
 * closes the connection and clears both fields, and the destructor calls it too.
 */
#include "zor/platform/ScreenSaverInhibitor.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace zor::platform {

namespace {

constexpr char kService[] = "org.freedesktop.ScreenSaver";
constexpr char kPath[] = "/org/freedesktop/ScreenSaver";
constexpr char kInterface[] = "org.freedesktop.ScreenSaver";

// The bus error carries text only when one was filled in; otherwise the negative errno in r is
// translated. The result is a copy, so it outlives sd_bus_error_free.
std::string Reason(const sd_bus_error& error, int r) {
    return error.message != nullptr ? error.message : std::strerror(-r);
}

}  // namespace

ScreenSaverInhibitor::~ScreenSaverInhibitor() {
    Release();
}

bool ScreenSaverInhibitor::Take(const std::string& who, const std::string& why,
                                std::string& error) {
    // A failed Take therefore also ends any inhibition held before, and m_bus is null from here
    // until success.
    Release();
    sd_bus* bus = nullptr;
    int r = sd_bus_open_user(&bus);
    if (r < 0) {
        error = std::string("session bus not available: ") + std::strerror(-r);
        return false;
    }
    sd_bus_message* call = nullptr;
    sd_bus_message* reply = nullptr;
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    std::uint32_t cookie = 0;
    // Each step runs only while r is non-negative, so the first failure skips the rest and reaches
    // the shared cleanup.
    r = sd_bus_message_new_method_call(bus, &call, kService, kPath, kInterface, "Inhibit");
    if (r >= 0) {
        // A screen saver that is not running is not started for this.
        r = sd_bus_message_set_auto_start(call, 0);
    }
    if (r >= 0) {
        r = sd_bus_message_append(call, "ss", who.c_str(), why.c_str());
    }
    if (r >= 0) {
        r = sd_bus_call(bus, call, kCallTimeoutUsec, &busError, &reply);
    }
    if (r >= 0) {
        r = sd_bus_message_read(reply, "u", &cookie);
    }
    if (r < 0) {
        error = Reason(busError, r);
        sd_bus_flush_close_unref(bus);
    } else {
        m_bus = bus;
        m_cookie = cookie;
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&busError);
    return m_bus != nullptr;
}

void ScreenSaverInhibitor::Release() {
    // Makes repeated calls harmless, including the one from the destructor.
    if (m_bus == nullptr) {
        return;
    }
    sd_bus_error busError = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    sd_bus_message* call = nullptr;
    int r = sd_bus_message_new_method_call(m_bus, &call, kService, kPath, kInterface, "UnInhibit");
    if (r >= 0) {
        r = sd_bus_message_set_auto_start(call, 0);
    }
    if (r >= 0) {
        r = sd_bus_message_append(call, "u", m_cookie);
    }
    if (r >= 0) {
        // The answer does not matter: leaving the bus ends the inhibition
        // as well.
        sd_bus_call(m_bus, call, kCallTimeoutUsec, &busError, &reply);
    }
    sd_bus_message_unref(reply);
    sd_bus_message_unref(call);
    sd_bus_error_free(&busError);
    sd_bus_flush_close_unref(m_bus);
    m_bus = nullptr;
    m_cookie = 0;
}

}  // namespace zor::platform
