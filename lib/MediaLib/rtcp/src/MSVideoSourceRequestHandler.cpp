/*
 * Connects the RTCP controller with the video code for both directions of video source requests.
 * Incoming packets are checked for repeats, turned into a sorted request for the listener, and
 * then used to set the FEC level on the key frame handler. For outgoing requests,
 * set_video_source_info() stores sizes and rates in atomics and a lock-free stack, and
 * transfer_to() later moves them into the send manager. Incoming packets and transfer_to() must
 * run on one sequence, while the stored values may come from other threads. Stack nodes are
 * recycled through a second, spare stack.
 */
#include "zor/medialib/MSVideoSourceRequestHandler.h"

#include "zor/log/Category.h"
#include "zor/medialib/MSVideoSourceSendManager.h"
#include "zor/medialib/RtcpController.h"
#include "zor/medialib/RtcpPacket.h"
#include "zor/medialib/mem_block.h"
#include "zor/medialib/video_constraints_listener.h"
#include "zor/medialib/video_quality_notification.h"

#include <algorithm>
#include <string>

namespace zor::medialib {

namespace {

// Both are markers and not real ids. A requested MSI of kNoMsi makes a request that names no
// source.
constexpr std::uint32_t kNoMsi = 0xFFFFFFFF;
constexpr std::uint32_t kAnySource = 0xFFFFFFFE;

// Packs a summary for spotting repeats: request id, upper half of the bitrate, entry count, width
// and height. Request 3 with one 1280x720 entry at 500000 bit/s gives 3<<48 | 7<<32 | 1<<26 |
// 1280<<13 | 720. Only the first entry contributes its values, and the MSI is left out, so the
// caller compares that separately.
std::uint64_t Fingerprint(const MSVSRPacket& p) {
    std::uint64_t f = std::uint64_t{p.request_id} << 48 | std::uint64_t{p.entries.size()} << 26;
    if (!p.entries.empty()) {
        const auto& e = p.entries.front();
        f |= std::uint64_t{e.max_width} << 13 | std::uint64_t{e.min_bitrate >> 16} << 32 |
             e.max_height;
    }
    return f;
}

// On a tie the lowest index wins: {0, 3, 3} gives 1, and bins that are all zero give 0.
template <class Array>
std::size_t LargestBin(const Array& bins) {
    return static_cast<std::size_t>(std::max_element(bins.begin(), bins.end()) - bins.begin());
}

template <class Array>
std::string Joined(const Array& bins) {
    std::string out;
    for (auto v : bins) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(v);
    }
    return out;
}

}  // namespace

// Rates are listed from highest to lowest, so the fastest one in the mask is returned: 0x14 gives
// 30, not 15. A mask without a listed bit gives 0.
unsigned MSVideoSourceFrameRate(std::uint32_t bitmask) {
    static constexpr std::pair<std::uint32_t, unsigned> kRates[] = {
        {0x40, 60}, {0x20, 50}, {0x10, 30}, {0x08, 25}, {0x04, 15}, {0x02, 12}, {0x01, 7}};
    for (const auto& [bit, fps] : kRates) {
        if ((bitmask & bit) != 0) {
            return fps;
        }
    }
    return 0;
}

MSVideoSourceRequestHandler::MSVideoSourceRequestHandler(RtcpController& controller)
    : m_controller(controller) {
    // The callback holds a bare this pointer, so it has to be removed before the handler goes
    // away. The controller must outlive the handler, whose destructor calls it.
    m_controller.set_video_source_request_handler(
        [this](const MSVSRPacket& request) { OnMSVideoSourceRequest(&request); });
}

MSVideoSourceRequestHandler::~MSVideoSourceRequestHandler() {
    // Unregistered first, so that no request is delivered while the lists are being freed.
    m_controller.set_video_source_request_handler({});
    free_list(m_pending.exchange(nullptr));
    free_list(m_spare.exchange(nullptr));
}

