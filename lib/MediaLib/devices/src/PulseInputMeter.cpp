/*
 * Measures the input level of one PulseAudio source by recording from it and reducing each chunk
 * to a single number. Start looks up the source's format and opens a record stream, whose callback
 * stores LevelOf of each chunk in the atomic m_level. Stop closes the stream and sets the level
 * back to zero.
 */
#include "zor/medialib/PulseInputMeter.h"

#include <algorithm>

#include "zor/platform/PulseIntrospect.h"
#include "zor/platform/PulseStream.h"

namespace zor::medialib {

using zor::platform::PulseConnection;
using zor::platform::PulseStream;

PulseInputMeter::PulseInputMeter() = default;

PulseInputMeter::~PulseInputMeter() {
    // The record callback holds a raw this, so the stream must be closed before the members go
    // away.
    Stop();
}

double PulseInputMeter::LevelOf(const float* samples, std::size_t frames, unsigned channels) {
    if (samples == nullptr || frames == 0 || channels == 0) {
        return 0.0;
    }
    // The level is half the peak-to-peak swing, averaged over the channels, so a constant offset
    // adds nothing. In stereo, a left channel between -0.5 and 0.5 with a silent right one gives
    // 0.5 / 2 + 0 / 2 = 0.25. A single frame has no swing and gives 0.
    double level = 0.0;
    for (unsigned c = 0; c < channels; ++c) {
        float low = samples[c];
        float high = samples[c];
        for (std::size_t f = 1; f < frames; ++f) {
            const float s = samples[f * channels + c];
            low = std::min(low, s);
            high = std::max(high, s);
        }
        const double half = std::clamp((static_cast<double>(high) - low) / 2.0, -1.0, 1.0);
        level += half / channels;
    }
    return level;
}

bool PulseInputMeter::Start(const std::string& source, std::string& error) {
    // A running meter keeps its current source, even if another is named here; call Stop first to
    // switch.
    if (IsRunning()) {
        return true;
    }
    auto connection = PulseConnection::Acquire(error);
    if (!connection) {
        return false;
    }
    zor::platform::PulseDeviceDetails device;
    if (!zor::platform::GetPulseDeviceDetails(*connection, false, source, device, error)) {
        return false;
    }
    zor::platform::PulseStreamConfig config;
    config.direction = zor::platform::PulseDirection::Record;
    config.format = zor::platform::PulseSampleFormat::Float32;
    // A rate or channel count of zero in the details is replaced, so the stream is never
    // configured with zero.
    config.rate = device.rate != 0 ? device.rate : 48000;
    config.channels = device.channels != 0 ? device.channels : 1;
    config.device = source;
    config.name = "Velmora input level";
    config.buffer.fragmentSize = config.rate / 50;
    m_channels = config.channels;
    auto stream = std::make_unique<PulseStream>(connection);
    PulseStream::Callbacks callbacks;
    const unsigned channels = m_channels;
    callbacks.record = [this, channels](const PulseStream::Chunk& chunk) {
        if (chunk.data == nullptr) {
            return;  // a hole
        }
        // Relaxed order is enough because the level stands alone and publishes no other data.
        m_level.store(LevelOf(static_cast<const float*>(chunk.data), chunk.frames, channels),
                      std::memory_order_relaxed);
    };
    if (!stream->Open(config, std::move(callbacks), error)) {
        return false;
    }
    // Stored only after a successful Open, so a failed start leaves m_stream as it was.
    m_stream = std::move(stream);
    return true;
}

void PulseInputMeter::Stop() {
    if (m_stream) {
        m_stream->Close();
        m_stream.reset();
    }
    // Cleared last, so a level stored while the stream was closing does not remain.
    m_level.store(0.0, std::memory_order_relaxed);
}

bool PulseInputMeter::IsRunning() const {
    return m_stream && m_stream->IsOpen();
}

}  // namespace zor::medialib
