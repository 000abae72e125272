#pragma once

// Tones in and out of a test's private PulseAudio daemon: WAV files of a
// sine made by ffmpeg, recordings of a sink monitor made by parec, and the
// strength of one tone in a recording.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "PulseAudioServer.h"

namespace zor::test {
class TempDir;
}

namespace zor::platform::test {

// A mono 48 kHz 16-bit WAV of a sine at `hz`, `seconds` long, in `dir`;
// fails the test when ffmpeg does.
std::string MakeToneFile(const zor::test::TempDir& dir, const std::string& name, int hz,
                         double seconds);

// `seconds` of `monitor` (the server's sink monitor unless told) as parec
// records it, mono 16-bit 48 kHz; shorter when parec ends early.
std::vector<std::int16_t> RecordMonitor(
    const zor::test::TempDir& dir, double seconds,
    const std::string& monitor = PulseAudioServer::kSinkMonitor);

// parec recording `monitor` in the background from construction to Stop(),
// mono 16-bit 48 kHz: a sound that starts once Started() holds is in the
// recording however late the test's thread runs.
class MonitorRecorder {
public:
    explicit MonitorRecorder(const zor::test::TempDir& dir,
                             const std::string& monitor = PulseAudioServer::kSinkMonitor);
    ~MonitorRecorder();
    MonitorRecorder(const MonitorRecorder&) = delete;
    MonitorRecorder& operator=(const MonitorRecorder&) = delete;

    // True once samples arrive (real time, bounded).
    bool Started(std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // What was recorded so far.
    std::vector<std::int16_t> Samples() const;
    // Ends parec; what it recorded.
    std::vector<std::int16_t> Stop();

private:
    std::string m_path;
    int m_pid = -1;
};

// The share of the samples' power at `hz` (Goertzel): about 1 for a pure
// tone, about 0 without it; 0 for silence.
double ToneShare(const std::vector<std::int16_t>& samples, double hz, double rate = 48000);

}  // namespace zor::platform::test
