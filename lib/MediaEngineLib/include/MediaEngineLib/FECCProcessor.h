#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "fecc/CamEngine.h"
#include "zor/base/Timer.h"

class FECCMemBlock;

// What the far-end camera control graph knows of the local cameras; read and
// written on the graph's clock thread, except `defaultCam`, which the engine
// thread swaps atomically.
struct FECCDeviceRecord {
    // Ordered by pointer value.
    std::set<std::shared_ptr<fecc::CamInfo>> availableCams;
    std::atomic<std::shared_ptr<fecc::CamInfo>> defaultCam;
    bool camsChanged = false;
    bool capabilitiesPending = false;
};

// Executes the camera commands the far end sends on the local camera's
// engine and takes the engine's answers. Movements that keep running after
// their command returns are stopped by the far end's stop, or by the action
// timer when no continue arrives within the start's time-out. Lives on the
// camera-control clock thread; the timer runs on that thread's loop.
class FECCProcessor : public fecc::CamEngine::Callback, public zor::base::Timer {
public:
    FECCProcessor(boost::asio::io_context& loop, FECCDeviceRecord& record, zor::log::Category& log);
    ~FECCProcessor() override;

    // The engine made for this processor (it points back at the processor).
    void SetEngine(std::shared_ptr<fecc::CamEngine> engine);
    fecc::CamEngine* engine() const { return camEngine.get(); }

    // The engine command for an H.281 action octet (pan, tilt, zoom and focus
    // bits); 0 for no action.
    static unsigned MapAction(std::uint8_t action);

    // A received command; false for a kind this processor does not handle.
    bool ProcessCommand(const FECCMemBlock& block);
    void ActionStop(std::uint8_t action);
    // Runs the octet's command OR `flags` on the current camera; false when
    // there is nothing to run or the engine refused.
    bool RunAction(std::uint8_t action, unsigned flags, unsigned& command);

    void OnCmdResult(unsigned camId, unsigned command, int result, const std::uint8_t* packet,
                     std::size_t length) override;
    void OnCmdError(unsigned camId, unsigned command, int result,
                    const std::string& message) override;

    std::int32_t action_timeout() const { return actionTimeout; }
    std::uint8_t current_action() const { return currentAction; }

protected:
    void OnExpired() override;

private:
    // A preset number the local camera can take.
    bool IsLocalPreset(std::int32_t preset) const;
    void StartMovement(std::uint8_t action);

    std::shared_ptr<fecc::CamEngine> camEngine;
    FECCDeviceRecord& record;
    zor::log::Category& log;
    std::int32_t actionTimeout = 0;
    std::uint8_t currentAction = 0;
};
