/*
 * Decodes a JPEG held in memory into a planar YUV picture with half-size chroma, using libjpeg's
 * raw data mode so that no colour conversion takes place. ReadHeader comes first and leaves the
 * parsed header in m_info. Either Decompress then checks its target against that header and runs
 * DecodeStrips, which reads one strip at a time and passes it to ConvertToYV12. Fatal libjpeg
 * errors jump back to the public method that armed m_error.jump. ReadHeader and Decompress hold
 * the lock, as they share m_info, the source and the strips.
 */
#include "libJPEGDecompressor.h"

#include <jerror.h>

#include <algorithm>
#include <stdexcept>

#include "zor/log/Category.h"
#include "zor/medialib/mem_block.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/ImagePrimitives.h"

using zor::medialib::Error;
using zor::platform::IppiSize;

namespace {

// Held for the whole of an operation; the jump back from libjpeg lands in the
// frame that owns the guard, so it is released on every path.
class LockGuard {
public:
    explicit LockGuard(zor::base::BinarySemaphore& lock) : m_lock(lock) {
        if (!m_lock.Wait()) {
            throw std::runtime_error("JPEGDecompressor: lock failed");
        }
    }
    ~LockGuard() { m_lock.Unlock(); }
    LockGuard(const LockGuard&) = delete;
    LockGuard& operator=(const LockGuard&) = delete;

private:
    zor::base::BinarySemaphore& m_lock;
};

std::uint8_t* Row(std::uint8_t* plane, std::uint32_t pitch, int row) {
    return plane + static_cast<std::ptrdiff_t>(row) * pitch;
}

}  // namespace

libJPEGDecompressor::libJPEGDecompressor()
    : m_log(zor::log::Category::GetInstance("JPEGDecompressor")) {
    // The error manager has to be in place before jpeg_CreateDecompress, which already reports
    // through it. jpeg_std_error fills in the defaults, so the two handlers below must be set
    // after it.
    m_info.err = jpeg_std_error(&m_error.pub);
    m_error.pub.error_exit = &libJPEGDecompressor::longjmp_on_failure;
    m_error.pub.output_message = &libJPEGDecompressor::log_message;
    m_error.owner = this;
    jpeg_CreateDecompress(&m_info, 62, sizeof(m_info));
    m_source.init_source = &libJPEGDecompressor::decompress_noop_function;
    m_source.term_source = &libJPEGDecompressor::decompress_noop_function;
    m_source.fill_input_buffer = &libJPEGDecompressor::fill_input_buffer;
    m_source.skip_input_data = &libJPEGDecompressor::skip_input_data;
    m_source.resync_to_restart = &jpeg_resync_to_restart;
    // Set after creation, because jpeg_CreateDecompress clears the struct.
    m_info.src = &m_source;
}

libJPEGDecompressor::~libJPEGDecompressor() {
    // The guard is released at the end of this body, before the members are destroyed.
    LockGuard guard(m_lock);
    jpeg_destroy_decompress(&m_info);
    FreeStrips();
}

void libJPEGDecompressor::Reset() {
    // Ends the current picture but keeps the libjpeg object and the strips, so ReadHeader can be
    // called again.
    jpeg_abort_decompress(&m_info);
}

// Accepts luma factors 1x1, 2x1, 2x2 and 1x2 with 1x1 chroma, that is 4:4:4, 4:2:2, 4:2:0 and
// 4:4:0. ConvertToYV12 has branches for just these four, so the two must change together.
bool libJPEGDecompressor::IsYUVSamplingSupported(const jpeg_decompress_struct& info) {
    if (info.num_components != 3) {
        return false;
    }
    const jpeg_component_info* c = info.comp_info;
    for (int i = 1; i < 3; ++i) {
        if (c[i].h_samp_factor != 1 || c[i].v_samp_factor != 1) {
            return false;
        }
    }
    return c[0].h_samp_factor == info.max_h_samp_factor &&
           c[0].v_samp_factor == info.max_v_samp_factor &&
           (info.max_h_samp_factor == 1 || info.max_h_samp_factor == 2) &&
           (info.max_v_samp_factor == 1 || info.max_v_samp_factor == 2);
}

