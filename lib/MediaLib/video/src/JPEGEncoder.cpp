/*
 * Compresses planar YUV 4:2:0 or packed RGB pictures to JPEG with libjpeg and keeps the result in
 * memory. Each encode call clears the destination and checks its input, then libjpeg fills
 * 4096-byte chunks through the destination's callbacks. The caller asks for the total with
 * GetJPEGSize and copies it out with GetJPEGData; the data stays until the next encode. A libjpeg
 * error jumps back into the encode call, which drops the partial output and fails.
 */
#include "zor/medialib/JPEGEncoder.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include <jpeglib.h>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::size_t kChunkSize = 4096;

// `pub` must stay the first member: libjpeg knows only its address, and error_exit casts that back
// to the whole struct.
struct EncoderErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

zor::log::Category& Log() {
    return zor::log::Category::GetInstance("JPEGEncoder");
}

// Replaces libjpeg's default handler, which prints to stderr.
void output_message(j_common_ptr info) {
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    Log().Error("%s", text);
}

// Must not return into libjpeg: the encode that armed the jump buffer
// destroys the compression object and fails.
void error_exit(j_common_ptr info) {
    info->err->output_message(info);
    std::longjmp(reinterpret_cast<EncoderErrorManager*>(info->err)->jump, 1);
}

}  // namespace

// Deriving from libjpeg's struct lets info->dest point at this object, and of() casts it back in
// the callbacks. Finished chunks move into `chunks` with their used length; `buffer` is the one
// being filled.
struct JPEGEncoder::jpeg_destination : jpeg_destination_mgr {
    std::unique_ptr<std::uint8_t[]> buffer;
    std::vector<std::pair<std::unique_ptr<std::uint8_t[]>, std::uint64_t>> chunks;

    jpeg_destination() : jpeg_destination_mgr{} {
        init_destination = &on_init;
        empty_output_buffer = &on_empty;
        term_destination = &on_term;
    }

    void reset_buffer() {
        buffer = std::make_unique<std::uint8_t[]>(kChunkSize);
        next_output_byte = buffer.get();
        free_in_buffer = kChunkSize;
    }

    void clear() {
        chunks.clear();
        buffer.reset();
        next_output_byte = nullptr;
        free_in_buffer = 0;
    }

    void initialize() {
        clear();
        reset_buffer();
    }

    // Stores what the current buffer holds. With 3096 bytes still free, a partial flush records
    // 1000 bytes; an unused buffer is dropped instead of leaving an empty chunk.
    void flush_buffer(bool partial) {
        if (!buffer) {
            return;
        }
        if (!partial) {
            chunks.emplace_back(std::move(buffer), kChunkSize);
        } else if (free_in_buffer < kChunkSize) {
            chunks.emplace_back(std::move(buffer), kChunkSize - free_in_buffer);
        }
        buffer.reset();
        next_output_byte = nullptr;
        free_in_buffer = 0;
    }

    std::uint64_t get_jpeg_data_size() const {
        std::uint64_t size = 0;
        for (const auto& chunk : chunks) {
            size += chunk.second;
        }
        return size;
    }

    bool get_jpeg_data(std::uint8_t* destination, std::uint64_t capacity,
                       std::uint64_t& written) const {
        written = 0;
        for (const auto& chunk : chunks) {
            // On too little capacity the chunks that fit have already been copied and counted.
            // Chunks of 4096 and 1000 bytes with a capacity of 5000 give false and `written` 4096.
            if (written + chunk.second > capacity) {
                return false;
            }
            std::memcpy(destination + written, chunk.first.get(), chunk.second);
            written += chunk.second;
        }
        return true;
    }

    static jpeg_destination* of(j_compress_ptr info) {
        return static_cast<jpeg_destination*>(info->dest);
    }
    static void on_init(j_compress_ptr info) { of(info)->initialize(); }
    static boolean on_empty(j_compress_ptr info) {
        jpeg_destination* self = of(info);
        // libjpeg calls this only with the whole buffer used.
        self->chunks.emplace_back(std::move(self->buffer), kChunkSize);
        self->reset_buffer();
        // TRUE tells libjpeg that the buffer was emptied and it can go on; FALSE would suspend the
        // compression.
        return TRUE;
    }
    static void on_term(j_compress_ptr info) { of(info)->flush_buffer(true); }
};

JPEGEncoder::JPEGEncoder() : m_destination(std::make_unique<jpeg_destination>()) {}

