/*
 * Compresses memory blocks to gzip format with zlib, in one deflate call per block. Compress
 * allocates its own output, GZip_Compress writes into the caller's buffer, and the CompressBase64
 * pair turns the result of Compress into text. Both compressors share one stream setup, and each
 * stream that was set up is ended on every path, since deflateEnd frees zlib's state.
 */
#include "zor/medialib/GZipUtil.h"

#include "zor/base/Base64.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <memory>

namespace zor::medialib {
namespace {

// Level 9, deflate, 32 KiB window with the gzip wrapper (15 + 16), memory
// level 9, default strategy.
int InitGzipStream(z_stream& stream) {
    std::memset(&stream, 0, sizeof(stream));
    stream.zalloc = &GZipUtil::GZIPAlloc;
    stream.zfree = &GZipUtil::GZIPFree;
    return deflateInit2(&stream, 9, Z_DEFLATED, 31, 9, Z_DEFAULT_STRATEGY);
}

// zlib counts available bytes in uInt, so longer lengths would be cut by the casts below.
constexpr std::size_t kMaxZlibLength = std::numeric_limits<uInt>::max();

}  // namespace

void* GZipUtil::GZIPAlloc(void*, unsigned items, unsigned size) {
    // Widened before multiplying, so the product is not computed in 32 bits where size_t is wider.
    // A null result makes zlib report a memory error.
    const std::size_t bytes = static_cast<std::size_t>(items) * size;
    return new (std::nothrow) unsigned char[bytes];
}

void GZipUtil::GZIPFree(void*, void* address) {
    delete[] static_cast<unsigned char*>(address);
}

// The caller owns the returned array and must release it with delete[]. On failure the result is
// null and out_length is 0.
unsigned char* GZipUtil::Compress(const unsigned char* data, std::size_t length,
                                  std::size_t& out_length) {
    out_length = 0;
    if (data == nullptr || length == 0 || length > kMaxZlibLength) {
        return nullptr;
    }
    z_stream stream;
    if (InitGzipStream(stream) != Z_OK) {
        return nullptr;
    }
    // deflateBound covers incompressible input, so one Z_FINISH call ends
    // the stream whatever the data.
    const std::size_t capacity = deflateBound(&stream, static_cast<uLong>(length));
    if (capacity > kMaxZlibLength) {
        deflateEnd(&stream);
        return nullptr;
    }
    std::unique_ptr<unsigned char[]> out(new (std::nothrow) unsigned char[capacity]());
    if (!out) {
        deflateEnd(&stream);
        return nullptr;
    }
    stream.next_in = const_cast<Bytef*>(data);
    stream.avail_in = static_cast<uInt>(length);
    stream.next_out = out.get();
    stream.avail_out = static_cast<uInt>(capacity);
    const int rc = deflate(&stream, Z_FINISH);
    const std::size_t produced = stream.total_out;
    // deflateEnd stands first in the condition so that it runs whatever deflate returned.
    if (deflateEnd(&stream) != Z_OK || rc != Z_STREAM_END) {
        return nullptr;
    }
    out_length = produced;
    return out.release();
}

// dest_length holds the capacity on entry and the bytes written on success; on failure it keeps
// its value.
int GZipUtil::GZip_Compress(unsigned char* dest, std::size_t& dest_length,
                            const unsigned char* source, std::size_t source_length) {
    if (dest_length > kMaxZlibLength || source_length > kMaxZlibLength) {
        return Z_BUF_ERROR;
    }
    z_stream stream;
    int rc = InitGzipStream(stream);
    if (rc != Z_OK) {
        return rc;
    }
    stream.next_in = const_cast<Bytef*>(source);
    stream.avail_in = static_cast<uInt>(source_length);
    stream.next_out = dest;
    stream.avail_out = static_cast<uInt>(dest_length);
    rc = deflate(&stream, Z_FINISH);
    if (rc == Z_STREAM_END) {
        dest_length = stream.total_out;
        return deflateEnd(&stream);
    }
    deflateEnd(&stream);
    // Z_OK after Z_FINISH means that the output filled up before the stream ended, so it must not
    // be passed on as success.
    return rc == Z_OK ? Z_BUF_ERROR : rc;
}

std::string GZipUtil::CompressBase64(const unsigned char* data, std::size_t length,
                                     std::size_t& out_length) {
    // out_length receives the size of the gzip data, not that of the base64 text.
    std::unique_ptr<unsigned char[]> compressed(Compress(data, length, out_length));
    if (!compressed) {
        return {};
    }
    return zor::base::b64_encode(compressed.get(), out_length);
}

std::string GZipUtil::CompressBase64(const std::string& data) {
    std::size_t length = 0;
    return CompressBase64(reinterpret_cast<const unsigned char*>(data.data()), data.size(), length);
}

}  // namespace zor::medialib
