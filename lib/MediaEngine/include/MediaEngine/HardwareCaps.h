#pragma once

#include <string>

#include "zor/base/SysInfoProvider.h"

class MediaEngine;
namespace endpoint {
class MediaControls;
}

// The machine, the media devices and the running program as three XML
// reports. Runs on the caller's thread and takes no lock of its own.
class HardwareCaps {
public:
    explicit HardwareCaps(MediaEngine* engine) : m_pMediaEngine(engine) {}
    // Reads the system through `provider` (fixture trees in tests).
    HardwareCaps(MediaEngine* engine, SysInfoProvider provider)
        : m_pMediaEngine(engine), m_provider(std::move(provider)) {}
    virtual ~HardwareCaps() = default;
    HardwareCaps(const HardwareCaps&) = delete;
    HardwareCaps& operator=(const HardwareCaps&) = delete;

    virtual std::string GetSystemEnvironment() const;
    // The system report for the debug log: the serial number shows only its
    // last four characters.
    std::string GetSystemEnvironmentForLog() const;
    // The media devices of the endpoint (made on first use); empty without an
    // engine root, an endpoint or media controls.
    virtual std::string GetDevicesInformation() const;
    // Empty without an engine root.
    virtual std::string GetProgramInformation() const;

    virtual std::string GetTerminalSystemEnvironment() const { return std::string(); }
    virtual std::string GetTerminalProgramInformation() const { return std::string(); }

    MediaEngine* GetMediaEngine() const { return m_pMediaEngine; }

    // "****" and the last four characters; "****" alone for four or fewer.
    static std::string MaskSerialNumber(const std::string& serial);
    // The device report of these media controls.
    static std::string DevicesReport(const endpoint::MediaControls& controls);

private:
    std::string SystemEnvironment(bool maskSerial) const;

    MediaEngine* m_pMediaEngine;
    SysInfoProvider m_provider;
};
