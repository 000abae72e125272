// A real engine for the bridge's tests: the facade root on a GUI executor,
// initialized on a profile of the test run's temporary XDG folders (the
// shared test main sets them) and terminated when the fixture goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <ZVME/ZVMEMediaEngine.h>

namespace orvo {
class GuiExecutor;
}

namespace orvo::test {

class BridgeTestEngine {
public:
    // Initializes the engine on `profile`; error() holds what it answered.
    explicit BridgeTestEngine(const std::string& profile = "OrvoBridgeTest");
    ~BridgeTestEngine();
    BridgeTestEngine(const BridgeTestEngine&) = delete;
    BridgeTestEngine& operator=(const BridgeTestEngine&) = delete;

    // Null when the engine started.
    const ZVMEErrorPtr& error() const { return error_; }
    const std::shared_ptr<ZVMEMediaEngine>& root() const { return root_; }
    const std::shared_ptr<GuiExecutor>& executor() const { return executor_; }

    // Terminates now (the destructor does it otherwise); the answer of
    // terminate(), null when already done.
    ZVMEErrorPtr terminate();

private:
    std::shared_ptr<GuiExecutor> executor_;
    std::shared_ptr<ZVMEMediaEngine> root_;
    ZVMEErrorPtr error_;
    bool terminated_ = false;
};

// Runs the GUI thread's events until `done` holds or `ms` pass; whether it held.
bool waitUntil(const std::function<bool()>& done, int ms = 10000);

// Runs the work the GUI thread holds now (posted before this call).
void drainPosted();
// Runs the work `executor` holds now (posted to it before this call).
void drainPosted(GuiExecutor& executor);

}  // namespace orvo::test
