// Audio files (a ring tone or prompt given by the application) through
// AudioFileReader: libsndfile's header, then our channel mixing and rate
// conversion into the client format.
//
// Input: byte 0 picks the client format (bit 0: 1 or 2 channels, bits 1-2:
// 8000, 16000, 32000 or 48000 Hz, bit 3: 16 or 32 bits); the rest is the
// file. The file is read to its end (at most 200 reads of 20 ms), once more
// after a seek to the start. Every failure names its step; after a failed
// Open reads fail and a seek does nothing.
#include "zor/medialib/AudioFileReader.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr int kMaxReads = 200;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : m_fd(memfd_create("audio_file_reader_fuzzer", 0)) {
        Check(m_fd >= 0);
        Check(write(m_fd, data, size) == static_cast<ssize_t>(size));
    }
    ~MemoryFile() { close(m_fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

void CheckOpenFailure(const AudioFileReaderException& e) {
    const char* text = e.what();
    Check(StartsWith(text, "ExtAudioFileOpenUR error! file:") ||
          StartsWith(text, "ExtAudioFileGetProperty error:") ||
          StartsWith(text, "ExtAudioFileSetProperty error:"));
}

void ReadAll(AudioFileReader& reader, unsigned frameBytes, double rate) {
    const auto frames = static_cast<unsigned long>(rate / 50);
    std::vector<std::uint8_t> buffer(frames * frameBytes);
    for (int i = 0; i < kMaxReads; ++i) {
        const unsigned got = reader.ReadSamples(buffer.data(), frames);
        Check(got <= frames);
        if (got == 0) {
            return;
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    static constexpr double kRates[] = {8000, 16000, 32000, 48000};
    const unsigned channels = (data[0] & 1) + 1;
    const double rate = kRates[(data[0] >> 1) & 3];
    const unsigned bits = (data[0] & 8) != 0 ? 32 : 16;
    const unsigned frameBytes = channels * bits / 8;
    MemoryFile file(data + 1, size - 1);
    AudioFileReader reader(channels, bits, frameBytes, rate);
    try {
        reader.Open(file.Path());
    } catch (const AudioFileReaderException& e) {
        CheckOpenFailure(e);
        std::vector<std::uint8_t> buffer(frameBytes);
        reader.SeekToStart();
        try {
            reader.ReadSamples(buffer.data(), 1);
            Check(false);
        } catch (const AudioFileReaderException& again) {
            Check(StartsWith(again.what(), "ExtAudioFileRead error:-1"));
        }
        return 0;
    }
    Check(reader.GetFileChannels() > 0 && reader.GetFileSampleRate() >= 100);
    Check(reader.GetLength() >= 0);
    try {
        ReadAll(reader, frameBytes, rate);
        reader.SeekToStart();
        ReadAll(reader, frameBytes, rate);
    } catch (const AudioFileReaderException& e) {
        Check(StartsWith(e.what(), "ExtAudioFileRead error:"));
    }
    return 0;
}
