#include "zor/medialib/H264Mute.h"

#include <cmath>
#include <vector>

#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

// Baseline (constraint_set0), level 3.2, log2_max_frame_num 12, POC type 2,
// one reference frame, VUI with full range, fixed-rate timing, CBR NAL HRD and
// bitstream restrictions; CAVLC PPS; an IDR slice (idr_pic_id 1, slice QP
// delta -24) of Intra 16x16 DC macroblocks whose first one carries the single
// DC level that takes luma from 128 to 0.
const std::uint8_t H264Mute::_black_frame_160x120[] = {
    0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x80, 0x20, 0x89, 0x68, 0x28, 0x47, 0xE5, 0x9B, 0x20, 0x00,
    0x00, 0x03, 0x00, 0x80, 0x00, 0x00, 0x1E, 0x1C, 0x00, 0x00, 0xFA, 0x00, 0x07, 0xD0, 0xDE, 0xF7,
    0xC0, 0xF0, 0x88, 0x46, 0xA0, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80, 0x00, 0x00, 0x00,
    0x01, 0x65, 0x88, 0x80, 0x02, 0x01, 0x8A, 0x24, 0x19, 0x0A, 0x00, 0x02, 0x20, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x78, 0x00, 0x00,
};

const std::uint8_t H264Mute::_black_frame_320x176[] = {
    0x00, 0x00, 0x00, 0x01, 0x67, 0x42, 0x80, 0x20, 0x89, 0x68, 0x14, 0x17, 0xA6, 0xC8, 0x00, 0x00,
    0x03, 0x00, 0x40, 0x00, 0x00, 0x07, 0x87, 0x00, 0x00, 0x3E, 0x80, 0x01, 0xF4, 0x37, 0xBD, 0xF0,
    0x3C, 0x22, 0x11, 0xA8, 0x00, 0x00, 0x00, 0x01, 0x68, 0xCE, 0x3C, 0x80, 0x00, 0x00, 0x00, 0x01,
    0x65, 0x88, 0x80, 0x02, 0x01, 0x8A, 0x24, 0x19, 0x0A, 0x00, 0x02, 0x20, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72,
    0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x72, 0x78,
};

const std::size_t H264Mute::_black_frame_160x120_size = sizeof(_black_frame_160x120);
const std::size_t H264Mute::_black_frame_320x176_size = sizeof(_black_frame_320x176);

namespace {

constexpr std::uint8_t kSps = 7;

void SkipScalingList(H264::BitStream& bits, int size) {
    int last = 8;
    int next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            // A delta is any 32-bit value; wrap it in 64 bits, not in int.
            next = static_cast<int>(((std::int64_t{last} + bits.se()) % 256 + 256) % 256);
        }
        last = next == 0 ? last : next;
    }
}

}  // namespace

bool ParseSpsPictureSize(const std::uint8_t* nal, std::size_t size, unsigned& width,
                         unsigned& height) {
    if (nal == nullptr || size < 4 || (nal[0] & 0x1F) != kSps) {
        return false;
    }
    std::vector<std::uint8_t> rbsp;
    rbsp.reserve(size);
    int zeros = 0;
    for (std::size_t i = 1; i < size; ++i) {
        if (zeros >= 2 && nal[i] == 3) {
            zeros = 0;
            continue;
        }
        rbsp.push_back(nal[i]);
        zeros = nal[i] == 0 ? zeros + 1 : 0;
    }
    H264::BitStream bits(rbsp.data(), rbsp.size());
    const unsigned profile = bits.u(8);
    bits.u(8);
    bits.u(8);
    bits.ue();
    unsigned chroma_format = 1;
    bool separate_planes = false;
    switch (profile) {
        case 100:
        case 110:
        case 122:
        case 244:
        case 44:
        case 83:
        case 86:
        case 118:
        case 128:
        case 138:
        case 139:
        case 134:
        case 135: {
            chroma_format = static_cast<unsigned>(bits.ue());
            if (chroma_format > 3) {
                return false;
            }
            if (chroma_format == 3) {
                separate_planes = bits.u(1) != 0;
            }
            bits.ue();
            bits.ue();
            bits.u(1);
            if (bits.u(1) != 0) {
                const int lists = chroma_format != 3 ? 8 : 12;
                for (int i = 0; i < lists; ++i) {
                    if (bits.u(1) != 0) {
                        SkipScalingList(bits, i < 6 ? 16 : 64);
                    }
                }
            }
            break;
        }
        default:
            break;
    }
    bits.ue();
    const int poc_type = bits.ue();
    if (poc_type == 0) {
        bits.ue();
    } else if (poc_type == 1) {
        bits.u(1);
        bits.se();
        bits.se();
        const int cycle = bits.ue();
        if (cycle < 0 || cycle > 255) {
            return false;
        }
        for (int i = 0; i < cycle; ++i) {
            bits.se();
        }
    } else if (poc_type != 2) {
        return false;
    }
    bits.ue();
    bits.u(1);
    // ue() hands back codes past INT_MAX as negative ints; read them unsigned.
    const auto ue = [&bits] { return std::int64_t{static_cast<std::uint32_t>(bits.ue())}; };
    const std::int64_t width_mbs = ue() + 1;
    const std::int64_t height_units = ue() + 1;
    const unsigned frame_mbs_only = bits.u(1);
    if (frame_mbs_only == 0) {
        bits.u(1);
    }
    bits.u(1);
    const std::int64_t coded_w = width_mbs * 16;
    const std::int64_t coded_h = height_units * 16 * (2 - std::int64_t{frame_mbs_only});
    std::int64_t crop_x = 0;
    std::int64_t crop_y = 0;
    if (bits.u(1) != 0) {
        const std::int64_t left = ue();
        const std::int64_t right = ue();
        const std::int64_t top = ue();
        const std::int64_t bottom = ue();
        const bool planar = chroma_format == 0 || separate_planes;
        const std::int64_t unit_x = planar ? 1 : (chroma_format == 3 ? 1 : 2);
        const std::int64_t unit_y =
            (planar ? 1 : (chroma_format == 1 ? 2 : 1)) * (2 - frame_mbs_only);
        crop_x = (left + right) * unit_x;
        crop_y = (top + bottom) * unit_y;
    }
    if (width_mbs <= 0 || height_units <= 0 || crop_x >= coded_w || crop_y >= coded_h ||
        coded_w > 0xFFFF || coded_h > 0xFFFF) {
        return false;
    }
    width = static_cast<unsigned>(coded_w - crop_x);
    height = static_cast<unsigned>(coded_h - crop_y);
    return true;
}

