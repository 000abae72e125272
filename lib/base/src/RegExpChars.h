#pragma once

// Byte tests of the matcher: those of the C library in the "C" locale, where
// bytes 0x80-0xFF are neither letters, digits nor space and have no case.

#include "zor/base/Ascii.h"

namespace zor::base::re {

inline unsigned char Lower(unsigned char c) {
    return ascii::ToLower(c);
}
inline unsigned char Upper(unsigned char c) {
    return ascii::ToUpper(c);
}
inline bool IsDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}
inline bool IsAlpha(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
inline bool IsWord(unsigned char c) {
    return IsAlpha(c) || IsDigit(c) || c == '_';
}
inline bool IsSpace(unsigned char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace zor::base::re
