#pragma once

// Runs mediaengine_child with a profile home of its own: HOME, the XDG data,
// state and runtime folders in a temporary directory and no session bus
// unless a test wraps the command (dbus-run-session).

#include <string>

#include "TestFiles.h"

namespace zor::test {

class EngineChildHome {
public:
    EngineChildHome() { home.MakeDirectory("run"); }

    // The child's command line with this home's environment; without a bus
    // unless `keepBus`.
    std::string Command(const std::string& command, const std::string& profile,
                        const std::string& extraEnvironment = std::string(),
                        bool keepBus = false) const {
        return std::string(keepBus ? "env" : "env -u DBUS_SESSION_BUS_ADDRESS") +
               " HOME=" + ShellQuote(home.Path()) +
               " XDG_DATA_HOME=" + ShellQuote(home.Path("data")) +
               " XDG_STATE_HOME=" + ShellQuote(home.Path("state")) +
               " XDG_RUNTIME_DIR=" + ShellQuote(home.Path("run")) + " " + extraEnvironment + " " +
               ShellQuote(MEDIAENGINE_CHILD_PATH) + " " + ShellQuote(command) + " " +
               ShellQuote(profile);
    }
    // Runs the child and returns its standard output; -1 status on failure.
    ToolResult Run(const std::string& command, const std::string& profile,
                   const std::string& extraEnvironment = std::string()) const {
        return RunTool(Command(command, profile, extraEnvironment), 60);
    }
    std::string Profile(const std::string& relative) const {
        return home.Path("data/Orvo/" + relative);
    }

    TempDir home;
};

}  // namespace zor::test
