#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace zor::medialib {

// The RIFF "fmt " chunk body in its 18-byte form (with the extra byte count).
struct WAVEFORMATEX {
    std::uint16_t wFormatTag = 0;  // 1 PCM, 3 IEEE float
    std::uint16_t nChannels = 0;
    std::uint32_t nSamplesPerSec = 0;
    std::uint32_t nAvgBytesPerSec = 0;
    std::uint16_t nBlockAlign = 0;
    std::uint16_t wBitsPerSample = 0;
    std::uint16_t cbSize = 0;  // extra bytes after the 18
};

// Writes a RIFF/WAVE file: header at Open, samples streamed, sizes patched
// by Flush (the file is a valid WAVE file after each Flush). Files are made
// readable by their owner only. Not thread-safe.
//
// Results: 0 success; 22 no format; 17 already open; -1 not open; otherwise
// the system error number.
class WaveFileWriter {
public:
    WaveFileWriter() = default;
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;
    ~WaveFileWriter();

    // `extra` supplies format->cbSize bytes after the 18-byte format (22 when
    // it holds fewer).
    int Open(const std::string& path, const WAVEFORMATEX* format,
             std::span<const std::uint8_t> extra = {});
    int Open(const std::string& path, int samples_per_second, int bits_per_sample, int channels);
    int WriteSamples(const void* data, int frames);
    int Flush();
    int Close();

    bool IsOpen() const { return m_file != nullptr; }
    std::uint32_t DataBytes() const { return m_dataBytes; }

private:
    std::uint32_t m_fmtChunkSize = 0;
    std::uint32_t m_blockAlign = 0;
    std::FILE* m_file = nullptr;
    std::uint32_t m_dataBytes = 0;
};

}  // namespace zor::medialib
