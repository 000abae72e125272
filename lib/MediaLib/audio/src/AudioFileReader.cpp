#include "zor/medialib/AudioFileReader.h"

#include "zor/medialib/WebRTCResampler.h"

#include <sndfile.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zor::medialib {

struct AudioFileReader::File {
    SNDFILE* handle = nullptr;
    ~File() {
        if (handle != nullptr) {
            sf_close(handle);
        }
    }
};

namespace {

// The highest rate of a client format or a file. A file header may claim any
// rate; one above this would make each 20 ms step and the resampler's tail
// millions of frames.
constexpr double kMaxRate = 768000;

// The most frames counted in a file that does not state its length: about
// ten minutes at 48 kHz. A few bytes of FLAC may stand for many millions of
// frames; a ring tone or prompt is far shorter.
constexpr std::int64_t kMaxCountedFrames = std::int64_t{1} << 25;

[[noreturn]] void Fail(const char* step, int status) {
    throw AudioFileReaderException(std::string(step) + std::to_string(status));
}

}  // namespace

AudioFileReader::AudioFileReader() : AudioFileReader(1, 16, 2, 16000.0) {}

AudioFileReader::AudioFileReader(unsigned channels, unsigned bits_per_channel,
                                 unsigned bytes_per_frame, double sample_rate)
    : m_channels(channels),
      m_bitsPerChannel(bits_per_channel),
      m_bytesPerFrame(bytes_per_frame),
      m_sampleRate(sample_rate) {}

AudioFileReader::~AudioFileReader() = default;

void AudioFileReader::Open(const std::string& path) {
    m_file.reset();
    m_resampler.reset();
    m_ready = false;
    m_length = 0;
    m_fileRate = 0;
    m_fileChannels = 0;

    if (path.empty() || path.find('\0') != std::string::npos) {
        throw AudioFileReaderException("CFURLCreateFromFileSystemRepresentation error! file:" +
                                       path);
    }

    SF_INFO info{};
    auto file = std::make_unique<File>();
    file->handle = sf_open(path.c_str(), SFM_READ, &info);
    if (file->handle == nullptr) {
        throw AudioFileReaderException("ExtAudioFileOpenUR error! file:" + path);
    }
    // From here a failure leaves the file open, as the steps after opening
    // do not own it.
    m_file = std::move(file);
    m_fileChannels = info.channels > 0 ? static_cast<unsigned>(info.channels) : 0;

    // A streamed FLAC or Ogg file need not state its length.
    if (info.frames == SF_COUNT_MAX) {
        m_length = CountFrames();
    } else if (info.frames < 0) {
        Fail("ExtAudioFileGetProperty error:", kLengthUnknown);
    } else {
        m_length = info.frames;
    }

    if (m_channels == 0 || (m_bitsPerChannel != 16 && m_bitsPerChannel != 32) ||
        m_bytesPerFrame != m_channels * m_bitsPerChannel / 8 || m_sampleRate < 100 ||
        m_sampleRate != std::floor(m_sampleRate) || m_sampleRate > kMaxRate) {
        Fail("ExtAudioFileSetProperty error:", kBadClientFormat);
    }
    if (m_fileChannels == 0 || info.samplerate < 100 || info.samplerate > kMaxRate) {
        Fail("ExtAudioFileSetProperty error:", kBadFileFormat);
    }
    m_fileRate = static_cast<unsigned>(info.samplerate);
    const auto clientRate = static_cast<unsigned>(m_sampleRate);
    if (m_fileRate != clientRate) {
        try {
            m_resampler =
                std::make_unique<WebRTCResampler<short>>(m_fileRate, clientRate, m_channels);
        } catch (const std::exception&) {
            Fail("ExtAudioFileSetProperty error:", kConverterFailed);
        }
    }
    m_ready = true;
    Rewind();
}

std::int64_t AudioFileReader::CountFrames() {
    constexpr sf_count_t kStep = 4096;
    std::vector<std::int16_t> scratch(std::size_t(kStep) * m_fileChannels);
    std::int64_t frames = 0;
    for (;;) {
        const sf_count_t got = sf_readf_short(m_file->handle, scratch.data(), kStep);
        if (got <= 0) {
            break;
        }
        frames += got;
        if (frames > kMaxCountedFrames) {
            Fail("ExtAudioFileGetProperty error:", kLengthUnknown);
        }
    }
    const int error = sf_error(m_file->handle);
    if (error != SF_ERR_NO_ERROR) {
        Fail("ExtAudioFileGetProperty error:", error);
    }
    if (sf_seek(m_file->handle, 0, SEEK_SET) != 0) {
        Fail("ExtAudioFileGetProperty error:", kLengthUnknown);
    }
    return frames;
}

void AudioFileReader::Rewind() {
    m_pending.clear();
    m_pendingOffset = 0;
    m_flushed = false;
    m_inFrames = 0;
    m_outFrames = 0;
    if (m_resampler) {
        m_resampler->reset();
        // No priming: the first frame out is the file's first frame.
        m_resampler->skip_delay();
    }
}

