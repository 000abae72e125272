// H.264 RBSP bit reader and Annex B splitter.
//
// Input: byte 0 chooses the read pattern, the rest is the RBSP read with
// u, i, ue, se and next_bits until the reader stops moving; the whole input
// is then cut with split_annexb. Reads must stay inside the SODB length and
// every unit inside the input.
#include <cstdint>
#include <cstdlib>

#include "zor/medialib/H264BitStream.h"

using namespace zor::medialib;

namespace {

constexpr std::size_t kMaxInput = 65536;

void Check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

void FuzzReader(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return;
    }
    const std::uint8_t pattern = data[0];
    H264::BitStream s(data + 1, size - 1);
    const std::int64_t bits = std::int64_t{s.sodb_length()} * 8;
    for (unsigned step = 0;; ++step) {
        const std::int32_t before = s.bit_position();
        switch ((pattern >> (2 * (step % 4))) & 3) {
            case 0:
                (void)s.ue();
                break;
            case 1:
                (void)s.se();
                break;
            case 2: {
                const int n = 1 + static_cast<int>((step * 7 + pattern) % 32);
                const std::uint32_t peek = s.next_bits(n);
                Check(s.u(n) == peek);
                break;
            }
            default:
                (void)s.i(1 + static_cast<int>(step % 32));
                break;
        }
        (void)s.more_rbsp_data();
        Check(s.bit_position() >= before && s.bit_position() <= bits);
        if (s.bit_position() == before && step > 8) {
            break;
        }
    }
}

void FuzzAnnexB(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* cursor = data;
    const std::uint8_t* end = data + size;
    byte_string nal;
    while (cursor < end) {
        const std::uint8_t* before = cursor;
        const bool ok = H264::split_annexb(cursor, end, nal);
        Check(cursor > before && cursor <= end);
        if (!ok) {
            break;
        }
        Check(nal.size() <= static_cast<std::size_t>(cursor - before));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > kMaxInput) {
        return 0;
    }
    FuzzReader(data, size);
    FuzzAnnexB(data, size);
    return 0;
}
