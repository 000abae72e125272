// Plane scaling and colour conversion against libswscale on ffmpeg lavfi
// pictures and seeded noise, and the exported conversions against libyuv's
// of the same names (run in a helper process that does not load the engine).

#include "ImageTestPictures.h"
#include "TestFiles.h"
#include "zor/medialib/image_plane.h"
#include "zor/medialib/video_conversions.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zor::medialib {
namespace {

using test::image_oracle::NoiseBytes;
using test::image_oracle::PlanePsnr;
using test::image_oracle::RenderLavfi;

// One rendered set of pictures for the whole suite (ffmpeg runs once per
// pattern, size and layout).
class OraclePictures {
public:
    // Built on the first call and kept until the program ends, so the cache and the temporary
    // directory serve all the tests.
    static OraclePictures& Get() {
        static OraclePictures pictures;
        return pictures;
    }
    // The reference stays valid while more pictures are added, since std::map does not move its
    // elements. Failures are thrown, because a gtest ASSERT cannot leave a function that returns a
    // value; gtest reports the exception as a failed test.
    const std::vector<std::uint8_t>& Picture(const std::string& pattern, int w, int h,
                                             const std::string& pixFmt) {
        // For example "testsrc2320x180gray". The layout belongs to the key because one pattern is
        // rendered in several.
        const std::string key = pattern + std::to_string(w) + "x" + std::to_string(h) + pixFmt;
        auto it = m_cache.find(key);
        if (it == m_cache.end()) {
            std::vector<std::uint8_t> bytes;
            if (pattern == "noise") {
                // The seed follows from the size, 10100 for 320x180, so noise repeats from run to
                // run yet differs between most sizes.
                bytes = NoiseBytes(FrameBytes(w, h, pixFmt), static_cast<unsigned>(w * 31 + h));
            } else if (w % 2 != 0 || h % 2 != 0) {
                // testsrc2 draws even sizes only: render one larger, crop.
                // The rounded-up chroma planes of yuv420p are those of the
                // even size already.
                const int ew = w + w % 2;
                const int eh = h + h % 2;
                // Bytes per pixel of the rows cropped below. For yuv420p that is the luma plane;
                // its chroma is handled separately.
                const int bpp = pixFmt == "bgr24" ? 3 : 1;
                const auto even = RenderLavfi(m_dir, pattern, ew, eh, pixFmt);
                // The crop below reads by offset into this picture, so its size has to be right
                // first.
                if (even.size() != FrameBytes(ew, eh, pixFmt)) {
                    throw std::runtime_error("unexpected ffmpeg output size");
                }
                // Keeps the first w pixels of the first h rows: 161x91 is cut from 162x92 by
                // dropping the last column and row.
                for (int r = 0; r < h; ++r) {
                    const auto row = even.begin() + std::ptrdiff_t(r) * ew * bpp;
                    bytes.insert(bytes.end(), row, row + std::ptrdiff_t(w) * bpp);
                }
                // Both chroma planes follow the luma and are taken whole: 162x92 has 81 x 46
                // samples per plane, just what 161x91 needs when rounded up.
                if (pixFmt == "yuv420p") {
                    bytes.insert(bytes.end(), even.begin() + std::ptrdiff_t(ew) * eh, even.end());
                }
            } else {
                bytes = RenderLavfi(m_dir, pattern, w, h, pixFmt);
            }
            if (bytes.size() != FrameBytes(w, h, pixFmt)) {
                throw std::runtime_error("picture of unexpected size");
            }
            // Stored only after the size check, so a failed render leaves no entry behind and the
            // next request tries again.
            it = m_cache.emplace(key, std::move(bytes)).first;
        }
        return it->second;
    }
    // Also used by the libyuv comparison for its exchange files, which therefore last as long as
    // the cache.
    const zor::test::TempDir& Dir() const { return m_dir; }

