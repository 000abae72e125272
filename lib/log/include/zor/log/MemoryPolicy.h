#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "zor/log/ThreadAppender.h"

namespace zor::log {

// Output policy of the "memory" appender: the newest bytes of the log in a
// ring inside one region framed by text markers, so that a tool reading a
// crash dump can find the region and recover the log in order:
//
//   offset 0         MARKER (35) NUL
//   offset 36        "offset= %20u#" (29) NUL     write position in the ring
//   offset 66        ring (size bytes; never written bytes read '/')
//   offset 66+size   MARKER (35) NUL
//
// The marker is kept in lower case and written upper-case into the region
// only, so a search of a memory image for the upper-case form finds regions
// and not this program's constants.
class MemoryPolicy {
public:
    static constexpr LoggerThreadOrd Ordinal = LoggerThreadMemory;
    static constexpr const char* TypeName = "memory";
    static constexpr std::uint64_t kDefaultSize = 2 * 1024 * 1024;
    // Larger configured sizes are refused (Appender::CreateException).
    static constexpr std::uint64_t kMaxSize = 1024 * 1024 * 1024;
    static constexpr std::size_t kMarkerLength = 35;
    static constexpr std::size_t kOffsetTextAt = kMarkerLength + 1;
    static constexpr std::size_t kOffsetTextLength = 29;
    static constexpr std::size_t kRingAt = kOffsetTextAt + kOffsetTextLength + 1;
    static constexpr std::size_t kFrameLength = kRingAt + kMarkerLength + 1;  // size + 102

    // "size" (a number read as unsigned) is the ring length.
    MemoryPolicy(const Priority& priority, const base::json::Object& configuration);
    // A ring of `size` bytes; 99 or less gives kDefaultSize.
    explicit MemoryPolicy(std::uint64_t size);
    MemoryPolicy(const MemoryPolicy&) = delete;
    MemoryPolicy& operator=(const MemoryPolicy&) = delete;
    virtual ~MemoryPolicy();

    void AllocateRegion();

    void DoAppend(const Priority& priority, const std::string& text);
    void DoAppend(std::string_view text);
    // Wipes both markers and releases the region.
    void DoClose();
    // Replaces the region by an empty one (the old markers are not wiped).
    void DoReopen();

    // The retained log, oldest byte first; false without a region.
    bool GetCurrentLog(std::string& destination) const;
    std::uint64_t GetCurrentLogSize() const;

    void getConfiguration(base::json::Object& configuration) const;
    // A present "size" that differs from the current one empties the log.
    void UpdateConfiguration(const base::json::Object& configuration);
    // A new size empties the log; the current size keeps it.
    void UpdateSize(std::uint64_t size);

    // The whole region as it is in memory; empty without one.
    std::string_view GetRegionForTest() const;
    // Called with the region's bytes just before it is released.
    void SetReleaseObserverForTest(std::function<void(std::string_view)> observer);

private:
    static std::uint64_t EffectiveSize(std::uint64_t size);
    static std::uint64_t CheckedSize(std::uint64_t size);
    void ReleaseRegion(bool wipeMarkers);
    void WriteOffsetText();

    std::string m_marker;
    std::unique_ptr<char[]> m_region;
    char* m_offsetText = nullptr;
    char* m_ring = nullptr;
    std::uint64_t m_size = 0;
    std::uint64_t m_position = 0;
    std::uint32_t m_wrapped = 0;
    mutable std::recursive_mutex m_lock;
    std::function<void(std::string_view)> m_releaseObserver;
};

}  // namespace zor::log
