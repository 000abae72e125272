#include "zor/medialib/PerformanceOverlay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "zor/base/Clock.h"
#include "zor/medialib/Profiler.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::chrono::nanoseconds kFetchPeriod = std::chrono::seconds(5);
constexpr std::int64_t kMarkerWindowNs = 5'000'000'000;

// The statistic unit: nanoseconds of the whole duration divided by 10^10.
double InUnit(const zor::base::NtpTime& t) {
    return t.TotalSeconds() / 10.0;
}

void DrawText(const char* text, std::uint32_t row, YUV420Block& block) {
    const std::uint32_t cells = block.width / 8;
    for (std::uint32_t j = 0; j < cells && text[j] != '\0'; ++j) {
        const auto code = static_cast<unsigned char>(text[j]);
        if (code >= 128) {
            continue;
        }
        for (std::uint32_t k = 0; k < 16; ++k) {
            const std::uint8_t bits = overlayBoldFont[code * 16 + k];
            std::uint8_t* luma = block.y + std::size_t{16 * row + k} * block.y_pitch + 8 * j;
            for (int b = 0; b < 8; ++b) {
                luma[b] = (bits & (0x80 >> b)) != 0 ? 255 : static_cast<std::uint8_t>(luma[b] / 2);
            }
        }
        for (std::uint32_t k = 0; k < 8; ++k) {
            std::fill_n(block.u + std::size_t{8 * row + k} * block.u_pitch + 4 * j, 4, 128);
            std::fill_n(block.v + std::size_t{8 * row + k} * block.v_pitch + 4 * j, 4, 128);
        }
    }
}

}  // namespace

PerformanceOverlay::PerformanceOverlay() : m_lastFetch(zor::base::MonotonicNow()) {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR")) {
        marker_folder = runtime;
    }
}

PerformanceOverlay::~PerformanceOverlay() = default;

Error PerformanceOverlay::OnStart(IMediaPin*) {
    m_lastFetch = zor::base::MonotonicNow();
    return out_pin.OnStart();
}

void PerformanceOverlay::FetchJobInfo(const std::shared_ptr<Profiler>& profiler,
                                      std::vector<JobInfo>& table) {
    if (!profiler) {
        return;
    }
    // Copied under the profiler's lock, so no duration is half recorded.
    const std::vector<Profiler::Job> jobs = profiler->CopyJobs();
    table.resize(jobs.size());
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        table[i].name = jobs[i].name;
        table[i].durations.assign(jobs[i].history.begin(), jobs[i].history.end());
    }
    for (JobInfo& line : table) {
        auto& d = line.durations;
        if (d.empty()) {
            line.minimum = line.maximum = line.average = line.median = 0;
            continue;
        }
        const std::size_t middle = d.size() / 2;
        std::nth_element(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(middle), d.end());
        line.median = InUnit(d[middle]);
        double sum = 0;
        line.minimum = line.maximum = InUnit(d[0]);
        for (const auto& t : d) {
            const double v = InUnit(t);
            sum += v;
            line.minimum = std::min(line.minimum, v);
            line.maximum = std::max(line.maximum, v);
        }
        line.average = sum / static_cast<double>(d.size());
    }
}

void PerformanceOverlay::OverlayInfo(std::vector<JobInfo>& table, YUV420Block* block) {
    if (block == nullptr || block->y == nullptr || block->u == nullptr || block->v == nullptr ||
        block->width < 8) {
        return;
    }
    std::int64_t row = static_cast<std::int64_t>(block->height / 16) - 1;
    for (const JobInfo& line : table) {
        if (row <= 0) {
            break;
        }
        if (line.durations.empty()) {
            continue;
        }
        char text[160];
        std::snprintf(text, sizeof(text), "%s: avg: %5.2f, med: %5.2f, max: %5.2f, min: %5.2f",
                      line.name.c_str(), line.average * 1000, line.median * 1000,
                      line.maximum * 1000, line.minimum * 1000);
        DrawText(text, static_cast<std::uint32_t>(row), *block);
        --row;
    }
}

bool PerformanceOverlay::MarkerTouched(const char* name) const {
    if (marker_folder.empty()) {
        return false;
    }
    struct stat info {};
    if (::stat((marker_folder + "/" + name).c_str(), &info) != 0) {
        return false;
    }
    const zor::base::NtpTime wall = zor::base::NtpTime::SystemNow();
    const std::int64_t nowNs =
        (static_cast<std::int64_t>(wall.seconds) - zor::base::NtpTime::kEpochOffset) *
            1'000'000'000 +
        wall.Nanoseconds();
    const std::int64_t accessNs =
        static_cast<std::int64_t>(info.st_atim.tv_sec) * 1'000'000'000 + info.st_atim.tv_nsec;
    return accessNs + kMarkerWindowNs > nowNs;
}

Error PerformanceOverlay::OnFrame(IPutBufferPin*, mem_block* block) {
    if (!enabled) {
        return out_pin.OnFrame(block);
    }
    const auto now = zor::base::MonotonicNow();
    if (now > m_lastFetch + kFetchPeriod) {
        FetchJobInfo(encoding_profiler, m_encoding);
        FetchJobInfo(decoding_profiler, m_decoding);
        m_lastFetch = now;
    }
    auto* picture = dynamic_cast<YUV420Block*>(block);
    if (picture != nullptr) {
        if (encoding_profiler && MarkerTouched("lshift.touch")) {
            OverlayInfo(m_encoding, picture);
        } else if (decoding_profiler && MarkerTouched("lctrl.touch")) {
            OverlayInfo(m_decoding, picture);
        }
    }
    return out_pin.OnFrame(block);
}

}  // namespace zor::medialib
