#pragma once

namespace zor::medialib {

// Device identifiers that stand for no real device.
struct ZvSimulatedDevice {
    // The playout filter takes media for this id and plays nothing.
    static constexpr const char* ID_SIMULATED_AUDIO_OUTPUT = "7EC6A2D3-A007-4953-BF70-3ACE8135D871";
};

}  // namespace zor::medialib
