#pragma once

#include "zor/medialib/WaveFileWriter.h"

#include <cstdint>
#include <string>

class mem_block;

namespace zor::medialib {

class Media;

// Writes the audio blocks of a media stream to a WAVE file in the stream's
// own format (16-bit PCM or 32-bit float).
class WaveFileWriterWrapper {
public:
    // Audio media replace the remembered format; other media are ignored.
    void HandleMediaChange(const Media& media);
    // 0 without opening while no format is known; nonzero without opening
    // for an empty path or a format without channels.
    int Open(const std::string& path);
    int WriteBlock(const mem_block& block);
    int Close();

    bool IsOpen() const { return m_writer.IsOpen(); }

private:
    unsigned BytesPerSample() const;

    std::uint32_t m_clockRate = 0;
    std::uint32_t m_ticksPerFrame = 0;
    std::uint32_t m_channels = 0;
    std::uint32_t m_sampleFormat = 0;
    WaveFileWriter m_writer;
};

}  // namespace zor::medialib
