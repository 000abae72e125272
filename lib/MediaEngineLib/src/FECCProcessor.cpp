/*
 * Runs camera control blocks on a local camera engine and uses its own timer to end movements. A
 * start block drives the camera and arms the timer with the block's timeout, a continue re-arms
 * it, and a stop or an expiry sends the stop command. currentAction and actionTimeout carry the
 * running movement from one block to the next, and the expiry relies on the former. The engine
 * answers through OnCmdResult and OnCmdError, which also carry out the camera's set-up steps.
 * SetEngine must come first: without an engine, blocks are refused.
 */
#include "MediaEngineLib/FECCProcessor.h"

#include "zor/log/Category.h"
#include "zor/medialib/FECCMemBlock.h"

namespace {

// Presets of one camera are numbered 0 to 15 on the wire.
constexpr std::int32_t kMaxPresets = 16;

}  // namespace

FECCProcessor::FECCProcessor(boost::asio::io_context& loop, FECCDeviceRecord& deviceRecord,
                             zor::log::Category& category)
    : zor::base::Timer(loop), record(deviceRecord), log(category) {}

FECCProcessor::~FECCProcessor() {
    // The engine goes before the timer; its destruction clears our back pointer.
    camEngine.reset();
    Shutdown();
}

void FECCProcessor::SetEngine(std::shared_ptr<fecc::CamEngine> engine) {
    camEngine = std::move(engine);
}

// The byte holds four two-bit fields, from the top: pan, tilt, zoom, focus. In each, the upper bit
// switches the axis on and the lower one picks the direction, so 01 means no action. For example,
// 0xAC is 10 10 11 00 and gives MoveDownLeft with ZoomTele, while 0x40 gives 0, which callers take
// as nothing to do.
unsigned FECCProcessor::MapAction(std::uint8_t a) {
    unsigned command = 0;
    // The order of the tests matters: 0xF0 would also pass the 0xB0 mask test, and 0xB0 the 0xA0
    // one.
    if (a >= 0xF0) {
        command = fecc::CMD_MoveUpRight;
    } else if (a >= 0xE0) {
        command = fecc::CMD_MoveDownRight;
    } else if ((a & 0xB0) == 0xB0) {
        command = fecc::CMD_MoveUpLeft;
    } else if ((a & 0xA0) == 0xA0) {
        command = fecc::CMD_MoveDownLeft;
    } else if (a >= 0xC0) {
        command = fecc::CMD_MoveRight;
    } else if (a & 0x80) {
        command = fecc::CMD_MoveLeft;
    } else if ((a & 0x30) == 0x30) {
        command = fecc::CMD_MoveUp;
    } else if (a & 0x20) {
        command = fecc::CMD_MoveDown;
    }
    if ((a & 0x0C) == 0x0C) {
        command |= fecc::CMD_ZoomTele;
    } else if (a & 0x08) {
        command |= fecc::CMD_ZoomWide;
    }
    if ((a & 0x03) == 0x03) {
        command |= fecc::CMD_FocusNear;
    } else if (a & 0x02) {
        command |= fecc::CMD_FocusFar;
    }
    return command;
}

// command hands back the engine command with flags added, for the caller's IsRunningAfterReturn
// check; use it only when the result is true.
bool FECCProcessor::RunAction(std::uint8_t action, unsigned flags, unsigned& command) {
    command = MapAction(action);
    if (command == 0 || !camEngine) {
        return false;
    }
    command |= flags;
    const int result = camEngine->RunCmd(command, fecc::CamEngine::UNDEFINED_CAM_ID);
    if (!camEngine->Succeeded(result)) {
        log.Error("Action [0x%X] Failed with error: 0x%X", command, static_cast<unsigned>(result));
        return false;
    }
    return true;
}

void FECCProcessor::StartMovement(std::uint8_t action) {
    unsigned command = 0;
    if (!RunAction(action, 0, command)) {
        return;
    }
    // Remembered only after success, so that OnExpired stops a movement that was really started.
    currentAction = action;
    if (camEngine->IsRunningAfterReturn(command)) {
        Start(static_cast<unsigned>(actionTimeout));
    }
}

// Both limits count: with presetsCount 6, presets 0 to 5 pass; with 20, only 0 to 15. The fixed
// limit also keeps the number within four bits when it is ORed into a preset command.
bool FECCProcessor::IsLocalPreset(std::int32_t preset) const {
    const fecc::CamInfo* camera = camEngine ? camEngine->current : nullptr;
    return camera != nullptr && preset >= 0 && preset < kMaxPresets &&
           preset < camera->presetsCount;
}

