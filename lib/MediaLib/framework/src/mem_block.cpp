#include "zor/medialib/mem_block.h"

#include "zor/platform/AlignedMemory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

void CopyUserFields(mem_block* dst, const mem_block* src) {
    dst->time = src->time;
    dst->flags = src->flags;
    dst->sequence_number = src->sequence_number;
    dst->timestamp = src->timestamp;
    dst->ssrc = src->ssrc;
    dst->csrcs = src->csrcs;
    dst->source_id = src->source_id;
    dst->payload_type = src->payload_type;
    dst->audio_level = src->audio_level;
    dst->active_speaker = src->active_speaker;
    dst->frame_info = src->frame_info;
}

// Gives `dst` a plain copy of `src`'s bytes and user fields.
void CopyBlock(mem_block* dst, const mem_block* src) {
    dst->data = nullptr;
    dst->length = 0;
    if (src->length > 0 && src->data != nullptr) {
        dst->data = MemAllocBlockData(src->length);
        if (dst->data == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(dst->data, src->data, src->length);
        dst->length = src->length;
    }
    CopyUserFields(dst, src);
}

}  // namespace

std::uint8_t* MemAllocBlockData(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

void MemFreeBlockData(std::uint8_t* data) {
    std::free(data);
}

void MemFreeBlockData(mem_block* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block->data);
    block->data = nullptr;
    block->length = 0;
}

void MemFreeBlockAndData(mem_block* block) {
    if (block == nullptr) {
        return;
    }
    std::free(block->data);
    delete block;
}

void mem_free_chain(mem_block* chain) {
    while (chain != nullptr) {
        mem_block* next = chain->next;
        delete chain;
        chain = next;
    }
}

void MemFreeAllData(mem_block* chain) {
    // Last block first, without recursion on long chains.
    std::vector<mem_block*> blocks;
    for (mem_block* b = chain; b != nullptr; b = b->next) {
        blocks.push_back(b);
    }
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) {
        MemFreeBlockAndData(*it);
    }
}

std::uint32_t mem_chain_length(const mem_block* chain) {
    std::uint32_t total = 0;
    for (; chain != nullptr; chain = chain->next) {
        total += chain->length;
    }
    return total;
}

std::uint32_t MemTotalLength(const mem_block* chain) {
    // Block i of n is counted once for every sub-chain that contains it: i + 1 times.
    std::uint32_t total = 0;
    std::uint32_t position = 1;
    for (; chain != nullptr; chain = chain->next, ++position) {
        total += chain->length * position;
    }
    return total;
}

void MemClearUserFlags(mem_block* block) {
    if (block == nullptr) {
        return;
    }
    block->flags = 0;
    block->sequence_number = 0;
    block->timestamp = 0;
    block->ssrc = 0;
    block->csrcs = 0;
    block->source_id = 0;
    block->payload_type = 0;
}

bool MemCopyUserFlags(mem_block* dst, const mem_block* src) {
    if (dst == nullptr || src == nullptr) {
        return false;
    }
    CopyUserFields(dst, src);
    return true;
}

void MemChainCopy(void* dst, const mem_block* src, unsigned n) {
    auto* out = static_cast<std::uint8_t*>(dst);
    for (; src != nullptr && n > 0; src = src->next) {
        unsigned count = std::min<unsigned>(n, src->length);
        if (count > 0) {
            std::memcpy(out, src->data, count);
        }
        out += count;
        n -= count;
    }
}

void MemChainCopy(mem_block* dst, const mem_block* src) {
    std::uint32_t dstOffset = 0;
    std::uint32_t srcOffset = 0;
    while (dst != nullptr && src != nullptr) {
        if (dstOffset == dst->length) {
            dst = dst->next;
            dstOffset = 0;
            continue;
        }
        if (srcOffset == src->length) {
            src = src->next;
            srcOffset = 0;
            continue;
        }
        std::uint32_t count = std::min(dst->length - dstOffset, src->length - srcOffset);
        std::memcpy(dst->data + dstOffset, src->data + srcOffset, count);
        dstOffset += count;
        srcOffset += count;
    }
}

void MemChainCopy(mem_block* dst, const void* src, unsigned n) {
    const auto* in = static_cast<const std::uint8_t*>(src);
    for (; dst != nullptr && n > 0; dst = dst->next) {
        unsigned count = std::min<unsigned>(n, dst->length);
        if (count > 0) {
            std::memcpy(dst->data, in, count);
        }
        in += count;
        n -= count;
    }
}

void MemAllocAndCopy(mem_block* dst, const mem_block* src) {
    if (dst == nullptr || src == nullptr) {
        return;
    }
    for (;;) {
        CopyBlock(dst, src);
        src = src->next;
        if (src == nullptr) {
            return;
        }
        dst->next = new mem_block(src->type);
        dst = dst->next;
    }
}

void MemChainSet(mem_block* chain, int value) {
    for (; chain != nullptr; chain = chain->next) {
        if (chain->data != nullptr && chain->length > 0) {
            std::memset(chain->data, value & 0xFF, chain->length);
        }
    }
}

mem_block* get_last_memblock(mem_block* chain) {
    if (chain == nullptr) {
        return nullptr;
    }
    while (chain->next != nullptr) {
        chain = chain->next;
    }
    return chain;
}

