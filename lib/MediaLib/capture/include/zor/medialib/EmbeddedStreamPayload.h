#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zor/base/NtpTime.h"

// H.264 carried in APP4 marker segments of a camera's MJPEG frames. Every
// read is bounded by the segment's length field and by the bytes left in the
// frame.
namespace zor::medialib::embedded_stream_payload {

// The start of the first valid payload segment at or after `data`, or null.
// `remaining` is the count of bytes from `data` to the end of the frame; on a
// hit it becomes the count from the returned segment to the end of the frame.
const std::uint8_t* FindNextH264Payload(const std::uint8_t* data, std::size_t& remaining);

// The sum of the pieces' sizes over the frame's chain of payload segments; 0
// without payload or when the chain reaches the end of the frame.
std::uint64_t FindTotalSizeOfH264Payload(const std::uint8_t* data, std::size_t length);

// The piece of one valid payload segment (as FindNextH264Payload returns it).
struct PayloadPiece {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0;
};
PayloadPiece PieceOf(const std::uint8_t* segment);

// Joins the pieces of the chain starting at `firstSegment` into `buffer`,
// which grows to at least 1.3 x `totalSize` (zero-filled) and never shrinks.
// Returns the bytes written; pieces beyond the buffer are not copied.
std::size_t JoinH264Payload(const std::uint8_t* frame, std::size_t frameLength,
                            const std::uint8_t* firstSegment, std::uint64_t totalSize,
                            std::vector<std::uint8_t>& buffer);

// 100 ns units to whole seconds and microseconds.
zor::base::NtpTime referenceTimeToNtpTime(std::uint64_t t);

enum class JpegEndStatus { Found, NotFound, Corrupted };
struct JpegEnd {
    JpegEndStatus status = JpegEndStatus::NotFound;
    std::size_t length = 0;  // up to and including EOI when found
};
// Where the JPEG image ends: APP4 segments are stepped over like other APPn.
JpegEnd FindEndOfImage(const std::uint8_t* data, std::size_t length);

// The 418-byte body (length field 0x01A2 first) of a DHT segment with the
// four standard Huffman tables of ITU-T T.81 Annex K.3.
extern const std::uint8_t kStandardHuffmanTable[418];

// True when a DHT segment stands before the frame's SOS.
bool HasHuffmanTable(const std::uint8_t* data, std::size_t length);
// Copies the frame into `out` with the standard table as a DHT segment
// before its SOS; false (out untouched) when the frame has no SOS.
bool InsertStandardHuffmanTable(const std::uint8_t* data, std::size_t length,
                                std::vector<std::uint8_t>& out);

}  // namespace zor::medialib::embedded_stream_payload
