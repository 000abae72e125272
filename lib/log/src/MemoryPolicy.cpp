/*
 * Keeps the latest log text in a ring inside one memory block, framed by a marker at each end and
 * a readable offset text. DoAppend overwrites the oldest bytes once the ring is full, and
 * GetCurrentLog puts the two parts back in order. Closing frees the block, after which appends are
 * dropped until DoReopen or a change of size allocates a new one. Methods call each other with
 * m_lock held, so it has to be recursive.
 */
#include "zor/log/MemoryPolicy.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "zor/base/Ascii.h"
#include "zor/base/json/Value.h"
#include "zor/log/Appender.h"

namespace zor::log {

namespace json = base::json;

namespace {

// Lower case here; the region gets the upper-case form (see the header).
constexpr char kMarker[] = "12345678_crashlog_crashlog_87654321";
static_assert(sizeof kMarker - 1 == MemoryPolicy::kMarkerLength);

void WriteUpperMarker(char* at, const std::string& marker) {
    // Writes one byte more than the marker's length, for the terminating zero.
    for (std::size_t i = 0; i < marker.size(); ++i) {
        at[i] = base::ascii::ToUpper(marker[i]);
    }
    at[marker.size()] = '\0';
}

}  // namespace

MemoryPolicy::MemoryPolicy(const Priority&, const json::Object& config)
    : MemoryPolicy(CheckedSize(config.get("size").asUnsigned().get(0))) {}

std::uint64_t MemoryPolicy::CheckedSize(std::uint64_t size) {
    // A mistyped size (e.g. -1 read as unsigned) must not take the process's memory.
    if (size > kMaxSize) {
        std::fprintf(stderr,
                     "memory appender: size %" PRIu64 " is above the limit of %" PRIu64 " bytes\n",
                     size, kMaxSize);
        throw Appender::CreateException();
    }
    return size;
}

MemoryPolicy::MemoryPolicy(std::uint64_t size) : m_marker(kMarker), m_size(EffectiveSize(size)) {
    AllocateRegion();
}

MemoryPolicy::~MemoryPolicy() = default;

// The limit is 29 + 70 = 99 bytes: 99 and below, a missing size included, give the default, while
// 100 is used as it is.
std::uint64_t MemoryPolicy::EffectiveSize(std::uint64_t size) {
    // At most the frame's fixed text (29 + 2 × 35 bytes): too small for a log.
    return size <= kOffsetTextLength + 2 * kMarkerLength ? kDefaultSize : size;
}

void MemoryPolicy::AllocateRegion() {
    std::lock_guard lock(m_lock);
    // Tested by subtraction, because the sum itself could wrap and lead to a block that is too
    // small.
    if (m_size > std::numeric_limits<std::size_t>::max() - kFrameLength) {
        throw std::bad_alloc();
    }
    std::size_t length = std::size_t(m_size) + kFrameLength;
    std::unique_ptr<char[]> region(new char[length]);
    std::memset(region.get(), '/', length);
    WriteUpperMarker(region.get(), m_marker);
    m_region = std::move(region);
    m_offsetText = m_region.get() + kOffsetTextAt;
    m_ring = m_region.get() + kRingAt;
    WriteUpperMarker(m_ring + m_size, m_marker);
    m_position = 0;
    m_wrapped = 0;
    WriteOffsetText();
}

void MemoryPolicy::WriteOffsetText() {
    char text[kOffsetTextLength + 1];
    // The text has a fixed width: 8 characters, 20 for the number and the "#" make 29. The largest
    // 64-bit number has 20 digits, so it is never cut.
    std::snprintf(text, sizeof text, "offset= %20" PRIu64 "#", m_position);
    std::memcpy(m_offsetText, text, sizeof text);
}

void MemoryPolicy::DoAppend(std::string_view text) {
    std::lock_guard lock(m_lock);
    if (m_ring == nullptr) {
        return;  // closed: nothing appends after DoClose
    }
    // Of a text longer than the ring only the end is kept, since the start would be overwritten
    // anyway.
    if (text.size() > m_size) {
        text.remove_prefix(text.size() - m_size);
    }
    const std::uint64_t n = text.size();
    if (n == m_size) {
        std::memcpy(m_ring, text.data(), n);
        m_position = 0;
        m_wrapped = 1;
    } else if (m_position + n > m_size) {
        m_wrapped = 1;
        // With a ring of 100, position 90 and 30 bytes, 10 go to the end and 20 to the start, and
        // the position becomes 20. At position 100 the first part is empty.
        const std::uint64_t head = m_size - m_position;
        std::memcpy(m_ring + m_position, text.data(), head);
        std::memcpy(m_ring, text.data() + head, n - head);
        m_position = (m_position + n) % m_size;
    } else {
        std::memcpy(m_ring + m_position, text.data(), n);
        m_position += n;  // may reach m_size; the next text then wraps
    }
    WriteOffsetText();
}

void MemoryPolicy::ReleaseRegion(bool wipeMarkers) {
    if (!m_region) {
        return;
    }
    // Overwrites both markers, so a search of freed memory does not find this region as a live
    // log. The log text itself stays.
    if (wipeMarkers) {
        std::memset(m_region.get(), '0', kMarkerLength);
        std::memset(m_ring + m_size, '0', kMarkerLength);
    }
    if (m_releaseObserver) {
        // Runs with m_lock held and before the block is freed; the view is valid only during the
        // call.
        m_releaseObserver(std::string_view(m_region.get(), std::size_t(m_size) + kFrameLength));
    }
    m_region.reset();
    m_offsetText = nullptr;
    m_ring = nullptr;
}

void MemoryPolicy::DoClose() {
    std::lock_guard lock(m_lock);
    ReleaseRegion(true);
}

void MemoryPolicy::DoReopen() {
    std::lock_guard lock(m_lock);
    // The old block goes before the new one is allocated, so the two are not held at once; the
    // earlier log text is lost.
    ReleaseRegion(false);
    AllocateRegion();
}

bool MemoryPolicy::GetCurrentLog(std::string& destination) const {
    std::lock_guard lock(m_lock);
    destination.clear();
    if (m_ring == nullptr || m_size == 0) {
        return false;
    }
    destination.reserve(std::size_t(GetCurrentLogSize()));
    // After a wrap the oldest byte lies at m_position, so the part from there to the end comes
    // first. Before a wrap that part was never written and is left out.
    if (m_wrapped) {
        destination.append(m_ring + m_position, std::size_t(m_size - m_position));
    }
    destination.append(m_ring, std::size_t(m_position));
    return true;
}

std::uint64_t MemoryPolicy::GetCurrentLogSize() const {
    std::lock_guard lock(m_lock);
    return m_wrapped ? m_size : m_position;
}

void MemoryPolicy::DoAppend(const Priority&, const std::string& text) {
    DoAppend(std::string_view(text));
}

void MemoryPolicy::getConfiguration(json::Object& config) const {
    std::lock_guard lock(m_lock);
    config.put("size", json::Unsigned(m_size));
}

void MemoryPolicy::UpdateConfiguration(const json::Object& config) {
    json::Value size = config.get("size");
    if (size.isNumeric()) {
        // CheckedSize throws before anything is changed, so a refused size leaves the region and
        // its text as they were.
        UpdateSize(CheckedSize(size.asUnsigned().get()));
    }
}

void MemoryPolicy::UpdateSize(std::uint64_t size) {
    std::lock_guard lock(m_lock);
    // An equal size keeps the logged text; another one discards it and starts an empty ring.
    if (size == m_size) {
        return;
    }
    ReleaseRegion(true);
    m_size = EffectiveSize(size);
    AllocateRegion();
}

std::string_view MemoryPolicy::GetRegionForTest() const {
    std::lock_guard lock(m_lock);
    if (!m_region) {
        return std::string_view();
    }
    // The view points into the region itself and ends with the next close, reopen or change of
    // size.
    return std::string_view(m_region.get(), std::size_t(m_size) + kFrameLength);
}

void MemoryPolicy::SetReleaseObserverForTest(std::function<void(std::string_view)> observer) {
    std::lock_guard lock(m_lock);
    m_releaseObserver = std::move(observer);
}

}  // namespace zor::log