    static std::size_t FrameBytes(int w, int h, const std::string& pixFmt) {
        const std::size_t n = std::size_t(w) * h;
        if (pixFmt == "gray") {
            return n;
        }
        if (pixFmt == "bgr24") {
            return 3 * n;
        }
        if (pixFmt == "yuv420p") {
            // Chroma rounds up here, as ffmpeg writes it: 161x91 gives 14651 + 2 * 81 * 46 = 22103
            // bytes. The engine's own images round down.
            return n + 2 * std::size_t((w + 1) / 2) * ((h + 1) / 2);
        }
        // An unknown layout counts as empty, so a rendered picture with any bytes in it fails the
        // size check in Picture.
        return 0;
    }

private:
    zor::test::TempDir m_dir;
    std::map<std::string, std::vector<std::uint8_t>> m_cache;
};

// Lets unique_ptr release the context on each way out, including the throw below. unique_ptr does
// not call it for null.
struct SwsDeleter {
    void operator()(SwsContext* c) const { sws_freeContext(c); }
};

// libswscale's picture of one plane scaled with `flags`.
std::vector<std::uint8_t> SwsScaleGray(const std::vector<std::uint8_t>& src, int sw, int sh, int dw,
                                       int dh, int flags) {
    // Same layout in and out, so scaling is the only operation. Accurate rounding is asked for so
    // that the reference adds little error of its own.
    std::unique_ptr<SwsContext, SwsDeleter> ctx(
        sws_getContext(sw, sh, AV_PIX_FMT_GRAY8, dw, dh, AV_PIX_FMT_GRAY8, flags | SWS_ACCURATE_RND,
                       nullptr, nullptr, nullptr));
    if (!ctx) {
        throw std::runtime_error("sws_getContext failed");
    }
    std::vector<std::uint8_t> dst(std::size_t(dw) * dh);
    // sws_scale takes arrays of planes; grey has one, and the other entries stay null with stride
    // 0.
    const std::uint8_t* in[4] = {src.data(), nullptr, nullptr, nullptr};
    const int inStride[4] = {sw, 0, 0, 0};
    std::uint8_t* out[4] = {dst.data(), nullptr, nullptr, nullptr};
    const int outStride[4] = {dw, 0, 0, 0};
    // The whole picture goes in as a single slice, from row 0 for sh rows.
    sws_scale(ctx.get(), in, inStride, 0, sh, out, outStride);
    return dst;
}

enum class Method { Bilinear, Cubic, Lanczos, Area };

const char* Name(Method m) {
    switch (m) {
        case Method::Bilinear:
            return "bilinear";
        case Method::Cubic:
            return "cubic";
        case Method::Lanczos:
            return "lanczos";
        case Method::Area:
            return "area";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on every
    // path.
    return "?";
}

struct ScaleCase {
    Method method;
    const char* pattern;
    int sw, sh, dw, dh;
    double floor;  // dB against libswscale's same method
};

// gtest uses this to print the parameter, so a failure reads like "area noise 320x180->213x119"
// and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const ScaleCase& c) {
    return os << Name(c.method) << " " << c.pattern << " " << c.sw << "x" << c.sh << "->" << c.dw
              << "x" << c.dh;
}

class PlaneScalingOracle : public ::testing::TestWithParam<ScaleCase> {};

TEST_P(PlaneScalingOracle, StaysAboveItsPsnrFloorAgainstLibswscale) {
    const ScaleCase& c = GetParam();
    // A reference into the shared cache; the source is therefore never written to, and the scaler
    // gets a copy in a padded plane.
    const auto& src = OraclePictures::Get().Picture(c.pattern, c.sw, c.sh, "gray");
    ASSERT_EQ(src.size(), std::size_t(c.sw) * c.sh);
    // Our planes at padded strides, as the filters use them.
    image_plane_t in;
    image_plane_t out;
    ASSERT_TRUE(in.allocate(c.sw, c.sh));
    ASSERT_TRUE(out.allocate(c.dw, c.dh));
    // Takes tight rows of sw bytes into the padded plane. A 321-wide row occupies 384 bytes there,
    // so a mix-up of width and stride would wreck the comparison.
    ASSERT_TRUE(in.copy_from(src.data(), c.sw));
    int swsFlags = 0;
    bool ok = false;
    // Area averaging has a type of its own, with a different run call and reductions only. The
    // other three methods are modes of one resampler.
    if (c.method == Method::Area) {
        plane_supersampler_t s;
        // The scaler runs only if its init accepted the sizes; either failure ends in the single
        // check of ok.
        ok = s.init(c.sw, c.sh, c.dw, c.dh) &&
             s.supersample(in.data(), in.stride, out.data(), out.stride);
        swsFlags = SWS_AREA;
    } else {
        const int mode = c.method == Method::Bilinear ? kInterpolationLinear
                         : c.method == Method::Cubic  ? kInterpolationCubicSmoothEdge
                                                      : kInterpolationLanczos;
        // Must name the libswscale counterpart of the mode picked just above. A mismatched pair
        // would measure the difference between two methods.
        swsFlags = c.method == Method::Bilinear ? SWS_BILINEAR
                   : c.method == Method::Cubic  ? SWS_BICUBIC
                                                : SWS_LANCZOS;
        plane_resampler_t r;
        ok = r.init(c.sw, c.sh, c.dw, c.dh, mode) &&
             r.resample(in.data(), in.stride, out.data(), out.stride);
    }
    ASSERT_TRUE(ok);
    const auto ref = SwsScaleGray(src, c.sw, c.sh, c.dw, c.dh, swsFlags);
    // Each side is read with its own stride: ours is padded, 256 for a 213-wide output, while the
    // reference is tight.
    const double psnr = PlanePsnr(out.data(), out.stride, ref.data(), c.dw, c.dw, c.dh);
    // Writes the figure into gtest's XML report for passing cases too, which shows how far each
    // one lies above its floor.
    RecordProperty("psnr_db", std::to_string(psnr));
    EXPECT_GT(psnr, c.floor) << c;
}

// Floors per method, a few dB under what each case gives. Our bicubic,
// Lanczos-3 and area averaging widen their kernels on reductions as
// libswscale does and land within 45-80 dB of it; bilinear runs in libyuv,
// whose two taps do not widen, hence its lower floor (and far lower on
// noise, where nothing but the kernel decides).
struct Floor {
    // Minimum PSNR in dB, for rendered patterns and for noise.
    double pictures, noise;
};
Floor FloorOf(Method m) {
    switch (m) {
        case Method::Bilinear:
            return {30, 15};
        case Method::Cubic:
            return {48, 38};
        case Method::Lanczos:
            return {60, 44};
        case Method::Area:
            return {68, 62};
    }
    return {};
}

// Crosses 4 patterns with the methods: bilinear, cubic and Lanczos get two reductions and two
// enlargements each, area averaging just the reductions. That makes 14 cases per pattern and 56 in
// all.
std::vector<ScaleCase> ScaleCases() {
    std::vector<ScaleCase> cases;
    struct Size {
        int sw, sh, dw, dh;
    };
    // 320x180 to 213x119 misses 2/3 by a little and 321x181 to 160x90 misses 1/2, so fixed-ratio
    // shortcuts do not stand in for the general path.
    const Size downs[] = {{320, 180, 213, 119}, {321, 181, 160, 90}};
    // One exact factor of 1.5, and one just under 2 from an odd source.
    const Size ups[] = {{320, 180, 480, 270}, {161, 91, 320, 180}};
    const char* patterns[] = {"testsrc2", "smptehdbars", "mandelbrot", "noise"};
    for (const char* p : patterns) {
        const bool noise = std::string(p) == "noise";
        for (Method m : {Method::Bilinear, Method::Cubic, Method::Lanczos, Method::Area}) {
            const double floor = noise ? FloorOf(m).noise : FloorOf(m).pictures;
            for (const Size& s : downs) {
                cases.push_back({m, p, s.sw, s.sh, s.dw, s.dh, floor});
            }
            if (m == Method::Area) {
                continue;  // reductions only
            }
            for (const Size& s : ups) {
                cases.push_back({m, p, s.sw, s.sh, s.dw, s.dh, floor});
            }
        }
    }
    return cases;
}

// Building the list handles names and sizes only; pictures are rendered when a test body first
// asks for them.
INSTANTIATE_TEST_SUITE_P(Lavfi, PlaneScalingOracle, ::testing::ValuesIn(ScaleCases()));

// --- colour conversions ---

struct Packed {
    std::vector<std::uint8_t> bgr24, bgra, rgb565, nv12, yuy2;
};

// The other packed layouts made from one BGR24 or I420 picture.
Packed MakeLayouts(const std::vector<std::uint8_t>& bgr, int w, int h) {
    Packed p;
    p.bgr24 = bgr;
    p.bgra.resize(std::size_t(w) * h * 4);
    p.rgb565.resize(std::size_t(w) * h * 2);
    for (std::size_t i = 0; i < std::size_t(w) * h; ++i) {
        const std::uint8_t b = bgr[3 * i], g = bgr[3 * i + 1], r = bgr[3 * i + 2];
        p.bgra[4 * i] = b;
        p.bgra[4 * i + 1] = g;
        p.bgra[4 * i + 2] = r;
        // Alpha changes from pixel to pixel, so a conversion that let it leak into the result
        // would drift from the reference.
        p.bgra[4 * i + 3] = static_cast<std::uint8_t>(i * 13);  // ignored
        const unsigned word = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
        // Low byte first, the order of AV_PIX_FMT_RGB565LE, which the reverse test uses.
        p.rgb565[2 * i] = static_cast<std::uint8_t>(word);
        p.rgb565[2 * i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
    return p;
}

// Planes without padding in the engine's chroma size, rounded down: 161x91 has 80 x 45 samples per
// chroma plane.
struct I420 {
    int w = 0, h = 0;
    std::vector<std::uint8_t> y, u, v;  // chroma (w / 2) x (h / 2), packed
    int cw() const { return w / 2; }
    int ch() const { return h / 2; }
    // Members are initialised in the order they are declared, which this list needs: y and u read
    // w and h, and v takes its size from u. Moving v ahead of u would break it.
    explicit I420(int width = 0, int height = 0)
        : w(width),
          h(height),
          y(std::size_t(w) * h),
          u(std::size_t(w / 2) * (h / 2)),
          v(u.size()) {}
};

// libswscale's conversion between a packed RGB layout and YUV420P (BT.601,
// studio range, its defaults). Chroma planes of libswscale are rounded up;
// the tests compare the (w / 2) x (h / 2) part ours has.
struct SwsPicture {
    std::vector<std::uint8_t> planes[3];
    // Doubles as the stride argument of sws_scale, which explains the plain array.
    int strides[3] = {0, 0, 0};
};

SwsPicture SwsToYuv(const std::uint8_t* src, int srcStride, AVPixelFormat fmt, int w, int h) {
    // No scaling takes place, but 4:2:0 output still needs chroma reduced. The full chroma input
    // flag makes libswscale use all pixels across a row for that instead of skipping some.
    std::unique_ptr<SwsContext, SwsDeleter> ctx(sws_getContext(
        w, h, fmt, w, h, AV_PIX_FMT_YUV420P, SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP,
        nullptr, nullptr, nullptr));
    SwsPicture p;
    p.strides[0] = w;
    // Rounded up, 81 for a width of 161. Comparisons must step through these planes with this
    // stride and not with the engine's 80.
    p.strides[1] = p.strides[2] = (w + 1) / 2;
    p.planes[0].resize(std::size_t(w) * h);
    p.planes[1].resize(std::size_t(p.strides[1]) * ((h + 1) / 2));
    p.planes[2].resize(p.planes[1].size());
    const std::uint8_t* in[4] = {src, nullptr, nullptr, nullptr};
    const int inStride[4] = {srcStride, 0, 0, 0};
    std::uint8_t* out[4] = {p.planes[0].data(), p.planes[1].data(), p.planes[2].data(), nullptr};
    sws_scale(ctx.get(), in, inStride, 0, h, out, p.strides);
    return p;
}

// Converts the even part ew x eh (what ours and libswscale site alike) into
// rows of the whole picture's width.
std::vector<std::uint8_t> SwsFromYuv(const I420& yuv, int ew, int eh, AVPixelFormat fmt,
                                     int bytesPerPixel) {
    std::unique_ptr<SwsContext, SwsDeleter> ctx(
        sws_getContext(ew, eh, AV_PIX_FMT_YUV420P, ew, eh, fmt,
                       // ffmpeg's own choice: its 4:2:0 to RGB path repeats each chroma
                       // sample over its 2x2 pixels, as ours does.
                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    // Sized and strided for the whole picture although only ew x eh of it is written, so that the
    // caller can read both sides with one stride. Any odd last column or row stays zero and must
    // be kept out of the comparison.
    std::vector<std::uint8_t> out(std::size_t(yuv.w) * yuv.h * bytesPerPixel);
    const std::uint8_t* in[4] = {yuv.y.data(), yuv.u.data(), yuv.v.data(), nullptr};
    // The chroma stride w / 2 equals ew / 2, so the planes fit the even part exactly: 80 for a
    // width of 161.
    const int inStride[4] = {yuv.w, yuv.cw(), yuv.cw(), 0};
    std::uint8_t* o[4] = {out.data(), nullptr, nullptr, nullptr};
    const int oStride[4] = {yuv.w * bytesPerPixel, 0, 0, 0};
    sws_scale(ctx.get(), in, inStride, 0, eh, o, oStride);
    return out;
}

// Turns each word into three bytes in the order B, G, R. The low bits freed by the shift stay
// zero, so full blue 31 becomes 248; this is harmless as both sides of a comparison pass through
// here.
std::vector<std::uint8_t> Expand565(const std::vector<std::uint8_t>& words) {
    std::vector<std::uint8_t> out;
    // The bound requires a complete word, so an empty input yields an empty result and a stray
    // last byte is not read.
    for (std::size_t i = 0; i + 1 < words.size(); i += 2) {
        const unsigned w = words[i] | (words[i + 1] << 8);
        out.push_back(static_cast<std::uint8_t>((w & 31) << 3));
        out.push_back(static_cast<std::uint8_t>(((w >> 5) & 63) << 2));
        out.push_back(static_cast<std::uint8_t>((w >> 11) << 3));
    }
    return out;
}

struct ConversionCase {
    const char* pattern;
    int w, h;
};

class ConversionOracle : public ::testing::TestWithParam<ConversionCase> {};

TEST_P(ConversionOracle, RgbToI420MatchesLibswscale) {
    const auto& c = GetParam();
    const auto& bgr = OraclePictures::Get().Picture(c.pattern, c.w, c.h, "bgr24");
    const Packed p = MakeLayouts(bgr, c.w, c.h);
    // Made once from the 8-bit picture and shared by the three conversions, so the 5-6-5 one is
    // also charged with the bits it lost.
    const SwsPicture ref = SwsToYuv(bgr.data(), 3 * c.w, AV_PIX_FMT_BGR24, c.w, c.h);
    // The three conversions share a signature, so one loop can run them all. The source pointers
    // refer to p, which has to live as long as the table.
    struct {
        const char* name;
        int (*convert)(const std::uint8_t*, int, std::uint8_t*, int, std::uint8_t*, int,
                       std::uint8_t*, int, int, int);
        const std::vector<std::uint8_t>* src;
        int bytes;
        double lumaFloor, chromaFloor;
    } const conversions[] = {
        // libswscale filters and sites chroma otherwise than a 2x2 mean;
        // sharp colour edges (testsrc2) part most.
        {"RGB24ToI420", RGB24ToI420, &p.bgr24, 3, 45, 30},
        {"ARGBToI420", ARGBToI420, &p.bgra, 4, 45, 30},
        // 5-6-5 keeps fewer bits than the reference's 8-bit input.
        {"RGB565ToI420", RGB565ToI420, &p.rgb565, 2, 33, 30},
    };
    for (const auto& conv : conversions) {
        I420 out(c.w, c.h);
        ASSERT_EQ(conv.convert(conv.src->data(), conv.bytes * c.w, out.y.data(), c.w, out.u.data(),
                               out.cw(), out.v.data(), out.cw(), c.w, c.h),
                  0)
            << conv.name;
        // Luma is compared at full size, odd column and row included, because both sides have
        // every luma sample.
        const double py =
            PlanePsnr(out.y.data(), c.w, ref.planes[0].data(), ref.strides[0], c.w, c.h);
        // Covers the chroma samples both sides have, 80 x 45 of the reference's 81 x 46 for
        // 161x91, each plane stepped by its own stride.
        const double pu = PlanePsnr(out.u.data(), out.cw(), ref.planes[1].data(), ref.strides[1],
                                    out.cw(), out.ch());
        const double pv = PlanePsnr(out.v.data(), out.cw(), ref.planes[2].data(), ref.strides[2],
                                    out.cw(), out.ch());
        EXPECT_GT(py, conv.lumaFloor) << conv.name << " " << c.pattern;
        // At an odd width libswscale spreads (w + 1) / 2 chroma samples over
        // the row where ours has w / 2: the grids drift apart by up to half
        // a sample, so only a loose floor holds there.
        const bool odd = c.w % 2 != 0 || c.h % 2 != 0;
        // One odd side is enough to take the loose floor; 161x91 and 97x53 are odd in both.
        const double chromaFloor = odd ? 22.0 : conv.chromaFloor;
        EXPECT_GT(pu, chromaFloor) << conv.name << " " << c.pattern;
        EXPECT_GT(pv, chromaFloor) << conv.name << " " << c.pattern;
    }
}

TEST_P(ConversionOracle, I420ToRgbMatchesLibswscale) {
    const auto& c = GetParam();
    const auto& file = OraclePictures::Get().Picture(c.pattern, c.w, c.h, "yuv420p");
    // ffmpeg's chroma planes are rounded up; ours are (w / 2) x (h / 2).
    I420 yuv(c.w, c.h);
    // Chroma size as stored in the file, also the step between its rows.
    const int fcw = (c.w + 1) / 2;
    const int fch = (c.h + 1) / 2;
    ASSERT_EQ(file.size(), std::size_t(c.w) * c.h + 2 * std::size_t(fcw) * fch);
    std::copy_n(file.begin(), yuv.y.size(), yuv.y.begin());
    // Drops the extra last chroma column and row of an odd size by copying the first w / 2 samples
    // of the first h / 2 rows. At an even size this copies everything.
    for (int r = 0; r < yuv.ch(); ++r) {
        for (int x = 0; x < yuv.cw(); ++x) {
            yuv.u[r * yuv.cw() + x] = file[yuv.y.size() + r * fcw + x];
            // V begins after the luma and the whole U plane, at 14651 + 81 * 46 = 18377 for
            // 161x91.
            yuv.v[r * yuv.cw() + x] = file[yuv.y.size() + std::size_t(fcw) * fch + r * fcw + x];
        }
    }
    // Compared on the even part: past it the two take different chroma.
    const int ew = c.w & ~1;
    const int eh = c.h & ~1;
    struct {
        const char* name;
        int (*convert)(const std::uint8_t*, int, const std::uint8_t*, int, const std::uint8_t*, int,
                       std::uint8_t*, int, int, int);
        AVPixelFormat fmt;
        int bytes;
        double floor;
    } const conversions[] = {
        {"I420ToRGB24", I420ToRGB24, AV_PIX_FMT_BGR24, 3, 40},
        {"I420ToARGB", I420ToARGB, AV_PIX_FMT_BGRA, 4, 40},
        // libswscale dithers its 5-6-5 output; ours cuts.
        {"I420ToRGB565", I420ToRGB565, AV_PIX_FMT_RGB565LE, 2, 30},
    };
    for (const auto& conv : conversions) {
        // Converted at the full size, odd edge included, while the comparison further down stops
        // at ew x eh.
        std::vector<std::uint8_t> ours(std::size_t(c.w) * c.h * conv.bytes);
        ASSERT_EQ(conv.convert(yuv.y.data(), c.w, yuv.u.data(), yuv.cw(), yuv.v.data(), yuv.cw(),
                               ours.data(), c.w * conv.bytes, c.w, c.h),
                  0);
        auto ref = SwsFromYuv(yuv, ew, eh, conv.fmt, conv.bytes);
        int bytes = conv.bytes;
        if (conv.fmt == AV_PIX_FMT_RGB565LE) {
            // Compared as 8-bit components, not as bytes of packed words.
            ours = Expand565(ours);
            ref = Expand565(ref);
            // Must change along with the expansion: strides and row lengths below are derived from
            // it, and the rows now hold three bytes per pixel in place of two.
            bytes = 3;
        }
        // Every component byte counts as one sample, so the compared width is ew * bytes. The
        // stride still spans the whole row of the picture.
        const double psnr =
            PlanePsnr(ours.data(), c.w * bytes, ref.data(), c.w * bytes, ew * bytes, eh);
        EXPECT_GT(psnr, conv.floor) << conv.name << " " << c.pattern;
        // Four bytes here means the ARGB output. Alpha is checked over the whole picture, past the
        // even part too, and must be fully opaque.
        if (bytes == 4) {
            for (std::size_t i = 3; i < ours.size(); i += 4) {
                ASSERT_EQ(ours[i], 255);
            }
        }
    }
}

// Three even sizes test accuracy; the two odd ones test how the last column and row are left out.
INSTANTIATE_TEST_SUITE_P(Lavfi, ConversionOracle,
                         ::testing::Values(ConversionCase{"testsrc2", 320, 180},
                                           ConversionCase{"smptehdbars", 320, 180},
                                           ConversionCase{"mandelbrot", 320, 180},
                                           ConversionCase{"testsrc2", 161, 91},
                                           ConversionCase{"mandelbrot", 97, 53}));

// --- libyuv, same names, other process ---

struct YuvCase {
    // Serves three purposes: it is passed to the helper as the job, selects the function on our
    // side, and names the test.
    const char* conversion;
    const char* input;  // "bgr24", "bgra", "rgb565", "nv12", "yuy2" or "i420"
};

class LibyuvAgreement : public ::testing::TestWithParam<YuvCase> {};

std::string AsString(const std::vector<std::uint8_t>& v) {
    return {v.begin(), v.end()};
}

TEST_P(LibyuvAgreement, WithinOneOfLibyuv) {
    const YuvCase& c = GetParam();
    // Both sizes are even, which the planar and YUY2 inputs built below rely on with their w / 2
    // chroma. 34 is no multiple of 16, so row ends outside the wide vector steps are covered too.
    for (const ConversionCase& size :
         {ConversionCase{"testsrc2", 320, 180}, ConversionCase{"noise", 34, 22}}) {
        const int w = size.w;
        const int h = size.h;
        const std::size_t n = std::size_t(w) * h;
        const std::vector<std::uint8_t> bgr =
            std::string(size.pattern) == "noise"
                ? NoiseBytes(3 * n, 7)
                : OraclePictures::Get().Picture(size.pattern, w, h, "bgr24");
        const Packed p = MakeLayouts(bgr, w, h);
        // A planar input: our own conversion of the picture, or noise.
        I420 yuv(w, h);
        // Just a way to get planar input. Both libraries are fed these same bytes, so the accuracy
        // of this step has no bearing on the comparison.
        ASSERT_EQ(RGB24ToI420(bgr.data(), 3 * w, yuv.y.data(), w, yuv.u.data(), w / 2, yuv.v.data(),
                              w / 2, w, h),
                  0);
        std::vector<std::uint8_t> i420 = yuv.y;
        i420.insert(i420.end(), yuv.u.begin(), yuv.u.end());
        i420.insert(i420.end(), yuv.v.begin(), yuv.v.end());
        std::vector<std::uint8_t> nv12 = yuv.y;
        // NV12 stores chroma as interleaved pairs, U first, after the complete luma plane.
        for (std::size_t i = 0; i < yuv.u.size(); ++i) {
            nv12.push_back(yuv.u[i]);
            nv12.push_back(yuv.v[i]);
        }
        std::vector<std::uint8_t> yuy2(2 * n);
        for (int r = 0; r < h; ++r) {
            for (int x = 0; x < w / 2; ++x) {
                std::uint8_t* q = &yuy2[std::size_t(r) * 2 * w + 4 * x];
                q[0] = yuv.y[r * w + 2 * x];
                // Odd rows get chroma slightly off from the even row above, U by 3 and V by its
                // lowest bit. With equal rows, a conversion that took one row without averaging
                // would pass unnoticed.
                q[1] = static_cast<std::uint8_t>(yuv.u[(r / 2) * (w / 2) + x] + (r % 2) * 3);
                q[2] = yuv.y[r * w + 2 * x + 1];
                q[3] = static_cast<std::uint8_t>(yuv.v[(r / 2) * (w / 2) + x] ^ (r % 2));
            }
        }
        // Points at vectors local to this round of the loop. An unknown input name makes at()
        // throw, which gtest reports as a failure.
        const std::map<std::string, const std::vector<std::uint8_t>*> inputs = {
            {"bgr24", &p.bgr24}, {"bgra", &p.bgra}, {"rgb565", &p.rgb565},
            {"nv12", &nv12},     {"yuy2", &yuy2},   {"i420", &i420}};
        const std::vector<std::uint8_t>& in = *inputs.at(c.input);

        const zor::test::TempDir& dir = OraclePictures::Get().Dir();
        // The width keeps the two rounds apart, as in "NV12ToI420_320" and "NV12ToI420_34", so the
        // files of one are not taken for those of the other.
        const std::string base = std::string(c.conversion) + "_" + std::to_string(w);
        const std::string inPath = dir.Write(base + ".in", AsString(in));
        const std::string outPath = dir.Path(base + ".out");
        // The helper takes the conversion name, width, height, input path and output path, and
        // reports failure by its exit status.
        const auto run = zor::test::RunTool(
            zor::test::ShellQuote(VELMORA_LIBYUV_REFERENCE) + " " + c.conversion + " " +
            std::to_string(w) + " " + std::to_string(h) + " " + zor::test::ShellQuote(inPath) +
            " " + zor::test::ShellQuote(outPath));
        // Checked before the output is read, since a failed run may have written nothing.
        ASSERT_EQ(run.status, 0) << c.conversion;
        const std::string theirs = zor::test::ReadWholeFile(outPath);

        std::vector<std::uint8_t> ours;
        const std::string name = c.conversion;
        if (std::string(c.input) == "i420") {
            const int bytes = name == "I420ToARGB" ? 4 : name == "I420ToRGB24" ? 3 : 2;
            ours.resize(n * bytes);
            auto convert = name == "I420ToARGB"    ? I420ToARGB
                           : name == "I420ToRGB24" ? I420ToRGB24
                                                   : I420ToRGB565;
            ASSERT_EQ(convert(yuv.y.data(), w, yuv.u.data(), w / 2, yuv.v.data(), w / 2,
                              ours.data(), w * bytes, w, h),
                      0);
        } else {
            I420 out(w, h);
            // Starts as a failure, so only a conversion that ran and returned 0 passes the check
            // below.
            int status = -1;
            // NV12 is handled apart because it has two input planes and so a longer signature. Its
            // chroma starts n bytes in and its rows are w bytes long, w / 2 pairs.
            if (name == "NV12ToI420") {
                status = NV12ToI420(nv12.data(), w, nv12.data() + n, w, out.y.data(), w,
                                    out.u.data(), w / 2, out.v.data(), w / 2, w, h);
            } else {
                // YUY2 and RGB565 both fall under the last choice of two bytes per pixel.
                const int bytes = name == "ARGBToI420" ? 4 : name == "RGB24ToI420" ? 3 : 2;
                auto convert = name == "ARGBToI420"    ? ARGBToI420
                               : name == "RGB24ToI420" ? RGB24ToI420
                               : name == "YUY2ToI420"  ? YUY2ToI420
                                                       : RGB565ToI420;
                status = convert(in.data(), bytes * w, out.y.data(), w, out.u.data(), w / 2,
                                 out.v.data(), w / 2, w, h);
            }
            ASSERT_EQ(status, 0);
            // Joins the planes as Y, U, V without padding, the arrangement the helper's output is
            // compared in.
            ours = out.y;
            ours.insert(ours.end(), out.u.begin(), out.u.end());
            ours.insert(ours.end(), out.v.begin(), out.v.end());
        }
        // Has to hold before the loop, which indexes both buffers with the same offset.
        ASSERT_EQ(theirs.size(), ours.size()) << c.conversion;
        int worst = 0;
        std::size_t off = 0;
        std::size_t beyondOne = 0;
        std::size_t compared = 0;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            int d = 0;
            // Byte differences would mislead here: green 31 and 32 differ by one step, yet their
            // words 0x03E0 and 0x0400 differ by 224 in the low byte. Each field is compared by
            // itself and the largest difference counts, with odd offsets skipped because the word
            // was already read.
            if (name == "I420ToRGB565") {
                // Compare the 5-6-5 fields, not the bytes.
                if (i % 2 == 1) {
                    continue;
                }
                const unsigned a = ours[i] | (ours[i + 1] << 8);
                // A std::string holds char, which may be signed; without the cast, bytes from 128
                // up would turn negative and spoil the word.
                const unsigned b = std::uint8_t(theirs[i]) | (std::uint8_t(theirs[i + 1]) << 8);
                d = std::max({std::abs(int(a >> 11) - int(b >> 11)),
                              std::abs(int((a >> 5) & 63) - int((b >> 5) & 63)),
                              std::abs(int(a & 31) - int(b & 31))});
            } else {
                d = std::abs(int(ours[i]) - int(std::uint8_t(theirs[i])));
            }
            ++compared;
            beyondOne += d > 1 ? 1 : 0;
            // Strictly greater, so the offset reported is the first place where the worst
            // difference occurs.
            if (d > worst) {
                worst = d;
                off = i;
            }
        }
        EXPECT_LE(worst, 1) << c.conversion << " " << w << "x" << h << " at byte " << off;
        // Fails together with the check above and adds the share of values that are off, which
        // tells a single stray pixel from a general drift.
        EXPECT_EQ(beyondOne, 0u) << c.conversion << ": " << beyondOne << " of " << compared
                                 << " bytes beyond 1";
    }
}

// The last argument names each test after its conversion. gtest requires such names to be unique
// and made of letters, digits and underscores, so a second case for the same conversion would need
// another scheme.
INSTANTIATE_TEST_SUITE_P(
    SameNames, LibyuvAgreement,
    ::testing::Values(YuvCase{"NV12ToI420", "nv12"}, YuvCase{"YUY2ToI420", "yuy2"},
                      YuvCase{"RGB565ToI420", "rgb565"}, YuvCase{"RGB24ToI420", "bgr24"},
                      YuvCase{"ARGBToI420", "bgra"}, YuvCase{"I420ToRGB565", "i420"},
                      YuvCase{"I420ToRGB24", "i420"}, YuvCase{"I420ToARGB", "i420"}),
    [](const auto& info) { return std::string(info.param.conversion); });

// The exported name resolves to the engine, not to an image library that
// exports the same one.
TEST(VideoConversionsExport, ArgbToI420ComesFromLibVelmora) {
    Dl_info info{};
    // dladdr returns 0 when no loaded object contains the address; otherwise it fills in the path
    // of the one that does.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&ARGBToI420), &info), 0);
    ASSERT_NE(info.dli_fname, nullptr);
    // Searches within the path, as the loader may report the library with its directory.
    EXPECT_NE(std::string(info.dli_fname).find("libVelmora.so"), std::string::npos)
        << info.dli_fname;
    // A look-up by name takes the first definition in the loader's search order. It is tested
    // besides the linked address because another loaded library exporting the same name could come
    // first.
    void* byName = dlsym(RTLD_DEFAULT, "ARGBToI420");
    ASSERT_NE(byName, nullptr);
    Dl_info named{};
    ASSERT_NE(dladdr(byName, &named), 0);
    EXPECT_NE(std::string(named.dli_fname).find("libVelmora.so"), std::string::npos)
        << named.dli_fname;
    // The remaining conversions are looked up by name alone, and each failure message carries the
    // name concerned.
    for (const char* name : {"NV12ToI420", "YUY2ToI420", "RGB565ToI420", "RGB24ToI420",
                             "I420ToRGB565", "I420ToRGB24", "I420ToARGB"}) {
        void* symbol = dlsym(RTLD_DEFAULT, name);
        ASSERT_NE(symbol, nullptr) << name;
        Dl_info where{};
        ASSERT_NE(dladdr(symbol, &where), 0);
        EXPECT_NE(std::string(where.dli_fname).find("libVelmora.so"), std::string::npos) << name;
    }
}

}  // namespace
}  // namespace zor::medialib
