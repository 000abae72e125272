/*
 * Starts two screen saver mocks on a private bus and drives them with the gdbus command. The
 * constructor needs the bus address before it can start either mock, then waits until both answer;
 * `problem` stays empty only if all of that worked. The setters and the start-up check share
 * `call`, which reports just success or failure.
 */
#include "MockScreenSavers.h"

#include <unistd.h>

#include <functional>

#include "TestFiles.h"

namespace orvo::test {

using zor::test::RunTool;
using zor::test::ShellQuote;

namespace {

// Up to 200 tries with 50 ms between them: ten seconds plus the time `done` itself takes.
bool waitFor(const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        if (done()) {
            return true;
        }
        usleep(50000);
    }
    return false;
}

}  // namespace

MockScreenSavers::MockScreenSavers() {
    if (bus_.Address().empty()) {
        problem = bus_.Problem();
        return;
    }
    address = bus_.Address();
    gnome_.emplace(zor::test::StartDbusMock("DBUS_SESSION_BUS_ADDRESS", address,
                                            {"--session", "--template", "gnome_screensaver"}));
    freedesktop_.emplace(
        zor::test::StartDbusMock("DBUS_SESSION_BUS_ADDRESS", address,
                                 {"--session", "org.freedesktop.ScreenSaver",
                                  "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver"}));
    // Started processes may not own their bus names yet, so each is probed with a method it has:
    // the bare mock offers only dbusmock's own.
    const bool up = waitFor([this] {
        return call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                    "org.gnome.ScreenSaver.GetActive", "") &&
               call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                    "org.freedesktop.DBus.Mock.GetCalls", "");
    });
    if (!up) {
        problem = "the screen saver mocks did not come up";
    }
}

// The mocks end before their bus.
MockScreenSavers::~MockScreenSavers() = default;

bool MockScreenSavers::gnomeActive(bool active) const {
    return call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                "org.gnome.ScreenSaver.SetActive", active ? "true" : "false");
}

// The arguments are interface, signal, signature and a list of variants; the single quotes keep
// the shell from reading < and > as redirections.
bool MockScreenSavers::freedesktopActive(bool active) const {
    return call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.DBus.Mock.EmitSignal",
                std::string("org.freedesktop.ScreenSaver ActiveChanged b ") +
                    (active ? "'[<true>]'" : "'[<false>]'"));
}

// Only the address is quoted here; `arguments` reaches the shell as it is, so callers quote what
// needs it.
bool MockScreenSavers::call(const std::string& dest, const std::string& path,
                            const std::string& method, const std::string& arguments) const {
    return RunTool("gdbus call --address " + ShellQuote(address) + " --dest " + dest +
                       " --object-path " + path + " --method " + method + " " + arguments +
                       " >/dev/null 2>&1",
                   20)
               .status == 0;
}

}  // namespace orvo::test
