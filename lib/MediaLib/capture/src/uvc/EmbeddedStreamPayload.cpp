/*
 * Extracts an H.264 stream that is embedded in the APP4 segments (FF E4) of a JPEG frame, and
 * offers helpers for the JPEG itself: finding its end and adding a Huffman table. The functions
 * walk the frame from marker to marker and skip segments by their length field, so bytes inside a
 * segment are not mistaken for markers. For the stream, FindNextH264Payload finds and checks a
 * segment, PieceOf locates the data in it, and FindTotalSizeOfH264Payload and JoinH264Payload
 * repeat both along the chain.
 */
#include "zor/medialib/EmbeddedStreamPayload.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib::embedded_stream_payload {

namespace {

// JPEG length fields are big-endian, while the fields of the embedded header are little-endian;
// hence both kinds of reader. Working byte by byte, they need no alignment.
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] << 8 | p[1]);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[1] << 8 | p[0]);
}
std::uint32_t le32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Markers that the walks below treat as followed by a two-byte length: C0 to C4, scan start (DA),
// quantization tables (DB), restart interval (DD), application data (E0 to EF) and comments (FE).
// For other markers they advance by two bytes.
bool hasLength(std::uint8_t m) {
    return (m >= 0xC0 && m <= 0xC4) || m == 0xDA || m == 0xDB || m == 0xDD ||
           (m >= 0xE0 && m <= 0xEF) || m == 0xFE;
}

// A segment whose 2 + L bytes lie in the frame: the header, the size field
// and the piece must all lie inside it.
bool isValidPayload(const std::uint8_t* seg) {
    // The length counts its own two bytes but not the marker, so l - 2 bytes follow from seg + 4,
    // which is also where h counts from. With l = 40 and h = 22 the size field is at seg + 26 and
    // the piece starts at seg + 30, so 22 + 4 + s <= 38 allows up to 12 bytes.
    const std::uint64_t l = be16(seg + 2);
    if (l < 10)
        return false;  // offsets 6..11 are not in the segment
    const std::uint64_t h = le16(seg + 6);
    if (h >= l - 2)
        return false;
    if (std::memcmp(seg + 8, "H264", 4) != 0 && std::memcmp(seg + 8, "h264", 4) != 0)
        return false;
    if (h + 4 > l - 2)
        return false;  // the size field itself does not fit
    // The sum below is done in 64 bits, so even the largest 32-bit size cannot wrap round and pass
    // the test.
    const std::uint64_t s = le32(seg + 4 + h);
    return h + 4 + s <= l - 2;
}

}  // namespace

// On entry remaining is the number of bytes at data; on a hit it becomes the number from the
// returned segment to the end. When null is returned it is left unchanged.
const std::uint8_t* FindNextH264Payload(const std::uint8_t* data, std::size_t& remaining) {
    if (data == nullptr)
        return nullptr;
    const std::size_t n = remaining;
    std::size_t pos = 0;
    // Each step moves by no more than what is left, so pos stays at or below n and the unsigned
    // difference cannot wrap.
    while (n - pos >= 2) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t m = data[pos + 1];
        // Covers FF 00 too, the stuffed form of an FF byte in entropy-coded data, which is not a
        // marker.
        if (m < 0xC0 || m == 0xFF) {
            pos += 2;
        } else if (m == 0xD9) {
            return nullptr;
        } else if (m == 0xE4) {
            const std::size_t left = n - pos;
            if (left < 4)
                return nullptr;
            const std::size_t segment = 2 + std::size_t{be16(data + pos + 2)};
            // A segment that runs past the frame ends the search, since there is no known position
            // to go on from.
            if (segment > left)
                return nullptr;
            if (isValidPayload(data + pos)) {
                remaining = left;
                return data + pos;
            }
            // An APP4 segment that holds no valid payload is skipped whole, and the search goes on
            // behind it.
            pos += segment;
            if (n - pos <= 1)
                return nullptr;
        } else if (hasLength(m)) {
            if (n - pos < 4)
                return nullptr;
            const std::size_t segment = 2 + std::size_t{be16(data + pos + 2)};
            if (segment > n - pos)
                return nullptr;
            pos += segment;
        } else {
            pos += 2;
        }
    }
    return nullptr;
}

// Does no checks of its own: the segment must come from FindNextH264Payload. The result points
// into the frame and is valid only as long as the frame is.
PayloadPiece PieceOf(const std::uint8_t* segment) {
    const std::size_t h = le16(segment + 6);
    return {segment + 8 + h, le32(segment + 4 + h)};
}

std::uint64_t FindTotalSizeOfH264Payload(const std::uint8_t* data, std::size_t length) {
    std::size_t left = length;
    const std::uint8_t* seg = FindNextH264Payload(data, left);
    std::uint64_t total = 0;
    while (seg != nullptr) {
        const std::size_t size = 2 + std::size_t{be16(seg + 2)};
        // A chain that reaches the very end of the frame counts as no payload at all, and the
        // sizes added so far are discarded.
        if (left <= size)
            return 0;  // no image data behind the chain
        total += PieceOf(seg).size;
        // left was counted from seg, so less the segment it is what lies behind it, as the next
        // call expects.
        left -= size;
        seg = FindNextH264Payload(seg + size, left);
    }
    return total;
}