JPEGEncoder::~JPEGEncoder() = default;

Error JPEGEncoder::EncodeYV12(const YUV420Block* picture) {
    // Cleared before any check, so that a rejected picture leaves a size of 0 and not the previous
    // JPEG.
    m_destination->clear();
    if (picture == nullptr || picture->y == nullptr || picture->u == nullptr ||
        picture->v == nullptr || picture->width < 2 || picture->height < 2 ||
        picture->y_pitch < picture->width || picture->u_pitch < picture->width / 2 ||
        picture->v_pitch < picture->width / 2) {
        return Error::InvalidInput;
    }
    const std::uint32_t w = picture->width;
    const std::uint32_t h = picture->height;
    const std::uint32_t chromaWidth = w / 2;
    const std::uint32_t chromaRows = h / 2;
    // libjpeg reads whole 8-sample blocks per row: 16-aligned widths are read
    // in place, others go through padded rows that repeat the last column.
    const bool inPlace = (w % 16) == 0;
    // A width of 100 gives paddedY 112 and paddedC 56.
    const std::size_t paddedY = (w + 15) / 16 * 16;
    const std::size_t paddedC = paddedY / 2;
    std::vector<std::uint8_t> padded;
    if (!inPlace) {
        // Room for 16 luma rows, then 8 U rows and 8 V rows. It is allocated before setjmp, so a
        // jump back does not skip the vector's destructor.
        padded.resize(16 * paddedY + 16 * paddedC);
    }

    jpeg_compress_struct info{};
    EncoderErrorManager error{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &error_exit;
    error.pub.output_message = &output_message;
    // Returns 0 when arming the jump and nonzero when error_exit jumps here, so this branch is the
    // common exit for every libjpeg error below.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        m_destination->clear();
        return Error::NotCarriedOut;
    }
    // Clears the struct except for a few fields such as `err`. Hence the error manager is set
    // before this call and the destination after it.
    jpeg_CreateCompress(&info, 62, sizeof(info));
    info.dest = m_destination.get();
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_YCbCr;
    // Needs in_color_space, and overwrites the component table and coding options, so the settings
    // below must follow it.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, m_quality, TRUE);
    info.optimize_coding = TRUE;
    info.dct_method = JDCT_IFAST;
    // The planes are already subsampled YCbCr, so libjpeg's colour conversion and downsampling are
    // skipped. The 2x2 luma factors against 1x1 for chroma describe that 4:2:0 layout.
    info.raw_data_in = TRUE;
    info.comp_info[0].h_samp_factor = 2;
    info.comp_info[0].v_samp_factor = 2;
    for (int c = 1; c < 3; ++c) {
        info.comp_info[c].h_samp_factor = 1;
        info.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&info, TRUE);

    JSAMPROW yRows[16];
    JSAMPROW uRows[8];
    JSAMPROW vRows[8];
    JSAMPARRAY planes[3] = {yRows, uRows, vRows};
    // Each turn supplies one full row of blocks, 16 luma and 8 chroma rows. Rows past the bottom
    // repeat the last one: with h = 20, the second turn uses rows 16 to 19 and then row 19 twelve
    // more times.
    for (std::uint32_t r = 0; r < h; r += 16) {
        for (std::uint32_t i = 0; i < 16; ++i) {
            const std::uint32_t row = std::min(r + i, h - 1);
            yRows[i] = picture->y + std::size_t{row} * picture->y_pitch;
        }
        for (std::uint32_t i = 0; i < 8; ++i) {
            // An odd height has no chroma row of its own for its last luma row.
            const std::uint32_t row = std::min(std::min(r + 2 * i + 1, h - 1) / 2, chromaRows - 1);
            uRows[i] = picture->u + std::size_t{row} * picture->u_pitch;
            vRows[i] = picture->v + std::size_t{row} * picture->v_pitch;
        }
        if (!inPlace) {
            for (std::uint32_t i = 0; i < 16; ++i) {
                std::uint8_t* out = padded.data() + i * paddedY;
                std::memcpy(out, yRows[i], w);
                // Repeating the edge value instead of leaving arbitrary bytes avoids a hard step
                // inside the last block that would show at the picture's edge.
                std::memset(out + w, yRows[i][w - 1], paddedY - w);
                yRows[i] = out;
            }
            for (std::uint32_t i = 0; i < 8; ++i) {
                std::uint8_t* u = padded.data() + 16 * paddedY + i * paddedC;
                // The V rows start right after the 8 U rows.
                std::uint8_t* v = u + 8 * paddedC;
                std::memcpy(u, uRows[i], chromaWidth);
                std::memset(u + chromaWidth, uRows[i][chromaWidth - 1], paddedC - chromaWidth);
                std::memcpy(v, vRows[i], chromaWidth);
                std::memset(v + chromaWidth, vRows[i][chromaWidth - 1], paddedC - chromaWidth);
                uRows[i] = u;
                vRows[i] = v;
            }
        }
        // The rows are consumed before this returns, so `padded` can be filled again for the next
        // turn.
        jpeg_write_raw_data(&info, planes, 16);
    }
    // Optimized coding writes the entropy-coded data only here, and on_term then stores the last
    // partial chunk. The destination must therefore stay attached until this returns.
    jpeg_finish_compress(&info);
    info.dest = nullptr;
    jpeg_destroy_compress(&info);
    return Error::Success;
}