// The result tells whether the block was understood, not whether the camera obeyed: a failed start
// or a preset out of range still gives true.
bool FECCProcessor::ProcessCommand(const FECCMemBlock& block) {
    if (!camEngine) {
        return false;
    }
    switch (block.action) {
        case FECCMemBlock::Start: {
            const std::int32_t timeout = block.timeout;
            unsigned command = 0;
            if (RunAction(block.direction, 0, command)) {
                currentAction = block.direction;
                actionTimeout = timeout;
                if (camEngine->IsRunningAfterReturn(command)) {
                    Start(static_cast<unsigned>(actionTimeout));
                }
            }
            return true;
        }
        case FECCMemBlock::Continue: {
            const unsigned command = MapAction(block.direction);
            // While the timer runs, the movement does too, so it is extended by a full timeout
            // without a new camera command.
            if (command != 0 && camEngine->IsRunningAfterReturn(command) && is_started()) {
                if (actionTimeout != 0) {
                    Start(static_cast<unsigned>(actionTimeout));
                }
                return true;
            }
            // Reached, for instance, when the timer has run out and stopped the camera: the
            // movement starts again with the last start's timeout. With a zero timeout the block
            // is ignored.
            if (actionTimeout != 0) {
                StartMovement(block.direction);
            }
            return true;
        }
        case FECCMemBlock::Stop:
            ActionStop(block.direction);
            return true;
        case FECCMemBlock::SelectVideoSource:
            // Number 0, or one for which GetCam gives null, keeps the present camera.
            if (block.number > 0) {
                if (fecc::CamInfo* camera =
                        camEngine->GetCam(static_cast<unsigned>(block.number))) {
                    camEngine->current = camera;
                }
            }
            return true;
        case FECCMemBlock::StorePreset:
            if (IsLocalPreset(block.number)) {
                camEngine->RunCmd(
                    fecc::CG_Preset | fecc::PresetStore | static_cast<unsigned>(block.number),
                    fecc::CamEngine::UNDEFINED_CAM_ID);
            }
            return true;
        case FECCMemBlock::ActivatePreset:
            if (IsLocalPreset(block.number)) {
                camEngine->RunCmd(
                    fecc::CG_Preset | fecc::PresetRecall | static_cast<unsigned>(block.number),
                    fecc::CamEngine::UNDEFINED_CAM_ID);
            }
            return true;
        default:
            log.Error("Unknown action: 0x%X", static_cast<unsigned>(block.action));
            return false;
    }
}

// Sends a stop only for commands that keep running, but ends the timer in any case, even when the
// stop command fails.
void FECCProcessor::ActionStop(std::uint8_t action) {
    log.Debug("ActionStop(%u)", static_cast<unsigned>(action));
    const unsigned command = MapAction(action);
    if (command != 0 && camEngine && camEngine->IsRunningAfterReturn(command)) {
        unsigned run = 0;
        RunAction(action, fecc::CG_Stop, run);
    }
    stop();
}

void FECCProcessor::OnExpired() {
    ActionStop(currentAction);
}

void FECCProcessor::OnCmdResult(unsigned camId, unsigned command, int result, const std::uint8_t*,
                                std::size_t) {
    // The destructor's reset() empties camEngine before it releases the engine, so a callback
    // raised during that release ends here.
    fecc::CamEngine* engine = camEngine.get();
    if (engine == nullptr) {
        return;
    }
    log.Debug("cam=%u, cmd=[%s], res=0x%X", camId, engine->GetCommandName(command).c_str(),
              static_cast<unsigned>(result));
    // Set-up goes step by step, each reply triggering the next command: AddressSet, then
    // VideoSystemInq, then FocusSetType.
    if (result == fecc::RC_Reply && command == fecc::ViscaCMD_AddressSet) {
        const int r = engine->RunCmd(fecc::ViscaCMD_VideoSystemInq, camId);
        if (!engine->Succeeded(r)) {
            log.Warn("Can't run InqVideoSystem query for cam=%u, error=0x%X", camId,
                     static_cast<unsigned>(r));
        }
    } else if (result == fecc::RC_Reply && command == fecc::ViscaCMD_VideoSystemInq) {
        const int r = engine->RunCmd(fecc::CMD_FocusSetType | 3u, camId);
        if (!engine->Succeeded(r)) {
            log.Warn("Can't run FocusSetType command for cam=%u, error=0x%X", camId,
                     static_cast<unsigned>(r));
        }
    } else if (result == fecc::RC_Reply && command == fecc::ViscaCMD_IF_Clear) {
        record.capabilitiesPending = true;
    } else if (result == fecc::RC_Completed && (command & fecc::CG_RunAfterComplete) == 0 &&
               !engine->IsRunningAfterReturn(command)) {
        // The command has finished by itself. A movement the engine keeps
        // running (a VISCA drive completes at once) still needs its stop.
        stop();
    }
}

void FECCProcessor::OnCmdError(unsigned camId, unsigned command, int result,
                               const std::string& message) {
    fecc::CamEngine* engine = camEngine.get();
    const std::string name = engine != nullptr ? engine->GetCommandName(command) : std::string();
    log.Error("cam=%u, cmd=[%s], res=0x%X, msg [%s]", camId, name.c_str(),
              static_cast<unsigned>(result), message.c_str());
    // The match is exact, so a focus command combined with a move or zoom does not qualify. The
    // refused command is not repeated; the focus type is set for later ones.
    if (engine != nullptr && result == fecc::RC_CmdNotExecutable &&
        (command == fecc::CMD_FocusFar || command == fecc::CMD_FocusNear)) {
        const int r = engine->RunCmd(fecc::CMD_FocusSetType | 3u, camId);
        if (!engine->Succeeded(r)) {
            log.Warn("Can't run FocusSetType command for cam=%u, error=0x%X", camId,
                     static_cast<unsigned>(r));
        }
    }
}
