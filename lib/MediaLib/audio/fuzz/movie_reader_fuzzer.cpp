// Movie files (a file the user picks for the file source) through
// MovieReader: libavformat's probing and demuxing, the decoder, our picture
// walk by time (forward, back to the start, far ahead) and the conversion to
// 4:2:0 planes.
//
// Input: the file. It is read as the play engine reads it: pictures at 1/30 s
// steps, a rewind to 0 as at the loop, a jump past the end.
#include "zor/medialib/MovieReader.h"

extern "C" {
#include <libavutil/log.h>
}

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr int kSteps = 12;
// Pictures larger than this are fetched but not converted: the conversion
// is the same code at any size, and memory stays bounded.
constexpr std::size_t kMaxConvertedPixels = 2048 * 2048;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class MemoryFile {
public:
    MemoryFile(const std::uint8_t* data, std::size_t size)
        : m_fd(memfd_create("movie_reader_fuzzer", 0)) {
        Check(m_fd >= 0);
        Check(write(m_fd, data, size) == static_cast<ssize_t>(size));
    }
    ~MemoryFile() { close(m_fd); }
    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};

void Convert(MovieReader& reader, std::vector<std::uint8_t>& buffer) {
    const unsigned w = reader.GetFrameWidth();
    const unsigned h = reader.GetFrameHeight();
    Check(w % 2 == 0 && h % 2 == 0 && w <= 8192 && h <= 8192);
    if (w == 0 || h == 0 || std::size_t(w) * h > kMaxConvertedPixels) {
        return;
    }
    const std::size_t luma = std::size_t(w) * h;
    buffer.assign(luma * 3 / 2, 0);
    reader.ConvertTo(buffer.data(), buffer.data() + luma, buffer.data() + luma + luma / 4, int(w),
                     int(w / 2));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    if (size > kMaxInput) {
        return 0;
    }
    MemoryFile file(data, size);
    try {
        MovieReader reader(file.Path());
        const bool video = reader.HasVideo();
        Check(video || (reader.GetWidth() == 0 && reader.GetHeight() == 0));
        Check(reader.GetWidth() % 2 == 0 && reader.GetHeight() % 2 == 0);
        const double duration = reader.GetTrackDuration();
        Check(duration >= 0);
        std::vector<std::uint8_t> buffer;
        for (int k = 0; k < kSteps; ++k) {
            if (reader.FetchAt(k * 0.033333)) {
                Convert(reader, buffer);
            }
        }
        if (reader.FetchAt(0)) {
            Convert(reader, buffer);
        }
        if (reader.FetchAt(duration + 10)) {
            Convert(reader, buffer);
        }
        Check(!reader.FetchAt(std::nan("")));
        Check(reader.GetTrackDuration() >= 0);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
