// The x-ulpfecuc decoder on frames whose blocks come from the input.
//
// Input: byte 0 selects the form, byte 1 the FEC level (0-7).
// - Raw form (bit 0 clear): blocks follow, each as a flags byte (bit 0 FEC,
//   bit 1 marker, bit 2 gap), a sequence-number step, a 2-byte big-endian
//   length and that many payload bytes.
// - Encoded form (bit 0 set): media payloads as in the raw form are sent
//   through the encoder; then the rest of the input, byte by byte, drops a
//   packet (bit 0) or flips a byte of it (bit 1, at the position in the next
//   two bytes) before the frame is decoded.
// Every block handed downstream is read whole, and the caller's chain must
// come back holding its own blocks in their order.
#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/FilterTemplates.h"
#include "zor/medialib/XULPFECDecoderFilter.h"
#include "zor/medialib/XULPFECEncoderFilter.h"
#include "zor/medialib/mem_block.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;
constexpr std::size_t kMaxBlocks = 96;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Block {
    std::vector<std::uint8_t> bytes;
    std::uint32_t flags = 0;
    std::uint16_t seq = 0;
    std::uint8_t pt = 96;
};

// Reads every byte it is given, so reads past a block's data are caught.
class Sink : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Sink"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        std::size_t count = 0;
        for (const mem_block* b = block; b != nullptr; b = b->next) {
            Check(++count <= 16384);  // also bounds a cycle
            for (std::uint32_t i = 0; i < b->length; ++i) {
                sum += b->data[i];
            }
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    unsigned sum = 0;
};

// Keeps the blocks of one frame; never frees through `next`.
class Chain {
public:
    explicit Chain(const std::vector<Block>& blocks) {
        for (const Block& b : blocks) {
            auto m = std::make_unique<mem_block>();
            m_data.push_back(std::make_unique<std::uint8_t[]>(b.bytes.size() + 1));
            if (!b.bytes.empty()) {
                std::memcpy(m_data.back().get(), b.bytes.data(), b.bytes.size());
            }
            m->data = b.bytes.empty() ? nullptr : m_data.back().get();
            m->length = static_cast<std::uint32_t>(b.bytes.size());
            m->flags = b.flags;
            m->sequence_number = b.seq;
            m->payload_type = b.pt;
            if (!m_blocks.empty()) {
                m_blocks.back()->next = m.get();
            }
            m_blocks.push_back(std::move(m));
        }
    }
    mem_block* head() { return m_blocks.empty() ? nullptr : m_blocks.front().get(); }
    void CheckIntact() const {
        const mem_block* b = m_blocks.empty() ? nullptr : m_blocks.front().get();
        for (const auto& own : m_blocks) {
            Check(b == own.get());
            b = b->next;
        }
        Check(b == nullptr);
    }

private:
    std::vector<std::unique_ptr<std::uint8_t[]>> m_data;
    std::vector<std::unique_ptr<mem_block>> m_blocks;
};

// Raw-form blocks from the input; `seq` continues from where it stood.
std::vector<Block> ReadBlocks(const std::uint8_t*& data, std::size_t& size, std::uint16_t& seq,
                              bool media) {
    std::vector<Block> blocks;
    while (size >= 4 && blocks.size() < kMaxBlocks) {
        Block b;
        const std::uint8_t flags = data[0];
        seq = static_cast<std::uint16_t>(seq + data[1]);
        std::size_t length = read16(data + 2);
        data += 4;
        size -= 4;
        if (media) {
            length %= 1600;
        }
        if (length > size) {
            length = size;
        }
        b.bytes.assign(data, data + length);
        data += length;
        size -= length;
        b.flags = ((flags & 1) ? MEMBLK_FLAG_PROTECTION : 0u) |
                  ((flags & 2) ? MEMBLK_FLAG_MARKER : 0u) |
                  ((flags & 4) ? MEMBLK_FLAG_SEQUENCE_GAP : 0u);
        if (media) {
            b.flags &= ~MEMBLK_FLAG_PROTECTION;
        }
        b.seq = seq;
        b.pt = (flags & 1) ? 120 : 96;
        blocks.push_back(std::move(b));
        if (media && (flags & 0x80)) {
            break;  // the rest of the input says what is lost
        }
    }
    return blocks;
}

// Captures what the encoder sends.
class Recorder : public filter_with_in_pin<PutBufferPin, IPutBufferPinOwner> {
public:
    const char* GetFilterName() const override { return "Recorder"; }
    Error OnMediaChange(IMediaPin*, const Media&) override { return Error::Success; }
    Error OnStart(IMediaPin*) override { return Error::Success; }
    void OnStop(IMediaPin*) override {}
    Error OnFrame(IPutBufferPin*, mem_block* block) override {
        sent.clear();
        for (const mem_block* b = block; b != nullptr; b = b->next) {
            Block copy;
            copy.bytes.assign(b->data, b->data + b->length);
            copy.flags = b->flags;
            copy.pt = b->payload_type;
            sent.push_back(std::move(copy));
        }
        return Error::Success;
    }
    PutBufferPin& input() { return in_pin; }
    std::vector<Block> sent;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > kMaxInput) {
        return 0;
    }
    const bool encoded = (data[0] & 1) != 0;
    const unsigned level = data[1] % 8;
    data += 2;
    size -= 2;
    std::uint16_t seq = 65500;
    std::vector<Block> frame;
    if (!encoded) {
        frame = ReadBlocks(data, size, seq, false);
    } else {
        std::vector<Block> media = ReadBlocks(data, size, seq, true);
        if (media.empty()) {
            return 0;
        }
        media.back().flags |= MEMBLK_FLAG_MARKER;
        XULPFECEncoderFilter encoder;
        Recorder recorder;
        Check(encoder.find_pin(OUT_PIN_NAME)->connect(&recorder.input()) == Error::Success);
        encoder.set_ptype(120);
        encoder.set_fec_level(level);
        Chain chain(media);
        encoder.OnFrame(nullptr, chain.head());
        chain.CheckIntact();
        std::uint16_t next = 1000;
        bool gap = false;
        for (std::size_t i = 0; i < recorder.sent.size(); ++i) {
            Block b = recorder.sent[i];
            b.seq = next++;
            const std::uint8_t what = size > 0 ? data[0] : 0;
            if (size > 0) {
                ++data;
                --size;
            }
            if (what & 1) {
                gap = true;
                continue;
            }
            if ((what & 2) && size >= 2 && !b.bytes.empty()) {
                b.bytes[read16(data) % b.bytes.size()] ^= static_cast<std::uint8_t>(what | 0x80);
                data += 2;
                size -= 2;
            }
            if (gap) {
                b.flags |= MEMBLK_FLAG_SEQUENCE_GAP;
            }
            gap = false;
            frame.push_back(std::move(b));
        }
    }
    if (frame.empty()) {
        return 0;
    }

    XULPFECDecoderFilter decoder;
    Sink sink;
    Check(decoder.find_pin(OUT_PIN_NAME)->connect(&sink.input()) == Error::Success);
    Chain chain(frame);
    decoder.OnFrame(nullptr, chain.head());
    chain.CheckIntact();
    // A second frame reuses the restore buffers.
    Chain again(frame);
    decoder.OnFrame(nullptr, again.head());
    again.CheckIntact();
    return 0;
}
