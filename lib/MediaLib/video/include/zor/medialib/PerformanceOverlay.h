#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "zor/base/NtpTime.h"
#include "zor/medialib/FilterTemplates.h"

class YUV420Block;

namespace zor::medialib {

class Profiler;

// 8 x 16 bitmap glyphs of the codes 0 to 127, 16 bytes each (top row first,
// leftmost pixel in the most significant bit).
extern const std::uint8_t overlayBoldFont[2048];

// Diagnostic pass-through filter that prints the timing statistics of the
// channel's encoding or decoding jobs as white text over the bottom of the
// passing pictures, while its marker file ("lshift.touch" for encoding,
// "lctrl.touch" for decoding, in the user's runtime folder) was accessed
// within the last five seconds. Statistics are refreshed every five seconds
// of the engine clock.
class PerformanceOverlay : public put_buffer_filter {
public:
    struct JobInfo {
        std::string name;
        std::vector<zor::base::NtpTime> durations;
        // In tenths of seconds of the whole duration; printed times 1000,
        // i.e. hundredths of a second.
        double minimum = 0;
        double maximum = 0;
        double average = 0;
        double median = 0;
    };

    PerformanceOverlay();
    ~PerformanceOverlay() override;

    const char* GetFilterName() const override { return "PerformanceOverlay"; }

    Error OnStart(IMediaPin* pin) override;
    Error OnFrame(IPutBufferPin* pin, mem_block* block) override;

    static void FetchJobInfo(const std::shared_ptr<Profiler>& profiler,
                             std::vector<JobInfo>& table);
    static void OverlayInfo(std::vector<JobInfo>& table, YUV420Block* block);

    // Set by the codec graph when it configures the channel, on the
    // application's thread; read where pictures pass.
    std::atomic<bool> enabled{false};
    std::shared_ptr<Profiler> encoding_profiler;
    std::shared_ptr<Profiler> decoding_profiler;
    // Where the marker files are looked for: $XDG_RUNTIME_DIR at
    // construction; empty shows nothing.
    std::string marker_folder;

private:
    bool MarkerTouched(const char* name) const;

    std::chrono::nanoseconds m_lastFetch;
    std::vector<JobInfo> m_encoding;
    std::vector<JobInfo> m_decoding;
};

}  // namespace zor::medialib
