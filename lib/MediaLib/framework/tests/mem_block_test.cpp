/*
 * Exercises mem_block chains and the functions that measure, copy, clone and free them, then
 * blocks with shared data, the buffer allocator, YUV420 picture blocks and the aspect ratio choice
 * for video source requests. Chain builds a linked list from strings and frees it at the end of
 * its scope, while Bytes and Lengths flatten a chain so that it can be compared with plain values.
 * FillUserFields sets the metadata to non-default values, so a copy or clear that skips a checked
 * field shows up. Paint and SamePicture do the same job for pictures, row by row, because two
 * pictures may have different pitches.
 */
#include "zor/medialib/mem_block.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A chain of plain blocks with C-allocated data, freed by MemFreeAllData.
struct Chain {
    mem_block* head = nullptr;

    explicit Chain(const std::vector<std::string>& parts) {
        // link points at the pointer to fill next: head at first, then the next field of the block
        // just added. The first block needs no special case, and an empty list leaves head null.
        mem_block** link = &head;
        for (const std::string& p : parts) {
            auto* b = new mem_block(3);
            // An empty part becomes a block with null data and length 0, which lets the tests put
            // empty blocks in the middle of a chain.
            if (!p.empty()) {
                b->data = MemAllocBlockData(p.size());
                std::memcpy(b->data, p.data(), p.size());
            }
            b->length = static_cast<std::uint32_t>(p.size());
            *link = b;
            link = &b->next;
        }
    }
    ~Chain() { MemFreeAllData(head); }
    // A copied Chain would free the same blocks a second time in its destructor.
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
};

std::string Bytes(const mem_block* chain) {
    std::string out;
    for (; chain != nullptr; chain = chain->next) {
        out.append(reinterpret_cast<const char*>(chain->data), chain->length);
    }
    return out;
}

std::vector<std::uint32_t> Lengths(const mem_block* chain) {
    std::vector<std::uint32_t> out;
    for (; chain != nullptr; chain = chain->next) {
        out.push_back(chain->length);
    }
    return out;
}

// The values are chosen to expose narrowing: time is negative, 65535 is the largest 16-bit
// sequence number, and csrcs and source_id do not fit in 32 bits.
void FillUserFields(mem_block& b) {
    b.time = -123456789;
    b.flags = MEMBLK_FLAG_MARKER | MEMBLK_FLAG_AUDIO_LEVEL;
    b.sequence_number = 65535;
    b.timestamp = 0xDEADBEEF;
    b.ssrc = 0x11223344;
    b.csrcs = 0x5566778899AABBCCull;
    b.source_id = 0x0102030405060708ull;
    b.payload_type = 111;
    b.audio_level = 0x85;
    b.active_speaker = 4;
    b.frame_info = (5u << 13) | 9u;
}

TEST(MemBlock, NewBlockIsEmpty) {
    mem_block b(7);
    EXPECT_EQ(b.type, 7);
    EXPECT_EQ(b.data, nullptr);
    EXPECT_EQ(b.length, 0u);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.time, 0);
    EXPECT_EQ(b.csrcs, 0u);
    EXPECT_EQ(b.next, nullptr);
    EXPECT_FALSE(b.callback);
}

TEST(MemBlock, ChainLengths) {
    struct {
        std::vector<std::string> parts;
        std::uint32_t chainLength;
        // Sum over the blocks of the length from that block to the end of the chain. For "abc",
        // "", "defgh" that is 8 from the first block, 5 from the second and 5 from the third, 18
        // in total. For blocks of 10 and 20 it is 30 + 20 = 50.
        std::uint32_t totalLength;
    } const cases[] = {
        {{}, 0, 0},
        {{"abc", "", "defgh"}, 8, 8 + 5 + 5},
        {{std::string(10, 'x'), std::string(20, 'y')}, 30, 50},
        {{"a", "b", "c", "d"}, 4, 4 + 3 + 2 + 1},
    };
    for (const auto& c : cases) {
        Chain chain(c.parts);
        EXPECT_EQ(mem_chain_length(chain.head), c.chainLength);
        EXPECT_EQ(MemTotalLength(chain.head), c.totalLength);
    }
}

