/*
 * Builds the outgoing video source requests, one per source, and repeats them on a schedule. The
 * setters store values and raise flags; nothing is sent until send_updates() runs, which decides
 * what the flags require, rebuilds the affected requests and passes the due ones to the send
 * callback. A request id of 0 marks a request that must be built again. Sending starts with a few
 * quick repeats, continues with slower ones and then stops until the next rebuild.
 */
#include "zor/medialib/MSVideoSourceSendManager.h"

#include "zor/log/Category.h"
#include "zor/medialib/MSVideoSourceRequestHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace zor::medialib {

namespace {

constexpr std::uint32_t kNoMsi = 0xFFFFFFFF;
constexpr std::uint32_t kAnySource = 0xFFFFFFFE;

template <class Array>
void AppendJoined(std::string& out, const Array& bins) {
    bool first = true;
    for (auto v : bins) {
        if (!first) {
            out += ' ';
        }
        first = false;
        out += std::to_string(v);
    }
}

__attribute__((format(printf, 2, 3))) void AppendFormat(std::string& out, const char* format, ...) {
    char buffer[160];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // vsnprintf returns the length the full text would have had, so it is capped at what the
    // buffer holds: a text of 200 characters adds its first 159. A negative result means an error
    // and adds nothing.
    if (n > 0) {
        out.append(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof buffer - 1));
    }
}

bool IsSixteenByNineClass(PayloadClass cls) {
    return cls == PayloadClass::H264UC || cls == PayloadClass::NONE;
}

}  // namespace

MSVideoSourceSendManager::MSVideoSourceSendManager(zor::log::Category& category,
                                                   policy_source policies)
    : m_category(category), m_policies(std::move(policies)) {}

void MSVideoSourceSendManager::set_active_codec(std::uint8_t payload_type, PayloadClass cls) {
    // 255 stands for no fixed payload type, and rebuild() then adds an entry for every type it is
    // given.
    if (cls == PayloadClass::NONE) {
        payload_type = 255;
    }
    if (payload_type != m_activePayloadType || cls != m_activeClass) {
        m_activePayloadType = payload_type;
        m_activeClass = cls;
        m_rebuildAll = true;
        m_recheckSizes = true;
    }
}

void MSVideoSourceSendManager::set_macroblock_processing_rate(double rate) {
    // The exact rate is kept for the zero test in send_updates(); only the value in steps of 16
    // decides whether sizes are checked again. Going from 243000 to 243001 gives 15187 both times
    // and changes nothing.
    m_macroblockRate = rate;
    // Saturated: an out-of-range (or NaN) double-to-int conversion is undefined.
    double sixteenth = std::trunc(rate * 0.0625);
    if (std::isnan(sixteenth)) {
        sixteenth = 0;
    }
    const auto v = static_cast<std::int32_t>(std::clamp(sixteenth, -2147483648.0, 2147483647.0));
    if (v != m_macroblockRate16) {
        m_macroblockRate16 = v;
        m_recheckSizes = true;
    }
}

void MSVideoSourceSendManager::set_losses_level(std::uint32_t level) {
    // The level is used as an index into the quality report histogram in rebuild(), so it must be
    // limited before it is stored.
    level = std::min(level, kMaxLossesLevel);
    if (level != m_lossesLevel) {
        m_lossesLevel = level;
        m_rebuildAll = true;
    }
}

// Compared after the cap: with a maximum of 2000, calls with 3000 and then 4000 both store 2000,
// and the second raises no flag.
void MSVideoSourceSendManager::set_bitrate(std::uint32_t kbps) {
    const std::uint32_t b = std::min(kbps, m_maxBitrate);
    if (b != m_bitrate) {
        m_bitrate = b;
        m_recheckSizes = true;
        m_bitrateChanged = true;
    }
}

