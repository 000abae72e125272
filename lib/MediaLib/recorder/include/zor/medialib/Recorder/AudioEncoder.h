#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace zor::log {
class Category;
}

namespace Recorder {

// The order open → encode … → flush … → close of a recording's audio
// encoder, kept as one member-function pointer per operation. A derived
// class supplies the codec through the encoder* operations.
//
// Used by the recording writer thread only; no locking.
class AudioEncoder {
public:
    struct open_arg {
        std::uint32_t sample_rate = 0;
        std::uint16_t channels = 0;
        std::uint16_t bits_per_sample = 0;
    };

    // One coded frame with the time (nanoseconds) of its first sample.
    struct AccessUnit {
        std::int64_t timestamp = 0;
        std::vector<std::uint8_t> data;  // raw AAC, no ADTS header
        // Samples it stands for: a full frame, less for the last one of a
        // stream; 0 when not known (a full frame).
        std::uint32_t duration = 0;
    };

    // What one encode or flush call produced: zero or more access units,
    // each its own sample in the file.
    struct CompressedFrame {
        std::vector<AccessUnit> units;
        bool empty() const { return units.empty(); }
    };

    // One block of raw interleaved samples as the writer thread queued it.
    struct Input {
        std::span<const std::uint8_t> payload;
        std::int64_t timestamp = 0;  // nanoseconds, time of the first sample
        bool valid = true;
    };

    virtual ~AudioEncoder();
    AudioEncoder(const AudioEncoder&) = delete;
    AudioEncoder& operator=(const AudioEncoder&) = delete;

    // True when open (also when already open).
    bool open(const open_arg& arg) { return (this->*m_open)(arg); }
    // Appends whatever the input completed to `frame`.
    bool encode(const Input& input, CompressedFrame& frame) {
        return (this->*m_encode)(input, frame);
    }
    // Drains the encoder into `frame`; true while it gave something. Encoding
    // is refused from the first flush until close and a new open.
    bool flush(CompressedFrame& frame) { return (this->*m_flush)(frame); }
    void close() { (this->*m_close)(); }

    bool is_open() const { return m_close == &AudioEncoder::Close_Opened; }

    // The AudioSpecificConfig of the open encoder; empty while closed.
    virtual std::span<const std::uint8_t> decoder_specific_info() const { return {}; }
    // Priming samples the open encoder puts before the first input sample:
    // its first access unit is stamped this much before that sample.
    virtual std::uint32_t delay_samples() const { return 0; }

    zor::log::Category& log() const { return m_log; }

protected:
    explicit AudioEncoder(zor::log::Category& log);

    virtual bool encoderOpen(const open_arg& arg);
    virtual bool encoderEncode(const Input& input, CompressedFrame& frame);
    virtual bool encoderFlush(CompressedFrame& frame);
    virtual void encoderClose();

    zor::log::Category& m_log;

private:
    bool Open_NotOpened(const open_arg& arg);
    bool Open_Opened(const open_arg& arg);
    bool Encode_NotOpened(const Input& input, CompressedFrame& frame);
    bool Encode_Opened(const Input& input, CompressedFrame& frame);
    bool Encode_Flushed(const Input& input, CompressedFrame& frame);
    bool Flush_NotOpened(CompressedFrame& frame);
    bool Flush_Opened(CompressedFrame& frame);
    void Close_NotOpened();
    void Close_Opened();
    void to_not_opened();

    bool (AudioEncoder::*m_open)(const open_arg&) = &AudioEncoder::Open_NotOpened;
    bool (AudioEncoder::*m_encode)(const Input&,
                                   CompressedFrame&) = &AudioEncoder::Encode_NotOpened;
    bool (AudioEncoder::*m_flush)(CompressedFrame&) = &AudioEncoder::Flush_NotOpened;
    void (AudioEncoder::*m_close)() = &AudioEncoder::Close_NotOpened;
};

}  // namespace Recorder
