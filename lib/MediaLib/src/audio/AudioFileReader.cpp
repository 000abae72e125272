#include "zor/medialib/AudioFileReader.h"

#include "zor/medialib/WebRTCResampler.h"

#include <sndfile.h>

#include <algorithm>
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
    if (m_channels == 0 || (m_bitsPerChannel != 16 && m_bitsPerChannel != 32) ||
        m_bytesPerFrame != m_channels * m_bitsPerChannel / 8 || m_sampleRate < 100 ||
        m_sampleRate != std::floor(m_sampleRate) || m_sampleRate > kMaxRate) {
        throw AudioFileReaderException("unsupported client format! file:" + path);
    }
    SF_INFO info{};
    auto file = std::make_unique<File>();
    file->handle = sf_open(path.c_str(), SFM_READ, &info);
    if (file->handle == nullptr) {
        throw AudioFileReaderException("sf_open error! file:" + path + ": " + sf_strerror(nullptr));
    }
    if (info.channels <= 0 || info.samplerate < 100 || info.samplerate > kMaxRate ||
        info.frames < 0) {
        throw AudioFileReaderException("unsupported file format! file:" + path);
    }
    std::unique_ptr<WebRTCResampler<short>> resampler;
    const auto clientRate = static_cast<unsigned>(m_sampleRate);
    if (static_cast<unsigned>(info.samplerate) != clientRate) {
        try {
            resampler = std::make_unique<WebRTCResampler<short>>(
                static_cast<unsigned>(info.samplerate), clientRate, m_channels);
        } catch (const std::exception& e) {
            throw AudioFileReaderException(std::string("resampler error:") + e.what());
        }
    }
    m_file = std::move(file);
    m_resampler = std::move(resampler);
    m_fileRate = static_cast<unsigned>(info.samplerate);
    m_fileChannels = static_cast<unsigned>(info.channels);
    m_length = info.frames;
    m_pending.clear();
    m_pendingOffset = 0;
    m_flushed = false;
}

bool AudioFileReader::DecodeMore() {
    // 20 ms of the file per step.
    const std::size_t chunk = std::max(1u, m_fileRate / 50);
    m_decoded.resize(chunk * m_fileChannels);
    sf_count_t got = sf_readf_short(m_file->handle, m_decoded.data(), sf_count_t(chunk));
    if (got <= 0) {
        if (sf_error(m_file->handle) != SF_ERR_NO_ERROR) {
            throw AudioFileReaderException(std::string("sf_readf_short error:") +
                                           sf_strerror(m_file->handle));
        }
        // The resampler still holds the end of the file.
        if (m_resampler && !m_flushed) {
            m_flushed = true;
            unsigned room = m_resampler->max_output_frames(m_resampler->in_rate() / 100);
            m_resampled.resize(std::size_t(room) * m_channels);
            unsigned produced = room;
            m_resampler->flush(m_resampled.data(), produced);
            m_pending.insert(
                m_pending.end(), m_resampled.begin(),
                m_resampled.begin() + std::ptrdiff_t(std::size_t(produced) * m_channels));
            return produced != 0;
        }
        return false;
    }
    const auto frames = static_cast<std::size_t>(got);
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
    m_pending.insert(m_pending.end(), m_resampled.begin(),
                     m_resampled.begin() + std::ptrdiff_t(std::size_t(produced) * m_channels));
}

unsigned AudioFileReader::ReadSamples(void* buffer, unsigned long frames) {
    if (!m_file) {
        throw AudioFileReaderException("ReadSamples error: no open file");
    }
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
    sf_seek(m_file->handle, 0, SEEK_SET);
    m_pending.clear();
    m_pendingOffset = 0;
    m_flushed = false;
    if (m_resampler) {
        m_resampler->reset();
    }
}

}  // namespace zor::medialib