void MSVideoSourceSendManager::set_max_bitrate(std::uint32_t kbps) {
    // Stored first, because set_bitrate() caps against it. Lowering the maximum cuts the current
    // bitrate, but raising it again does not bring the earlier value back.
    m_maxBitrate = kbps;
    if (m_bitrate > kbps) {
        set_bitrate(kbps);
    }
}

void MSVideoSourceSendManager::set_frame_rate(std::uint32_t fps) {
    if (fps != m_frameRate) {
        m_frameRate = fps;
        m_rebuildAll = true;
    }
}

void MSVideoSourceSendManager::set_source_size(std::uint32_t source_id, VideoResolution size) {
    // A size without area removes the source along with its request and its repeat schedule.
    if (size.width == 0 || size.height == 0) {
        m_sources.erase(source_id);
        return;
    }
    source_state& s = m_sources[source_id];
    if (s.requested != size) {
        s.requested = size;
        // Causes a rebuild in the next send_updates(). An unchanged size does not get here, so its
        // repeats go on undisturbed.
        s.request.request_id = 0;
    }
}

// The pointer leads into the stored state and must not be used after the source is removed. The
// request may still have id 0, meaning it has yet to be built.
const MSVSRPacket* MSVideoSourceSendManager::request_of(std::uint32_t source_id) const {
    const auto it = m_sources.find(source_id);
    return it == m_sources.end() ? nullptr : &it->second.request;
}

AspectRatio MSVideoSourceSendManager::get_aspect_ratio(VideoResolution size, PayloadClass cls) {
    return IsSixteenByNineClass(cls) ? AspectRatio::R16_9 : GetAspectRatio(size);
}

MSVideoSourceSendManager::VideoResolution MSVideoSourceSendManager::get_max_incoming_resolution(
    VideoResolution size, const AspectRatio& aspect, PayloadClass cls,
    std::uint32_t frame_rate) const {
    // Without a codec, a policy source or a matching policy the answer is a default size, not the
    // size that was asked for.
    if (cls == PayloadClass::NONE || !m_policies) {
        return {};
    }
    const auto policy = m_policies(cls, nullptr, aspect);
    if (!policy) {
        return {};
    }
    const auto r = policy->max_incoming_resolution(4294967295.0, 10240, size, frame_rate);
    return {r.width, r.height};
}

MSVideoSourceSendManager::VideoResolution MSVideoSourceSendManager::get_max_incoming_resolution(
    VideoResolution size, PayloadClass cls) const {
    // Uses the configured frame rate, whereas rebuild() and send_updates() pass kPolicyFrameRate
    // to the other overload.
    return get_max_incoming_resolution(size, get_aspect_ratio(size, cls), cls, m_frameRate);
}

std::uint16_t MSVideoSourceSendManager::next_request_id() {
    // Id 0 marks a request not built: a wrapped counter skips it.
    do {
        // The id is the low 16 bits of the counter: after 0xFFFF comes 0x10000, which is skipped,
        // and then 0x10001, giving id 1.
        ++m_requestCounter;
    } while ((m_requestCounter & 0xFFFF) == 0);
    return static_cast<std::uint16_t>(m_requestCounter);
}

bool MSVideoSourceSendManager::send_updates(
    std::uint32_t sender_ssrc, const std::map<std::uint8_t, PayloadClass>& payload_types,
    const send_slot& send) {
    // Returns with the flags untouched, so changes made meanwhile are acted on once sending
    // becomes possible.
    if (!m_enabled || payload_types.empty() || m_bitrate == 0 || m_frameRate == 0 ||
        m_macroblockRate == 0) {
        return false;
    }
    // Pointless when everything is rebuilt anyway. The size must be computed with the same inputs
    // as in rebuild(), kPolicyFrameRate included, or it would differ from active_size without a
    // real change.
    if (m_recheckSizes && !m_rebuildAll && m_activeClass != PayloadClass::NONE) {
        for (auto& [id, s] : m_sources) {
            const AspectRatio aspect = m_activeClass == PayloadClass::H264UC
                                           ? AspectRatio::R16_9
                                           : GetAspectRatio(s.requested);
            const VideoResolution r =
                get_max_incoming_resolution(s.requested, aspect, m_activeClass, kPolicyFrameRate);
            if (r != s.active_size) {
                s.request.request_id = 0;
            }
        }
    }
    m_recheckSizes = false;

    const auto now = zor::net::EngineClock::now();
    bool sent = false;
    for (auto& [id, s] : m_sources) {
        if (s.request.request_id == 0 || m_rebuildAll || m_bitrateChanged) {
            rebuild(id, s, sender_ssrc, payload_types, now);
        }
        // send_due() has to stand on the left: after the first send, the short circuit of the
        // other order would skip the remaining sources.
        sent = send_due(s, send, now) || sent;
    }
    // Cleared after the loop, since rebuild() reads m_rebuildAll for the key frame flag of every
    // source.
    m_rebuildAll = false;
    m_bitrateChanged = false;
    return sent;
}