TEST(MemBlock, ClearUserFlagsKeepsTimeAndExtensionFields) {
    mem_block b;
    FillUserFields(b);
    MemClearUserFlags(&b);
    EXPECT_EQ(b.flags, 0u);
    EXPECT_EQ(b.sequence_number, 0);
    EXPECT_EQ(b.timestamp, 0u);
    EXPECT_EQ(b.ssrc, 0u);
    EXPECT_EQ(b.csrcs, 0u);
    EXPECT_EQ(b.payload_type, 0);
    // From here on the fields have to survive the clear, so a caller that wants a block with no
    // metadata left must reset them itself.
    EXPECT_EQ(b.time, -123456789);
    EXPECT_EQ(b.audio_level, 0x85);
    EXPECT_EQ(b.active_speaker, 4);
    EXPECT_EQ(b.frame_info, (5u << 13) | 9u);
}

TEST(MemBlock, CopyUserFlagsCopiesEveryUserFieldButNotType) {
    mem_block src(1), dst(2);
    FillUserFields(src);
    // A null on either side makes the copy return false, and a failed copy leaves the destination
    // as it was, which the zero ssrc shows.
    EXPECT_FALSE(MemCopyUserFlags(&dst, nullptr));
    EXPECT_EQ(dst.ssrc, 0u);
    EXPECT_FALSE(MemCopyUserFlags(nullptr, &src));
    EXPECT_TRUE(MemCopyUserFlags(&dst, &src));
    // The type belongs to the destination block and stays 2 although the source has 1.
    EXPECT_EQ(dst.type, 2);
    EXPECT_EQ(dst.time, src.time);
    EXPECT_EQ(dst.flags, src.flags);
    EXPECT_EQ(dst.sequence_number, src.sequence_number);
    EXPECT_EQ(dst.timestamp, src.timestamp);
    EXPECT_EQ(dst.ssrc, src.ssrc);
    EXPECT_EQ(dst.csrcs, src.csrcs);
    EXPECT_EQ(dst.source_id, src.source_id);
    EXPECT_EQ(dst.payload_type, src.payload_type);
    EXPECT_EQ(dst.audio_level, src.audio_level);
    EXPECT_EQ(dst.active_speaker, src.active_speaker);
    EXPECT_EQ(dst.frame_info, src.frame_info);
}

TEST(MemBlock, CopyChainToFlatBufferStopsAtEitherEnd) {
    Chain chain({"abc", "", "defg"});
    struct {
        unsigned n;
        std::string expected;
    } const cases[] = {{0, ""},      {2, "ab"},      {3, "abc"},
                       {5, "abcde"}, {7, "abcdefg"}, {100, "abcdefg"}};
    for (const auto& c : cases) {
        // The buffer starts full of dots, so the comparison also catches a write beyond the copied
        // bytes. With n = 5 the copy takes "abc", crosses the empty block and takes "de"; with n =
        // 100 it ends after the 7 bytes the chain holds.
        std::string out(16, '.');
        MemChainCopy(out.data(), chain.head, c.n);
        EXPECT_EQ(out, c.expected + std::string(16 - c.expected.size(), '.')) << c.n;
    }
}

TEST(MemBlock, CopyChainToChainAcrossUnequalBlocks) {
    Chain src({"ab", "cdefg", "h"});
    Chain dst({"xxx", "y", "zzzzzz"});
    // Block borders need not line up. The 8 source bytes lie in blocks of 2, 5 and 1 and go into
    // blocks of 3, 1 and 6: "abc", "d", then "efgh" over the first four z, so the last two z
    // remain.
    MemChainCopy(dst.head, src.head);
    EXPECT_EQ(Bytes(dst.head), "abcdefghzz");
    Chain shortDst({"..", "."});
    // The destination holds only 3 bytes, so the copy stops there and the block lengths do not
    // grow.
    MemChainCopy(shortDst.head, src.head);
    EXPECT_EQ(Bytes(shortDst.head), "abc");
}

