/*
 * Keeps one RTP source's linked queue of frames and decides when the head frame may be played.
 * Each accepted packet passes through on_packet_enqued, which recomputes the wanted delay and, if
 * it moved enough, shifts the play times of the queued frames. can_dequeue weighs the head's due
 * time and, for video, its missing packets and what FEC can restore; dequeue then unlinks it and
 * records what was played. Those records are the base from which calculate_scheduled_playout_time
 * dates later packets. FEC verdicts are cached inside the frames. No lock is taken here, and even
 * the const FEC functions write to shared buffers.
 */
#include "zor/medialib/rtp_stream.h"

#include "rtp_stream_helpers.h"
#include "zor/log/Category.h"
#include "zor/medialib/Frame.h"
#include "zor/medialib/UlpFecGroups.h"
#include "zor/medialib/media_stream_synchronizer.h"
#include "zor/net/EngineClock.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zor::medialib {

using namespace rtp_stream_helpers;

// last_arrival starts 30 seconds in the past, so a stream that has not received a packet yet does
// not look recently active.
UdpRtpInput::rtp_stream::rtp_stream(UdpRtpInput& input, zor::log::Category& cat)
    : last_arrival(zor::net::SteadyNow() - seconds(30)),
      jitter_estimator(std::make_unique<base_jitter_algorithm>()),
      owner(input),
      category(cat) {}

UdpRtpInput::rtp_stream::~rtp_stream() {
    // Unlinked one by one so that a long queue cannot recurse in destructors.
    while (first_frame) {
        // The move empties the old head's next pointer before that head is released, so its
        // destructor finds no successor to destroy.
        first_frame = std::move(first_frame->next);
    }
}

// Walks the whole chain, so the cost grows with the queue length. Returns null for an empty queue.
Frame* UdpRtpInput::rtp_stream::last_frame() const {
    Frame* f = first_frame.get();
    while (f != nullptr && f->next) {
        f = f->next.get();
    }
    return f;
}

// Drops the queue and forgets the playback history. The zeros in the last_played fields are not
// real positions: first_frame_pending tells can_dequeue, fec_covers and dequeue to ignore them. A
// default time_point means "not yet" and is what on_packet_enqued and log_due test for.
// last_arrival keeps its value.
void UdpRtpInput::rtp_stream::reset() {
    while (first_frame) {
        first_frame = std::move(first_frame->next);
    }
    frame_count = 0;
    first_frame_pending = true;
    first_packet_pending = true;
    last_played_sequence = 0;
    last_played_end = 0;
    last_played_tail = {};
    last_sequence = 0;
    highest_sequence = 0;
    last_timestamp = 0;
    timestamp_delta = 0;
    first_arrival = time_point{};
    last_packet_arrival = time_point{};
    last_media_time = 0;
    last_played_timestamp = 0;
    last_playout_time = time_point{};
    delay_base_timestamp = 0;
    fast_average_delay = slow_average_delay = delay_deviation = delay_trend = 0;
    transmission_offset = 0;
    average_lateness = duration(0);
    arrival_clock = duration(0);
    transit = duration(0);
    // RTP payload types have seven bits, so 255 cannot equal a real one.
    payload_type = 255;
    frame_delay = kMinFrameDelay;
    jitter_estimator->reset();
    loss_history.clear();
    last_schedule_log = last_delay_log = last_playout_log = time_point{};
}

