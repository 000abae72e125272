/*
 * Reads H.264 syntax elements bit by bit and cuts Annex B streams into NAL units. BitStream keeps
 * a bit position over a buffer whose trailing zero bytes are ignored; its fixed-length reads go
 * through GetBits and its Exp-Golomb reads through GetVLCSymbol and a mapping function. A read
 * that would pass the end gives 0 or false and leaves the position where it was. split_annexb
 * stands apart from the class and keeps its state in the caller's cursor.
 */
#include "zor/medialib/H264BitStream.h"

#include <algorithm>
#include <climits>

namespace zor::medialib {

const char* nal_unit_type_name(std::uint8_t nal_header) {
    static constexpr const char* kNames[32] = {
        "<undefined>", "SLICE",       "DP-A",        "DP-B",        "DP-C",        "IDR",
        "SEI",         "SPS",         "PPS",         "AUD",         "EOSQ",        "EOST",
        "FILLER",      "SPS-EX",      "PREFIX",      "SUB-SPS",     "DPS",         "RESERVED-17",
        "RESERVED-18", "SLICE-AUX",   "SLICE-EX",    "SLICE-EX-D",  "RESERVED-22", "RESERVED-23",
        "STAP-A",      "<undefined>", "<undefined>", "<undefined>", "FU-A",        "<undefined>",
        "PACSI",       "<undefined>"};
    return kNames[nal_header & 0x1F];
}

namespace H264 {

namespace {

// Bit 0 is the top bit of the first byte; callers check the range.
int BitAt(const std::uint8_t* buffer, std::int64_t p) {
    return (buffer[p / 8] >> (7 - p % 8)) & 1;
}

}  // namespace

// The last non-zero byte is the one with the stop bit, so the bytes 68 80 00 give 2. All zeros
// give 0.
int RBSPtoSODB(const std::uint8_t* buffer, int last_byte_pos) {
    for (int i = last_byte_pos - 1; i >= 0; --i) {
        if (buffer[i] != 0) {
            return i + 1;
        }
    }
    return 0;
}

int GetBits(const std::uint8_t* buffer, int bit_offset, int* info, int bit_count, int n) {
    // The sum is formed in 64 bits so that a large offset cannot wrap past the check.
    if (n < 0 || n > 32 || bit_offset < 0 || std::int64_t{bit_offset} + n > bit_count) {
        return -1;
    }
    std::uint32_t bits = 0;
    for (int k = 0; k < n; ++k) {
        bits =
            (bits << 1) | static_cast<std::uint32_t>(BitAt(buffer, std::int64_t{bit_offset} + k));
    }
    *info = static_cast<int>(bits);
    return n;
}

// Reads an Exp-Golomb code: a run of zeros, a one, then as many info bits as there were zeros. The
// bits 00101 have two zeros and info 1, and the length returned is 5.
int GetVLCSymbol(const std::uint8_t* buffer, int bit_offset, int* info, int byte_count) {
    if (bit_offset < 0 || byte_count <= 0) {
        return -1;
    }
    const std::int64_t total = std::int64_t{byte_count} * 8;
    std::int64_t p = bit_offset;
    int zeros = 0;
    while (p < total && BitAt(buffer, p) == 0) {
        ++zeros;
        ++p;
    }
    // No leading one, or more info bits than an int holds.
    if (p >= total || zeros > 31 || p + 1 + zeros > total) {
        return -1;
    }
    ++p;
    std::uint32_t bits = 0;
    for (int k = 0; k < zeros; ++k) {
        bits = (bits << 1) | static_cast<std::uint32_t>(BitAt(buffer, p + k));
    }
    *info = static_cast<int>(bits);
    return 2 * zeros + 1;
}

// Half the odd code length, rounded down, is the number of leading zeros: length 5 and info 1 give
// 4 + 1 - 1 = 4.
void linfo_ue(int length, int info, int* value, int* /*second_value*/) {
    const std::int64_t code_num = (std::int64_t{1} << (length / 2)) + info - 1;
    *value = static_cast<int>(static_cast<std::uint32_t>(code_num));
}

// Here k is the code number plus one, and an even k gives a positive value: 00101 has k = 5 and
// becomes -2, 00100 has k = 4 and becomes 2.
void linfo_se(int length, int info, int* value, int* /*second_value*/) {
    const std::int64_t k = (std::int64_t{1} << (length / 2)) + info;
    const std::int64_t half = k / 2;
    *value = static_cast<int>(static_cast<std::uint32_t>((k % 2 == 0) ? half : -half));
}

// The size is capped so that length * 8 still fits an int.
BitStream::BitStream(const std::uint8_t* d, std::size_t size)
    : data(d), length(RBSPtoSODB(d, static_cast<int>(std::min<std::size_t>(size, INT_MAX / 8)))) {}

bool BitStream::ReadFixed(int n, std::uint32_t& bits) const {
    int info = 0;
    if (GetBits(data, bit_offset, &info, length * 8, n) < 0) {
        return false;
    }
    bits = static_cast<std::uint32_t>(info);
    return true;
}

std::uint32_t BitStream::u(int n) {
    used_bits += n;
    std::uint32_t bits = 0;
    if (!ReadFixed(n, bits)) {
        return 0;
    }
    bit_offset += n;
    return bits;
}

std::int32_t BitStream::i(int n) {
    const std::uint32_t bits = u(n);
    if (n <= 0 || n >= 32) {
        return static_cast<std::int32_t>(bits);
    }
    // Flipping the sign bit and subtracting it extends the sign: with n = 4, 1101 is 13, 13 ^ 8 =
    // 5 and 5 - 8 = -3.
    const std::uint32_t sign = std::uint32_t{1} << (n - 1);
    return static_cast<std::int32_t>((bits ^ sign) - sign);
}

std::uint32_t BitStream::next_bits(int n) const {
    std::uint32_t bits = 0;
    return ReadFixed(n, bits) ? bits : 0;
}

std::int32_t BitStream::ReadMapped(void (*mapping)(int, int, int*, int*)) {
    TSyntaxElement element;
    element.mapping = mapping;
    if (!readSyntaxElement_VLC(element)) {
        return 0;
    }
    used_bits += element.length;
    return element.value;
}

std::int32_t BitStream::ue() {
    return ReadMapped(&linfo_ue);
}

std::int32_t BitStream::se() {
    return ReadMapped(&linfo_se);
}

bool BitStream::readSyntaxElement_VLC(TSyntaxElement& element) {
    int info = 0;
    const int bits = GetVLCSymbol(data, bit_offset, &info, length);
    if (bits < 0) {
        element.length = -1;
        return false;
    }
    element.length = bits;
    element.info = info;
    bit_offset += bits;
    if (element.mapping != nullptr) {
        element.mapping(element.length, element.info, &element.value, &element.second_value);
    }
    return true;
}

bool BitStream::readSyntaxElement_FLC(TSyntaxElement& element) {
    std::uint32_t bits = 0;
    if (!ReadFixed(element.length, bits)) {
        return false;
    }
    element.info = static_cast<std::int32_t>(bits);
    element.value = element.info;
    bit_offset += element.length;
    return true;
}

bool BitStream::more_rbsp_data() const {
    const std::int32_t byte = bit_offset / 8;
    if (byte < length - 1) {
        return true;
    }
    if (byte >= length) {
        return false;
    }
    // In the last byte, the remaining bits are data unless they are the stop bit followed by
    // zeros. For a last byte of A0 the answer is true at bits 0 and 1 and false at bit 2, the stop
    // bit.
    const int bit = 7 - bit_offset % 8;
    if (((data[byte] >> bit) & 1) == 0) {
        return true;
    }
    const unsigned lower = data[byte] & ((1u << bit) - 1);
    return lower != 0;
}

// Gives the bytes between the next start code and the one after it. From 00 00 00 01 67 42 00 00
// 01 68 the first call takes 67 42 and leaves cursor on the second start code; the next takes 68.
// Two start codes in a row give true with an empty nal.
bool split_annexb(const std::uint8_t*& cursor, const std::uint8_t* end, byte_string& nal) {
    if (cursor >= end) {
        return false;
    }
    const std::uint8_t* p = cursor;
    int zeros = 0;
    for (;;) {
        if (p == end) {
            cursor = end;
            return false;
        }
        const std::uint8_t b = *p++;
        if (b == 0) {
            ++zeros;
        } else if (b == 1 && zeros >= 2) {
            break;
        } else {
            zeros = 0;
        }
    }
    const std::uint8_t* begin = p;
    const std::uint8_t* q = p;
    while (q < end) {
        if (*q != 0) {
            ++q;
            continue;
        }
        const std::uint8_t* run = q;
        while (q < end && *q == 0) {
            ++q;
        }
        const std::ptrdiff_t run_length = q - run;
        if (q == end) {
            nal.assign(begin, run);
            cursor = end;
            return true;
        }
        if (*q == 1 && run_length >= 2) {
            nal.assign(begin, run);
            cursor = run;
            return true;
        }
        if (run_length >= 4) {
            cursor = q;
            return false;
        }
        // A short run without a 01 after it belongs to the unit, such as the 00 00 03 of emulation
        // prevention.
        ++q;
    }
    nal.assign(begin, end);
    cursor = end;
    return true;
}

}  // namespace H264

}  // namespace zor::medialib
