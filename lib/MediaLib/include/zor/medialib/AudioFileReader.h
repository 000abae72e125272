#pragma once

#include "zor/medialib/AudioFileReaderInterface.h"

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {

template <class Sample>
class WebRTCResampler;

class AudioFileReaderException : public std::exception {
public:
    explicit AudioFileReaderException(std::string message) : m_message(std::move(message)) {}
    const char* what() const noexcept override { return m_message.c_str(); }

private:
    std::string m_message;
};

// Decodes an audio file (anything libsndfile reads: WAVE, FLAC, Ogg, ...)
// into signed integer PCM of the client format, converting the channel
// count and the sample rate on the way. Every failure throws
// AudioFileReaderException.
class AudioFileReader : public AudioFileReaderInterface {
public:
    // 16000 Hz, 1 channel, signed 16-bit.
    AudioFileReader();
    // Signed integer samples of 16 or 32 bits; bytes per frame must be
    // channels x bits / 8 (checked at Open).
    AudioFileReader(unsigned channels, unsigned bits_per_channel, unsigned bytes_per_frame,
                    double sample_rate);
    ~AudioFileReader() override;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    void Open(const std::string& path) override;
    unsigned ReadSamples(void* buffer, unsigned long frames) override;
    // Back to the first frame; nothing without an open file. Never throws.
    void SeekToStart() override;

    double GetSampleRate() const override { return m_sampleRate; }
    unsigned GetChannels() const override { return m_channels; }
    unsigned GetBitsPerChannel() const { return m_bitsPerChannel; }
    unsigned GetBytesPerFrame() const { return m_bytesPerFrame; }
    std::int64_t GetLength() const override { return m_length; }
    // The file's own rate and channels, once open.
    unsigned GetFileSampleRate() const { return m_fileRate; }
    unsigned GetFileChannels() const { return m_fileChannels; }

private:
    struct File;

    // Decodes the next piece of the file into m_pending (client channels and
    // rate, 16-bit); false at the end of the file.
    bool DecodeMore();
    // The one place the sample rate changes: appends `frames` frames of
    // client-channel audio at the file's rate to m_pending at the client rate.
    void Resample(const std::int16_t* in, unsigned frames);

    unsigned m_channels;
    unsigned m_bitsPerChannel;
    unsigned m_bytesPerFrame;
    double m_sampleRate;
    std::int64_t m_length = 0;
    unsigned m_fileRate = 0;
    unsigned m_fileChannels = 0;

    std::unique_ptr<File> m_file;
    std::unique_ptr<WebRTCResampler<short>> m_resampler;
    bool m_flushed = false;               // the resampler's tail was taken at the end
    std::vector<std::int16_t> m_decoded;  // file channels
    std::vector<std::int16_t> m_mixed;    // client channels, file rate
    std::vector<std::int16_t> m_pending;  // client channels and rate, not yet read
    std::size_t m_pendingOffset = 0;      // samples of m_pending already read
    std::vector<std::int16_t> m_resampled;
};

}  // namespace zor::medialib
