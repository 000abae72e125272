/*
 * Turns each H.264 access unit, given as a chain of NAL units, into payloads for an H264UC stream.
 * OnFrame sorts the units into parameter sets and slices, puts a PACSI unit with its own SEI
 * messages in front, and packs slices by max_payload_size using STAP-A and FU-A. While disabled,
 * media and frames pass through unchanged. Send and SendChain lend the payload bytes to out_pin
 * without copying them. The NAL and access unit counters run on from frame to frame and restart in
 * OnStart.
 */
#include "zor/medialib/H264AvcToUcConverter.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "zor/log/Category.h"
#include "zor/medialib/H264BitStream.h"
#include "zor/medialib/H264UC.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/RFC6190.h"
#include "zor/medialib/mem_block.h"

namespace zor::medialib {

namespace {

constexpr std::uint8_t kType = 0x1F;
constexpr std::uint8_t kNri = 0x60;

std::string ToText(const zor::mediadescription::VideoResolution& r) {
    return std::to_string(r.width) + "x" + std::to_string(r.height);
}

}  // namespace

H264AvcToUcConverter::H264AvcToUcConverter()
    : m_log(zor::log::Category::GetInstance("medialib.h264.AVC2UC")) {}

H264AvcToUcConverter::~H264AvcToUcConverter() = default;

void H264AvcToUcConverter::Enable(bool enable) {
    if (enable == m_enabled) {
        return;
    }
    m_log.Info("H264 converter from AVC to UC format is %sabled", enable ? "En" : "Dis");
    m_enabled = enable;
}

void H264AvcToUcConverter::SetBitrate(unsigned bits_per_second) {
    if (bits_per_second == m_bitrate) {
        return;
    }
    m_log.Trace("Set bitrate: %u Kbps", bits_per_second / 1000);
    m_bitrate = bits_per_second;
}

void H264AvcToUcConverter::SetResolution(const zor::mediadescription::VideoResolution& r) {
    if (r.width == m_width && r.height == m_height) {
        return;
    }
    zor::mediadescription::VideoResolution old;
    old.width = m_width;
    old.height = m_height;
    m_width = r.width;
    m_height = r.height;
    m_log.Debug("Resolution changed %s=>%s", ToText(old).c_str(), ToText(r).c_str());
}

Error H264AvcToUcConverter::OnStart(IMediaPin*) {
    m_log.Trace("OnStart");
    m_nal_counter = 0;
    m_au_counter = 0;
    return out_pin.OnStart();
}

void H264AvcToUcConverter::OnStop(IMediaPin*) {
    m_log.Trace("OnStop");
    out_pin.OnStop();
}

Error H264AvcToUcConverter::OnMediaChange(IMediaPin*, const Media& media) {
    if (!m_enabled) {
        return out_pin.OnMediaChange(media);
    }
    if (media.GetMediaType() != CompressedMedia::kType) {
        m_log.Error("OnMediaChange: media is not compressed.");
        return Error::MediaNotSupported;
    }
    const auto& compressed = static_cast<const CompressedMedia&>(media);
    m_log.Info("OnMediaChange: encoding = %s, clock rate = %u",
               get_encoding_name(compressed.payload_class).c_str(), compressed.clock_rate);
    if (compressed.payload_class != PayloadClass::H264 || compressed.clock_rate != 90000) {
        m_log.Error("OnMediaChange: media is not compatible.");
        return Error::MediaNotSupported;
    }
    std::unique_ptr<CompressedMedia> out(compressed.Clone());
    out->payload_class = PayloadClass::H264UC;
    return out_pin.OnMediaChange(*out);
}

Error H264AvcToUcConverter::Send(const byte_string& payload, bool marker, std::int64_t time) {
    mem_block block(7);
    block.data = const_cast<std::uint8_t*>(payload.data());
    block.length = static_cast<std::uint32_t>(payload.size());
    block.payload_type = m_payload_type;
    block.time = time;
    block.flags = marker ? MEMBLK_FLAG_MARKER : 0;
    return out_pin.OnFrame(&block);
}

Error H264AvcToUcConverter::SendChain(const byte_string_list& payloads, bool marker,
                                      std::int64_t time) {
    // The vector gets its full size up front; growing it later could move the blocks and break the
    // next pointers.
    std::vector<mem_block> blocks(payloads.size());
    for (std::size_t i = 0; i < payloads.size(); ++i) {
        blocks[i].type = 7;
        blocks[i].data = const_cast<std::uint8_t*>(payloads[i].data());
        blocks[i].length = static_cast<std::uint32_t>(payloads[i].size());
        blocks[i].payload_type = m_payload_type;
        blocks[i].time = time;
        blocks[i].flags = marker && i + 1 == payloads.size() ? MEMBLK_FLAG_MARKER : 0;
        blocks[i].next = i + 1 < payloads.size() ? &blocks[i + 1] : nullptr;
    }
    return blocks.empty() ? Error::Success : out_pin.OnFrame(blocks.data());
}

Error H264AvcToUcConverter::OnFrame(IPutBufferPin*, mem_block* chain) {
    if (!m_enabled) {
        return out_pin.OnFrame(chain);
    }
    if (chain == nullptr) {
        return Error::InvalidInput;
    }
    m_payload_type = chain->payload_type;
    const std::int64_t time = chain->time;
    // Number of the first NAL unit in this frame, taken before the loop counts on. If it is 10 and
    // the frame holds SPS, PPS and one IDR slice, the PACSI gets 10 and the next frame starts at
    // 13.
    const std::uint16_t donc = m_nal_counter;
    H264::nalu_header_svc_extension_t extension{};
    extension.no_inter_layer_pred_flag = 1;
    byte_string stream_layout;
    byte_string bitstream_info;
    byte_string_list slices;
    byte_string_list sps;
    byte_string_list pps;
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        if (b->data == nullptr || b->length == 0) {
            continue;
        }
        const byte_string unit(b->data, b->data + b->length);
        const std::uint8_t type = unit[0] & kType;
        switch (type) {
            // An IDR slice adds the flag and the stream layout, then falls through to be stored
            // and counted as a slice like type 1.
            case 5:
                extension.idr_flag = 1;
                H264UC::create_ms_stream_single_layout(stream_layout, m_width, m_height, m_bitrate);
                [[fallthrough]];
            case 1:
                m_log.Trace("SLICE: %zu NON_IDR = %s", unit.size(), type == 1 ? "Yes" : "No");
                ++m_nal_counter;
                slices.push_back(unit);
                H264UC::create_ms_bitstream_info(bitstream_info);
                break;
            case 7:
                sps.push_back(unit);
                ++m_nal_counter;
                break;
            case 8:
                pps.push_back(unit);
                ++m_nal_counter;
                break;
            // Incoming SEI is dropped and not counted; the PACSI carries the messages made here.
            case 6:
                break;
            default:
                m_log.Info("unprocessed NAL unit: %s %u %u", nal_unit_type_name(unit[0]),
                           static_cast<unsigned>((unit[0] & kNri) >> 5),
                           static_cast<unsigned>(unit.size()));
                break;
        }
    }

