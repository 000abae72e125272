#pragma once

#include <cstddef>
#include <string>

namespace zor::medialib {

// gzip streams (RFC 1952) over zlib: level 9, 32 KiB window, memory level 9.
class GZipUtil {
public:
    GZipUtil() = delete;

    // A new array (free with delete[]) holding the gzip stream of the data,
    // its length in `out_length`. Null and 0 for empty input or any zlib
    // failure.
    static unsigned char* Compress(const unsigned char* data, std::size_t length,
                                   std::size_t& out_length);

    // The same stream into the caller's buffer of `dest_length` bytes. On a
    // complete stream `dest_length` becomes its size and the result is
    // deflateEnd's; Z_BUF_ERROR when the buffer was too small; otherwise
    // the zlib error.
    static int GZip_Compress(unsigned char* dest, std::size_t& dest_length,
                             const unsigned char* source, std::size_t source_length);

    // Base64 of Compress's output; empty when compression fails.
    static std::string CompressBase64(const unsigned char* data, std::size_t length,
                                      std::size_t& out_length);
    static std::string CompressBase64(const std::string& data);

    // zlib's allocation hooks: array new of items x size bytes, array delete.
    static void* GZIPAlloc(void* opaque, unsigned items, unsigned size);
    static void GZIPFree(void* opaque, void* address);
};

}  // namespace zor::medialib
