/*
 * Sends serialized T140 text as RTP payloads no larger than maxPayloadSize. A block that fits goes
 * on as it is with the end mark set; a longer one is copied into a chain of pieces, and only the
 * last piece carries the mark. OnMediaChange refuses to announce a format until a payload type has
 * been set.
 */
#include "zor/medialib/T140Packetizer.h"

#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zor::medialib {

namespace {

// Frees the pieces however the push ends.
struct ChainOwner {
    mem_block* head = nullptr;
    ~ChainOwner() { MemFreeAllData(head); }
};

}  // namespace

Error T140Packetizer::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != TextMedia::kType ||
        static_cast<const TextMedia&>(media).format != TextMedia::T140) {
        return Error::MediaNotSupported;
    }
    const std::uint8_t type = payloadType.load();
    if (type == kNoPayloadType) {
        return Error::InvalidFormat;
    }
    CompressedMedia out(true, PayloadClass::T140, type, kClockRate, 0);
    out.SetTicksPerFrame(kTicksPerFrame);
    return out_pin.OnMediaChange(out);
}

Error T140Packetizer::OnFrame(IPutBufferPin*, mem_block* block) {
    if (block == nullptr) {
        return Error::InvalidInput;
    }
    block->payload_type = payloadType.load();
    // A setting of zero or below is raised to 1, otherwise the loop would never advance.
    const std::uint32_t limit =
        static_cast<std::uint32_t>(std::max<std::int32_t>(maxPayloadSize.load(), 1));
    if (block->length <= limit) {
        block->flags |= MEMBLK_FLAG_MARKER;
        return out_pin.OnFrame(block);
    }
    ChainOwner chain;
    mem_block* tail = nullptr;
    for (std::uint32_t offset = 0; offset < block->length;) {
        const std::uint32_t size = std::min(limit, block->length - offset);
        auto* piece = new mem_block(block->type);
        MemCopyUserFlags(piece, block);
        // The mark may not stay on inner pieces, and each piece gets its own data. A block of 1200
        // bytes with limit 500 gives 500, 500 and 200.
        piece->flags &= ~(MEMBLK_FLAG_MARKER | MEMBLK_FLAG_SHARED_DATA);
        if (tail == nullptr) {
            // The piece is linked before its data is allocated, so ChainOwner frees it too when
            // the allocation fails.
            chain.head = piece;
        } else {
            tail->next = piece;
        }
        tail = piece;
        piece->data = MemAllocBlockData(size);
        if (piece->data == nullptr) {
            throw std::bad_alloc();
        }
        std::memcpy(piece->data, block->data + offset, size);
        piece->length = size;
        offset += size;
    }
    tail->flags |= MEMBLK_FLAG_MARKER;
    return out_pin.OnFrame(chain.head);
}

}  // namespace zor::medialib