void MSVideoSourceRequestHandler::OnMSVideoSourceRequest(const MSVSRPacket* packet) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    // Leaves before the slot is written, so a request that arrives without a listener is not
    // remembered, and its repeat can still be delivered once there is one.
    if (m_listener == nullptr || packet == nullptr) {
        return;
    }
    auto& log = m_controller.category();
    const std::uint32_t msi = packet->requested_msi;
    const std::uint64_t fingerprint = Fingerprint(*packet);
    // Ids that are kRequestSlots apart share a slot, and the newer one replaces the older. A
    // repeat is therefore recognized until another request lands in its slot.
    request_slot& slot = m_slots[packet->request_id % kRequestSlots];
    const unsigned id = packet->request_id;
    const std::uint32_t media = packet->second_ssrc;
    if (slot.used && slot.msi == msi && slot.fingerprint == fingerprint) {
        if (media == kAnySource) {
            log.Trace("skip incoming X-ART[%u]: SSRC %u SSRCRec any MSI %u", id,
                      packet->sender_ssrc, msi);
        } else if (media == kNoMsi) {
            log.Trace("skip incoming X-ART[%u]: SSRC %u SSRCRec none MSI %u", id,
                      packet->sender_ssrc, msi);
        } else {
            log.Trace("skip incoming X-ART[%u]: SSRC %u SSRCRec %u MSI %u", id, packet->sender_ssrc,
                      media, msi);
        }
        return;
    }
    slot = {msi, fingerprint, true};

    MSVideoSourceRequest request;
    request.request_id = packet->request_id;
    request.source_id = msi;
    request.msi_present = msi != kNoMsi;
    // Without an MSI the listener is still told, but the request keeps its default key frame flag
    // and carries no entries.
    if (request.msi_present) {
        request.key_frame = packet->keyframe;
        request.entries = packet->entries;
        // Sorts the copy, leaving the packet as received. Entries with the same minimum bitrate
        // stay in the order of the packet.
        std::stable_sort(
            request.entries.begin(), request.entries.end(),
            [](const auto& a, const auto& b) { return a.min_bitrate < b.min_bitrate; });
        // Checked up front because joining the histograms builds strings, which would be wasted
        // work with debug logging off.
        if (log.IsEnabledFor(zor::log::Priority::Debug)) {
            if (media == kAnySource) {
                log.Debug("incoming X-ART[%u]: SSRC %u SSRCRec any MSI %u", id, packet->sender_ssrc,
                          msi);
            } else if (media == kNoMsi) {
                log.Debug("incoming X-ART[%u]: SSRC %u SSRCRec none MSI %u", id,
                          packet->sender_ssrc, msi);
            } else {
                log.Debug("incoming X-ART[%u]: SSRC %u SSRCRec %u MSI %u", id, packet->sender_ssrc,
                          media, msi);
            }
            for (const auto& e : request.entries) {
                log.Debug(" PType %u I-frame(%s) %ux%u (%u pixels) AspectRatio %u",
                          unsigned{e.payload_type}, request.key_frame ? "yes" : "no",
                          unsigned{e.max_width}, unsigned{e.max_height}, e.max_number_of_pixels,
                          unsigned{e.aspect_ratio_bitmask});
                log.Debug(
                    "  bitrate min = %ukbps, per level = %ukbps, level = %u, Bitrate Histogram = "
                    "%s",
                    e.min_bitrate / 1000, e.bitrate_per_level / 1000,
                    static_cast<unsigned>(1 + LargestBin(e.bitrate_histogram)),
                    Joined(e.bitrate_histogram).c_str());
                log.Debug("  max frame rate = %u fps | QR Histogram = %s",
                          MSVideoSourceFrameRate(e.framerate_bitmask),
                          Joined(e.quality_report_histogram).c_str());
            }
        }
    }
    m_listener->on_video_source_request(request);

    // Every entry votes with the index of its fullest quality report bin, and the highest index
    // becomes the FEC level: entries at 0 and 2 give 2. MSVideoSourceSendManager::rebuild() fills
    // the same histogram with its losses level.
    if (video_quality_notification* keyFrames = m_controller.key_frame_handler();
        keyFrames != nullptr && !request.entries.empty()) {
        std::size_t worst = 0;
        for (const auto& e : request.entries) {
            worst = std::max(worst, LargestBin(e.quality_report_histogram));
        }
        keyFrames->set_fec_level(static_cast<unsigned>(worst));
    }
}

void MSVideoSourceRequestHandler::set_video_source_info(const MSVideoSourceInfo& info) {
    // The id counts only together with a size, also for kStop, which does not use the size. The
    // fields below are handled independently of this one.
    if (info.source_id && info.size) {
        const std::int32_t id = *info.source_id;
        if (id == MSVideoSourceInfo::kStop) {
            m_maySend.store(false, std::memory_order_relaxed);
        } else if (id == MSVideoSourceInfo::kRenderer) {
            // An empty size keeps the earlier maximum, but sending is allowed again all the same.
            if (*info.size != zor::mediadescription::EMPTY_RESOLUTION) {
                m_maxIncoming.store(pack(*info.size), std::memory_order_relaxed);
            }
            m_maySend.store(true, std::memory_order_relaxed);
        } else if (m_enabled.load(std::memory_order_relaxed)) {
            size_node* node = take_spare();
            if (node == nullptr) {
                node = new size_node;
            }
            node->id = id;
            node->size = *info.size;
            node->next = m_pending.load(std::memory_order_relaxed);
            // When another thread got in first, the exchange reloads node->next with the new head,
            // so the loop body has nothing to do. The release order makes id and size visible to
            // the acquire in transfer_to().
            while (!m_pending.compare_exchange_weak(node->next, node, std::memory_order_release,
                                                    std::memory_order_relaxed)) {
            }
            m_pendingCount.fetch_add(1, std::memory_order_relaxed);
        }
    }
    // Absent, zero and negative rates leave the stored one in place.
    if (info.macroblock_processing_rate && *info.macroblock_processing_rate > 0) {
        m_macroblockRate.store(*info.macroblock_processing_rate, std::memory_order_relaxed);
    }
    if (info.frame_rate && *info.frame_rate != 0) {
        m_frameRate.store(*info.frame_rate, std::memory_order_relaxed);
    }
    // Only ever raised here; transfer_to() lowers it, so a later call with force unset does not
    // cancel a pending one.
    if (info.force && *info.force) {
        m_force.store(true, std::memory_order_relaxed);
    }
}

