#pragma once

#include "zor/medialib/AudioFileReaderInterface.h"

#include <cstddef>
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
// count and the sample rate on the way. The output starts at the file's
// first frame (no priming frames: the resampler's delay is skipped) and
// runs to its end. Every failure throws AudioFileReaderException; its text
// names the step that failed:
//   "CFURLCreateFromFileSystemRepresentation error! file:<path>"  the path
//        is no file-system path (empty, or a NUL byte inside)
//   "ExtAudioFileOpenUR error! file:<path>"   libsndfile cannot open it
//   "ExtAudioFileGetProperty error:<status>"  its length cannot be found
//   "ExtAudioFileSetProperty error:<status>"  it cannot be converted to the
//        client format
//   "ExtAudioFileRead error:<status>"         a read failed
// The status is libsndfile's error number, or one of Status below.
class AudioFileReader : public AudioFileReaderInterface {
public:
    // The reader's own failure statuses (libsndfile's are positive).
    enum Status : int {
        kNotOpen = -1,          // no file, or its Open failed
        kBadClientFormat = -2,  // not 16/32-bit, bytes per frame, rate
        kBadFileFormat = -3,    // the file's rate beyond the converter
        kConverterFailed = -4,  // the resampler could not be made
        kLengthUnknown = -5,    // not stated, and not found within 2^25 frames
    };

    // 16000 Hz, 1 channel, signed 16-bit.
    AudioFileReader();
    // Signed integer samples of 16 or 32 bits; bytes per frame must be
    // channels x bits / 8 and the rate a whole number of Hz in
    // 100..768000 (checked at Open).
    AudioFileReader(unsigned channels, unsigned bits_per_channel, unsigned bytes_per_frame,
                    double sample_rate);
    ~AudioFileReader() override;
    AudioFileReader(const AudioFileReader&) = delete;
    AudioFileReader& operator=(const AudioFileReader&) = delete;

    // Forgets a file opened before. After a failure once the file is open
    // (length, conversion) it stays open until the next Open or the
    // destructor, and reads fail.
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
    // Appends resampled frames to m_pending, nothing beyond `limit` frames of
    // output in all.
    void Emit(const std::int16_t* frames, std::size_t count, std::uint64_t limit);
    // The end of the file: pushes silence through the resampler until the
    // output stands for all of the input.
    bool DrainResampler();
    // The frames of a file whose header does not tell them, by decoding it.
    std::int64_t CountFrames();
    // Back to the first frame with no output pending.
    void Rewind();

    unsigned m_channels;
    unsigned m_bitsPerChannel;
    unsigned m_bytesPerFrame;
    double m_sampleRate;
    std::int64_t m_length = 0;
    unsigned m_fileRate = 0;
    unsigned m_fileChannels = 0;

    std::unique_ptr<File> m_file;
    std::unique_ptr<WebRTCResampler<short>> m_resampler;
    bool m_ready = false;                 // Open went through every step
    bool m_flushed = false;               // the resampler's tail was taken at the end
    std::uint64_t m_inFrames = 0;         // decoded since the first frame
    std::uint64_t m_outFrames = 0;        // emitted since the first frame
    std::vector<std::int16_t> m_decoded;  // file channels
    std::vector<std::int16_t> m_mixed;    // client channels, file rate
    std::vector<std::int16_t> m_pending;  // client channels and rate, not yet read
    std::size_t m_pendingOffset = 0;      // samples of m_pending already read
    std::vector<std::int16_t> m_resampled;
};

}  // namespace zor::medialib
