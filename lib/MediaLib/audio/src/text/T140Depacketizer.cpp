/*
 * Joins RTP pieces of T140 text into whole frames and passes each frame on as one block. OnFrame
 * copies the pieces it accepts onto a pending list that lasts from one chain to the next, until a
 * piece with the end mark makes deliver_pending join them in frameBuffer. A later stamp, a timeout
 * or too many bytes throws the unfinished frame away, and its stamp is remembered so that stray
 * pieces of it are ignored. The timeout is checked on the media clock event and whenever a chain
 * arrives.
 */
#include "zor/medialib/T140Depacketizer.h"

#include "zor/base/Clock.h"
#include "zor/log/Category.h"
#include "zor/log/FlfTrace.h"
#include "zor/medialib/Media.h"
#include "zor/medialib/mem_block.h"

#include <algorithm>
#include <cstring>

namespace zor::medialib {

namespace {

constexpr unsigned kClockRate = 1000;
constexpr unsigned kTicksPerFrame = 500;

// The unsigned subtraction wraps and the signed reading gives the direction, so the order holds
// across the 32-bit turnover: 5 against 0xFFFFFFFB gives 10, later, and the reverse gives -10.
std::int32_t StampDifference(std::uint32_t later, std::uint32_t earlier) {
    return static_cast<std::int32_t>(later - earlier);
}

}  // namespace

T140Depacketizer::T140Depacketizer()
    : category(zor::log::Category::GetInstance("medialib.t140.depack")) {}

T140Depacketizer::~T140Depacketizer() {
    free_pending();
}

Error T140Depacketizer::OnMediaChange(IMediaPin*, const Media& media) {
    if (media.GetMediaType() != CompressedMedia::kType) {
        return Error::MediaNotSupported;
    }
    const auto& compressed = static_cast<const CompressedMedia&>(media);
    if (!compressed.for_rtp || compressed.clock_rate != kClockRate ||
        compressed.payload_class != PayloadClass::T140) {
        return Error::MediaNotSupported;
    }
    TextMedia out(TextMedia::T140);
    out.SetClockRate(kClockRate);
    out.SetTicksPerFrame(kTicksPerFrame);
    return out_pin.OnMediaChange(out);
}

void T140Depacketizer::OnStop(IMediaPin*) {
    free_pending();
    // The next stream may reuse this stamp, and OnFrame would then drop its pieces without a word.
    discardedStamp.reset();
    out_pin.OnStop();
}

void T140Depacketizer::free_pending() {
    MemFreeAllData(pendingFrame);
    pendingFrame = nullptr;
    pendingLast = nullptr;
    pendingBytes = 0;
}

// Needs a pending frame, as the log line reads both ends of the list. The stamp must be taken
// before free_pending, which clears pendingLast.
void T140Depacketizer::discard_pending(const char* reason) {
    category.Warn("Discarding the unfinished frame [seq %hu-%hu, stamp %u, len %u]: %s",
                  pendingFrame->sequence_number, pendingLast->sequence_number,
                  pendingLast->timestamp, pendingBytes, reason);
    discardedStamp = pendingLast->timestamp;
    free_pending();
}

Error T140Depacketizer::deliver_pending() {
    mem_block text(pendingFrame->type);
    // The bytes end up in frameBuffer, so the pieces can be freed before the frame is sent, and
    // they are freed on failure too. The pending state is thus already empty while out_pin runs.
    Error result = depacketize(&text, pendingFrame);
    free_pending();
    if (result != Error::Success) {
        return result;
    }
    return out_pin.OnFrame(&text);
}

void T140Depacketizer::expire_pending(std::chrono::nanoseconds now) {
    // The age counts from the first piece, so further pieces do not extend the wait.
    if (pendingFrame != nullptr && now - pendingSince >= kPendingTimeout) {
        discard_pending("no end mark within 2 s");
    }
}

void T140Depacketizer::on_media_clock_event(media_clock_time_point) {
    expire_pending(zor::base::MonotonicNow());
}

Error T140Depacketizer::OnFrame(IPutBufferPin*, mem_block* chain) {
    if (chain == nullptr) {
        return Error::DeserializationFailed;
    }
    const auto now = zor::base::MonotonicNow();
    expire_pending(now);
    Error result = Error::Success;
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        if (pendingFrame != nullptr) {
            const std::int32_t later = StampDifference(b->timestamp, pendingLast->timestamp);
            if (later < 0) {
                category.Warn("Dropping seq %hu of an earlier frame (stamp %u)", b->sequence_number,
                              b->timestamp);
                continue;
            }
            if (later > 0) {
                // This empties the list, so the current piece goes on below to start its own
                // frame.
                discard_pending("a later frame began");
            } else if (static_cast<std::int16_t>(static_cast<std::uint16_t>(
                           b->sequence_number - pendingLast->sequence_number)) <= 0) {
                // The sequence distance is read as 16 signed bits: 0 after 65535 gives 1 and is
                // kept, 65535 after 0 gives -1 and is dropped here.
                category.Warn("Dropping seq %hu, a repeated piece (stamp %u)", b->sequence_number,
                              b->timestamp);
                continue;
            }
        }
        if (pendingFrame == nullptr && discardedStamp == b->timestamp) {
            continue;
        }
        // The sum is taken in 64 bits because a 32-bit one could wrap for a huge length and pass
        // the limit.
        if (pendingBytes + std::uint64_t{b->length} > kMaxFrameBytes) {
            if (pendingFrame == nullptr) {
                category.Warn("Discarding frame [seq %hu, stamp %u]: over %u bytes",
                              b->sequence_number, b->timestamp, kMaxFrameBytes);
                discardedStamp = b->timestamp;
            } else {
                discard_pending("over 64 KiB");
            }
            continue;
        }
        mem_block* copy = clone_block(b);
        copy->next = nullptr;
        if (pendingFrame == nullptr) {
            pendingFrame = copy;
            pendingSince = now;
        } else {
            // Pieces that came in an earlier chain: the numbering must go on.
            if (static_cast<std::uint16_t>(pendingLast->sequence_number + 1) !=
                copy->sequence_number) {
                // The gap is only marked here; depacketize refuses the whole frame once its end
                // mark has come. The sum is cut to 16 bits, so 0 after 65535 is no gap.
                copy->flags |= MEMBLK_FLAG_SEQUENCE_GAP;
            }
            pendingLast->next = copy;
        }
        pendingLast = copy;
        pendingBytes += copy->length;
        if ((copy->flags & MEMBLK_FLAG_MARKER) != 0) {
            result = deliver_pending();
        }
    }
    return result;
}