TEST(MemBlock, CopyFlatBufferIntoChain) {
    Chain dst({"...", "", "....."});
    // The chain has room for 3 + 0 + 5 = 8 bytes. Six bytes fill the first block, pass over the
    // empty one and put "345" into the last, leaving two dots.
    MemChainCopy(dst.head, "0123456789", 6);
    EXPECT_EQ(Bytes(dst.head), "012345..");
    MemChainCopy(dst.head, "0123456789", 10);  // stops at the end of the chain
    EXPECT_EQ(Bytes(dst.head), "01234567");
}

TEST(MemBlock, DeepCopiesAreIndependent) {
    Chain src({"hello", "", "world!"});
    FillUserFields(*src.head->next);
    src.head->next->next->type = 9;
    src.head->callback = [](zor::medialib::MediaChainProcessor*) { return 1; };

    mem_block* copy = clone_chain(src.head);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(Bytes(copy), "helloworld!");
    EXPECT_EQ(Lengths(copy), (std::vector<std::uint32_t>{5, 0, 6}));
    EXPECT_EQ(copy->next->next->type, 9);
    EXPECT_EQ(copy->next->ssrc, 0x11223344u);
    EXPECT_EQ(copy->next->frame_info, (5u << 13) | 9u);
    // The callback is not carried over by clone_chain, though type and user fields are. The pool's
    // deep_clone differs here, as it keeps the callback.
    EXPECT_FALSE(copy->callback);
    EXPECT_NE(copy->data, src.head->data);
    // The value 0x141 is cut to the byte 0x41, the letter A, and written over all 11 bytes. The
    // source keeping its text proves that the two chains have separate buffers.
    MemChainSet(copy, 0x141);  // low byte only
    EXPECT_EQ(Bytes(copy), std::string(11, 'A'));
    EXPECT_EQ(Bytes(src.head), "helloworld!");
    MemFreeAllData(copy);

    // clone_block copies one block with its data and type, and the result is freed separately from
    // the chain it came from.
    mem_block* one = clone_block(src.head->next->next);
    EXPECT_EQ(Bytes(one), "world!");
    EXPECT_EQ(one->next, nullptr);
    EXPECT_EQ(one->type, 9);
    MemFreeAllData(one);

    EXPECT_EQ(clone_chain(nullptr), nullptr);
}

TEST(MemBlock, FreeingFunctions) {
    auto* b = new mem_block;
    b->data = MemAllocBlockData(10);
    b->length = 10;
    // Freeing the data also clears the pointer and the length. That is what lets the block go
    // through MemFreeBlockAndData afterwards without its buffer being freed twice.
    MemFreeBlockData(b);
    EXPECT_EQ(b->data, nullptr);
    EXPECT_EQ(b->length, 0u);
    MemFreeBlockAndData(b);
    MemFreeBlockAndData(nullptr);

    // mem_free_chain leaves plain buffers to their owner.
    std::uint8_t* buffer = MemAllocBlockData(4);
    auto* head = new mem_block;
    head->next = new mem_block;
    head->next->data = buffer;
    EXPECT_EQ(get_last_memblock(head), head->next);
    mem_free_chain(head);
    // This overload takes the raw pointer, since the block that referred to the buffer is already
    // gone.
    MemFreeBlockData(buffer);
    EXPECT_EQ(get_last_memblock(nullptr), nullptr);
}