// Dates a packet by its timestamp distance from the last played frame, added to that frame's play
// time. With a 90000 Hz clock, a stamp 3000 ticks later is due about 33.3 ms after it. The
// unsigned subtraction carries across the 32-bit wrap: last stamp 4294966296 and new stamp 2000
// also give 3000.
time_point UdpRtpInput::rtp_stream::calculate_scheduled_playout_time(const Packet& packet) {
    const std::uint32_t rate = owner.get_media_clock_rate(packet.payload_type);
    const std::uint32_t delta = packet.timestamp - last_played_timestamp;
    const time_point scheduled = last_playout_time + ticks_to_time(delta, rate);
    const time_point now = zor::net::SteadyNow();
    if (category.IsEnabledFor(Priority::Trace)) {
        category.Trace(
            "[ssrc: %u] packet stamp %u - last decoded stamp %u = %d, clock rate: %u, time delta: "
            "%d ms, cseq delta: %d, last playback time offset: %d ms, expected playout in %d ms",
            packet.ssrc, packet.timestamp, last_played_timestamp, static_cast<int>(delta), rate,
            to_ms(ticks_to_time(delta, rate)),
            static_cast<int>(seq_diff(packet.sequence_number, last_played_sequence)),
            to_ms(last_playout_time - now), to_ms(scheduled - now));
    }
    if (category.IsEnabledFor(Priority::Debug) && log_due(category, last_schedule_log, now)) {
        // With an empty queue the packet's own time stands in for the head's, so the log line
        // still has a value.
        const time_point head = first_frame ? first_frame->time : scheduled;
        category.Debug(
            "[ssrc: %u] new frame (stamp %u) expected playout in %d ms, frame delay: %d ms, "
            "average jitter: %u ms, 2*rtt: %u ms, average delay: %d ms, stream queue size: %u, "
            "first frame playback in %d ms",
            packet.ssrc, packet.timestamp, to_ms(scheduled - now), to_ms(frame_delay),
            static_cast<unsigned>(to_ms(jitter_estimator->get_average_jitter())),
            static_cast<unsigned>(to_ms(2 * owner.get_round_trip_time())),
            to_ms(jitter_estimator->get_average_delay()), frame_count, to_ms(head - now));
    }
    return scheduled;
}

// Runs once a packet has been put into its frame. It first settles the delay, then records the
// packet as the newest one seen. Without a synchronizer the target is the largest of the minimum
// delay, twice the round trip and the average jitter: a 40 ms round trip and 30 ms jitter ask for
// at least 80 ms.
void UdpRtpInput::rtp_stream::on_packet_enqued(Frame& frame, const Packet& packet) {
    const duration jitter = jitter_estimator->get_average_jitter();
    const duration rtt = owner.get_round_trip_time();
    duration target;
    duration immediate{0};
    if (!owner.synchronizer) {
        target = std::max({duration(kMinFrameDelay), 2 * rtt, jitter});
    } else {
        // In SFU mode the synchronizer is asked under a key taken from the packet's contributing
        // source; otherwise the key is 0 for every packet.
        const std::uint64_t key = owner.sfu_mode ? packet.get_short_csrc() : 0;
        target = owner.synchronizer->get_frame_delay(key, owner.stream_type, jitter,
                                                     average_lateness, loss_history.loss_seen());
        // Asked just for the first packet of the frame at the end of the queue. Later packets of
        // that frame, and packets that fall into older frames, must not trigger the correction
        // again.
        if (frame.packet_count == 1 && !frame.next) {
            immediate = owner.synchronizer->get_immediate_adjust(key, owner.stream_type,
                                                                 packet.arrival_time, frame.time);
        }
    }
    if (target != frame_delay || immediate != duration(0)) {
        const duration delta = target - frame_delay + immediate;
        // Changes of up to 5 ms either way are ignored, and frame_delay then keeps its old value,
        // so slow drift adds up until it counts. With a delay of 100 ms and no immediate part, a
        // target of 103 ms does nothing, while a later 106 ms is applied as a 6 ms shift.
        if (delta > milliseconds(5) || delta < -milliseconds(5)) {
            frame_delay = target;
            const time_point now = zor::net::SteadyNow();
            if (category.IsEnabledFor(Priority::Debug) && log_due(category, last_delay_log, now)) {
                if (!owner.synchronizer) {
                    category.Debug(
                        "[ssrc: %u] new frame delay: %d ms, average jitter: %d ms, 2*rtt: %d ms",
                        packet.ssrc, to_ms(frame_delay), to_ms(jitter), to_ms(2 * rtt));
                } else {
                    category.Debug("[ssrc: %u] new frame delay: %d ms", packet.ssrc,
                                   to_ms(frame_delay));
                }
            }
            adjust_playout_delay(delta, now);
        }
    }
    // The signed 16-bit difference handles the wrap: 2 after 65535 differs by 3 and becomes the
    // highest. A reordered older packet leaves the highest alone but still becomes last_sequence.
    if (seq_diff(packet.sequence_number, highest_sequence) > 0) {
        highest_sequence = packet.sequence_number;
    }
    last_sequence = packet.sequence_number;
    payload_type = packet.payload_type;
    // Must be computed before last_timestamp is overwritten on the next line. The result is
    // negative for a packet with an older stamp.
    timestamp_delta = ts_diff(packet.timestamp, last_timestamp);
    last_timestamp = packet.timestamp;
    last_packet_arrival = packet.arrival_time;
    last_media_time = packet.media_time;
    // A retransmitted packet updates last_packet_arrival but not first_arrival or last_arrival,
    // which therefore reflect original sends alone.
    if (!packet.retransmitted()) {
        if (first_arrival == time_point{}) {
            first_arrival = packet.arrival_time;
        }
        last_arrival = packet.arrival_time;
    }
    first_packet_pending = false;
}