Error T140Depacketizer::depacketize(mem_block* out, const mem_block* chain) {
    if (out == nullptr || chain == nullptr) {
        return Error::DeserializationFailed;
    }
    const std::uint64_t total = [chain] {
        std::uint64_t sum = 0;
        for (const mem_block* b = chain; b != nullptr; b = b->next) {
            sum += b->length;
        }
        return sum;
    }();
    if (total > kMaxFrameBytes) {
        category.Error("A frame of %u bytes is over %u, depacketization failed",
                       static_cast<unsigned>(std::min<std::uint64_t>(total, 0xFFFFFFFFu)),
                       kMaxFrameBytes);
        return Error::DeserializationFailed;
    }
    if (frameBuffer.capacity() < total) {
        // At least doubling the capacity keeps slowly growing frames from reallocating each time.
        frameBuffer.reserve(std::max<std::size_t>(total, frameBuffer.capacity() * 2));
    }
    frameBuffer.resize(total);
    const mem_block* last = chain;
    std::size_t offset = 0;
    for (const mem_block* b = chain; b != nullptr; b = b->next) {
        if ((b->flags & MEMBLK_FLAG_SEQUENCE_GAP) != 0) {
            category.Error("A gap has been detected before seq %hu, depacketization failed",
                           b->sequence_number);
            return Error::DeserializationFailed;
        }
        if (b->length > 0 && b->data != nullptr) {
            std::memcpy(frameBuffer.data() + offset, b->data, b->length);
        }
        offset += b->length;
        last = b;
    }
    // The last block is the one with the end mark, so the joined frame takes its flags from there.
    MemCopyUserFlags(out, last);
    out->flags &= ~MEMBLK_FLAG_SHARED_DATA;
    out->next = nullptr;
    // The block only borrows frameBuffer: its bytes hold until the next depacketize call writes
    // over them.
    out->data = frameBuffer.data();
    out->length = static_cast<std::uint32_t>(total);
    if (category.IsEnabledFor(zor::log::Priority::Trace)) {
        zor::log::FlfTrace trace(
            category, "depacketize", "depacketized [%hu-%hu, stamp %u-%u, total len %u%s] => frame",
            chain->sequence_number, last->sequence_number, chain->timestamp, last->timestamp,
            out->length, (last->flags & MEMBLK_FLAG_MARKER) != 0 ? ", end mark" : "");
    }
    return Error::Success;
}

}  // namespace zor::medialib
