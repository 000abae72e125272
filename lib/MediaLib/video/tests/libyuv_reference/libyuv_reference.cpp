// Runs one libyuv conversion on a packed picture file and writes the packed
// result, so that tests compare the engine's conversions of the same names
// with libyuv's in a process that does not load the engine.
//
//     libyuv_reference <conversion> <width> <height> <in> <out>
//
// Packed layouts (even width and height): I420 Y, U, V planes with row steps
// width, width / 2, width / 2; NV12 Y then width bytes of Cb Cr pairs per
// row; YUY2 and RGB565 2, RGB24 3, ARGB 4 bytes per pixel.

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// Reads the whole file. One that cannot be opened gives an empty vector, which the size checks in
// toI420 and fromI420 then turn into a failed conversion.
std::vector<std::uint8_t> Read(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Exit code 0 means the result was written, 1 that reading, converting or opening the output
// failed, and 2 that the arguments were wrong, so a caller can tell a bad request from a bad
// conversion.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s conversion width height in out\n", argv[0]);
        return 2;
    }
    const char* op = argv[1];
    // atoi gives 0 for text that is not a number, and the size check below rejects that.
    const int w = std::atoi(argv[2]);
    const int h = std::atoi(argv[3]);
    // With even sides each chroma plane is exactly a quarter of the luma plane, which the offsets
    // below rely on.
    if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0) {
        std::fprintf(stderr, "even positive sizes only\n");
        return 2;
    }
    const std::vector<std::uint8_t> in = Read(argv[4]);
    // The cast comes before the product, so it is computed in size_t and not in int. A 4 x 2
    // picture has luma 8, chroma 2 and i420 12.
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t chroma = luma / 4;
    const std::size_t i420 = luma + 2 * chroma;
    const int cw = w / 2;

    std::vector<std::uint8_t> out;
    int status = -1;
    // Shared frame of the conversions to I420. It checks the input size first, because libyuv gets
    // bare pointers and cannot know where the input ends, then passes the three output planes to
    // the given lambda.
    auto toI420 = [&](std::size_t inBytes, auto&& convert) {
        if (in.size() != inBytes) {
            return -1;
        }
        // Must come before the plane pointers are taken, as resizing may move the buffer.
        out.resize(i420);
        return convert(out.data(), out.data() + luma, out.data() + luma + chroma);
    };
    // The opposite direction: the input must be a whole I420 picture, and the lambda also gets the
    // output row step in bytes. For RGB24 at width 4 that is 12.
    auto fromI420 = [&](int bytesPerPixel, auto&& convert) {
        if (in.size() != i420) {
            return -1;
        }
        out.resize(luma * bytesPerPixel);
        return convert(in.data(), in.data() + luma, in.data() + luma + chroma, out.data(),
                       w * bytesPerPixel);
    };
    if (std::strcmp(op, "NV12ToI420") == 0) {
        // NV12 is as large as I420, so the same size serves for both. Its chroma row step is w,
        // not cw, since each row holds w / 2 pairs of two bytes.
        status = toI420(i420, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            return libyuv::NV12ToI420(in.data(), w, in.data() + luma, w, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "NV12ToI420Mirror") == 0) {
        // The camera's frame path: conversion, then the left-right mirror.
        std::vector<std::uint8_t> tmp(i420);
        // The first step writes to tmp and the mirror reads from it, so the two never work on the
        // same buffer.
        status = toI420(i420, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            int r = libyuv::NV12ToI420(in.data(), w, in.data() + luma, w, tmp.data(), w,
                                       tmp.data() + luma, cw, tmp.data() + luma + chroma, cw, w, h);
            // A failed first step is returned as it is and the mirror is skipped, so no
            // half-filled tmp reaches the output.
            return r ? r
                     : libyuv::I420Mirror(tmp.data(), w, tmp.data() + luma, cw,
                                          tmp.data() + luma + chroma, cw, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "YUY2ToI420") == 0) {
        // Packed input has a single plane, so its row step is the bytes per pixel times the width,
        // here 2 * w. The RGB565, RGB24 and ARGB inputs below follow the same pattern with 2, 3
        // and 4.
        status = toI420(luma * 2, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            return libyuv::YUY2ToI420(in.data(), 2 * w, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "RGB565ToI420") == 0) {
        status = toI420(luma * 2, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            return libyuv::RGB565ToI420(in.data(), 2 * w, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "RGB24ToI420") == 0) {
        status = toI420(luma * 3, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            return libyuv::RGB24ToI420(in.data(), 3 * w, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "ARGBToI420") == 0) {
        status = toI420(luma * 4, [&](std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
            return libyuv::ARGBToI420(in.data(), 4 * w, y, w, u, cw, v, cw, w, h);
        });
    } else if (std::strcmp(op, "I420ToRGB565") == 0) {
        // The lambda takes the planes and the step from fromI420, so only the libyuv function and
        // the bytes per pixel differ among the three conversions from I420.
        status = fromI420(2, [&](const std::uint8_t* y, const std::uint8_t* u,
                                 const std::uint8_t* v, std::uint8_t* dst, int step) {
            return libyuv::I420ToRGB565(y, w, u, cw, v, cw, dst, step, w, h);
        });
    } else if (std::strcmp(op, "I420ToRGB24") == 0) {
        status = fromI420(3, [&](const std::uint8_t* y, const std::uint8_t* u,
                                 const std::uint8_t* v, std::uint8_t* dst, int step) {
            return libyuv::I420ToRGB24(y, w, u, cw, v, cw, dst, step, w, h);
        });
    } else if (std::strcmp(op, "I420ToARGB") == 0) {
        status = fromI420(4, [&](const std::uint8_t* y, const std::uint8_t* u,
                                 const std::uint8_t* v, std::uint8_t* dst, int step) {
            return libyuv::I420ToARGB(y, w, u, cw, v, cw, dst, step, w, h);
        });
    } else {
        std::fprintf(stderr, "unknown conversion %s\n", op);
        return 2;
    }
    // Covers both a wrong input size, reported as -1 by the helpers, and an error from libyuv. It
    // returns before the output is opened, so a failure does not touch an existing result file.
    if (status != 0) {
        std::fprintf(stderr, "%s failed (%d)\n", op, status);
        return 1;
    }
    std::ofstream o(argv[5], std::ios::binary);
    o.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // An output file that could not be opened leaves the stream in a failed state, which gives
    // exit code 1.
    return o ? 0 : 1;
}
