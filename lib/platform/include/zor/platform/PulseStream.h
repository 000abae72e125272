#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "zor/platform/PulseConnection.h"

struct pa_stream;

namespace zor::platform {

enum class PulseDirection { Record, Playback };
enum class PulseSampleFormat { S16, Float32 };  // native byte order, interleaved

// PulseAudio buffer metrics in frames; 0 leaves a value to the server.
// Playback uses maxLength, targetLength, prebuf and minRequest; recording
// maxLength and fragmentSize.
struct PulseBufferAttributes {
    std::uint32_t maxLength = 0;
    std::uint32_t targetLength = 0;
    std::uint32_t prebuf = 0;
    std::uint32_t minRequest = 0;
    std::uint32_t fragmentSize = 0;
};

struct PulseStreamConfig {
    PulseDirection direction = PulseDirection::Record;
    PulseSampleFormat format = PulseSampleFormat::S16;
    std::uint32_t rate = 48000;
    std::uint8_t channels = 1;
    // Sink (playback) or source (record) name; empty for the server default.
    std::string device;
    std::string name = "Velmora";
    PulseBufferAttributes buffer;
    // Ask the server to size its device buffers for the requested latency
    // (PA_STREAM_ADJUST_LATENCY).
    bool adjustLatency = true;
};

// One record or playback stream on a PulseConnection.
//
// The data callbacks run on the main loop thread (with its lock held) and
// must not block: a record callback gets every captured chunk, a playback
// callback fills the room the server asks for. Frames a playback callback
// does not supply are played as silence, so the stream never stalls.
// After Close (or the destructor) returns, no callback runs any more.
class PulseStream {
public:
    struct Chunk {
        const void* data = nullptr;  // interleaved frames in the stream's format
        std::size_t frames = 0;
        // The server dropped data before this chunk (a hole or an overrun).
        bool discontinuity = false;
    };
    struct Callbacks {
        std::function<void(const Chunk&)> record;
        // (buffer, frames asked) -> frames written at the start of buffer.
        std::function<std::size_t(void* buffer, std::size_t frames)> playback;
        // The stream failed or was ended by the server (device removed,
        // connection lost); called once, on the main loop thread.
        std::function<void(const std::string& error)> failure;
    };

    explicit PulseStream(std::shared_ptr<PulseConnection> connection);
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Connects the stream and waits up to `timeout` until it runs. False
    // with the reason in `error` when the format is not valid, the device
    // is unknown, the connection is not ready, or the server does not
    // answer in time; the stream is then closed.
    bool Open(const PulseStreamConfig& config, Callbacks callbacks, std::string& error,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // Disconnects; harmless when not open. May be called from a callback.
    void Close();
    bool IsOpen() const;

    // Pauses (true) or resumes the stream, waiting for the server's answer.
    bool Cork(bool pause, std::string& error,
              std::chrono::milliseconds timeout = std::chrono::seconds(5));

    // The negotiated values, valid while open.
    const PulseStreamConfig& Config() const { return m_config; }
    PulseBufferAttributes BufferAttributes() const;
    // The sink or source the server attached the stream to.
    std::string DeviceName() const;
    // Bytes of one frame.
    std::size_t FrameBytes() const;
    // Playback: time until a frame written now is heard; record: time since
    // the oldest frame not yet delivered was captured. Empty while the
    // server has sent no timing yet.
    std::optional<std::chrono::microseconds> Latency() const;

    static std::size_t BytesPerSample(PulseSampleFormat format);

private:
    struct Private;
    friend struct Private;

    std::shared_ptr<PulseConnection> m_connection;
    PulseStreamConfig m_config;
    pa_stream* m_stream = nullptr;
    std::unique_ptr<Private> m_private;
};

}  // namespace zor::platform
