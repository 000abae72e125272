#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace zor::medialib {

// What the file source needs of a file reader: PCM in the reader's client
// format, read in blocks, rewound for the next pass. Failures throw
// (AudioFileReaderException for AudioFileReader).
class AudioFileReaderInterface {
public:
    virtual ~AudioFileReaderInterface() = default;

    virtual void Open(const std::string& path) = 0;
    // Up to `frames` frames in the client format; 0 at the end of the file.
    virtual unsigned ReadSamples(void* buffer, unsigned long frames) = 0;
    virtual void SeekToStart() = 0;

    virtual double GetSampleRate() const = 0;  // client format
    virtual unsigned GetChannels() const = 0;  // client format
    // The file's length in frames at the file's own sample rate; 0 before Open.
    virtual std::int64_t GetLength() const = 0;
};

}  // namespace zor::medialib