TEST(MemBlock, SharedDataBlocks) {
    mem_block_with_shared_data own(1500, 7);
    ASSERT_NE(own.data, nullptr);
    EXPECT_EQ(own.length, 1500u);
    EXPECT_EQ(own.flags, MEMBLK_FLAG_SHARED_DATA);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(own.data) % 64, 0u);
    // Touching the last byte lets a memory checker notice an allocation shorter than the stated
    // length.
    own.data[1499] = 1;

    // The array deleter is required: a shared_ptr to a single element type would otherwise use
    // plain delete on memory that came from new[].
    auto buffer =
        std::shared_ptr<std::uint8_t>(new std::uint8_t[32], std::default_delete<std::uint8_t[]>());
    {
        // The block takes its own reference to the buffer, so the count is 2 while it lives and
        // falls back to 1 when the scope ends.
        shared_mem_block_with_shared_data share(buffer, 20, 7);
        EXPECT_EQ(share.data, buffer.get());
        EXPECT_EQ(share.length, 20u);
        EXPECT_EQ(share.flags, MEMBLK_FLAG_SHARED_DATA);
        EXPECT_EQ(buffer.use_count(), 2);
    }
    EXPECT_EQ(buffer.use_count(), 1);

    // With no buffer the requested length of 20 is replaced by 0, so the length never promises
    // bytes that do not exist. The shared data flag is set all the same.
    mem_block_with_shared_data none(std::shared_ptr<std::uint8_t>(), 20, 7);
    EXPECT_EQ(none.data, nullptr);
    EXPECT_EQ(none.length, 0u);
    EXPECT_EQ(none.flags, MEMBLK_FLAG_SHARED_DATA);
}

TEST(MemBlock, BufferAllocator) {
    // A request for zero bytes yields null, and deallocate accepts null, so a caller can pair the
    // two calls without checking the size.
    EXPECT_EQ(mem_block_buffer_allocator::allocate(0), nullptr);
    std::uint8_t* p = mem_block_buffer_allocator::allocate(100);
    ASSERT_NE(p, nullptr);
    p[99] = 1;
    mem_block_buffer_allocator::deallocate(p);
    mem_block_buffer_allocator::deallocate(nullptr);
}

// Fills only the visible width of each row and steps by the pitch, so padding is left alone.
// Chroma planes have half the width and height. Each plane has its own formula, which makes
// swapped planes visible: with seed 9, row 1, column 2 gets 18 in y, 112 in u and 214 in v.
void Paint(YUV420Block& pic, std::uint8_t seed) {
    for (std::uint32_t r = 0; r < pic.height; ++r) {
        for (std::uint32_t c = 0; c < pic.width; ++c) {
            pic.y[r * pic.y_pitch + c] = static_cast<std::uint8_t>(seed + r * 7 + c);
        }
    }
    for (std::uint32_t r = 0; r < pic.height / 2; ++r) {
        for (std::uint32_t c = 0; c < pic.width / 2; ++c) {
            pic.u[r * pic.u_pitch + c] = static_cast<std::uint8_t>(seed + 100 + r + c);
            pic.v[r * pic.v_pitch + c] = static_cast<std::uint8_t>(seed + 200 + r * 3 + c);
        }
    }
}

// Compares only visible bytes, as padding may differ between equal pictures. The dimensions come
// from a alone, so b must be at least as large.
bool SamePicture(const YUV420Block& a, const YUV420Block& b) {
    for (std::uint32_t r = 0; r < a.height; ++r) {
        if (std::memcmp(a.y + r * a.y_pitch, b.y + r * b.y_pitch, a.width) != 0) {
            return false;
        }
    }
    for (std::uint32_t r = 0; r < a.height / 2; ++r) {
        if (std::memcmp(a.u + r * a.u_pitch, b.u + r * b.u_pitch, a.width / 2) != 0 ||
            std::memcmp(a.v + r * a.v_pitch, b.v + r * b.v_pitch, a.width / 2) != 0) {
            return false;
        }
    }
    return true;
}

TEST(YuvBlockBuffer, PlanesLayout) {
    yuv420_block_buffer pic(176, 144);
    ASSERT_NE(pic.y, nullptr);
    EXPECT_EQ(pic.type, 0);
    EXPECT_GE(pic.y_pitch, 176u);
    EXPECT_GE(pic.u_pitch, 88u);
    EXPECT_EQ(pic.u_pitch, pic.v_pitch);
    // V is the lower half of the one chroma allocation.
    EXPECT_EQ(pic.v, pic.u + pic.u_pitch * 72);
    Paint(pic, 1);  // ASan checks every plane is large enough

    // One zero dimension is enough to make the whole picture empty: the height reads 0 although
    // 144 was asked for.
    yuv420_block_buffer empty(0, 144);
    EXPECT_EQ(empty.y, nullptr);
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);
}