std::size_t JoinH264Payload(const std::uint8_t* frame, std::size_t frameLength,
                            const std::uint8_t* firstSegment, std::uint64_t totalSize,
                            std::vector<std::uint8_t>& buffer) {
    // Room for 1.3 times the payload: a total of 1000 gives 1300 bytes. The buffer grows but is
    // not shrunk here, so the return value, not buffer.size(), tells how much was written.
    const std::uint64_t wanted = totalSize * 13 / 10;
    if (buffer.size() < wanted)
        buffer.resize(static_cast<std::size_t>(wanted));
    if (firstSegment == nullptr || firstSegment < frame || firstSegment >= frame + frameLength) {
        return 0;
    }
    std::size_t left = static_cast<std::size_t>(frame + frameLength - firstSegment);
    // Re-validate the first segment: the caller's pointer is trusted only as
    // a position.
    const std::uint8_t* seg = FindNextH264Payload(firstSegment, left);
    std::size_t pos = 0;
    while (seg != nullptr) {
        const PayloadPiece piece = PieceOf(seg);
        // A piece that no longer fits ends the joining, and the pieces copied before it still
        // count. pos never exceeds the buffer size, so the difference cannot wrap.
        if (piece.size > buffer.size() - pos)
            break;
        std::memcpy(buffer.data() + pos, piece.data, piece.size);
        pos += piece.size;
        const std::size_t size = 2 + std::size_t{be16(seg + 2)};
        // Unlike in FindTotalSizeOfH264Payload, reaching the end of the frame here keeps what has
        // been joined.
        if (left <= size)
            break;
        left -= size;
        seg = FindNextH264Payload(seg + size, left);
    }
    return pos;
}

zor::base::NtpTime referenceTimeToNtpTime(std::uint64_t t) {
    zor::base::NtpTime time;
    // t counts steps of 100 ns, ten million to the second: 25000000 becomes 2 seconds and 500000
    // microseconds. Anything finer than a microsecond is dropped.
    time.SetTimeMicroseconds(static_cast<std::uint32_t>(t / 10000000u),
                             static_cast<std::uint32_t>((t / 10) % 1000000u));
    return time;
}

// Returns the offset just behind the end marker: FF D9 at 1000 gives 1002. Segments are skipped by
// length, so the end marker of a thumbnail inside application data is not taken for that of the
// frame.
JpegEnd FindEndOfImage(const std::uint8_t* data, std::size_t length) {
    if (data == nullptr)
        return {};
    std::size_t pos = 0;
    while (length - pos >= 2) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t m = data[pos + 1];
        if (m == 0xD9) {
            // An end marker at the very start has no image before it, so the default result is
            // returned, as it is when no end is found.
            if (pos == 0)
                return {};
            const std::size_t end = pos + 2;
            if (end > length)
                return {JpegEndStatus::Corrupted, 0};
            return {JpegEndStatus::Found, end};
        }
        if (m >= 0xC0 && m != 0xFF && hasLength(m)) {
            if (length - pos < 4)
                return {};
            const std::size_t segment = 2 + std::size_t{be16(data + pos + 2)};
            if (segment > length - pos)
                return {};
            pos += segment;
        } else {
            pos += 2;
        }
    }
    return {};
}

namespace {
// Position of the first header marker `wanted` before the entropy-coded data
// (SOS ends the header), or `length` when there is none.
std::size_t findHeaderMarker(const std::uint8_t* data, std::size_t length, std::uint8_t wanted) {
    std::size_t pos = 0;
    while (length - pos >= 2) {
        if (data[pos] != 0xFF) {
            ++pos;
            continue;
        }
        const std::uint8_t m = data[pos + 1];
        // Tested before the stop condition, so that the scan start, which ends the header, can
        // itself be searched for.
        if (m == wanted)
            return pos;
        if (m == 0xDA || m == 0xD9)
            return length;
        if (m >= 0xC0 && m != 0xFF && hasLength(m)) {
            if (length - pos < 4)
                return length;
            const std::size_t segment = 2 + std::size_t{be16(data + pos + 2)};
            if (segment > length - pos)
                return length;
            pos += segment;
        } else {
            pos += 2;
        }
    }
    return length;
}
}  // namespace

// Just the header counts: a table that comes after the first scan start is not seen.
bool HasHuffmanTable(const std::uint8_t* data, std::size_t length) {
    return data != nullptr && findHeaderMarker(data, length, 0xC4) < length;
}

// Copies the frame to out with the standard table placed directly before the scan start, since a
// decoder needs the tables before the scan data. Without a scan start it returns false and leaves
// out untouched. data must not point into out, which is cleared before the copying.
bool InsertStandardHuffmanTable(const std::uint8_t* data, std::size_t length,
                                std::vector<std::uint8_t>& out) {
    if (data == nullptr)
        return false;
    const std::size_t sos = findHeaderMarker(data, length, 0xDA);
    if (sos >= length)
        return false;
    out.clear();
    // The two extra bytes are the FF C4 marker, which the table array does not include. Reserving
    // the full size spares the inserts a reallocation.
    out.reserve(length + 2 + sizeof kStandardHuffmanTable);
    out.insert(out.end(), data, data + sos);
    out.push_back(0xFF);
    out.push_back(0xC4);
    out.insert(out.end(), std::begin(kStandardHuffmanTable), std::end(kStandardHuffmanTable));
    out.insert(out.end(), data + sos, data + length);
    return true;
}

// clang-format off
const std::uint8_t kStandardHuffmanTable[418] = {
    0x01, 0xA2,
    // luminance DC
    0x00, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // luminance AC
    0x10, 0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d,
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07,
    0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0,
    0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28,
    0x29, 0x2a, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49,
    0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69,
    0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89,
    0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
    0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3, 0xc4, 0xc5,
    0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
    // chrominance DC
    0x01, 0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0,
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11,
    // chrominance AC
    0x11, 0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77,
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71,
    0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0,
    0x15, 0x62, 0x72, 0xd1, 0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26,
    0x27, 0x28, 0x29, 0x2a, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87,
    0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3, 0xa4, 0xa5,
    0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8,
    0xf9, 0xfa,
};
// clang-format on

}  // namespace zor::medialib::embedded_stream_payload