void MSVideoSourceSendManager::rebuild(std::uint32_t source_id, source_state& s,
                                       std::uint32_t sender_ssrc,
                                       const std::map<std::uint8_t, PayloadClass>& payload_types,
                                       zor::net::EngineClock::time_point now) {
    MSVSRPacket& p = s.request;
    p.request_id = next_request_id();
    s.sent = 0;
    // Set a minute back so that the new request is due at once, provided kFastInterval is shorter
    // than that.
    s.last_sent = now - std::chrono::seconds(60);
    // Must come before second_ssrc is overwritten, as a 0 there asks for a key frame. After that,
    // only a full rebuild asks for one; a new bitrate or size alone does not.
    p.keyframe = p.second_ssrc == 0 ? true : m_rebuildAll;
    p.sender_ssrc = sender_ssrc;
    p.second_ssrc = source_id;
    p.requested_msi = source_id;
    p.entries.clear();
    for (const auto& [pt, cls] : payload_types) {
        if (m_activePayloadType != 255 && pt != m_activePayloadType) {
            continue;
        }
        const AspectRatio aspect = get_aspect_ratio(s.requested, cls);
        VideoResolution r = get_max_incoming_resolution(s.requested, aspect, cls, kPolicyFrameRate);
        // Converted to bit/s in 64 bits, because a large kbps value times 1000 does not fit 32.
        // The minimum is the policy's bitrate plus 1000, but no more than this: at 2000 kbps, a
        // policy value of 1500000 gives 1501000 and one of 3000000 gives 2000000.
        const std::uint64_t wanted = std::uint64_t{m_bitrate} * 1000;
        std::uint64_t minimum = wanted;
        if (m_policies) {
            if (const auto policy = m_policies(cls, nullptr, aspect)) {
                minimum = std::min<std::uint64_t>(
                    wanted,
                    std::uint64_t{policy->bitrate(r.width, r.height, kEntryFrameRate)} + 1000);
            }
        }
        if (cls == m_activeClass) {
            // Kept for the size recheck: a later change of it rebuilds.
            s.active_size = r;
        }
        MSVideoSourceRequest::Entry e;
        e.payload_type = pt;
        e.ucconfig_mode = 1;
        e.flags = 0;
        // This bit is always present and the actual ratio adds its own: 4:3 gives 0x03, 3:4 gives
        // 0x0A and 9:16 gives 0x12.
        e.aspect_ratio_bitmask = 0x02;
        if (aspect == AspectRatio::R4_3) {
            e.aspect_ratio_bitmask |= 0x01;
        } else if (aspect == AspectRatio::R3_4) {
            e.aspect_ratio_bitmask |= 0x08;
        } else if (aspect == AspectRatio::R9_16) {
            e.aspect_ratio_bitmask |= 0x10;
        }
        // The wire carries 16-bit sizes.
        e.max_width = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.width, 0xFFFF));
        e.max_height = static_cast<std::uint16_t>(std::min<std::uint32_t>(r.height, 0xFFFF));
        e.min_bitrate = static_cast<std::uint32_t>(std::min<std::uint64_t>(minimum, 0xFFFFFFFF));
        e.reserved = 0;
        e.bitrate_per_level = 10000;
        e.bitrate_histogram[0] = 1;
        // The bits are those MSVideoSourceFrameRate() reads back as 15, 30 and 60 fps, so a rate
        // between two steps is announced as the higher one.
        e.framerate_bitmask = kEntryFrameRate < 16 ? 0x04 : kEntryFrameRate < 31 ? 0x10 : 0x40;
        e.must_instances = 0;
        e.may_instances = 1;
        e.quality_report_histogram[m_lossesLevel] = 1;
        // Widened before multiplying: 65535 x 65535 is 4294836225, which fits 32 unsigned bits but
        // not a signed int.
        e.max_number_of_pixels = std::uint32_t{e.max_width} * e.max_height;
        p.AddEntry(e);
    }
    // Dropped even when debug logging is off, so that send_due() cannot log the text of an earlier
    // request. The new text is built once and reused for the repeats.
    s.log_text.reset();
    if (m_category.IsEnabledFor(zor::log::Priority::Debug)) {
        std::string text;
        const unsigned id = p.request_id;
        if (p.second_ssrc == kAnySource) {
            AppendFormat(text, "outgoing X-ART[%u]: SSRC %u SSRCRec any MSI %u", id, p.sender_ssrc,
                         p.requested_msi);
        } else if (p.second_ssrc == kNoMsi) {
            AppendFormat(text, "outgoing X-ART[%u]: SSRC %u SSRCRec none MSI %u", id, p.sender_ssrc,
                         p.requested_msi);
        } else {
            AppendFormat(text, "outgoing X-ART[%u]: SSRC %u SSRCRec %u MSI %u", id, p.sender_ssrc,
                         p.second_ssrc, p.requested_msi);
        }
        for (const auto& e : p.entries) {
            const auto largest = static_cast<unsigned>(
                std::max_element(e.bitrate_histogram.begin(), e.bitrate_histogram.end()) -
                e.bitrate_histogram.begin());
            AppendFormat(text, "\n Ptype %u I-frame(%s) %ux%u (%u pixels) AspectRatio %u",
                         unsigned{e.payload_type}, p.keyframe ? "yes" : "no", unsigned{e.max_width},
                         unsigned{e.max_height}, e.max_number_of_pixels,
                         unsigned{e.aspect_ratio_bitmask});
            AppendFormat(text,
                         "\n  bitrate min = %ukbps, per level = %ukbps, level = %u, Bitrate "
                         "Histogram = ",
                         e.min_bitrate / 1000, e.bitrate_per_level / 1000, largest + 1);
            AppendJoined(text, e.bitrate_histogram);
            AppendFormat(text, "\n  max frame rate = %u fps | QR Histogram = ",
                         MSVideoSourceFrameRate(e.framerate_bitmask));
            AppendJoined(text, e.quality_report_histogram);
        }
        s.log_text = std::make_shared<const std::string>(std::move(text));
    }
}

bool MSVideoSourceSendManager::send_due(source_state& s, const send_slot& send,
                                        zor::net::EngineClock::time_point now) {
    const auto since = now - s.last_sent;
    // The first kFastSends sends need more than kFastInterval between them, the following ones at
    // least kSlowInterval. Once kTotalSends is reached nothing is due until rebuild() sets the
    // count back to 0.
    const bool due = (s.sent < kFastSends && since > kFastInterval) ||
                     (s.sent >= kFastSends && s.sent < kTotalSends && since >= kSlowInterval);
    if (!due) {
        return false;
    }
    // An empty callback is skipped, but the attempt is still logged and counted, so the schedule
    // moves on.
    if (send) {
        send(s.request);
    }
    if (s.log_text) {
        m_category.LogText(zor::log::Priority::Debug, *s.log_text);
    }
    ++s.sent;
    s.last_sent = now;
    return true;
}

}  // namespace zor::medialib
