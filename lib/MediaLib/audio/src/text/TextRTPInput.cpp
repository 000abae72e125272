/*
 * Receives RTP text packets from one sender at a time and plays them out as frames. On each media
 * clock event the queued packets are checked, counted and sorted by stamp into a linked list of
 * frames, and then the whole list is sent to output_pin. currentSsrc names the followed sender,
 * with 0 for none, and another one takes over only after a silence. The output must be started for
 * the active media before a sender becomes the followed one. statisticsMutex guards the reception
 * statistics.
 */
#include "zor/medialib/TextRTPInput.h"

#include "zor/log/Category.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/Media.h"
#include "zor/net/EngineClock.h"

#include <tuple>

namespace zor::medialib {

namespace {

// Gives the direction across the 32-bit turnover: 5 against 0xFFFFFFFB is 10, so later.
std::int32_t StampDifference(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

std::uint32_t FrameBytes(const Frame& frame) {
    std::uint32_t total = 0;
    for (const Packet* p = frame.first_packet.get(); p != nullptr; p = p->next.get()) {
        total += p->payload_length;
    }
    return total;
}

}  // namespace

TextRTPInput::TextRTPInput(MediaStreamType streamType, const std::string& filterName)
    : RTPInputBase(streamType, filterName) {}

TextRTPInput::~TextRTPInput() {
    if (enabled) {
        disable();
    }
    release_frames();
}

void TextRTPInput::add_media_properties(const CompressedMedia& media) {
    RTPInputBase::add_media_properties(media);
    // The first usable media becomes the active one and later ones do not replace it. The bound
    // keeps the cast to 8 bits from changing the number.
    if (!active_media && media.payload_type <= 0xFF) {
        set_active_media_properties(static_cast<std::uint8_t>(media.payload_type));
    }
}

void TextRTPInput::enable() {
    // A new run starts without a followed sender, so the first acceptable one need not wait for
    // the hold time.
    currentSsrc = 0;
    loggedForeignSsrcs.clear();
    RTPInputBase::enable();
}

void TextRTPInput::disable() {
    RTPInputBase::disable();
    release_frames();
}

void TextRTPInput::release_frames() {
    // One by one, so that a long list cannot recurse in destructors.
    while (frames) {
        frames = std::move(frames->next);
    }
    frameCount = 0;
}

// At most one sender is followed, so the active set equals the full set whatever the argument is.
RTPInputBase::ssrc_set TextRTPInput::get_active_ssrc_set(bool) const {
    return get_ssrc_set();
}

void TextRTPInput::query_reception_statistics(std::map<std::uint32_t, reception_stats>& out) const {
    const std::uint32_t ssrc = get_current_ssrc();
    if (ssrc == 0) {
        return;
    }
    std::lock_guard lock(statisticsMutex);
    reception_stats& entry = out[ssrc];
    entry.received_packets = receptionStatistics.received;
    entry.extended_highest_sequence = receptionStatistics.extended_highest_sequence();
    entry.new_stream = receptionStatistics.reset_pending;
    // Clearing the flag makes new_stream true for one query only after a reset, so this const
    // query does change state.
    receptionStatistics.reset_pending = false;
}

bool TextRTPInput::is_ssrc_set_empty() const {
    return get_current_ssrc() == 0;
}

bool TextRTPInput::has_ssrc(std::uint32_t ssrc) const {
    // The test for 0 matters because 0 also stands for no sender; without it has_ssrc(0) would be
    // true while nobody is followed.
    return ssrc != 0 && ssrc == get_current_ssrc();
}

RTPInputBase::ssrc_set TextRTPInput::get_ssrc_set() const {
    const std::uint32_t ssrc = get_current_ssrc();
    if (ssrc == 0) {
        return {};
    }
    return {ssrc};
}

TextRTPInput::ReceptionStatistics TextRTPInput::get_statistics() const {
    std::lock_guard lock(statisticsMutex);
    return receptionStatistics;
}

// A supported packet on a running output never starts a new stream. Otherwise a full range accepts
// any sender other than the followed one, while a restricted range accepts one only when nobody is
// followed yet.
bool TextRTPInput::is_new_stream(const Packet& packet) const {
    if (is_supported_stream(packet.payload_type) && started) {
        return false;
    }
    const std::uint32_t followed = get_current_ssrc();
    const auto range = get_ssrc_range();
    // A lower bound of 1 counts as unrestricted just like 0.
    if (range.first <= 1 && range.second == 0xFFFFFFFFu) {
        return followed == 0 || packet.ssrc != followed;
    }
    return followed == 0 && is_ssrc_in_range(packet.ssrc);
}

bool TextRTPInput::can_process(const Packet& packet) {
    // active_media is required as well, since restart_output and the logging dereference it.
    if (!is_supported_stream(packet.payload_type) || !active_media) {
        category.Warn("Received packet with unrecognized ptype %u", unsigned{packet.payload_type});
        return false;
    }
    const auto range = get_ssrc_range();
    const bool unrestricted = range.first <= 1 && range.second == 0xFFFFFFFFu;
    if (!unrestricted && !(range.first <= packet.ssrc && packet.ssrc <= range.second)) {
        category.Warn("packet's SSRC (%u) is outside SSRC range [%u, %u]", packet.ssrc,
                      range.first, range.second);
        return false;
    }
    return true;
}

void TextRTPInput::reset_playout_stream(const Packet& packet) {
    std::lock_guard lock(statisticsMutex);
    // Compares with the previous sender, so this has to run before handle_new_stream sets
    // currentSsrc. The same sender starting again does not have its counts cleared here.
    if (packet.ssrc != get_current_ssrc()) {
        receptionStatistics.clear();
    }
    receptionStatistics.reset(packet);
}

// Needs active_media set and the output stopped; both callers see to that. started becomes true
// only when both OnMediaChange and OnStart succeed. The mutex is not held while the pin is called.
bool TextRTPInput::restart_output() {
    Error result = output_pin.OnMediaChange(*active_media);
    if (result != Error::Success) {
        category.Warn("Received error code 0x%x from OnMediaChange", static_cast<unsigned>(result));
    } else {
        result = output_pin.OnStart();
    }
    if (result != Error::Success) {
        category.Error("OnStop/OnMediaChange/OnStart failed with err: %x, resetting",
                       static_cast<unsigned>(result));
        std::lock_guard lock(statisticsMutex);
        receptionStatistics.clear();
        return false;
    }
    started = true;
    return true;
}

void TextRTPInput::handle_new_stream(const Packet& packet) {
    set_active_media_properties(packet.payload_type);
    category.Debug(
        "Receiving a new source (ptype: %u, encoding: %s) starting with seq: %u,timestamp: %u, "
        "ssrc: %u",
        unsigned{packet.payload_type}, get_encoding_name(active_media->payload_class).c_str(),
        unsigned{packet.sequence_number}, packet.timestamp, packet.ssrc);
    reset_playout_stream(packet);
    if (started) {
        output_pin.OnStop();
        started = false;
    }
    // The sender is adopted only once the output runs; after a failure currentSsrc keeps its old
    // value.
    if (restart_output()) {
        currentSsrc = packet.ssrc;
        lastHeard = packet.arrival_time;
        loggedForeignSsrcs.clear();
    }
}

void TextRTPInput::update_reception_statistics(const Packet& packet) {
    std::lock_guard lock(statisticsMutex);
    ++receptionStatistics.received;
    // The distance is read as 16 signed bits. With 65530 as the highest, packet 3 is 9 ahead and
    // numerically smaller, so a cycle is counted; a late 65529 after that is 10 behind and only
    // raises the received count.
    const auto ahead = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(packet.sequence_number - receptionStatistics.highest_sequence));
    if (ahead > 0) {
        if (packet.sequence_number < receptionStatistics.highest_sequence) {
            ++receptionStatistics.cycles;
        }
        receptionStatistics.highest_sequence = packet.sequence_number;
    }
}

void TextRTPInput::process(std::shared_ptr<Packet>&& packet) {
    if (!can_process(*packet)) {
        return;
    }
    const std::uint32_t followed = get_current_ssrc();
    if (followed != 0 && packet->ssrc != followed) {
        // One sender at a time: another one takes over only after the
        // followed one has been silent for the hold time.
        if (packet->arrival_time - lastHeard < kSenderHoldTime) {
            // Each foreign sender is logged once, and the cap bounds both the set and the log when
            // many appear.
            if (loggedForeignSsrcs.size() < kMaxLoggedForeignSsrcs &&
                loggedForeignSsrcs.insert(packet->ssrc).second) {
                category.Warn("packets of SSRC %u dropped while SSRC %u is followed", packet->ssrc,
                              followed);
            }
            return;
        }
        category.Info("SSRC %u takes over from SSRC %u, silent for %u ms", packet->ssrc, followed,
                      static_cast<unsigned>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                packet->arrival_time - lastHeard)
                                                .count()));
        // Frames of the old sender must go first, because its stamps have no relation to those of
        // the new one and would mix in the sorted list.
        release_frames();
        handle_new_stream(*packet);
    } else if (is_new_stream(*packet)) {
        handle_new_stream(*packet);
    }
    // Only the followed sender renews the hold time.
    if (packet->ssrc == get_current_ssrc()) {
        lastHeard = packet->arrival_time;
    }
    update_reception_statistics(*packet);
    statistics_pin.OnPacket(packet->Length(), packet->UdpLength(), packet->retransmitted(),
                            std::chrono::nanoseconds(0), std::chrono::nanoseconds(0));
    enqueue(std::move(packet));
}

