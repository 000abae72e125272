// H.264 RTP payload readers: STAP-A and PACSI splitting, the new-stream test,
// FU-A reassembly and the receive-side sequence check.
//
// Input: the whole input is read as a STAP-A, a PACSI and an is_new_stream
// payload; then as 2-byte big-endian length-prefixed FU-A payloads fed to one
// accumulator, and as one frame of RTP payload blocks for the sequence check
// (byte 0 of each payload picks its block's flags and numbering), run twice.
// Split units are re-aggregated and must split back unchanged; the input cut
// into FU-A fragments (limit from its first two bytes) must reassemble to
// itself.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "zor/medialib/H264SequenceControl.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/RFC6184.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

// Calls abort directly instead of assert, so the checks still fire when NDEBUG is defined.
void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Sums each unit plus its 2-byte length prefix, without the aggregate's own header: units of 3 and
// 4 bytes give 5 + 6 = 11. Callers add that header, 1 byte for a STAP-A and 5 for a PACSI. An
// empty unit aborts here.
std::size_t TotalSize(const byte_string_list& units) {
    std::size_t total = 0;
    for (const auto& u : units) {
        Check(!u.empty());
        total += u.size() + 2;
    }
    return total;
}

// The comparison is between unit lists, so count, order and bytes must all survive; the rebuilt
// aggregate itself is not compared with the input.
void CheckReaggregates(const byte_string_list& units) {
    if (units.empty()) {
        return;
    }
    byte_string stap;
    RFC6184::create_stap_a(stap, units[0]);
    for (std::size_t i = 1; i < units.size(); ++i) {
        RFC6184::add_to_stap_a(stap, units[i]);
    }
    byte_string_list again;
    Check(RFC6184::split_stap_a(stap, again));
    Check(again == units);
}

void FuzzStapA(const byte_string& input) {
    byte_string_list units;
    const bool ok = RFC6184::split_stap_a(input, units);
    Check(!ok || !units.empty());
    // Runs for rejected input too, so units left by a failed split are also bounded. The empty
    // case is exempt because 0 + 1 would exceed a zero-length input.
    Check(TotalSize(units) + 1 <= input.size() || units.empty());
    if (ok) {
        CheckReaggregates(units);
    }
}

void FuzzPacsi(const byte_string& input) {
    std::uint16_t donc = 0;
    byte_string_list units;
    if (RFC6190::split_pacsi(input, donc, units)) {
        Check(!units.empty());
        Check(TotalSize(units) + 5 <= input.size());
    }
    (void)H264UC::is_pacsi_contains_full_ms_stream_layout(input);
    (void)H264UC::is_new_stream(input);
}

