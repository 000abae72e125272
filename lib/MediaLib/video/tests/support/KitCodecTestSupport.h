/*
 * Builds synthetic i420 pictures, scores a decoded picture against its source, and carries an
 * access unit through RTP payload form and back. A codec test can hand the result of view to an
 * encoder, pass the coded units through packetize and depacketize, decode them, and give the
 * output to luma_psnr with the original KitPicture. The two RTP helpers keep the NAL units in
 * order, since held parameter sets are sent before the next unit of another type.
 */
#pragma once

// Pictures and RTP helpers of the codec kit tests.

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "zor/medialib/RFC6184.h"
#include "zor/medialib/VideoCodec.h"

namespace zor::medialib::kit_test {

// A planar 4:2:0 picture with a moving pattern (smooth gradients and a bar).
struct KitPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> y, u, v;

    KitPicture(std::uint32_t w, std::uint32_t h, int frame) : width(w), height(h) {
        y.resize(static_cast<std::size_t>(w) * h);
        // Halves round down, so an odd width or height leaves the last column or row without
        // chroma samples of its own; even sizes avoid this.
        u.resize(static_cast<std::size_t>(w / 2) * (h / 2));
        v.resize(u.size());
        for (std::uint32_t r = 0; r < h; ++r) {
            for (std::uint32_t c = 0; c < w; ++c) {
                // The gradient spans 16 to 215, which keeps it below the bar's 220. For c = 10, r
                // = 5, frame = 2 it is (20 + 5 + 8) % 200 + 16 = 49.
                int value =
                    static_cast<int>((c * 2 + r + static_cast<std::uint32_t>(frame) * 4) % 200) +
                    16;
                // The bar is 24 columns wide, moves 6 columns left per frame and wraps round. With
                // w = 320 and frame = 1 it covers columns 314 to 319 and 0 to 17.
                if ((c + static_cast<std::uint32_t>(frame) * 6) % w < 24) {
                    value = 220;
                }
                y[r * w + c] = static_cast<std::uint8_t>(value);
            }
        }
        for (std::uint32_t r = 0; r < h / 2; ++r) {
            for (std::uint32_t c = 0; c < w / 2; ++c) {
                // U stays within 96 to 159 and shifts with the frame number; V runs from 160 down
                // to 97 by row and is the same in each frame.
                u[r * (w / 2) + c] =
                    static_cast<std::uint8_t>(96 + (c + static_cast<std::uint32_t>(frame)) % 64);
                v[r * (w / 2) + c] = static_cast<std::uint8_t>(160 - (r % 64));
            }
        }
    }

    // The result points into this object's planes and copies no samples, so the picture must
    // outlive it.
    uncompressed_video_t view(std::int64_t timestamp) {
        uncompressed_video_t p;
        p.format = i420;
        p.width = width;
        p.height = height;
        p.timestamp = timestamp;
        p.y = y.data();
        p.u = u.data();
        p.v = v.data();
        p.y_stride = width;
        p.u_stride = width / 2;
        p.v_stride = width / 2;
        return p;
    }
};

// PSNR of the luma plane of a decoded picture against the original.
inline double luma_psnr(const KitPicture& original, const uncompressed_video_t& decoded) {
    double sum = 0;
    for (std::uint32_t r = 0; r < original.height; ++r) {
        for (std::uint32_t c = 0; c < original.width; ++c) {
            // The row is widened to 64 bits before the multiplication by the stride, which may
            // differ from the width.
            const double d = static_cast<double>(original.y[r * original.width + c]) -
                             decoded.y[static_cast<std::int64_t>(r) * decoded.y_stride + c];
            sum += d * d;
        }
    }
    const double mse = sum / (static_cast<double>(original.width) * original.height);
    // Identical planes would divide by zero, so they score a fixed 99 dB. Otherwise a mean squared
    // error of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
    return mse == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// RFC 6184 non-interleaved payloads of one access unit: SPS and PPS in one
// STAP-A, other units alone or cut into FU-A fragments of at most limit.
inline byte_string_list packetize(const compressed_video_t& au, std::uint16_t limit) {
    byte_string_list payloads;
    byte_string stap;
    for (const std::string& nal : au.nal_units) {
        const byte_string unit(nal.begin(), nal.end());
        // The low five bits of the first byte hold the NAL unit type: 0x67 gives 7 (SPS), 0x68
        // gives 8 (PPS). Units must therefore not be empty.
        const int type = unit[0] & 0x1f;
        if (type == 7 || type == 8) {
            if (stap.empty()) {
                RFC6184::create_stap_a(stap, unit);
            } else {
                RFC6184::add_to_stap_a(stap, unit);
            }
            continue;
        }
        // Parameter sets go out before the unit that follows them, because a decoder needs them
        // first.
        if (!stap.empty()) {
            payloads.push_back(stap);
            stap.clear();
        }
        if (unit.size() <= limit) {
            payloads.push_back(unit);
        } else {
            byte_string_list fragments;
            RFC6184::split_to_fu_a(unit, limit, fragments);
            payloads.insert(payloads.end(), fragments.begin(), fragments.end());
        }
    }
    // Covers an access unit that ends with parameter sets or holds nothing else.
    if (!stap.empty()) {
        payloads.push_back(stap);
    }
    return payloads;
}

// Back to NAL units; false on a malformed payload.
inline bool depacketize(const byte_string_list& payloads, compressed_video_t& au) {
    // Lives across the loop because one fragmented unit spans several payloads.
    byte_string accumulator;
    for (const byte_string& p : payloads) {
        if (p.empty()) {
            return false;
        }
        const int type = p[0] & 0x1f;
        if (type == RFC6184::kStapA) {
            byte_string_list units;
            if (!RFC6184::split_stap_a(p, units)) {
                return false;
            }
            for (const byte_string& u : units) {
                au.nal_units.emplace_back(u.begin(), u.end());
            }
        } else if (type == RFC6184::kFuA) {
            bool complete = false;
            if (!RFC6184::combine_fu_a(p, accumulator, complete)) {
                return false;
            }
            if (complete) {
                au.nal_units.emplace_back(accumulator.begin(), accumulator.end());
                accumulator.clear();
            }
        } else {
            au.nal_units.emplace_back(p.begin(), p.end());
        }
    }
    // Bytes left over mean that a fragmented unit never got its last fragment.
    return accumulator.empty();
}

}  // namespace zor::medialib::kit_test