// Moves the play time of every queued frame by delta. When frames are pulled earlier and end up
// overdue, it also marks some of them to be skipped, so that playback can catch up.
void UdpRtpInput::rtp_stream::adjust_playout_delay(duration delta, time_point now) {
    category.Trace("[ssrc: %u] adjusting playout delay by %d ms", ssrc, to_ms(delta));
    // on_packet_enqued has already stored the new target in frame_delay, so this limit is passed
    // when the immediate part exceeds the old delay by more than a second. Old delay 100 ms,
    // target 120 ms and immediate 1200 ms give a delta of 1220 ms against a limit of 1120 ms.
    if (delta > frame_delay + seconds(1)) {
        category.Debug("[ssrc: %u] bailing out of enormous playout delay adjustment of %d ms", ssrc,
                       to_ms(delta));
        return;
    }
    // The base moves together with the queue; otherwise frames dated later would miss the shift
    // and the spacing to the queued ones would break.
    last_playout_time += delta;
    unsigned counted = 0;
    for (Frame* f = first_frame.get(); f != nullptr; f = f->next.get()) {
        const time_point old = f->time;
        f->time += delta;
        if (f->time >= now) {
            f->late_by_adjustment = false;
            continue;
        }
        if (delta >= duration(0)) {
            continue;
        }
        // Marks just the frames that this shift pushed from the future into the past. A frame that
        // was already overdue keeps its flag as it was.
        if (old >= now) {
            f->late_by_adjustment = true;
        }
        const Frame* n = f->next.get();
        // A frame may be skipped when its successor follows without a gap, is complete and will be
        // overdue as well. The successor has not been shifted yet in this pass, hence the added
        // delta.
        if (n != nullptr &&
            n->first_sequence_number == static_cast<std::uint16_t>(f->last_sequence_number + 1) &&
            missing_inside(*n) == 0 && end_complete(*n) && n->time + delta < now) {
            ++counted;
            // Every tenth candidate is kept, so a long backlog still shows some frames: of 25
            // candidates, the 10th and 20th stay and 23 are skipped. The count starts again with
            // each call.
            if (counted % 10 != 0) {
                f->skip = true;
                category.Trace("Skipping frame with timestamp %u, seq (%u-%u) due to jitter calc",
                               f->timestamp, unsigned{f->first_sequence_number},
                               unsigned{f->last_sequence_number});
            }
        }
    }
    if (first_frame) {
        category.Trace("[ssrc: %u] first frame adjusted scheduled delay %d ms", ssrc,
                       to_ms(first_frame->time - now));
    }
}