H264Mute::H264Mute() = default;

H264Mute::~H264Mute() = default;

Error H264Mute::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() == CompressedMedia::kType) {
        m_media.reset(static_cast<CompressedMedia*>(media.Clone()));
    }
    return out_pin.OnMediaChange(media);
}

Error H264Mute::OnStart(IMediaPin*) {
    const Error result = out_pin.OnStart();
    m_started = result == Error::Success;
    if (!m_started) {
        return result;
    }
    m_width = 0;
    m_height = 0;
    return Error::Success;
}

Error H264Mute::OnFrame(IPutBufferPin*, mem_block* chain) {
    if (chain == nullptr) {
        return Error::InvalidInput;
    }
    m_last_timestamp = chain->time;
    bool found = false;
    for (const mem_block* b = chain; b != nullptr && !found; b = b->next) {
        if (b->data == nullptr || b->length < 5) {
            continue;
        }
        for (std::uint32_t i = 0; i + 5 <= b->length; ++i) {
            if (b->data[i] == 0 && b->data[i + 1] == 0 && b->data[i + 2] == 1 &&
                (b->data[i + 3] & 0x1F) == kSps) {
                unsigned w = 0;
                unsigned h = 0;
                if (ParseSpsPictureSize(b->data + i + 3, b->length - i - 3, w, h)) {
                    m_width = static_cast<std::uint16_t>(w);
                    m_height = static_cast<std::uint16_t>(h);
                }
                found = true;
                break;
            }
        }
    }
    return out_pin.OnFrame(chain);
}

void H264Mute::OnStop(IMediaPin*) {
    if (m_started) {
        m_started = false;
        if (m_media != nullptr) {
            // Whole milliseconds; a clock rate of 0 falls back to 30 pictures a second.
            const std::int64_t ms = m_media->clock_rate != 0
                                        ? static_cast<std::uint32_t>(m_media->ticks_per_frame *
                                                                     1000u / m_media->clock_rate)
                                        : 33;
            const std::int64_t d = ms * 1000000;
            const bool wide = m_width != 0 && m_height != 0 &&
                              std::fabs(static_cast<double>(m_width) / m_height - 1.78) < 0.1;
            mem_block block(0);
            block.data =
                const_cast<std::uint8_t*>(wide ? _black_frame_320x176 : _black_frame_160x120);
            block.length = static_cast<std::uint32_t>(wide ? _black_frame_320x176_size
                                                           : _black_frame_160x120_size);
            block.payload_type = static_cast<std::uint8_t>(m_media->payload_type);
            for (int i = 1; i <= 3; ++i) {
                block.time = m_last_timestamp + i * d;
                block.flags = 0;
                out_pin.OnFrame(&block);
            }
        }
    }
    out_pin.OnStop();
}

}  // namespace zor::medialib
