#pragma once

#include <chrono>
#include <cstdlib>
#include <thread>

#include "EngineFacade/FacadeContext.h"
#include "MediaEngine/DefaultDispatcher.h"
#include "TestFiles.h"

namespace facade::test {

// The profiles of this process live in a folder of its own, named before
// any thread starts (one for every test source of the executable). The
// sound server's client keeps its runtime folder there too: without
// XDG_RUNTIME_DIR it makes one in /tmp for each new HOME and never removes it.
struct ProfileHome {
    ProfileHome() {
        ::setenv("HOME", home.Path().c_str(), 1);
        ::setenv("XDG_DATA_HOME", home.Path("data").c_str(), 1);
        ::setenv("XDG_STATE_HOME", home.Path("state").c_str(), 1);
        if (std::getenv("XDG_RUNTIME_DIR") == nullptr) {
            ::setenv("XDG_RUNTIME_DIR", home.MakeDirectory("run").c_str(), 1);
        }
    }
    zor::test::TempDir home;
};
inline const ProfileHome g_home;

// Waits (at most `limit`) until no engine root or facade object holds
// "DefDisp" and the threads handed work off it have ended.
inline bool WaitForNoEngineThread(std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (MediaEngine::DefaultDispatcher::GetRefCount() != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    facade::JoinOffEngineWork();
    return true;
}

}  // namespace facade::test