// Returns the FEC verdict for a frame, given where the previous frame ended and what tail it left.
// The verdict is cached in the frame under everything it depends on, including the packet count,
// so a newly added packet forces a fresh one. The returned reference points into the cache and may
// be overwritten by later calls for the same frame.
const Frame::fec_judgement& UdpRtpInput::rtp_stream::judge_fec(
    const Frame& frame, std::optional<std::uint16_t> previousEnd,
    const Frame::fec_tail& previousTail) const {
    std::optional<std::uint16_t> nextFirst;
    if (frame.next) {
        nextFirst = frame.next->first_sequence_number;
    }
    const RTPInputBase::ptype_set& fecTypes = owner.fec_ptypes;
    for (const Frame::fec_judgement& j : frame.fec_judgements) {
        if (j.packets == frame.packet_count && j.previous_end == previousEnd &&
            j.previous_tail == previousTail && j.next_first == nextFirst &&
            j.fec_payload_types == fecTypes) {
            return j;
        }
    }
    // The buffer and workspace belong to the stream and are refilled here, so two calls on one
    // stream must not overlap. The entries hold raw payload pointers into the frame's packets.
    fec_packets.clear();
    for (const Packet* p = frame.first_packet.get(); p != nullptr; p = p->next.get()) {
        fec_packets.push_back({p->sequence_number, owner.is_fec(p->payload_type), p->marker,
                               p->payload.get(), p->payload_length});
    }
    const ulpfec::frame_coverage coverage =
        ulpfec::judge_frame(fec_packets, previousEnd, nextFirst, fec_workspace, previousTail);
    Frame::fec_judgement& slot = frame.fec_judgements[frame.fec_judgement_next];
    // Alternates between two slots. fec_covers can ask for the same frame both without a
    // predecessor and with its real one, and two slots let both answers stay cached.
    frame.fec_judgement_next ^= 1;
    // Filled by position: the order must match the field order of fec_judgement.
    slot = {frame.packet_count, previousEnd,  previousTail,   nextFirst,    fecTypes,
            coverage.whole,     coverage.end, coverage.first, coverage.tail};
    return slot;
}

// Finds the context judge_fec needs. The head frame is measured against what was last played, or
// against nothing before the first frame has been played; any other frame is measured against its
// predecessor in the queue.
bool UdpRtpInput::rtp_stream::fec_covers(const Frame& frame) const {
    std::optional<std::uint16_t> previousEnd;
    Frame::fec_tail previousTail;
    if (&frame == first_frame.get()) {
        if (!first_frame_pending) {
            previousEnd = last_played_end;
            previousTail = last_played_tail;
        }
    } else {
        for (const Frame* f = first_frame.get(); f != nullptr; f = f->next.get()) {
            if (f->next.get() == &frame) {
                // A frame's end and tail do not depend on the frame before it.
                const Frame::fec_judgement& before = judge_fec(*f, std::nullopt, {});
                // When the verdict gives no end, the last received sequence number serves as the
                // predecessor's end.
                previousEnd = before.end.value_or(f->last_sequence_number);
                previousTail = before.tail;
                break;
            }
        }
    }
    return judge_fec(frame, previousEnd, previousTail).whole;
}

// Asks for a key frame as soon as FEC cannot repair a frame, without waiting for its play time.
// Payload types with NACK are left out, because their lost packets can be sent again.
void UdpRtpInput::rtp_stream::report_loss_beyond_fec(Frame& frame) {
    if (!owner.is_video_like() || owner.get_nack_ptypes().test(frame.payload_type & 0x7F)) {
        return;
    }
    Frame* previous = nullptr;
    for (Frame* f = first_frame.get(); f != nullptr && f != &frame; f = f->next.get()) {
        previous = f;
    }
    // The neighbours are checked too: a frame's verdict depends on the end before it and the start
    // after it, so a change in this frame can settle theirs. loss_reported, shared with
    // can_dequeue, limits this to one request per frame.
    for (Frame* f : {previous, &frame, frame.next.get()}) {
        if (f != nullptr && !f->loss_reported && (end_complete(*f) || f->next) && !fec_covers(*f)) {
            f->loss_reported = true;
            category.Debug("[ssrc: %u] loss beyond FEC in frame ts:%u seq(%u-%u)", f->ssrc,
                           f->timestamp, unsigned{f->first_sequence_number},
                           unsigned{f->last_sequence_number});
            owner.request_iframe(f->ssrc, 0);
        }
    }
}

