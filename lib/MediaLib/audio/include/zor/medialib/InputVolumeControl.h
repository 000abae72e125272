#pragma once

namespace zor::medialib {

// The capture device's input volume as the analog gain control drives it.
// Implemented by the capture device; tests use a fake.
class InputVolumeControl {
public:
    virtual ~InputVolumeControl() = default;

    // percent is 0..100; false when the device refused it.
    virtual bool SetInputVolume(int percent) = 0;
    // Reads the volume (0..100); false when it cannot be read.
    virtual bool GetInputVolume(int& percent) = 0;
};

}  // namespace zor::medialib
