#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace zor::medialib {
class MediaChainProcessor;
}  // namespace zor::medialib

// Kind of block, chosen by its creator; 7 marks coded frames built from RTP.
using mem_block_type = std::uint16_t;

// Flag bits of mem_block::flags; one meaning per bit in every filter.
inline constexpr std::uint32_t MEMBLK_FLAG_MARKER = 0x1;
inline constexpr std::uint32_t MEMBLK_FLAG_SEQUENCE_GAP = 0x2;
inline constexpr std::uint32_t MEMBLK_FLAG_OWN_TIMESTAMP = 0x4;
inline constexpr std::uint32_t MEMBLK_FLAG_AUXILIARY = 0x10;
// On audio blocks the same bit marks a comfort-noise frame.
inline constexpr std::uint32_t MEMBLK_FLAG_COMFORT_NOISE = 0x10;
// A further block cut from the same packet as the one before it.
inline constexpr std::uint32_t MEMBLK_FLAG_CONTINUATION = 0x20;
inline constexpr std::uint32_t MEMBLK_FLAG_PROTECTION = 0x80;
inline constexpr std::uint32_t MEMBLK_FLAG_SECONDARY_STREAM = 0x100;
inline constexpr std::uint32_t MEMBLK_FLAG_PRIORITY = 0x200;
inline constexpr std::uint32_t MEMBLK_FLAG_RETRANSMITTED = 0x400;
inline constexpr std::uint32_t MEMBLK_FLAG_SHARED_DATA = 0x10000;
inline constexpr std::uint32_t MEMBLK_FLAG_SEND_IFRAME = 0x20000;
inline constexpr std::uint32_t MEMBLK_FLAG_AUDIO_LEVEL = 0x40000;
// Captured audio: samples are missing before this block.
inline constexpr std::uint32_t MEMBLK_FLAG_DISCONTINUITY = 0x100000;

class data_block {
public:
    virtual ~data_block() = default;
};

// One block of a frame: a buffer plus the RTP fields that travel with it.
// A plain block does not own `data`; blocks are chained through `next`.
class mem_block : public data_block {
public:
    explicit mem_block(mem_block_type blockType = 0) : type(blockType) {}
    mem_block(const mem_block&) = delete;
    mem_block& operator=(const mem_block&) = delete;
    ~mem_block() override = default;

    std::uint8_t* data = nullptr;
    std::uint32_t length = 0;
    std::int64_t time = 0;  // steady-clock ns: capture time, or playout time when received
    mem_block_type type = 0;
    std::uint32_t flags = 0;
    std::uint16_t sequence_number = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t ssrc = 0;
    std::uint64_t csrcs = 0;      // first CSRC in the low half, last in the high half
    std::uint64_t source_id = 0;  // the stream or party the samples come from
    std::uint8_t payload_type = 0;
    std::uint8_t audio_level = 0;  // bit 7 voice activity, bits 0-6 inverted level
    std::uint8_t active_speaker = 0;
    std::uint32_t frame_info = 0;  // two 13-bit fields, bits 0-12 and 13-25
    mem_block* next = nullptr;
    std::function<int(zor::medialib::MediaChainProcessor*)> callback;
};

// C-style interface. Plain buffers come from the C allocator.
std::uint8_t* MemAllocBlockData(std::size_t size);
void MemFreeBlockData(std::uint8_t* data);
void MemFreeBlockData(mem_block* block);
void MemFreeBlockAndData(mem_block* block);
void mem_free_chain(mem_block* chain);
void MemFreeAllData(mem_block* chain);
std::uint32_t mem_chain_length(const mem_block* chain);
std::uint32_t MemTotalLength(const mem_block* chain);
void MemClearUserFlags(mem_block* block);
bool MemCopyUserFlags(mem_block* dst, const mem_block* src);
void MemChainCopy(void* dst, const mem_block* src, unsigned n);
void MemChainCopy(mem_block* dst, const mem_block* src);
void MemChainCopy(mem_block* dst, const void* src, unsigned n);
void MemAllocAndCopy(mem_block* dst, const mem_block* src);
void MemChainSet(mem_block* chain, int value);
mem_block* get_last_memblock(mem_block* chain);
mem_block* clone_block(const mem_block* block);
mem_block* clone_chain(const mem_block* chain);