Error JPEGEncoder::EncodeRGB24(const RGBBlock* block) {
    if (block == nullptr) {
        m_destination->clear();
        return Error::InvalidInput;
    }
    if (block->bits_per_pixel != 24) {
        m_destination->clear();
        return Error::UnsupportedPixelDepth;
    }
    return EncodeRGB24(block->width, block->height, block->data, block->stride);
}

Error JPEGEncoder::EncodeRGB24(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                               std::uint32_t stride) {
    return EncodePacked(width, height, data, stride, 3, JCS_RGB);
}

Error JPEGEncoder::EncodeBGR24(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                               std::uint32_t stride) {
    // The library reads the bytes in B, G, R order, so no swapped copy of the picture is needed.
    return EncodePacked(width, height, data, stride, 3, JCS_EXT_BGR);
}

Error JPEGEncoder::EncodeARGB32(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                                std::uint32_t stride) {
    // The bytes lie in memory as B, G, R, A, which is how a 32-bit ARGB value is stored on a
    // little-endian machine. JPEG has no alpha, so the fourth byte is ignored.
    return EncodePacked(width, height, data, stride, 4, JCS_EXT_BGRA);
}

// Shared path of the packed formats, where libjpeg does the colour conversion and the subsampling
// itself.
Error JPEGEncoder::EncodePacked(std::uint32_t width, std::uint32_t height, const std::uint8_t* data,
                                std::uint32_t stride, int components, int colorSpace) {
    m_destination->clear();
    if (data == nullptr) {
        return Error::InvalidDestination;
    }
    // Rows may carry padding but not overlap: 100 pixels of 4 components need a stride of at least
    // 400.
    if (width == 0 || height == 0 || stride < width * static_cast<std::uint32_t>(components)) {
        return Error::InvalidInput;
    }
    jpeg_compress_struct info{};
    EncoderErrorManager error{};
    info.err = jpeg_std_error(&error.pub);
    error.pub.error_exit = &error_exit;
    error.pub.output_message = &output_message;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        m_destination->clear();
        return Error::NotCarriedOut;
    }
    jpeg_CreateCompress(&info, 62, sizeof(info));
    info.dest = m_destination.get();
    info.image_width = width;
    info.image_height = height;
    info.input_components = components;
    info.in_color_space = static_cast<J_COLOR_SPACE>(colorSpace);
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, m_quality, TRUE);
    info.optimize_coding = TRUE;
    info.dct_method = JDCT_IFAST;
    jpeg_start_compress(&info, TRUE);
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
    // source row.
    while (info.next_scanline < info.image_height) {
        // libjpeg does not write through its row pointers.
        auto* row = const_cast<std::uint8_t*>(data + std::size_t{info.next_scanline} * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    info.dest = nullptr;
    jpeg_destroy_compress(&info);
    return Error::Success;
}

// Zero before the first encode and after a failed one; otherwise the capacity that GetJPEGData
// needs.
std::uint64_t JPEGEncoder::GetJPEGSize() const {
    return m_destination->get_jpeg_data_size();
}

Error JPEGEncoder::GetJPEGData(std::uint8_t* destination, std::uint64_t capacity,
                               std::uint64_t& written) const {
    written = 0;
    if (destination == nullptr) {
        return Error::InvalidDestination;
    }
    return m_destination->get_jpeg_data(destination, capacity, written) ? Error::Success
                                                                        : Error::InvalidDestination;
}

}  // namespace zor::medialib
