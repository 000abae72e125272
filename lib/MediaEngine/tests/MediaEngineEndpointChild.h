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

// settings.conf names its members bare; quoted, the text is JSON for jq.
inline std::string Jq(const std::string& filter, const std::string& settingsFile) {
    return RunTool("sed -E 's/^([[:space:]]*)([A-Za-z_$][A-Za-z0-9_$]*):/\\1\"\\2\":/' " +
                   ShellQuote(settingsFile) + " | jq -j " + ShellQuote(filter))
        .output;
}

inline bool KeyringToolsPresent() {
    return RunTool("sh -c 'command -v dbus-run-session && command -v gnome-keyring-daemon && "
                   "command -v secret-tool'")
               .status == 0;
}

// Under a private session bus with an unlocked gnome-keyring (its login
// keyring in the child's home): runs `script`, where $CHILD is the child's
// command prefix (with `extraEnvironment`).
inline ToolResult InKeyringSession(const EngineChildHome& child, const std::string& script,
                                   const std::string& command = "endpoint",
                                   const std::string& extraEnvironment = std::string()) {
    const std::string prefix = child.Command(command, "Orvo", extraEnvironment, true);
    return RunTool("env HOME=" + ShellQuote(child.home.Path()) +
                       " XDG_DATA_HOME=" + ShellQuote(child.home.Path("data")) +
                       " XDG_RUNTIME_DIR=" + ShellQuote(child.home.Path("run")) +
                       " dbus-run-session -- sh -c " +
                       ShellQuote("printf pw | gnome-keyring-daemon --unlock --components=secrets "
                                  ">/dev/null 2>&1; CHILD=" +
                                  ShellQuote(prefix) + "; " + script) +
                       " 2>/dev/null",
                   60);
}

}  // namespace zor::test