Error libJPEGDecompressor::ReadHeader(const std::uint8_t* data, std::uint32_t length, int* width,
                                      int* height) {
    LockGuard guard(m_lock);
    // Only the pointer is kept: data must stay valid until Decompress has finished. Null data
    // counts as empty input, so the first read runs into fill_input_buffer and the call ends with
    // JpegLibraryError.
    m_source.next_input_byte = data;
    m_source.bytes_in_buffer = data == nullptr ? 0 : length;
    // Armed before the first libjpeg call that can fail; a fatal error resumes here with a nonzero
    // value. The abort puts m_info back to idle for the next picture.
    if (setjmp(m_error.jump)) {
        m_log.Error("%s() : an error occurred in the jpeg lib", "ReadHeader");
        jpeg_abort_decompress(&m_info);
        return Error::JpegLibraryError;
    }
    // libjpeg wants an idle object here: after a successful header, finish the picture with
    // Decompress or call Reset before reading another.
    jpeg_read_header(&m_info, TRUE);
    if (width != nullptr) {
        *width = static_cast<int>(m_info.image_width);
    }
    if (height != nullptr) {
        *height = static_cast<int>(m_info.image_height);
    }
    // The size has been handed out by now, so a caller learns it even for a picture that is
    // refused from here on.
    if (m_info.jpeg_color_space != JCS_YCbCr || m_info.num_components != 3) {
        m_log.Error("%s() : wrong color space or number of components", "ReadHeader");
        jpeg_abort_decompress(&m_info);
        return Error::JpegUnsupportedColor;
    }
    if (!IsYUVSamplingSupported(m_info)) {
        m_log.Error("%s() : sampling not supported", "ReadHeader");
        jpeg_abort_decompress(&m_info);
        return Error::JpegUnsupportedSampling;
    }
    return Error::Success;
}

void libJPEGDecompressor::FreeStrips() {
    for (Strip& s : m_strips) {
        zor::platform::AlignedFree(s.buffer);
        delete[] s.rows;
        s = Strip{};
    }
}

// Gives each component a buffer for one strip of whole 8 x 8 blocks, since libjpeg writes whole
// blocks. A 4:2:0 picture 100 wide needs 13 luma blocks, so 16 rows of 104 bytes, and 7 blocks for
// each chroma, so 8 rows of 56. Buffers that already fit are kept for the next picture. Returns
// false when a buffer cannot be allocated.
bool libJPEGDecompressor::PrepareStrips() {
    for (int c = 0; c < 3; ++c) {
        const jpeg_component_info& comp = m_info.comp_info[c];
        const auto rows = static_cast<std::uint32_t>(8 * comp.v_samp_factor);
        const auto stride = static_cast<std::int32_t>(comp.width_in_blocks * 8);
        const std::uint32_t size = rows * static_cast<std::uint32_t>(stride);
        Strip& s = m_strips[c];
        if (s.buffer != nullptr && s.size == size && s.row_count == rows && s.stride == stride) {
            continue;
        }
        zor::platform::AlignedFree(s.buffer);
        delete[] s.rows;
        // Cleared before the new allocation, so a failure leaves an empty strip and not a dangling
        // pointer for FreeStrips.
        s = Strip{};
        s.buffer = zor::platform::AlignedMalloc(size);
        if (s.buffer == nullptr) {
            return false;
        }
        s.rows = new JSAMPROW[rows];
        for (std::uint32_t i = 0; i < rows; ++i) {
            s.rows[i] = s.buffer + static_cast<std::size_t>(i) * stride;
        }
        s.size = size;
        s.row_count = rows;
        s.stride = stride;
    }
    return true;
}

