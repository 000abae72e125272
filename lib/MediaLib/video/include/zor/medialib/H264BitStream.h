#pragma once

#include <cstddef>
#include <cstdint>

#include "zor/medialib/RFC6184.h"

namespace zor::medialib {

// Name of the five-bit nal_unit_type of a NAL header byte, for log lines.
const char* nal_unit_type_name(std::uint8_t nal_header);

namespace H264 {

// Reader of RBSP bits: u(n), i(n), ue(v) and se(v). Never reads past the byte
// holding the rbsp_stop_one_bit; failed reads return 0 and keep the position.
class BitStream {
public:
    struct TSyntaxElement {
        std::int32_t value = 0;
        std::int32_t second_value = 0;
        std::int32_t length = 0;
        std::int32_t info = 0;
        void (*mapping)(int length, int info, int* value, int* second_value) = nullptr;
    };

    BitStream(const std::uint8_t* data, std::size_t size);

    std::uint32_t u(int n);
    std::int32_t i(int n);
    std::int32_t ue();
    std::int32_t se();
    std::uint32_t next_bits(int n) const;
    bool more_rbsp_data() const;
    bool byte_aligned() const { return bit_offset % 8 == 0; }
    bool readSyntaxElement_VLC(TSyntaxElement& element);
    bool readSyntaxElement_FLC(TSyntaxElement& element);
    std::int64_t GetUsedBitsCounter() const { return used_bits; }
    void ResetUsedBitsCounter() { used_bits = 0; }

    std::int32_t bit_position() const { return bit_offset; }
    std::int32_t sodb_length() const { return length; }

private:
    bool ReadFixed(int n, std::uint32_t& bits) const;
    std::int32_t ReadMapped(void (*mapping)(int, int, int*, int*));

    const std::uint8_t* data;
    std::int32_t length;
    std::int32_t bit_offset = 0;
    std::int64_t used_bits = 0;
};

// Length in bits of the Exp-Golomb code word at bit_offset, its info bits in
// info; -1 when the word does not lie within byte_count bytes.
int GetVLCSymbol(const std::uint8_t* buffer, int bit_offset, int* info, int byte_count);
// Reads n bits into info; -1 when they would pass bit_count.
int GetBits(const std::uint8_t* buffer, int bit_offset, int* info, int bit_count, int n);
void linfo_ue(int length, int info, int* value, int* second_value);
void linfo_se(int length, int info, int* value, int* second_value);
// Bytes up to and including the last byte with a set bit; 0 when none.
int RBSPtoSODB(const std::uint8_t* buffer, int last_byte_pos);
// Cuts the next NAL unit out of an Annex B byte stream, advancing cursor.
bool split_annexb(const std::uint8_t*& cursor, const std::uint8_t* end, byte_string& nal);

}  // namespace H264

}  // namespace zor::medialib