// Decides whether the head frame may leave the queue now. A true result does not promise a
// complete frame: video that has waited past its limit is let go with gaps. The variable late is
// positive once the frame is overdue and negative before that.
bool UdpRtpInput::rtp_stream::can_dequeue(time_point now, unsigned played) {
    Frame* frame = first_frame.get();
    if (frame == nullptr) {
        return false;
    }
    const duration late = now - frame->time;
    const MediaStreamType type = owner.stream_type;
    if (type == MEDIA_STREAM_AUDIO && played == 0) {
        if (late >= duration(0)) {
            return true;
        }
        // With played at 0, audio may go out less than 20 ms early: 19 ms early plays, 20 ms early
        // waits. With any other value, audio must reach its due time at the end of this function.
        if (-late < milliseconds(20)) {
            category.Trace("we have gap in audio, let's simply play next frame");
            return true;
        }
        category.Trace("next frame scheduled delay %d ms", to_ms(-late));
        return false;
    }
    if (type == MEDIA_STREAM_VIDEO || type == MEDIA_STREAM_SECONDARY_VIDEO) {
        const bool presentation = type == MEDIA_STREAM_SECONDARY_VIDEO;
        // Counts the packets missing between the last played one and this frame, modulo 65536.
        // After 65534, a frame that starts at 1 gives 2, for 65535 and 0. Before the first frame
        // there is nothing to compare with, so the gap counts as 0.
        const std::uint16_t begin = first_frame_pending
                                        ? 0
                                        : static_cast<std::uint16_t>(frame->first_sequence_number -
                                                                     last_played_sequence - 1);
        const std::uint32_t inside = missing_inside(*frame);
        const bool endDone = end_complete(*frame);
        if (begin == 0 && inside == 0 && endDone) {
            // A complete presentation frame is played at once, even ahead of its due time, unless
            // it is the first. Other complete frames fall through to the plain due-time test.
            if (presentation && !first_frame_pending) {
                category.Trace("process completed presentation frame, scheduled delay %d ms",
                               to_ms(-late));
                return true;
            }
        } else {
            const bool nack = owner.get_nack_ptypes().test(frame->payload_type & 0x7F);
            const bool covered = !nack && fec_covers(*frame);
            // Without NACK nothing is re-sent: once due, a frame whose FEC
            // packets make it whole goes to the FEC decoder at once.
            if (covered && late >= duration(0)) {
                return true;
            }
            // One whose end is known and that its FEC packets cannot complete
            // still waits for reordered packets, but its key frame is asked
            // for now.
            if (!nack && !covered && !frame->loss_reported && (endDone || frame->next)) {
                frame->loss_reported = true;
                owner.request_iframe(frame->ssrc, 0);
            }
            // The second condition protects frames whose packets came in when already overdue. A
            // frame 200 ms late whose first packet arrived 20 ms ago, with an 80 ms frame delay,
            // still waits until 60 ms after that arrival.
            if (late < milliseconds(60) ||
                now - frame->earliest_arrival < std::min(frame_delay, duration(milliseconds(60)))) {
                return false;
            }
            const duration limit = nack ? (presentation ? duration(seconds(5)) : milliseconds(500))
                                        : (presentation ? milliseconds(250) : kIncompleteVideoWait);
            // Here the end alone is missing and packets were still arriving within the last 60 ms,
            // so the frame waits even past the limit. The limit then changes just the log level.
            if (presentation && !nack && begin == 0 && inside == 0 &&
                now - frame->latest_arrival < milliseconds(60)) {
                if (late > limit) {
                    category.Warn(
                        "Still waiting incomplete presentation frame (timestamp %u, seq no. "
                        "%u-%u, late %d ms)",
                        frame->timestamp, unsigned{frame->first_sequence_number},
                        unsigned{frame->last_sequence_number}, to_ms(late));
                } else {
                    category.Trace(
                        "Still waiting incomplete presentation frame (timestamp %u, seq no. "
                        "%u-%u, late %d ms)",
                        frame->timestamp, unsigned{frame->first_sequence_number},
                        unsigned{frame->last_sequence_number}, to_ms(late));
                }
                return false;
            }
            if (late > limit) {
                if (category.IsEnabledFor(Priority::Trace)) {
                    std::string missed;
                    // Both loops compare with != because the 16-bit numbers may wrap. With 10
                    // played last and a frame that starts at 14, begin is 3 and the list reads 11
                    // 12 13.
                    for (std::uint16_t s =
                             static_cast<std::uint16_t>(frame->first_sequence_number - begin);
                         s != frame->first_sequence_number; ++s) {
                        missed += std::to_string(s) + " ";
                    }
                    for (const Packet* p = frame->first_packet.get(); p && p->next;
                         p = p->next.get()) {
                        for (auto s = static_cast<std::uint16_t>(p->sequence_number + 1);
                             s != p->next->sequence_number; ++s) {
                            missed += std::to_string(s) + " ";
                        }
                    }
                    missed += (begin != 0 || inside != 0) ? "]" : "no marker]";
                    category.Warn(
                        "Dequeue too old incomplete video frame (timestamp %u, seq no. %u-%u, "
                        "late %d ms). Missed: [%s",
                        frame->timestamp, unsigned{frame->first_sequence_number},
                        unsigned{frame->last_sequence_number}, to_ms(late), missed.c_str());
                } else {
                    category.Warn(
                        "Dequeue too old incomplete video frame (timestamp %u, seq no. %u-%u, "
                        "late %d ms)",
                        frame->timestamp, unsigned{frame->first_sequence_number},
                        unsigned{frame->last_sequence_number}, to_ms(late));
                }
                return true;
            }
            const char* what = begin != 0    ? "gap at the begining"
                               : inside != 0 ? "gap inside"
                                             : "gap at the end";
            unsigned count = begin != 0 ? begin : inside;
            if (begin == 0 && inside == 0) {
                // The size of a gap at the end is known only from the start of the next frame;
                // without one, 0 is logged.
                count = frame->next
                            ? static_cast<std::uint16_t>(frame->next->first_sequence_number -
                                                         frame->last_sequence_number - 1)
                            : 0;
            }
            category.Trace(
                "Waiting for incomplete video frame: timestamp %u, seq (%u-%u), late %d ms, %s: %u",
                frame->timestamp, unsigned{frame->first_sequence_number},
                unsigned{frame->last_sequence_number}, to_ms(late), what, count);
            if (late >= (presentation ? duration(seconds(1)) : milliseconds(100))) {
                category.Debug(
                    "Waiting for incomplete video frame: timestamp %u, seq (%u-%u), late %d ms, %s",
                    frame->timestamp, unsigned{frame->first_sequence_number},
                    unsigned{frame->last_sequence_number}, to_ms(late), what);
            }
            return false;
        }
    }
    if (late >= duration(0)) {
        return true;
    }
    category.Trace("next frame scheduled delay %d ms", to_ms(-late));
    return false;
}