bool libJPEGDecompressor::ConvertToYV12(YUV420Block* out) {
    const int rowsY = static_cast<int>(m_strips[0].row_count);
    // output_scanline has already moved past this strip. For height 20 with 16-row strips the
    // second call sees 32: first is 16, n is min(16, 4) = 4, and chroma starts at row 8 with 2
    // rows.
    const int first = static_cast<int>(m_info.output_scanline) - rowsY;
    const int n = std::min(rowsY, static_cast<int>(m_info.output_height) - first);
    const int c0 = first / 2;
    const int w = static_cast<int>(out->width);
    // The output chroma is (W / 2) x (H / 2): an odd last column or row of the
    // picture has no chroma of its own.
    const int cw = w / 2;
    const int ch = n / 2;
    std::uint8_t* yDst = Row(out->y, out->y_pitch, first);
    std::uint8_t* uDst = Row(out->u, out->u_pitch, c0);
    std::uint8_t* vDst = Row(out->v, out->v_pitch, c0);
    const Strip& sy = m_strips[0];
    const Strip& sb = m_strips[1];
    const Strip& sr = m_strips[2];
    const int hy = m_info.comp_info[0].h_samp_factor;
    const int vy = m_info.comp_info[0].v_samp_factor;
    bool ok = true;

    if (hy == 2 && vy == 1) {
        const bool even = (w % 2) == 0 && (n % 2) == 0;
        if (!even) {
            // The conversion below covers an even area only, so at width 101 it writes 100
            // columns; this copy supplies the odd last column or row of luma.
            zor::platform::CopyRows(sy.buffer, sy.stride, yDst, static_cast<int>(out->y_pitch), w,
                                    n);
        }
        if (cw > 0 && ch > 0) {
            const std::uint8_t* const source[3] = {sy.buffer, sb.buffer, sr.buffer};
            const int sourceStep[3] = {sy.stride, sb.stride, sr.stride};
            std::uint8_t* const destination[3] = {yDst, uDst, vDst};
            const int destinationStep[3] = {static_cast<int>(out->y_pitch),
                                            static_cast<int>(out->u_pitch),
                                            static_cast<int>(out->v_pitch)};
            const int status = zor::platform::YCbCr422ToYCbCr420_8u_P3R(
                source, sourceStep, destination, destinationStep, IppiSize{2 * cw, 2 * ch});
            if (status != 0) {
                m_log.Error("%s() : ippiYCbCr422ToYCbCr420_8u_P3R() failed, error %d",
                            "ConvertToYV12", status);
                ok = false;
            }
        }
        return ok;
    }

    // Its status is not examined: the sizes were checked before decoding.
    zor::platform::CopyRows(sy.buffer, sy.stride, yDst, static_cast<int>(out->y_pitch), w, n);
    if (cw == 0 || ch == 0) {
        return ok;
    }
    const IppiSize destinationSize{cw, ch};
    if (hy == 2 && vy == 2) {
        // 4:2:0 chroma already has the output size and is just copied. As in the branches below, a
        // failure in one plane does not stop the other.
        int status = zor::platform::CopyRows(sb.buffer, sb.stride, uDst,
                                             static_cast<int>(out->u_pitch), cw, ch);
        if (status != 0) {
            m_log.Error("%s() : ippiCopy_8u_C1R() #1 failed, error %d", "ConvertToYV12", status);
            ok = false;
        }
        status = zor::platform::CopyRows(sr.buffer, sr.stride, vDst, static_cast<int>(out->v_pitch),
                                         cw, ch);
        if (status != 0) {
            m_log.Error("%s() : ippiCopy_8u_C1R() #2 failed, error %d", "ConvertToYV12", status);
            ok = false;
        }
    } else if (hy == 1 && vy == 1) {
        // Cropped to even numbers, so the source is exactly twice the destination each way.
        const IppiSize sourceSize{2 * cw, 2 * ch};
        int status = zor::platform::SampleDownH2V2_JPEG_8u_C1R(sb.buffer, sb.stride, sourceSize,
                                                               uDst, static_cast<int>(out->u_pitch),
                                                               destinationSize);
        if (status != 0) {
            m_log.Error("%s() : ippiSampleDownH2V2_JPEG_8u_C1R() #1 failed, error %d",
                        "ConvertToYV12", status);
            ok = false;
        }
        status = zor::platform::SampleDownH2V2_JPEG_8u_C1R(sr.buffer, sr.stride, sourceSize, vDst,
                                                           static_cast<int>(out->v_pitch),
                                                           destinationSize);
        if (status != 0) {
            m_log.Error("%s() : ippiSampleDownH2V2_JPEG_8u_C1R() #2 failed, error %d",
                        "ConvertToYV12", status);
            ok = false;
        }
    } else {
        // 4:4:0: chroma already has half the rows.
        const IppiSize sourceSize{2 * cw, ch};
        int status = zor::platform::SampleDownH2V1_JPEG_8u_C1R(sb.buffer, sb.stride, sourceSize,
                                                               uDst, static_cast<int>(out->u_pitch),
                                                               destinationSize);
        if (status != 0) {
            m_log.Error("%s() : ippiSampleDownH2V1_JPEG_8u_C1R() #1 failed, error %d",
                        "ConvertToYV12", status);
            ok = false;
        }
        status = zor::platform::SampleDownH2V1_JPEG_8u_C1R(sr.buffer, sr.stride, sourceSize, vDst,
                                                           static_cast<int>(out->v_pitch),
                                                           destinationSize);
        if (status != 0) {
            m_log.Error("%s() : ippiSampleDownH2V1_JPEG_8u_C1R() #2 failed, error %d",
                        "ConvertToYV12", status);
            ok = false;
        }
    }
    return ok;
}