// Keeps the list sorted by stamp with one frame for each stamp. With frames 100 and 300, a packet
// stamped 200 gets a new frame between them, and another one stamped 300 joins the existing frame.
void TextRTPInput::enqueue(std::shared_ptr<Packet>&& packet) {
    const bool registered = is_supported_stream(packet->payload_type);
    if (!frames || StampDifference(packet->timestamp, frames->timestamp) < 0) {
        auto frame = std::make_shared<Frame>(packet, registered, zor::net::SteadyNow());
        // The old head has to move into the new frame before frames is overwritten, or the list
        // would be lost.
        frame->next = std::move(frames);
        frames = std::move(frame);
        ++frameCount;
        return;
    }
    Frame* at = frames.get();
    // Stops at the last frame that is not later than the packet: either its own frame or the one
    // to insert after.
    while (at->next && StampDifference(packet->timestamp, at->next->timestamp) >= 0) {
        at = at->next.get();
    }
    if (at->timestamp != packet->timestamp) {
        auto frame = std::make_shared<Frame>(packet, registered, zor::net::SteadyNow());
        frame->next = std::move(at->next);
        at->next = std::move(frame);
        ++frameCount;
        return;
    }
    if (at->skip) {
        return;  // the rest of an oversized frame
    }
    if (!at->Insert(packet, registered)) {
        category.Warn("failed to insert packet, seq %u, %smarker, discarded %u, duplicated %u",
                      unsigned{packet->sequence_number}, packet->marker ? "" : "not a ",
                      at->rejected_count, at->duplicate_count);
        return;
    }
    if (FrameBytes(*at) > kMaxFrameBytes) {
        category.Warn("frame ts:%u over %u bytes, discarded", at->timestamp, kMaxFrameBytes);
        // The frame stays in the list so that further packets of this stamp find it and are
        // ignored; playout later counts it as dropped.
        at->skip = true;
    }
}