MSVideoSourceRequestHandler::VideoResolution MSVideoSourceRequestHandler::max_incoming_resolution()
    const {
    // Width is in the upper half and height in the lower: 1280x720 is 1280<<32 | 720. One atomic
    // for both means a reader cannot get the width of one size with the height of another.
    const std::uint64_t v = m_maxIncoming.load(std::memory_order_relaxed);
    return {static_cast<std::uint32_t>(v >> 32), static_cast<std::uint32_t>(v)};
}

void MSVideoSourceRequestHandler::transfer_to(MSVideoSourceSendManager& manager,
                                              std::optional<VideoResolution> renderer_override) {
    ZOR_DCHECK_SEQUENCE(m_sequence);
    manager.set_macroblock_processing_rate(macroblock_processing_rate());
    manager.set_frame_rate(frame_rate());
    manager.set_source_size(static_cast<std::uint32_t>(MSVideoSourceInfo::kRenderer),
                            renderer_override.value_or(max_incoming_resolution()));
    // Read and cleared in one step, so a force raised at the same moment is either taken now or
    // kept for the next call.
    if (m_force.exchange(false, std::memory_order_acq_rel)) {
        manager.rebuild_all();
    }
    // Newest first on the stack: reverse into arrival order.
    size_node* stack = m_pending.exchange(nullptr, std::memory_order_acquire);
    size_node* fifo = nullptr;
    while (stack != nullptr) {
        size_node* next = stack->next;
        stack->next = fifo;
        fifo = stack;
        stack = next;
    }
    // Oldest first, so that the last size reported for a source wins: 640x360 followed by 1280x720
    // leaves 1280x720 in the manager.
    while (fifo != nullptr) {
        // Read before release(), which deletes the node or relinks it into the spare stack.
        size_node* next = fifo->next;
        m_pendingCount.fetch_sub(1, std::memory_order_relaxed);
        manager.set_source_size(static_cast<std::uint32_t>(fifo->id), fifo->size);
        release(fifo);
        fifo = next;
    }
}

// The whole spare stack is taken and the rest pushed back, so producers on
// several threads never pop a node another one is popping (no ABA).
MSVideoSourceRequestHandler::size_node* MSVideoSourceRequestHandler::take_spare() {
    size_node* list = m_spare.exchange(nullptr, std::memory_order_acquire);
    // Also the case while another producer holds the stack for a moment; the caller then allocates
    // a node.
    if (list == nullptr) {
        return nullptr;
    }
    m_spareCount.fetch_sub(1, std::memory_order_relaxed);
    // The remaining nodes go back one at a time, because others may have been pushed since the
    // stack was taken.
    size_node* rest = list->next;
    while (rest != nullptr) {
        size_node* node = rest;
        rest = rest->next;
        node->next = m_spare.load(std::memory_order_relaxed);
        while (!m_spare.compare_exchange_weak(node->next, node, std::memory_order_release,
                                              std::memory_order_relaxed)) {
        }
    }
    list->next = nullptr;
    return list;
}

void MSVideoSourceRequestHandler::release(size_node* node) {
    if (m_spareCount.load(std::memory_order_relaxed) >= kMaxSpareNodes) {
        delete node;
        return;
    }
    // Raised before the push, while take_spare() lowers it after taking, so the count cannot fall
    // below zero.
    m_spareCount.fetch_add(1, std::memory_order_relaxed);
    node->next = m_spare.load(std::memory_order_relaxed);
    while (!m_spare.compare_exchange_weak(node->next, node, std::memory_order_release,
                                          std::memory_order_relaxed)) {
    }
}

// Frees a whole chain, and null is fine. The chain must already be detached from its atomic head,
// as the destructor does with exchange.
void MSVideoSourceRequestHandler::free_list(size_node* node) {
    while (node != nullptr) {
        size_node* next = node->next;
        delete node;
        node = next;
    }
}

}  // namespace zor::medialib
