#include "zor/platform/PulseStream.h"

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/mainloop-api.h>
#include <pulse/sample.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>

#include <cstring>

namespace zor::platform {

struct PulseStream::Private {
    // Shared so that a callback running while Close drops them stays alive.
    std::shared_ptr<const Callbacks> callbacks;
    std::size_t frameBytes = 0;
    bool ready = false;
    bool failureReported = false;
    bool pendingDiscontinuity = false;

    static PulseStream* Self(void* userdata) { return static_cast<PulseStream*>(userdata); }

    static void OnState(pa_stream* s, void* userdata) {
        PulseStream* self = Self(userdata);
        const pa_stream_state_t state = pa_stream_get_state(s);
        Private& p = *self->m_private;
        if (state == PA_STREAM_READY) {
            p.ready = true;
        } else if ((state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED) && p.ready &&
                   !p.failureReported) {
            p.failureReported = true;
            std::string why =
                state == PA_STREAM_FAILED
                    ? PulseConnection::ErrorText(pa_context_errno(self->m_connection->Context()))
                    : std::string("PulseAudio: stream ended by the server");
            if (auto callbacks = p.callbacks; callbacks && callbacks->failure) {
                callbacks->failure(why);
            }
        }
        self->m_connection->Signal();
    }

    static void OnRead(pa_stream* s, std::size_t, void* userdata) {
        PulseStream* self = Self(userdata);
        auto callbacks = self->m_private->callbacks;
        while (self->m_stream == s && pa_stream_readable_size(s) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0) {
                return;
            }
            if (data == nullptr) {
                self->m_private->pendingDiscontinuity = true;  // a hole in the record buffer
            } else if (callbacks && callbacks->record) {
                Chunk chunk;
                chunk.data = data;
                chunk.frames = bytes / self->m_private->frameBytes;
                chunk.discontinuity = self->m_private->pendingDiscontinuity;
                self->m_private->pendingDiscontinuity = false;
                callbacks->record(chunk);
            }
            if (self->m_stream != s) {
                return;  // closed by the callback; the fragment goes with the stream
            }
            pa_stream_drop(s);
        }
    }

    static void OnOverflow(pa_stream*, void* userdata) {
        Self(userdata)->m_private->pendingDiscontinuity = true;
    }

    static void OnWrite(pa_stream* s, std::size_t bytes, void* userdata) {
        PulseStream* self = Self(userdata);
        auto callbacks = self->m_private->callbacks;
        const std::size_t frameBytes = self->m_private->frameBytes;
        while (self->m_stream == s && bytes >= frameBytes) {
            void* buffer = nullptr;
            std::size_t room = bytes;
            if (pa_stream_begin_write(s, &buffer, &room) < 0 || buffer == nullptr) {
                return;
            }
            const std::size_t frames = room / frameBytes;
            if (frames == 0) {
                pa_stream_cancel_write(s);
                return;
            }
            std::size_t supplied = 0;
            if (callbacks && callbacks->playback) {
                supplied = std::min(callbacks->playback(buffer, frames), frames);
            }
            if (self->m_stream != s) {
                return;  // closed by the callback
            }
            // Zero bits are silence for both sample formats.
            std::memset(static_cast<char*>(buffer) + supplied * frameBytes, 0,
                        (frames - supplied) * frameBytes);
            if (pa_stream_write(s, buffer, frames * frameBytes, nullptr, 0, PA_SEEK_RELATIVE) < 0) {
                return;
            }
            bytes -= frames * frameBytes;
        }
    }

    static void Unref(pa_mainloop_api*, void* stream) {
        pa_stream_unref(static_cast<pa_stream*>(stream));
    }
};