// Unlinks the head and makes it the reference for scheduling, gap counting and FEC. Returns null
// for an empty queue. It reads first_frame_pending but does not clear it.
std::shared_ptr<Frame> UdpRtpInput::rtp_stream::dequeue() {
    if (!first_frame) {
        return nullptr;
    }
    std::uint16_t end = first_frame->last_sequence_number;
    Frame::fec_tail tail;
    // Only video goes through the FEC decoder; an audio frame is judged by
    // nothing, and takes no heap block for it.
    if (owner.is_video_like()) {
        // Must come before the frame is unlinked and before last_played_end changes, since the
        // verdict uses both the next frame and the previous end.
        const Frame::fec_judgement& judged =
            first_frame_pending ? judge_fec(*first_frame, std::nullopt, {})
                                : judge_fec(*first_frame, last_played_end, last_played_tail);
        first_frame->fec_whole = judged.whole;
        end = judged.end.value_or(end);
        tail = judged.tail;
    }
    // last_played_end may come from the FEC verdict and feeds later verdicts, while
    // last_played_sequence below is the last packet actually received and feeds the gap count in
    // can_dequeue.
    last_played_end = end;
    last_played_tail = tail;
    std::shared_ptr<Frame> frame = std::move(first_frame);
    // Taking next out of the frame keeps the caller's copy from holding the rest of the queue
    // alive.
    first_frame = std::move(frame->next);
    --frame_count;
    previous_played_sequence = last_played_sequence;
    last_played_sequence = frame->last_sequence_number;
    last_played_timestamp = frame->timestamp;
    last_playout_time = frame->time;
    jitter_estimator->on_processed_frame(*frame);
    return frame;
}

}  // namespace zor::medialib