// A block whose data is held by shared reference.
class mem_block_with_shared_data : public mem_block {
public:
    // An aligned buffer of `size` bytes; no data when it cannot be had.
    mem_block_with_shared_data(std::size_t size, mem_block_type blockType);
    // A further share of `buffer`, of which `length` bytes are valid.
    mem_block_with_shared_data(std::shared_ptr<std::uint8_t> buffer, std::uint32_t length,
                               mem_block_type blockType);
    ~mem_block_with_shared_data() override = default;

    std::shared_ptr<std::uint8_t> shared_data;
};

// Head of a shared chain; may carry one attached object (the received
// frame's compressed media descriptor).
class shared_mem_block_with_shared_data
    : public mem_block_with_shared_data,
      public std::enable_shared_from_this<shared_mem_block_with_shared_data> {
public:
    using mem_block_with_shared_data::mem_block_with_shared_data;
    ~shared_mem_block_with_shared_data() override = default;

    std::shared_ptr<void> attached;
};

// Deleter for buffers of the aligned allocator.
struct ippi_free {
    void operator()(void* p) const;
};

// Aligned buffers for containers of media bytes.
struct mem_block_buffer_allocator {
    static std::uint8_t* allocate(std::size_t n);
    static void deallocate(std::uint8_t* p);
};

// A planar 4:2:0 picture.
class YUV420Block : public mem_block {
public:
    YUV420Block() = default;
    ~YUV420Block() override = default;

    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t y_pitch = 0;
    std::uint32_t u_pitch = 0;
    std::uint32_t v_pitch = 0;
};

// A packed RGB picture over the block's data.
class RGBBlock : public mem_block {
public:
    RGBBlock() = default;
    ~RGBBlock() override = default;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits_per_pixel = 0;
    std::uint32_t stride = 0;  // bytes per row
    // The screen area the block updates, in pixels (right and bottom
    // exclusive), and where in the block's data (or, without data, on the
    // screen) its pixels come from.
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
    std::int32_t source_x = 0;
    std::int32_t source_y = 0;
};

// A picture that owns its planes: Y, and one chroma allocation whose upper
// half is U and lower half V, each ceil(width/2) x ceil(height/2).
class yuv420_block_buffer : public YUV420Block {
public:
    yuv420_block_buffer(std::uint32_t width, std::uint32_t height);
    yuv420_block_buffer(const yuv420_block_buffer&) = delete;
    yuv420_block_buffer& operator=(const yuv420_block_buffer&) = delete;
    ~yuv420_block_buffer() override;

    // Copies a picture of the same size, planes then user fields.
    bool copy_from(const YUV420Block& other);

private:
    std::uint8_t* m_chroma = nullptr;
};

namespace zor::medialib {

// Rounds to the nearest multiple of 16, halves upward.
inline unsigned round_to_mod16(unsigned value) {
    return (value + 8) & ~15u;
}

// A Microsoft video source request: what a receiver asks a sender to send
// for one media source. Entry holds the 68-octet wire entry, field by field
// in wire order and width.
struct MSVideoSourceRequest {
    struct Entry {
        std::uint8_t payload_type = 0;
        std::uint8_t ucconfig_mode = 0;
        std::uint8_t flags = 0;
        std::uint8_t aspect_ratio_bitmask = 0;
        std::uint16_t max_width = 0;
        std::uint16_t max_height = 0;
        std::uint32_t min_bitrate = 0;
        std::uint32_t reserved = 0;
        std::uint32_t bitrate_per_level = 0;
        std::array<std::uint16_t, 10> bitrate_histogram{};
        std::uint32_t framerate_bitmask = 0;
        std::uint16_t must_instances = 0;
        std::uint16_t may_instances = 0;
        std::array<std::uint16_t, 8> quality_report_histogram{};
        std::uint32_t max_number_of_pixels = 0;

        friend bool operator==(const Entry&, const Entry&) = default;
    };

    std::uint16_t request_id = 0;
    std::uint32_t source_id = 0xFFFFFFFF;  // the MSI
    bool msi_present = false;
    bool key_frame = false;
    std::uint16_t reserved = 0;
    std::vector<Entry> entries;

    void reset();
};

// Preferred aspect ratio (horizontal, vertical) of one entry; (0, 0) when the
// mask names none.
std::pair<unsigned, unsigned> VSREntryAspectRatio(const MSVideoSourceRequest::Entry& entry);

}  // namespace zor::medialib