namespace {

pa_sample_format_t ToPulse(PulseSampleFormat format) {
    return format == PulseSampleFormat::Float32 ? PA_SAMPLE_FLOAT32NE : PA_SAMPLE_S16NE;
}

std::uint32_t ToBytes(std::uint32_t frames, std::size_t frameBytes) {
    return frames == 0 ? static_cast<std::uint32_t>(-1)
                       : static_cast<std::uint32_t>(frames * frameBytes);
}

std::uint32_t ToFrames(std::uint32_t bytes, std::size_t frameBytes) {
    return bytes == static_cast<std::uint32_t>(-1) || frameBytes == 0
               ? 0
               : static_cast<std::uint32_t>(bytes / frameBytes);
}

struct SuccessFlag {
    PulseConnection* connection;
    bool success = false;
};

void OnSuccess(pa_stream*, int success, void* userdata) {
    auto* flag = static_cast<SuccessFlag*>(userdata);
    flag->success = success != 0;
    flag->connection->Signal();
}

}  // namespace

std::size_t PulseStream::BytesPerSample(PulseSampleFormat format) {
    return format == PulseSampleFormat::Float32 ? 4 : 2;
}

PulseStream::PulseStream(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection)), m_private(std::make_unique<Private>()) {}

PulseStream::~PulseStream() {
    Close();
}

bool PulseStream::Open(const PulseStreamConfig& config, Callbacks callbacks, std::string& error,
                       std::chrono::milliseconds timeout) {
    if (!m_connection) {
        error = "PulseAudio: no connection";
        return false;
    }
    if (IsOpen()) {
        error = "PulseAudio: stream already open";
        return false;
    }
    const bool record = config.direction == PulseDirection::Record;
    if ((record && !callbacks.record) || (!record && !callbacks.playback)) {
        error = "PulseAudio: no data callback for the stream's direction";
        return false;
    }
    pa_sample_spec spec{ToPulse(config.format), config.rate, config.channels};
    if (pa_sample_spec_valid(&spec) == 0) {
        error = "PulseAudio: invalid sample format (" + std::to_string(config.rate) + " Hz, " +
                std::to_string(config.channels) + " channels)";
        return false;
    }
    PulseConnection::Lock lock(*m_connection);
    if (m_connection->State() != PulseConnectionState::Ready) {
        const std::string last = m_connection->LastError();
        error = last.empty() ? "PulseAudio: not connected" : last;
        return false;
    }
    pa_context* context = m_connection->Context();
    pa_channel_map map;
    pa_channel_map_init_extend(&map, config.channels, PA_CHANNEL_MAP_DEFAULT);
    pa_stream* stream = pa_stream_new(context, config.name.c_str(), &spec, &map);
    if (stream == nullptr) {
        error = PulseConnection::ErrorText(pa_context_errno(context));
        return false;
    }
    m_config = config;
    m_stream = stream;
    m_private->callbacks = std::make_shared<const Callbacks>(std::move(callbacks));
    m_private->frameBytes = pa_frame_size(&spec);
    m_private->ready = false;
    m_private->failureReported = false;
    m_private->pendingDiscontinuity = false;

    pa_stream_set_state_callback(stream, &Private::OnState, this);
    const std::size_t fb = m_private->frameBytes;
    pa_buffer_attr attr;
    attr.maxlength = ToBytes(config.buffer.maxLength, fb);
    attr.tlength = ToBytes(config.buffer.targetLength, fb);
    attr.prebuf = ToBytes(config.buffer.prebuf, fb);
    attr.minreq = ToBytes(config.buffer.minRequest, fb);
    attr.fragsize = ToBytes(config.buffer.fragmentSize, fb);
    int flags = PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE;
    if (config.adjustLatency) {
        flags |= PA_STREAM_ADJUST_LATENCY;
    }
    const char* device = config.device.empty() ? nullptr : config.device.c_str();
    int rc = 0;
    if (record) {
        pa_stream_set_read_callback(stream, &Private::OnRead, this);
        rc = pa_stream_connect_record(stream, device, &attr, static_cast<pa_stream_flags_t>(flags));
    } else {
        pa_stream_set_write_callback(stream, &Private::OnWrite, this);
        pa_stream_set_underflow_callback(stream, &Private::OnOverflow, this);
        rc = pa_stream_connect_playback(stream, device, &attr,
                                        static_cast<pa_stream_flags_t>(flags), nullptr, nullptr);
    }
    const std::string what = std::string(record ? "record" : "playback") + " stream on " +
                             (device != nullptr ? "'" + config.device + "'" : "the default device");
    if (rc < 0) {
        error = PulseConnection::ErrorText(pa_context_errno(context)) + " (" + what + ")";
        Close();
        return false;
    }
    const bool settled =
        lock.WaitUntil([&] { return pa_stream_get_state(stream) != PA_STREAM_CREATING; }, timeout);
    if (pa_stream_get_state(stream) == PA_STREAM_READY) {
        return true;
    }
    if (!settled && m_connection->State() == PulseConnectionState::Ready) {
        error = "PulseAudio: timed out opening the " + what;
    } else if (m_connection->State() != PulseConnectionState::Ready) {
        error = m_connection->LastError();
    } else {
        error = PulseConnection::ErrorText(pa_context_errno(context)) + " (" + what + ")";
    }
    Close();
    return false;
}

