#include "MockScreenSavers.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>

#include "TestFiles.h"

namespace orvo::test {

using zor::test::RunTool;
using zor::test::ShellQuote;

namespace {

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
    const auto bus = RunTool("dbus-daemon --session --fork --print-address=1 --print-pid=1", 20);
    const auto newline = bus.output.find('\n');
    if (bus.status != 0 || newline == std::string::npos) {
        problem = "dbus-daemon: " + bus.output;
        return;
    }
    address = bus.output.substr(0, newline);
    busPid_ = std::atoi(bus.output.c_str() + newline + 1);
    gnomePid_ = start("--session --template gnome_screensaver");
    freedesktopPid_ = start(
        "--session org.freedesktop.ScreenSaver /org/freedesktop/ScreenSaver "
        "org.freedesktop.ScreenSaver");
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

MockScreenSavers::~MockScreenSavers() {
    for (const int pid : {gnomePid_, freedesktopPid_, busPid_}) {
        if (pid > 0) {
            kill(pid, SIGTERM);
        }
    }
}

bool MockScreenSavers::gnomeActive(bool active) const {
    return call("org.gnome.ScreenSaver", "/org/gnome/ScreenSaver",
                "org.gnome.ScreenSaver.SetActive", active ? "true" : "false");
}

bool MockScreenSavers::freedesktopActive(bool active) const {
    return call("org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                "org.freedesktop.DBus.Mock.EmitSignal",
                std::string("org.freedesktop.ScreenSaver ActiveChanged b ") +
                    (active ? "'[<true>]'" : "'[<false>]'"));
}

int MockScreenSavers::start(const std::string& args) const {
    const auto mock =
        RunTool("sh -c " + ShellQuote("env DBUS_SESSION_BUS_ADDRESS=" + ShellQuote(address) +
                                      " /usr/bin/python3 -m dbusmock " + args +
                                      " >/dev/null 2>&1 & echo $!"),
                20);
    return std::atoi(mock.output.c_str());
}

bool MockScreenSavers::call(const std::string& dest, const std::string& path,
                            const std::string& method, const std::string& arguments) const {
    return RunTool("gdbus call --address " + ShellQuote(address) + " --dest " + dest +
                       " --object-path " + path + " --method " + method + " " + arguments +
                       " >/dev/null 2>&1",
                   20)
               .status == 0;
}

}  // namespace orvo::test