mem_block* clone_block(const mem_block* block) {
    if (block == nullptr) {
        return nullptr;
    }
    auto* copy = new mem_block(block->type);
    try {
        CopyBlock(copy, block);
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

mem_block* clone_chain(const mem_block* chain) {
    if (chain == nullptr) {
        return nullptr;
    }
    auto* head = new mem_block(chain->type);
    try {
        MemAllocAndCopy(head, chain);
    } catch (...) {
        MemFreeAllData(head);
        throw;
    }
    return head;
}

// Shared-data blocks.

mem_block_with_shared_data::mem_block_with_shared_data(std::size_t size, mem_block_type blockType)
    : mem_block(blockType) {
    flags = MEMBLK_FLAG_SHARED_DATA;
    std::uint8_t* buffer = zor::platform::AlignedMalloc(size);
    if (buffer == nullptr) {
        return;
    }
    // Should the control block fail, the deleter frees the buffer before the throw.
    shared_data = std::shared_ptr<std::uint8_t>(buffer, ippi_free());
    data = buffer;
    length = static_cast<std::uint32_t>(size);
}

mem_block_with_shared_data::mem_block_with_shared_data(std::shared_ptr<std::uint8_t> buffer,
                                                       std::uint32_t bufferLength,
                                                       mem_block_type blockType)
    : mem_block(blockType), shared_data(std::move(buffer)) {
    flags = MEMBLK_FLAG_SHARED_DATA;
    if (shared_data) {
        data = shared_data.get();
        length = bufferLength;
    }
}

void ippi_free::operator()(void* p) const {
    zor::platform::AlignedFree(p);
}

std::uint8_t* mem_block_buffer_allocator::allocate(std::size_t n) {
    return n == 0 ? nullptr : zor::platform::AlignedMalloc(n);
}

void mem_block_buffer_allocator::deallocate(std::uint8_t* p) {
    if (p != nullptr) {
        zor::platform::AlignedFree(p);
    }
}

// Pictures.

yuv420_block_buffer::yuv420_block_buffer(std::uint32_t pictureWidth, std::uint32_t pictureHeight) {
    if (pictureWidth == 0 || pictureHeight == 0) {
        return;
    }
    width = pictureWidth;
    height = pictureHeight;
    int yPitch = 0;
    int chromaPitch = 0;
    y = zor::platform::PitchedMalloc(static_cast<int>(width), static_cast<int>(height), yPitch);
    // Chroma planes of ceil(width/2) x ceil(height/2): an odd last row or
    // column of pixels has chroma of its own.
    const std::uint32_t chromaWidth = (width + 1) / 2;
    const std::uint32_t chromaHeight = (height + 1) / 2;
    m_chroma = zor::platform::PitchedMalloc(static_cast<int>(chromaWidth),
                                            static_cast<int>(2 * chromaHeight), chromaPitch);
    if (y == nullptr || m_chroma == nullptr) {
        zor::platform::AlignedFree(y);
        zor::platform::AlignedFree(m_chroma);
        y = nullptr;
        m_chroma = nullptr;
        return;
    }
    y_pitch = static_cast<std::uint32_t>(yPitch);
    u = m_chroma;
    v = m_chroma + static_cast<std::size_t>(chromaPitch) * chromaHeight;
    u_pitch = v_pitch = static_cast<std::uint32_t>(chromaPitch);
}

yuv420_block_buffer::~yuv420_block_buffer() {
    zor::platform::AlignedFree(y);
    zor::platform::AlignedFree(m_chroma);
}

bool yuv420_block_buffer::copy_from(const YUV420Block& other) {
    if (width == 0 || height == 0 || other.width != width || other.height != height ||
        y == nullptr || other.y == nullptr || other.u == nullptr || other.v == nullptr) {
        return false;
    }
    auto w = static_cast<int>(width);
    auto h = static_cast<int>(height);
    if (zor::platform::CopyRows(other.y, static_cast<int>(other.y_pitch), y,
                                static_cast<int>(y_pitch), w, h) != 0 ||
        zor::platform::CopyRows(other.u, static_cast<int>(other.u_pitch), u,
                                static_cast<int>(u_pitch), w / 2, h / 2) != 0 ||
        zor::platform::CopyRows(other.v, static_cast<int>(other.v_pitch), v,
                                static_cast<int>(v_pitch), w / 2, h / 2) != 0) {
        return false;
    }
    CopyUserFields(this, &other);
    return true;
}

namespace zor::medialib {

void MSVideoSourceRequest::reset() {
    request_id = 0;
    source_id = 0xFFFFFFFF;
    msi_present = false;
    key_frame = false;
    reserved = 0;
    entries.clear();
}

std::pair<unsigned, unsigned> VSREntryAspectRatio(const MSVideoSourceRequest::Entry& entry) {
    const unsigned mask = entry.aspect_ratio_bitmask;
    if (mask & 0x2) {
        return {16, 9};
    }
    if (mask & 0x1) {
        unsigned wideHeight = round_to_mod16(entry.max_width * 9u / 16u);
        if (entry.max_width != 0 && entry.max_number_of_pixels / entry.max_width == wideHeight) {
            return {16, 9};
        }
        return {4, 3};
    }
    if (mask & 0x10) {
        return {9, 16};
    }
    if (mask & 0x8) {
        return {3, 4};
    }
    if (mask & 0x20) {
        return {20, 3};
    }
    if (mask & 0x4) {
        return {1, 1};
    }
    return {0, 0};
}

}  // namespace zor::medialib
