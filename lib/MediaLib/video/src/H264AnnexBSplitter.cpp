/*
 * Cuts blocks of Annex B bytes into one block per NAL unit and sends them on as a single chain.
 * The new blocks are copies owned by OnFrame, which frees them once out_pin.OnFrame has returned.
 */
#include "zor/medialib/H264AnnexBSplitter.h"

#include <cstring>

#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

mem_block* NewUnit(const mem_block* source, const std::uint8_t* bytes, std::size_t size) {
    auto* b = new mem_block(source->type);
    b->data = MemAllocBlockData(size);
    std::memcpy(b->data, bytes, size);
    b->length = static_cast<std::uint32_t>(size);
    MemCopyUserFlags(b, source);
    // A source marker must not be repeated on each unit cut from it; OnFrame sets it on the last
    // unit of the chain.
    b->flags &= ~MEMBLK_FLAG_MARKER;
    b->next = nullptr;
    return b;
}

}  // namespace

Error H264AnnexBSplitter::OnFrame(IPutBufferPin*, mem_block* chain) {
    if (chain == nullptr) {
        return Error::InvalidInput;
    }
    mem_block* head = nullptr;
    mem_block* tail = nullptr;
    auto append = [&](mem_block* b) {
        (tail == nullptr ? head : tail->next) = b;
        tail = b;
    };
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        if (b->data == nullptr || b->length == 0) {
            continue;
        }
        const std::uint8_t* cursor = b->data;
        const std::uint8_t* end = b->data + b->length;
        byte_string nal;
        bool any = false;
        while (H264::split_annexb(cursor, end, nal)) {
            any = true;
            if (!nal.empty()) {
                append(NewUnit(b, nal.data(), nal.size()));
            }
        }
        if (!any) {
            // Already one NAL unit.
            append(NewUnit(b, b->data, b->length));
        }
    }
    // Blocks that are empty or hold nothing but start codes add no unit, and a chain of only such
    // blocks is refused.
    if (head == nullptr) {
        return Error::InvalidInput;
    }
    tail->flags |= MEMBLK_FLAG_MARKER;
    const Error result = out_pin.OnFrame(head);
    MemFreeAllData(head);
    return result;
}

}  // namespace zor::medialib
