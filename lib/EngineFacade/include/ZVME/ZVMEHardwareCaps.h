#pragma once

#include <string>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

// The computer, its media devices and the running program as XML texts.
class ZVMEHardwareCaps : public virtual ZVMEObject {
public:
    // Root element "SystemEnvironment": computer, operating system,
    // processors, memory, displays.
    virtual std::string systemEnvironment() const = 0;
    // The audio input, audio output and video input devices and their
    // volumes, written to `devicesInformation`. The code-0 error and nothing
    // written for a null pointer or without an engine object.
    virtual ZVMEErrorPtr getDevicesInformation(std::string* devicesInformation) const = 0;
    // Root element "ProgramInfo": the program, the engine and the loaded
    // libraries.
    virtual std::string programInformation() const = 0;
    // Always "".
    virtual std::string terminalSystemEnvironment() const = 0;
    virtual std::string terminalProgramInformation() const = 0;
};