std::shared_ptr<Frame> TextRTPInput::dequeue() {
    std::shared_ptr<Frame> frame = std::move(frames);
    if (frame) {
        // Taking the next pointer out leaves the returned frame detached, so releasing it does not
        // touch the rest of the list.
        frames = std::move(frame->next);
        --frameCount;
    }
    return frame;
}

Error TextRTPInput::playout(Frame& frame) {
    // An oversized frame counts as dropped but returns Success, as nothing was refused by the
    // output.
    if (frame.skip) {
        statistics_pin.OnDroppedPackets(frame.packet_count);
        statistics_pin.OnDroppedFrame();
        return Error::Success;
    }
    std::shared_ptr<shared_mem_block_with_shared_data> chain = extract_coded(frame);
    if (!chain) {
        return Error::InvalidInput;
    }
    statistics_pin.OnFrame();
    Error result = output_pin.OnFrame(chain.get());
    if (result != Error::Success) {
        for (mem_block* b = chain.get(); b != nullptr; b = b->next) {
            // A callback that returns 1 asks for another try, which sends the whole chain again
            // and not just this block. The last try decides the result.
            if (b->callback && b->callback(static_cast<MediaChainProcessor*>(this)) == 1) {
                result = output_pin.OnFrame(chain.get());
            }
        }
    }
    if (result != Error::Success) {
        category.Info("%u(%s) frame dropped ts:%u seq(%u-%u), reason:%d",
                      unsigned{frame.payload_type},
                      active_media ? get_encoding_name(active_media->payload_class).c_str() : "",
                      frame.timestamp, unsigned{frame.first_sequence_number},
                      unsigned{frame.last_sequence_number}, static_cast<int>(result));
        statistics_pin.OnDroppedPackets(frame.packet_count);
        statistics_pin.OnDroppedFrame();
    }
    return result;
}

void TextRTPInput::on_media_clock_event(media_clock_time_point) {
    report_handover_drops();
    // The queue is emptied before anything is played, so packets that arrived out of order within
    // one event are sorted first. Nothing waits for an end mark: a frame whose packets come in two
    // events goes out in two chains. Both loops test enabled again on each turn, so they stop once
    // it is cleared.
    while (enabled) {
        std::shared_ptr<Packet> packet = packet_queue.pop();
        if (!packet) {
            break;
        }
        process(std::move(packet));
    }
    while (enabled && frames) {
        std::shared_ptr<Frame> frame = dequeue();
        playout(*frame);
    }
}

// Restarts the output for a requested payload type and leaves the followed sender as it is. A
// request without a type, or with one that has no media, changes nothing.
void TextRTPInput::process(const request& what) {
    const std::optional<std::uint8_t>& payloadType = std::get<1>(what);
    // The bound must be tested before the number is used as an index.
    if (!payloadType || *payloadType >= 128 || !get_media_by_ptype()[*payloadType]) {
        return;
    }
    if (started) {
        output_pin.OnStop();
        started = false;
    }
    set_active_media_properties(*payloadType);
    restart_output();
}

}  // namespace zor::medialib