void PulseStream::Close() {
    if (m_stream == nullptr) {
        return;
    }
    PulseConnection::Lock lock(*m_connection);
    pa_stream* stream = m_stream;
    m_stream = nullptr;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_set_write_callback(stream, nullptr, nullptr);
    pa_stream_set_underflow_callback(stream, nullptr, nullptr);
    if (pa_stream_get_state(stream) == PA_STREAM_READY ||
        pa_stream_get_state(stream) == PA_STREAM_CREATING) {
        pa_stream_disconnect(stream);
    }
    if (m_connection->InMainLoopThread()) {
        // libpulse may still be dispatching to this stream: let go of it on
        // the next loop iteration.
        pa_mainloop_api_once(pa_threaded_mainloop_get_api(m_connection->MainLoop()),
                             &Private::Unref, stream);
    } else {
        pa_stream_unref(stream);
    }
    m_private->callbacks.reset();
    m_private->ready = false;
}

bool PulseStream::IsOpen() const {
    return m_stream != nullptr;
}

bool PulseStream::Cork(bool pause, std::string& error, std::chrono::milliseconds timeout) {
    if (m_stream == nullptr) {
        error = "PulseAudio: stream not open";
        return false;
    }
    PulseConnection::Lock lock(*m_connection);
    SuccessFlag flag{m_connection.get()};
    pa_operation* op = pa_stream_cork(m_stream, pause ? 1 : 0, &OnSuccess, &flag);
    if (op == nullptr) {
        error = PulseConnection::ErrorText(pa_context_errno(m_connection->Context()));
        return false;
    }
    if (!lock.Await(op, timeout) || !flag.success) {
        error = "PulseAudio: cork request failed or timed out";
        return false;
    }
    return true;
}

PulseBufferAttributes PulseStream::BufferAttributes() const {
    PulseBufferAttributes out;
    if (m_stream == nullptr) {
        return out;
    }
    PulseConnection::Lock lock(*m_connection);
    const pa_buffer_attr* attr = pa_stream_get_buffer_attr(m_stream);
    if (attr == nullptr) {
        return out;
    }
    const std::size_t fb = m_private->frameBytes;
    out.maxLength = ToFrames(attr->maxlength, fb);
    out.targetLength = ToFrames(attr->tlength, fb);
    out.prebuf = ToFrames(attr->prebuf, fb);
    out.minRequest = ToFrames(attr->minreq, fb);
    out.fragmentSize = ToFrames(attr->fragsize, fb);
    return out;
}

std::string PulseStream::DeviceName() const {
    if (m_stream == nullptr) {
        return {};
    }
    PulseConnection::Lock lock(*m_connection);
    const char* name = pa_stream_get_device_name(m_stream);
    return name != nullptr ? name : "";
}

std::size_t PulseStream::FrameBytes() const {
    return static_cast<std::size_t>(m_config.channels) * BytesPerSample(m_config.format);
}

std::optional<std::chrono::microseconds> PulseStream::Latency() const {
    if (m_stream == nullptr) {
        return std::nullopt;
    }
    PulseConnection::Lock lock(*m_connection);
    pa_usec_t usec = 0;
    int negative = 0;
    if (pa_stream_get_latency(m_stream, &usec, &negative) < 0) {
        return std::nullopt;
    }
    const auto value = std::chrono::microseconds(static_cast<std::int64_t>(usec));
    return negative != 0 ? -value : value;
}

}  // namespace zor::platform
