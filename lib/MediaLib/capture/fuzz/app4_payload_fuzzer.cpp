// H.264 in APP4 segments of MJPEG frames: payload search, chain total, join
// and the end-of-image scan over arbitrary frames. The joined bytes must
// equal the announced total and every piece must lie inside the frame.
#include <cstdint>
#include <vector>

#include "zor/medialib/EmbeddedStreamPayload.h"

namespace esp = zor::medialib::embedded_stream_payload;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t left = size;
    const std::uint8_t* first = esp::FindNextH264Payload(data, left);
    const std::uint64_t total = esp::FindTotalSizeOfH264Payload(data, size);
    if (first != nullptr) {
        const auto piece = esp::PieceOf(first);
        if (piece.data < data || piece.data + piece.size > data + size)
            __builtin_trap();
        if (total != 0) {
            std::vector<std::uint8_t> buffer;
            if (esp::JoinH264Payload(data, size, first, total, buffer) != total)
                __builtin_trap();
            if (buffer.size() < total)
                __builtin_trap();
        }
    } else if (total != 0) {
        __builtin_trap();
    }
    const auto end = esp::FindEndOfImage(data, size);
    if (end.status == esp::JpegEndStatus::Found) {
        if (end.length > size || end.length < 3)
            __builtin_trap();
        std::vector<std::uint8_t> fixed;
        if (!esp::HasHuffmanTable(data, end.length))
            esp::InsertStandardHuffmanTable(data, end.length, fixed);
    }
    return 0;
}