TEST(YuvBlockBuffer, CopyFromPictureWithOtherPitches) {
    // A source with tight pitches unlike the destination's aligned ones.
    const std::uint32_t w = 38, h = 10;
    // Three planes packed without gaps: 38 * 10 = 380 bytes of y, then 19 * 5 = 95 bytes each of u
    // and v, 570 in all. u starts at offset 380 and v at 475.
    std::vector<std::uint8_t> planes(w * h + 2 * (w / 2) * (h / 2));
    YUV420Block src;
    src.width = w;
    src.height = h;
    src.y = planes.data();
    src.y_pitch = w;
    src.u = planes.data() + w * h;
    src.u_pitch = w / 2;
    src.v = src.u + (w / 2) * (h / 2);
    src.v_pitch = w / 2;
    FillUserFields(src);
    Paint(src, 9);

    yuv420_block_buffer dst(w, h);
    ASSERT_TRUE(dst.copy_from(src));
    EXPECT_TRUE(SamePicture(src, dst));
    EXPECT_EQ(dst.ssrc, src.ssrc);
    EXPECT_EQ(dst.time, src.time);

    // Two extra rows make the sizes differ. The copy has to be refused before the metadata is
    // touched, hence the ssrc of 0.
    yuv420_block_buffer other(w, h + 2);
    EXPECT_FALSE(other.copy_from(src));
    EXPECT_EQ(other.ssrc, 0u);
    yuv420_block_buffer empty(0, 0);
    EXPECT_FALSE(empty.copy_from(src));
}

TEST(VideoSourceRequest, AspectRatioByMask) {
    using zor::medialib::MSVideoSourceRequest;
    // When two known bits are set one ratio wins: 0x3 gives 16:9 even for 640 by 480, 0x18 gives
    // 9:16 and 0x24 gives 20:3. Mask 0x1 alone is settled by the size limits: 921600 / 1280 = 720
    // rows means 16:9, 307200 / 640 = 480 rows means 4:3, and zero limits fall back to 4:3. 424 by
    // 240 is only close to 16:9, so the match cannot be exact. Masks 0x0 and 0x40 select nothing
    // and give 0, 0.
    struct {
        std::uint8_t mask;
        std::uint16_t maxWidth;
        std::uint32_t maxPixels;
        unsigned h, v;
    } const cases[] = {
        {0x3, 640, 307200, 16, 9},
        {0x1, 1280, 921600, 16, 9},
        {0x1, 640, 307200, 4, 3},
        {0x1, 0, 0, 4, 3},
        {0x1, 424, 424 * 240, 16, 9},
        {0x10, 0, 0, 9, 16},
        {0x18, 0, 0, 9, 16},
        {0x8, 0, 0, 3, 4},
        {0x20, 0, 0, 20, 3},
        {0x24, 0, 0, 20, 3},
        {0x4, 0, 0, 1, 1},
        {0x0, 1280, 921600, 0, 0},
        {0x40, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        MSVideoSourceRequest::Entry e;
        e.aspect_ratio_bitmask = c.mask;
        e.max_width = c.maxWidth;
        e.max_number_of_pixels = c.maxPixels;
        auto ratio = zor::medialib::VSREntryAspectRatio(e);
        EXPECT_EQ(ratio.first, c.h)
            << std::hex << unsigned{c.mask} << std::dec << " " << c.maxWidth;
        EXPECT_EQ(ratio.second, c.v)
            << std::hex << unsigned{c.mask} << std::dec << " " << c.maxWidth;
    }

    MSVideoSourceRequest request;
    request.request_id = 5;
    request.source_id = 7;
    request.reserved = 3;
    request.msi_present = true;
    request.key_frame = true;
    request.entries.resize(2);
    // source_id goes back to all ones and not to zero, unlike the two other numbers checked here.
    request.reset();
    EXPECT_FALSE(request.msi_present);
    EXPECT_FALSE(request.key_frame);
    EXPECT_EQ(request.request_id, 0);
    EXPECT_EQ(request.source_id, 0xFFFFFFFFu);
    EXPECT_EQ(request.reserved, 0);
    EXPECT_TRUE(request.entries.empty());
}

}  // namespace
