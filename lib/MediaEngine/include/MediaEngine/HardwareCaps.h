#pragma once

#include <string>

class MediaEngine;

// The hardware capabilities report of one engine (the reports follow with
// the desktop endpoint).
class HardwareCaps {
public:
    explicit HardwareCaps(MediaEngine* engine) : m_pMediaEngine(engine) {}

    std::string GetTerminalSystemEnvironment() const { return std::string(); }
    std::string GetTerminalProgramInformation() const { return std::string(); }

    MediaEngine* GetMediaEngine() const { return m_pMediaEngine; }

private:
    MediaEngine* m_pMediaEngine;
};
