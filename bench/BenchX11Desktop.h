// A bench's own X server with openbox managing its windows: DISPLAY set
// for the process, Qt on its offscreen platform (the bench draws its
// windows through Xlib). Openbox ends with the object.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "XvfbServer.h"

extern char** environ;

class BenchX11Desktop {
public:
    explicit BenchX11Desktop(const char* screen = "1920x1080x24") : server_(screen) {
        if (!ok()) {
            return;
        }
        ::setenv("DISPLAY", server_.Display().c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        char* argv[] = {const_cast<char*>("openbox"), const_cast<char*>("--sm-disable"), nullptr};
        if (::posix_spawnp(&openbox_, argv[0], nullptr, nullptr, argv, environ) != 0) {
            openbox_ = -1;
        }
    }
    ~BenchX11Desktop() {
        if (openbox_ > 0) {
            ::kill(openbox_, SIGTERM);
            ::waitpid(openbox_, nullptr, 0);
        }
    }
    BenchX11Desktop(const BenchX11Desktop&) = delete;
    BenchX11Desktop& operator=(const BenchX11Desktop&) = delete;

    bool ok() const { return !server_.Display().empty(); }
    const std::string& display() const { return server_.Display(); }

private:
    zor::platform::test::XvfbServer server_;
    pid_t openbox_ = -1;
};
