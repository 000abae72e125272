/*
 * Remembers the last audio format announced, then uses it to open a wave file and to turn block
 * lengths into frame counts. HandleMediaChange therefore has to come before Open and WriteBlock.
 */
#include "zor/medialib/WaveFileWriterWrapper.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <cerrno>

namespace zor::medialib {

void WaveFileWriterWrapper::HandleMediaChange(const Media& media) {
    if (media.GetMediaType() != AudioMedia::kType) {
        return;
    }
    const auto& audio = static_cast<const AudioMedia&>(media);
    m_clockRate = audio.clock_rate;
    m_ticksPerFrame = audio.ticks_per_frame;
    m_channels = audio.channels;
    m_sampleFormat = audio.format;
}

unsigned WaveFileWriterWrapper::BytesPerSample() const {
    return m_sampleFormat == AudioMedia::FLOAT32 ? 4 : 2;
}

int WaveFileWriterWrapper::Open(const std::string& path) {
    // Returns 0 yet opens nothing, so a caller has to ask the writer whether a file is open.
    if (m_clockRate == 0) {
        return 0;
    }
    if (m_channels == 0 || path.empty()) {
        return EINVAL;
    }
    WAVEFORMATEX format;
    bool isFloat = m_sampleFormat == AudioMedia::FLOAT32;
    // In WAVE files 3 marks IEEE float and 1 integer PCM. Formats other than FLOAT32 are treated
    // as 16-bit.
    format.wFormatTag = isFloat ? 3 : 1;
    format.wBitsPerSample = isFloat ? 32 : 16;
    format.nChannels = static_cast<std::uint16_t>(m_channels);
    format.nSamplesPerSec = m_clockRate;
    format.nBlockAlign = static_cast<std::uint16_t>(m_channels * BytesPerSample());
    format.nAvgBytesPerSec = m_clockRate * format.nBlockAlign;
    format.cbSize = 0;
    return m_writer.Open(path, &format);
}

int WaveFileWriterWrapper::WriteBlock(const mem_block& block) {
    if (block.data == nullptr || block.length == 0 || m_channels == 0) {
        return 0;
    }
    // Only whole frames are written: 1922 bytes of 16-bit stereo give 480 frames, and the last 2
    // bytes are dropped.
    return m_writer.WriteSamples(block.data,
                                 static_cast<int>(block.length / (m_channels * BytesPerSample())));
}

int WaveFileWriterWrapper::Close() {
    return m_writer.Close();
}

}  // namespace zor::medialib
