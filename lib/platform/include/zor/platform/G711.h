#pragma once

// ITU-T G.711 companding: one code byte per 16-bit linear sample. The
// compressors quantize by truncation as the G.191 reference does; the
// expanders give the standard's decision values (mu-law 0x00 -> -32124,
// A-law 0x00 -> -5504). Each returns 0, or kSignalNullPointer /
// kSignalSizeError (SignalPrimitives.h) with nothing written.

#include <cstdint>

namespace zor::platform {

int LinToMuLaw_16s8u(const std::int16_t* source, std::uint8_t* destination, int count);
int LinToALaw_16s8u(const std::int16_t* source, std::uint8_t* destination, int count);
int MuLawToLin_8u16s(const std::uint8_t* source, std::int16_t* destination, int count);
int ALawToLin_8u16s(const std::uint8_t* source, std::int16_t* destination, int count);

// Single values.
std::uint8_t LinearToMuLaw(std::int16_t sample);
std::uint8_t LinearToALaw(std::int16_t sample);
std::int16_t MuLawToLinear(std::uint8_t code);
std::int16_t ALawToLinear(std::uint8_t code);

}  // namespace zor::platform