// Runs with the lock held and the jump buffer armed by the caller.
Error libJPEGDecompressor::DecodeStrips(YUV420Block* out, bool& converted) {
    // Locals here must not need destructors, as a jump out of libjpeg skips this frame. converted
    // turns false if a strip fails to convert, while decoding goes on to the end.
    converted = true;
    // These two settings must be made between reading the header and jpeg_start_decompress.
    m_info.out_color_space = JCS_YCbCr;
    m_info.raw_data_out = TRUE;
    jpeg_start_decompress(&m_info);
    if (!PrepareStrips()) {
        jpeg_abort_decompress(&m_info);
        return Error::ResourceFailure;
    }
    JSAMPARRAY planes[3] = {m_strips[0].rows, m_strips[1].rows, m_strips[2].rows};
    // One full row of MCUs, the least that jpeg_read_raw_data accepts: 8 * 2 = 16 lines for 4:2:0.
    // This matches the row count of the luma strip.
    const auto lines =
        static_cast<JDIMENSION>(m_info.min_DCT_scaled_size * m_info.max_v_samp_factor);
    while (m_info.output_scanline < m_info.output_height) {
        if (jpeg_read_raw_data(&m_info, planes, lines) == 0) {
            return Error::JpegLibraryError;
        }
        if (!ConvertToYV12(out)) {
            converted = false;
        }
    }
    // Puts m_info back to idle, ready for the next ReadHeader.
    jpeg_finish_decompress(&m_info);
    return Error::Success;
}

Error libJPEGDecompressor::Decompress(YUV420Block* out) {
    LockGuard guard(m_lock);
    // A refusal here leaves the header in place, so the call can be repeated with a block that
    // fits.
    if (out == nullptr || out->width != m_info.image_width || out->height != m_info.image_height) {
        return Error::PictureSizeMismatch;
    }
    // The planes must hold the picture: rows are written at the block's pitches.
    if (out->y == nullptr || out->u == nullptr || out->v == nullptr || out->y_pitch < out->width ||
        out->u_pitch < out->width / 2 || out->v_pitch < out->width / 2) {
        return Error::PictureSizeMismatch;
    }
    if (setjmp(m_error.jump)) {
        m_log.Error("%s() : an error occurred in the jpeg lib", "Decompress");
        jpeg_abort_decompress(&m_info);
        return Error::JpegLibraryError;
    }
    bool converted = true;
    // A failed conversion of a strip is logged and does not change the result.
    return DecodeStrips(out, converted);
}

Error libJPEGDecompressor::Decompress(mem_block* out) {
    LockGuard guard(m_lock);
    const std::uint32_t w = m_info.image_width;
    const std::uint32_t h = m_info.image_height;
    // Y, U and V follow each other without padding, with chroma sizes rounded down. For 101 x 51
    // that is 5151 + 2 * (50 * 25) = 7651 bytes, with U starting at 5151 and V at 6401.
    const std::uint64_t need = std::uint64_t{w} * h + 2 * (std::uint64_t{w / 2} * (h / 2));
    if (out == nullptr || out->data == nullptr || out->length < need) {
        return Error::PictureSizeMismatch;
    }
    YUV420Block view;
    view.width = w;
    view.height = h;
    view.y = out->data;
    view.u = out->data + std::size_t{w} * h;
    view.v = view.u + std::size_t{w / 2} * (h / 2);
    view.y_pitch = w;
    view.u_pitch = view.v_pitch = w / 2;
    if (setjmp(m_error.jump)) {
        jpeg_abort_decompress(&m_info);
        return Error::JpegLibraryError;
    }
    bool converted = true;
    const Error result = DecodeStrips(&view, converted);
    if (result != Error::Success) {
        return result;
    }
    // Any strip that could not be placed spoils the picture.
    return converted ? Error::Success : Error::JpegLibraryError;
}

// libjpeg requires that error_exit does not return, hence the jump. The cast relies on info->err
// pointing at m_error.pub, which must stay the first member of ErrorManager. The jump lands in the
// method that last armed it, so that method must still be running.
void libJPEGDecompressor::longjmp_on_failure(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    {
        char text[JMSG_LENGTH_MAX] = {};
        info->err->format_message(info, text);
        error->owner->m_log.Error("%s", text);
    }
    std::longjmp(error->jump, 1);
}

// Receives libjpeg's warnings; returning lets the decoding go on.
void libJPEGDecompressor::log_message(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    char text[JMSG_LENGTH_MAX] = {};
    info->err->format_message(info, text);
    error->owner->m_log.Error("%s", text);
}

void libJPEGDecompressor::decompress_noop_function(j_decompress_ptr) {}

boolean libJPEGDecompressor::fill_input_buffer(j_decompress_ptr info) {
    // The whole picture was given at once: asking for more means it ended early.
    info->err->msg_code = JERR_BUFFER_SIZE;
    // Does not come back: error_exit jumps, and the return below only satisfies the signature.
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
    return TRUE;
}

void libJPEGDecompressor::skip_input_data(j_decompress_ptr info, long count) {
    if (count <= 0) {
        return;
    }
    jpeg_source_mgr* source = info->src;
    // Skipping exactly what is left is allowed and leaves 0 bytes; one byte more is treated as a
    // picture that ended early.
    if (static_cast<unsigned long>(count) > source->bytes_in_buffer) {
        fill_input_buffer(info);
        return;
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}
