/*
 * Writes a WAVE file: Open puts out a header with provisional sizes, WriteSamples appends raw
 * frames and counts their bytes, and Flush patches the two size fields from that count. Close and
 * the destructor flush first, so the final count reaches the header. There is no locking here, so
 * callers must serialise their calls.
 */
#include "zor/medialib/WaveFileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include <array>
#include <cstring>

namespace zor::medialib {

namespace {

constexpr int kNoFormat = 22;
constexpr int kAlreadyOpen = 17;
constexpr int kNotOpen = -1;

// Low byte first whatever the host's order, as RIFF needs: 0x1234 is stored as 34 12.
void Put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void Put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Leaves the file position just after the patched field, so Flush must seek back to the end before
// more samples are appended.
bool Write32At(std::FILE* file, long offset, std::uint32_t value) {
    std::uint8_t bytes[4];
    Put32(bytes, value);
    return std::fseek(file, offset, SEEK_SET) == 0 && std::fwrite(bytes, 1, 4, file) == 4;
}

}  // namespace

WaveFileWriter::~WaveFileWriter() {
    if (m_file != nullptr) {
        Flush();
        std::fclose(m_file);
    }
}

// m_file is set only once the whole header is written, so a failed header write closes the stream
// and leaves the writer closed. Bytes in extra beyond cbSize are ignored.
int WaveFileWriter::Open(const std::string& path, const WAVEFORMATEX* format,
                         std::span<const std::uint8_t> extra) {
    if (format == nullptr || extra.size() < format->cbSize) {
        return kNoFormat;
    }
    if (m_file != nullptr) {
        return kAlreadyOpen;
    }
    // Dumps hold call audio: owner-only from creation on, never through a
    // planted link.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        return errno;
    }
    // An existing file keeps its mode through O_TRUNC.
    if (::fchmod(fd, 0600) != 0) {
        // Saved first, because close may change errno.
        int error = errno;
        ::close(fd);
        return error;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        int error = errno;
        ::close(fd);
        return error;
    }

    m_fmtChunkSize = 18u + format->cbSize;
    m_blockAlign = format->nBlockAlign;
    m_dataBytes = 0;

    std::array<std::uint8_t, 46> header{};
    std::memcpy(&header[0], "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: without extra bytes the header is 46 long,
    // which gives 38. Flush gets the same base from 18 + 20 and adds the data bytes.
    Put32(&header[4], 38u + format->cbSize);
    std::memcpy(&header[8], "WAVE", 4);
    std::memcpy(&header[12], "fmt ", 4);
    Put32(&header[16], m_fmtChunkSize);
    Put16(&header[20], format->wFormatTag);
    Put16(&header[22], format->nChannels);
    Put32(&header[24], format->nSamplesPerSec);
    Put32(&header[28], format->nAvgBytesPerSec);
    Put16(&header[32], format->nBlockAlign);
    Put16(&header[34], format->wBitsPerSample);
    Put16(&header[36], format->cbSize);
    // The extra format bytes belong between the first 38 header bytes and the data chunk header,
    // hence the separate writes.
    bool ok = std::fwrite(header.data(), 1, 38, file) == 38 &&
              (format->cbSize == 0 ||
               std::fwrite(extra.data(), 1, format->cbSize, file) == format->cbSize);
    std::memcpy(&header[38], "data", 4);
    Put32(&header[42], 0);
    ok = ok && std::fwrite(&header[38], 1, 8, file) == 8;
    if (!ok) {
        int error = errno != 0 ? errno : EIO;
        std::fclose(file);
        return error;
    }
    m_file = file;
    return 0;
}

int WaveFileWriter::Open(const std::string& path, int samples_per_second, int bits_per_sample,
                         int channels) {
    WAVEFORMATEX format;
    format.wFormatTag = 1;
    format.nChannels = static_cast<std::uint16_t>(channels);
    format.nSamplesPerSec = static_cast<std::uint32_t>(samples_per_second);
    // Bits round up to whole bytes: 12-bit stereo takes (19 / 8) * 2 = 4 bytes per frame.
    format.nBlockAlign = static_cast<std::uint16_t>(((bits_per_sample + 7) / 8) * channels);
    format.nAvgBytesPerSec = format.nSamplesPerSec * format.nBlockAlign;
    format.wBitsPerSample = static_cast<std::uint16_t>(bits_per_sample);
    format.cbSize = 0;
    return Open(path, &format);
}

int WaveFileWriter::WriteSamples(const void* data, int frames) {
    if (m_file == nullptr) {
        return kNotOpen;
    }
    if (frames <= 0 || data == nullptr) {
        return 0;
    }
    std::size_t bytes = std::size_t(frames) * m_blockAlign;
    if (std::fwrite(data, 1, bytes, m_file) < bytes) {
        return std::ferror(m_file);
    }
    m_dataBytes += static_cast<std::uint32_t>(bytes);
    return 0;
}

int WaveFileWriter::Flush() {
    if (m_file == nullptr) {
        return kNotOpen;
    }
    Write32At(m_file, 4, m_dataBytes + m_fmtChunkSize + 20);
    // The data size follows 12 bytes of RIFF header, 8 of chunk header, the format chunk and the
    // 4-byte data tag: 18 + 24 = 42 without extra bytes.
    Write32At(m_file, static_cast<long>(m_fmtChunkSize) + 24, m_dataBytes);
    std::fseek(m_file, 0, SEEK_END);
    return std::fflush(m_file);
}

int WaveFileWriter::Close() {
    if (m_file == nullptr) {
        return kNotOpen;
    }
    int flushed = Flush();
    // Closed even if the flush failed, and the flush result takes precedence in the return value.
    int closed = std::fclose(m_file);
    m_file = nullptr;
    return flushed != 0 ? flushed : closed;
}

}  // namespace zor::medialib