void FuzzFuAReassembly(const byte_string& input) {
    byte_string accumulator;
    std::size_t offset = 0;
    while (offset + 2 <= input.size()) {
        const std::size_t size = (std::size_t{input[offset]} << 8) | input[offset + 1];
        offset += 2;
        // Compares with the bytes left instead of adding to offset; the loop condition keeps the
        // subtraction from wrapping. A zero length passes and feeds an empty fragment.
        if (size > input.size() - offset) {
            break;
        }
        const byte_string fragment(input.begin() + static_cast<std::ptrdiff_t>(offset),
                                   input.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
        const std::size_t before = accumulator.size();
        // Starts as true so the failure branch can tell that combine_fu_a reset it.
        bool complete = true;
        if (RFC6184::combine_fu_a(fragment, accumulator, complete)) {
            // The first fragment's two FU bytes become one rebuilt NAL header, and later fragments
            // lose both. Two 10-byte fragments therefore grow the accumulator to 9, then 17.
            Check(accumulator.size() == before + fragment.size() - (before == 0 ? 1 : 2));
            if (complete) {
                // One fragment may not both start and finish a unit.
                Check(before != 0);
                accumulator.clear();
            }
        } else {
            Check(!complete);
            Check(accumulator.size() == before);
            // Emptied only after the check that a rejected fragment changed nothing; the next
            // record then has to start a new unit.
            accumulator.clear();
        }
    }
}

void FuzzFuARoundTrip(const byte_string& input) {
    if (input.size() < 2) {
        return;
    }
    // The range is 3 to 2050, so at least one payload byte fits behind the two FU bytes. Leading
    // bytes 08 05 give 2053 % 2048 = 5, hence a limit of 8.
    const auto limit = static_cast<std::uint16_t>(3 + ((input[0] << 8 | input[1]) % 2048));
    byte_string_list fragments;
    RFC6184::split_to_fu_a(input, limit, fragments);
    if (input.size() <= limit) {
        Check(fragments.empty());
        return;
    }
    byte_string accumulator;
    bool complete = false;
    for (std::size_t i = 0; i < fragments.size(); ++i) {
        Check(fragments[i].size() <= limit);
        Check(RFC6184::combine_fu_a(fragments[i], accumulator, complete));
        // Completion must come with the last fragment and no earlier.
        Check(complete == (i + 1 == fragments.size()));
    }
    // The forbidden and NRI bits and the type travel; the rebuilt header
    // equals the original.
    Check(accumulator == input);
}

// The blocks point into payloads without owning the bytes, so that vector is filled before the
// first block is built and left alone afterwards.
void FuzzSequenceControl(const byte_string& input) {
    std::vector<byte_string> payloads;
    std::size_t offset = 0;
    while (offset + 2 <= input.size() && payloads.size() < 256) {
        const std::size_t size = (std::size_t{input[offset]} << 8) | input[offset + 1];
        offset += 2;
        if (size > input.size() - offset) {
            break;
        }
        payloads.emplace_back(input.begin() + static_cast<std::ptrdiff_t>(offset),
                              input.begin() + static_cast<std::ptrdiff_t>(offset + size));
        offset += size;
    }
    if (payloads.empty()) {
        return;
    }
    std::vector<std::unique_ptr<mem_block>> blocks;
    for (auto& p : payloads) {
        auto b = std::make_unique<mem_block>(7);
        b->data = p.data();
        b->length = static_cast<std::uint32_t>(p.size());
        const std::uint8_t control = p.empty() ? 0 : p[0];
        b->flags = (control & 0x80) != 0 && (control & 0x1F) == 0x1F ? MEMBLK_FLAG_PROTECTION : 0;
        // blocks.size() is this block's index. Low five bits of zero, or an empty payload, add
        // one: index 2 becomes 3, leaving 2 missing and usually duplicating the next block's
        // number.
        b->sequence_number =
            static_cast<std::uint16_t>(blocks.size() + ((control & 0x1F) == 0 ? 1 : 0));
        if (!blocks.empty()) {
            // The links are raw pointers; the vector owns the blocks, and its growth moves only
            // the unique_ptrs.
            blocks.back()->next = b.get();
        }
        blocks.push_back(std::move(b));
    }
    blocks.back()->flags |= MEMBLK_FLAG_MARKER;
    // Declared outside the loop so the second round meets the state left by the first.
    H264SequenceControl control;
    for (int round = 0; round < 2; ++round) {
        byte_string_list units;
        if (control.is_sequence_correct(blocks.front().get(), &units)) {
            std::size_t total = 0;
            for (const auto& u : units) {
                total += u.size();
            }
            Check(total <= input.size());
        }
        for (auto& b : blocks) {
            // Moves the frame on by its block count so the next round follows directly: 0, 1, 2
            // become 3, 4, 5.
            b->sequence_number = static_cast<std::uint16_t>(b->sequence_number + blocks.size());
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    const byte_string input(data, data + size);
    FuzzStapA(input);
    FuzzPacsi(input);
    FuzzFuAReassembly(input);
    FuzzFuARoundTrip(input);
    FuzzSequenceControl(input);
    return 0;
}
