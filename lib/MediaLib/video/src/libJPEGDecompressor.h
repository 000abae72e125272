#pragma once

// Private to the JPEG decoder: libjpeg's headers are included here only.

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "zor/base/Semaphore.h"
#include "zor/medialib/Error.h"

class mem_block;
class YUV420Block;

namespace zor::log {
class Category;
}

// One libjpeg decompression object over a picture in memory. ReadHeader,
// both Decompress forms and the destructor hold the lock, which also guards
// the jump buffer; Reset runs outside it.
class libJPEGDecompressor {
public:
    libJPEGDecompressor();
    ~libJPEGDecompressor();
    libJPEGDecompressor(const libJPEGDecompressor&) = delete;
    libJPEGDecompressor& operator=(const libJPEGDecompressor&) = delete;

    // Width and height are written as soon as the header is read.
    zor::medialib::Error ReadHeader(const std::uint8_t* data, std::uint32_t length, int* width,
                                    int* height);
    zor::medialib::Error Decompress(YUV420Block* out);
    zor::medialib::Error Decompress(mem_block* out);
    void Reset();

    static bool IsYUVSamplingSupported(const jpeg_decompress_struct& info);

private:
    struct ErrorManager {
        jpeg_error_mgr pub;
        std::jmp_buf jump;
        libJPEGDecompressor* owner;
    };
    // One MCU row of one component.
    struct Strip {
        std::uint8_t* buffer = nullptr;
        std::uint32_t size = 0;
        JSAMPROW* rows = nullptr;
        std::uint32_t row_count = 0;
        std::int32_t stride = 0;
    };

    bool PrepareStrips();
    void FreeStrips();
    // Places the strip just read; false when a conversion failed.
    bool ConvertToYV12(YUV420Block* out);
    // Decodes every strip into `out`; false for a libjpeg error or no lines,
    // `converted` false when a strip could not be converted.
    zor::medialib::Error DecodeStrips(YUV420Block* out, bool& converted);

    static void longjmp_on_failure(j_common_ptr info);
    static void log_message(j_common_ptr info);
    static void decompress_noop_function(j_decompress_ptr info);
    static boolean fill_input_buffer(j_decompress_ptr info);
    static void skip_input_data(j_decompress_ptr info, long count);

    jpeg_decompress_struct m_info{};
    jpeg_source_mgr m_source{};
    ErrorManager m_error{};
    zor::base::BinarySemaphore m_lock{false};
    Strip m_strips[3];
    zor::log::Category& m_log;
};
