// python3-dbusmock's gnome_screensaver template and a bare
// org.freedesktop.ScreenSaver on one private bus, for screen-lock tests.
// When the bus or a mock cannot be started, `problem` says why (tests skip
// on it).
#pragma once

#include <optional>
#include <string>

#include "MockLogind.h"

namespace orvo::test {

class MockScreenSavers {
public:
    MockScreenSavers();
    ~MockScreenSavers();
    MockScreenSavers(const MockScreenSavers&) = delete;
    MockScreenSavers& operator=(const MockScreenSavers&) = delete;

    // gnome-shell's lock: SetActive emits ActiveChanged.
    bool gnomeActive(bool active) const;
    // ActiveChanged of org.freedesktop.ScreenSaver.
    bool freedesktopActive(bool active) const;

    std::string problem;
    std::string address;

private:
    bool call(const std::string& dest, const std::string& path, const std::string& method,
              const std::string& arguments) const;

    zor::test::PrivateBus bus_;
    std::optional<zor::test::ChildProcess> gnome_;
    std::optional<zor::test::ChildProcess> freedesktop_;
};

}  // namespace orvo::test