bool AudioFileReader::DecodeMore() {
    // 20 ms of the file per step.
    const std::size_t chunk = std::max(1u, m_fileRate / 50);
    m_decoded.resize(chunk * m_fileChannels);
    sf_count_t got = sf_readf_short(m_file->handle, m_decoded.data(), sf_count_t(chunk));
    if (got <= 0) {
        const int error = sf_error(m_file->handle);
        if (error != SF_ERR_NO_ERROR) {
            Fail("ExtAudioFileRead error:", error);
        }
        return m_resampler && !m_flushed && DrainResampler();
    }
    const auto frames = static_cast<std::size_t>(got);
    m_inFrames += frames;
    // Channels: a mono client hears the average, others take the file's
    // channels in turn.
    m_mixed.resize(frames * m_channels);
    for (std::size_t f = 0; f < frames; ++f) {
        const std::int16_t* in = &m_decoded[f * m_fileChannels];
        std::int16_t* out = &m_mixed[f * m_channels];
        if (m_channels == 1 && m_fileChannels > 1) {
            long sum = 0;
            for (unsigned c = 0; c < m_fileChannels; ++c) {
                sum += in[c];
            }
            out[0] = static_cast<std::int16_t>(sum / long(m_fileChannels));
        } else {
            for (unsigned c = 0; c < m_channels; ++c) {
                out[c] = in[c % m_fileChannels];
            }
        }
    }
    if (m_resampler) {
        Resample(m_mixed.data(), static_cast<unsigned>(frames));
    } else {
        m_pending.insert(m_pending.end(), m_mixed.begin(), m_mixed.end());
    }
    return true;
}

void AudioFileReader::Resample(const std::int16_t* in, unsigned frames) {
    unsigned room = m_resampler->max_output_frames(frames);
    m_resampled.resize(std::size_t(room) * m_channels);
    unsigned produced = room;
    m_resampler->resample(in, frames, m_resampled.data(), produced);
    Emit(m_resampled.data(), produced, UINT64_MAX);
}

void AudioFileReader::Emit(const std::int16_t* frames, std::size_t count, std::uint64_t limit) {
    count = static_cast<std::size_t>(
        std::min<std::uint64_t>(count, limit > m_outFrames ? limit - m_outFrames : 0));
    m_pending.insert(m_pending.end(), frames, frames + count * m_channels);
    m_outFrames += count;
}

bool AudioFileReader::DrainResampler() {
    m_flushed = true;
    const std::uint64_t inRate = m_resampler->in_rate();
    const std::uint64_t outRate = m_resampler->out_rate();
    // What the input stands for at the client rate.
    const std::uint64_t total = (m_inFrames * outRate + inRate / 2) / inRate;
    if (m_outFrames >= total) {
        return false;
    }
    // Silence for the output still missing and the delay, in whole chunks
    // with one to spare; Emit cuts what lies beyond the input's end.
    const std::uint64_t chunk = inRate / 100;
    const std::uint64_t missing = total - m_outFrames + m_resampler->output_latency();
    const auto zeros =
        static_cast<unsigned>(((missing * inRate + outRate - 1) / outRate / chunk + 2) * chunk);
    m_mixed.assign(std::size_t(zeros) * m_channels, 0);
    unsigned room = m_resampler->max_output_frames(zeros);
    m_resampled.resize(std::size_t(room) * m_channels);
    unsigned produced = room;
    m_resampler->resample(m_mixed.data(), zeros, m_resampled.data(), produced);
    const std::uint64_t before = m_outFrames;
    Emit(m_resampled.data(), produced, total);
    return m_outFrames != before;
}

unsigned AudioFileReader::ReadSamples(void* buffer, unsigned long frames) {
    if (!m_file || !m_ready) {
        Fail("ExtAudioFileRead error:", kNotOpen);
    }
    // The count read is 32-bit.
    frames = std::min<unsigned long>(frames, UINT_MAX);
    unsigned long produced = 0;
    auto* out = static_cast<std::uint8_t*>(buffer);
    while (produced < frames) {
        std::size_t available = (m_pending.size() - m_pendingOffset) / m_channels;
        if (available == 0) {
            m_pending.clear();
            m_pendingOffset = 0;
            if (!DecodeMore()) {
                break;
            }
            continue;
        }
        std::size_t take = std::min<std::size_t>(available, frames - produced);
        const std::int16_t* src = &m_pending[m_pendingOffset];
        std::size_t samples = take * m_channels;
        if (m_bitsPerChannel == 16) {
            std::memcpy(out, src, samples * sizeof(std::int16_t));
        } else {
            for (std::size_t i = 0; i < samples; ++i) {
                std::int32_t v = std::int32_t(src[i]) * 65536;
                std::memcpy(out + i * 4, &v, 4);
            }
        }
        out += take * m_bytesPerFrame;
        m_pendingOffset += samples;
        produced += take;
    }
    return static_cast<unsigned>(produced);
}

void AudioFileReader::SeekToStart() {
    if (!m_file) {
        return;
    }
    // libsndfile's decoders have no priming frames: the first audible frame
    // is frame 0.
    sf_seek(m_file->handle, 0, SEEK_SET);
    Rewind();
}

}  // namespace zor::medialib