    byte_string pacsi;
    RFC6190::create_pacsi(pacsi, extension, donc);
    if (!stream_layout.empty()) {
        RFC6190::add_sei_to_pacsi(pacsi, stream_layout);
    }
    if (!bitstream_info.empty()) {
        ++m_au_counter;
        // All SPS count as one and all PPS as one, so three slices with two SPS and one PPS give
        // 5.
        const std::size_t count = slices.size() + (sps.empty() ? 0 : 1) + (pps.empty() ? 0 : 1);
        H264UC::update_ms_bitstream_info(bitstream_info, m_au_counter,
                                         static_cast<std::uint8_t>(count));
        RFC6190::add_sei_to_pacsi(pacsi, bitstream_info);
    }
    // The PACSI takes the highest NRI in the frame: an SPS header 0x67 gives 0x60 and a slice
    // header 0x41 gives 0x40, so 0x60 is written.
    std::uint8_t nri = pacsi[0] & kNri;
    for (const auto* list : {&sps, &pps, &slices}) {
        for (const auto& u : *list) {
            nri = std::max<std::uint8_t>(nri, u[0] & kNri);
        }
    }
    pacsi[0] = static_cast<std::uint8_t>((pacsi[0] & ~kNri) | nri);

    // Read once, so that one limit holds for the whole frame even if it is changed meanwhile.
    const std::uint32_t m = std::max<std::uint32_t>(max_payload_size.load(), 3);
    // SPS and PPS ride in the single STAP-A too, so a receiver that waits for
    // SPS, PPS and IDR is never starved by this path.
    std::size_t parameter_sets = 0;
    for (const auto* list : {&sps, &pps}) {
        for (const auto& u : *list) {
            parameter_sets += u.size() + 2;
        }
    }
    // The 5 is the STAP-A header byte plus a two-byte length for the PACSI and for the slice; each
    // parameter set brought its own two bytes above. A PACSI of 40 and a slice of 1000 bytes make
    // 1045. Frames with a stream layout, which comes with an IDR slice, take the longer way below.
    if (slices.size() == 1 && stream_layout.empty() &&
        pacsi.size() + 5 + slices[0].size() + parameter_sets <= m) {
        byte_string stap;
        RFC6184::create_stap_a(stap, pacsi);
        for (const auto* list : {&sps, &pps}) {
            for (const auto& u : *list) {
                RFC6184::add_to_stap_a(stap, u);
            }
        }
        RFC6184::add_to_stap_a(stap, slices[0]);
        return Send(stap, true, time);
    }
    // The marker stays off until the payload that ends the last slice.
    Error result = Send(pacsi, false, time);
    if (!sps.empty() && !pps.empty()) {
        byte_string stap;
        RFC6184::create_stap_a(stap, sps[0]);
        for (std::size_t i = 1; i < sps.size(); ++i) {
            RFC6184::add_to_stap_a(stap, sps[i]);
        }
        for (const auto& u : pps) {
            RFC6184::add_to_stap_a(stap, u);
        }
        result = Send(stap, false, time);
    }
    // Slices over the limit are cut into FU-A fragments, the others gathered greedily. With m =
    // 1200 and slices of 500, 400 and 500 bytes, the STAP-A grows to 503 and 905; the third would
    // make 1407, so it goes alone and carries the marker.
    for (std::size_t i = 0; i < slices.size();) {
        if (slices[i].size() > m) {
            byte_string_list fragments;
            RFC6184::split_to_fu_a(slices[i],
                                   static_cast<std::uint16_t>(std::min<std::uint32_t>(m, 0xFFFF)),
                                   fragments);
            result = SendChain(fragments, i + 1 == slices.size(), time);
            ++i;
            continue;
        }
        byte_string stap;
        RFC6184::create_stap_a(stap, slices[i]);
        std::size_t j = i + 1;
        while (j < slices.size() && stap.size() + 2 + slices[j].size() <= m) {
            RFC6184::add_to_stap_a(stap, slices[j]);
            ++j;
        }
        const bool last = j == slices.size();
        // A slice without company goes out bare, which saves the three bytes of STAP-A framing and
        // keeps one of exactly m bytes within the limit.
        result = j == i + 1 ? Send(slices[i], last, time) : Send(stap, last, time);
        i = j;
    }
    return result;
}

}  // namespace zor::medialib
