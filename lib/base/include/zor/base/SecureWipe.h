#pragma once

// Zeroes key material, hashes, passwords and salts so that the compiler cannot
// drop the stores as dead (a plain memset before free or end of life is
// removed by the optimiser). Use it wherever such bytes are cleared.

#include <cstddef>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace zor::base {

// Sets `size` bytes at `data` to zero; null or 0 does nothing.
void SecureWipe(void* data, std::size_t size) noexcept;

inline void SecureWipe(std::span<std::byte> bytes) noexcept {
    SecureWipe(bytes.data(), bytes.size());
}

template <class T, std::size_t N>
requires std::is_trivially_copyable_v<T>
void SecureWipe(T (&array)[N]) noexcept {
    SecureWipe(array, sizeof array);
}

// Wipes the whole buffer up to the capacity, not only the characters in use
// (bytes that a shorter assignment left behind are key material too), then
// leaves the string empty with its buffer kept.
template <class Char, class Traits, class Alloc>
void SecureWipe(std::basic_string<Char, Traits, Alloc>& text) noexcept {
    // Growing to the capacity never reallocates, so the wipe covers the
    // buffer itself.
    text.resize(text.capacity());
    SecureWipe(text.data(), text.size() * sizeof(Char));
    text.clear();
}

// As for strings: the whole capacity, then empty.
template <class T, class Alloc>
requires std::is_trivially_copyable_v<T>
void SecureWipe(std::vector<T, Alloc>& values) noexcept {
    values.resize(values.capacity());
    SecureWipe(values.data(), values.size() * sizeof(T));
    values.clear();
}

}  // namespace zor::base
