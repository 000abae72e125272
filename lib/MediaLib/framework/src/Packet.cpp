#include "zor/medialib/Packet.h"

#include "zor/medialib/ByteOrder.h"
#include "zor/medialib/mem_block.h"
#include "zor/net/EngineClock.h"
#include "zor/platform/AlignedMemory.h"
#include "zor/platform/ProcessBarrier.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <thread>

namespace zor::medialib {

namespace {

// Room for one payload buffer; its constructor leaves the bytes alone.
struct alignas(zor::platform::kBufferAlignment) payload_node {
    payload_node() {}  // NOLINT: no value-initialisation of the bytes
    std::uint8_t bytes[packet_object_pool::kBufferSize];
};

std::shared_ptr<std::uint8_t> NewBuffer(std::size_t size) {
    std::uint8_t* p = zor::platform::AlignedMalloc(size);
    if (p == nullptr) {
        return nullptr;
    }
    return std::shared_ptr<std::uint8_t>(p, ippi_free());
}

}  // namespace

// Idle memory of one object size, kept as linked stacks (the link lives in
// the idle memory itself).
//
// Other threads return memory onto a shared lock-free stack with one
// compare-and-swap. The owner (the one thread that takes) has a private
// stack it pops and pushes with no atomic read-modify-write at all, and
// takes the shared stack over whole when its own runs empty; only the
// owner pops, so there is no ABA hazard.
//
// One 64-bit word holds the shared top's address (the memory is
// kBufferAlignment-aligned, so its low bits are free), a count and the
// closed flag. The count covers the shared stack plus the room the owner
// has reserved for its private stack, so at most kMaxIdle objects are ever
// idle: the owner reserves room a few slots at a time and hands back what
// it leaves unused, each with one compare-and-swap.
//
// The owner's private pushes order themselves with a compiler barrier only;
// a close on another thread makes every thread pass a full barrier
// (ProcessBarrier) and then waits out a push in progress before it frees
// the private stack. Without such a barrier every return takes the shared
// stack. `refs` counts the pool and every block in existence (idle or
// handed out); it changes only when memory is allocated or freed, so the
// store outlives the pool while objects are out.
struct __attribute__((visibility("hidden"))) packet_object_pool::store {
    struct link {
        link* next;
    };

    static_assert(zor::platform::kBufferAlignment >= 64);
    static_assert(kMaxIdle <= 0xFF);
    static constexpr std::uint64_t kCountMask = 0xFF;
    static constexpr std::uint64_t kClosed = 0x100;
    static constexpr int kAddressShift = 3;  // address bits 6.. land on bits 9..
    // Room the owner reserves at a time; it keeps at most twice this unused.
    static constexpr std::uint32_t kReserveStep = 8;

    static link* top_of(std::uint64_t word) {
        return reinterpret_cast<link*>(
            static_cast<std::uintptr_t>((word & ~(kClosed | kCountMask)) >> kAddressShift));
    }
    static std::uint64_t word_of(const link* top) {
        return std::uint64_t{reinterpret_cast<std::uintptr_t>(top)} << kAddressShift;
    }
    static std::uint32_t count_of(std::uint64_t word) {
        return static_cast<std::uint32_t>(word & kCountMask);
    }

    store() : private_enabled(zor::platform::ProcessBarrierAvailable()) {}

    void release() {
        if (refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            delete this;
        }
    }

    // This thread's identity: one instruction where the compiler offers it.
    static const void* this_thread() {
#if __has_builtin(__builtin_thread_pointer)
        return __builtin_thread_pointer();
#else
        return reinterpret_cast<const void*>(pthread_self());
#endif
    }

    bool on_owner_thread() const {
        const void* o = owner.load(std::memory_order_relaxed);
        return o != nullptr && o == this_thread();
    }

    // Any thread: keeps the memory when there is room, else frees it.
    __attribute__((always_inline)) void give_back(void* memory, std::size_t size) {
        if (size == slot_size.load(std::memory_order_relaxed) && on_owner_thread() &&
            push_private(::new (memory) link{nullptr})) {
            return;
        }
        give_back_shared(memory, size);
    }

    // Owner thread: idle memory of `size` bytes, or fresh memory.
    __attribute__((always_inline)) void* take(std::size_t size) {
        if (size == slot_size.load(std::memory_order_relaxed) && on_owner_thread() &&
            own_top != nullptr) {
            return pop_private();
        }
        return take_slow(size);
    }

    // Owner thread (any thread, once taking has ended): frees the idle
    // memory; later returns are freed at once.
    void close() {
        link* l = top_of(head.exchange(kClosed, std::memory_order_acq_rel));
        free_chain(l);
        if (owner.load(std::memory_order_relaxed) != nullptr && !on_owner_thread()) {
            // The owner may be pushing onto its stack right now: after the
            // barrier it either sees the closed flag or is seen pushing.
            zor::platform::ProcessBarrier();
            while (pushing.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
        }
        free_chain(own_top);
        own_top = nullptr;
        own_count.store(0, std::memory_order_relaxed);
        own_reserved.store(0, std::memory_order_relaxed);
    }

    // Idle objects (a snapshot; exact when no other thread is busy).
    std::size_t idle() const {
        const std::uint32_t count = count_of(head.load(std::memory_order_relaxed));
        const std::uint32_t reserved = own_reserved.load(std::memory_order_relaxed);
        const std::uint32_t shared = count > reserved ? count - reserved : 0;
        return shared + own_count.load(std::memory_order_relaxed);
    }

private:
    __attribute__((noinline)) void give_back_shared(void* memory, std::size_t size) {
        const auto address = std::uint64_t{reinterpret_cast<std::uintptr_t>(memory)};
        if (size == slot_size.load(std::memory_order_relaxed) && (address >> 61) == 0) {
            auto* l = ::new (memory) link{nullptr};
            std::uint64_t top = head.load(std::memory_order_relaxed);
            while ((top & kClosed) == 0 && count_of(top) < kMaxIdle) {
                l->next = top_of(top);
                if (head.compare_exchange_weak(top, word_of(l) | ((top & kCountMask) + 1),
                                               std::memory_order_release,
                                               std::memory_order_relaxed)) {
                    return;
                }
            }
        }
        zor::platform::AlignedFree(memory);
        release();
    }

    __attribute__((noinline)) void* take_slow(std::size_t size) {
        // One object type per store: the first size taken is the slot size.
        if (slot_size.load(std::memory_order_relaxed) == 0) {
            slot_size.store(size, std::memory_order_relaxed);
            if (private_enabled) {
                owner.store(this_thread(), std::memory_order_relaxed);
            }
        }
        if (size == slot_size.load(std::memory_order_relaxed)) {
            if (on_owner_thread()) {
                if (take_over_shared()) {
                    return pop_private();
                }
                // Fresh memory follows: the reserved room goes back for
                // other threads' returns.
                if (const std::uint32_t reserved = own_reserved.load(std::memory_order_relaxed)) {
                    change_reservation(-static_cast<int>(reserved));
                }
                pushed = false;
            } else if (void* memory = pop_shared()) {
                return memory;
            }
        }
        void* memory = zor::platform::AlignedMalloc(size);
        if (memory == nullptr) {
            throw std::bad_alloc();
        }
        refs.fetch_add(1, std::memory_order_relaxed);
        return memory;
    }

    void free_chain(link* l) {
        while (l != nullptr) {
            link* next = l->next;
            zor::platform::AlignedFree(l);
            release();
            l = next;
        }
    }

    // Taking thread when it is not the owner: one from the shared stack.
    void* pop_shared() {
        std::uint64_t top = head.load(std::memory_order_acquire);
        while (link* l = top_of(top)) {
            // Only one thread pops, so `l` stays on the stack meanwhile.
            const std::uint64_t rest = (top & kClosed) | ((top & kCountMask) - 1);
            if (head.compare_exchange_weak(top, word_of(l->next) | rest, std::memory_order_acquire,
                                           std::memory_order_acquire)) {
                return l;
            }
        }
        return nullptr;
    }

    // Owner, private stack not empty: its top.
    __attribute__((always_inline)) void* pop_private() {
        link* l = own_top;
        own_top = l->next;
        const std::uint32_t left = own_count.load(std::memory_order_relaxed) - 1;
        own_count.store(left, std::memory_order_relaxed);
        // Unused room is handed back: all of it once the stack runs empty
        // unless this thread has been returning memory itself.
        const std::uint32_t reserved = own_reserved.load(std::memory_order_relaxed);
        if ((left == 0 && !pushed && reserved != 0) || reserved - left > 2 * kReserveStep) {
            hand_back_room(left);
        }
        return l;
    }

    __attribute__((noinline)) void hand_back_room(std::uint32_t left) {
        const std::uint32_t reserved = own_reserved.load(std::memory_order_relaxed);
        const std::uint32_t keep = left == 0 && !pushed ? 0 : left + kReserveStep;
        change_reservation(-static_cast<int>(reserved - keep));
    }

    // Owner, private stack empty: the shared objects become the private
    // stack and the reservation exactly what they fill.
    bool take_over_shared() {
        std::uint64_t top = head.load(std::memory_order_acquire);
        while (top_of(top) != nullptr) {
            const std::uint32_t shared =
                count_of(top) - own_reserved.load(std::memory_order_relaxed);
            if (head.compare_exchange_weak(top, (top & kClosed) | shared, std::memory_order_acquire,
                                           std::memory_order_acquire)) {
                own_top = top_of(top);
                pushed = false;
                own_reserved.store(shared, std::memory_order_relaxed);
                own_count.store(shared, std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    // Owner: adds `delta` slots (negative: hands them back) to the room
    // reserved in the shared count; false when nothing could be added.
    bool change_reservation(int delta) {
        std::uint64_t top = head.load(std::memory_order_relaxed);
        while ((top & kClosed) == 0) {
            const int count = static_cast<int>(count_of(top));
            const int step = std::min(delta, static_cast<int>(kMaxIdle) - count);
            if (step == 0) {
                return false;
            }
            if (head.compare_exchange_weak(
                    top, (top & ~kCountMask) | static_cast<std::uint64_t>(count + step),
                    std::memory_order_relaxed, std::memory_order_relaxed)) {
                own_reserved.store(own_reserved.load(std::memory_order_relaxed) + step,
                                   std::memory_order_relaxed);
                return true;
            }
        }
        return false;
    }

    __attribute__((noinline)) bool reserve_more() {
        return change_reservation(static_cast<int>(kReserveStep));
    }

    // Owner: keeps `l` on the private stack when the store is open and has
    // room; false leaves it to the shared path.
    __attribute__((always_inline)) bool push_private(link* l) {
        pushing.store(true, std::memory_order_relaxed);
        std::atomic_signal_fence(std::memory_order_seq_cst);
        bool kept = false;
        if ((head.load(std::memory_order_relaxed) & kClosed) == 0) {
            const std::uint32_t n = own_count.load(std::memory_order_relaxed);
            if (n < own_reserved.load(std::memory_order_relaxed) || reserve_more()) {
                l->next = own_top;
                own_top = l;
                own_count.store(n + 1, std::memory_order_relaxed);
                pushed = true;
                kept = true;
            }
        }
        std::atomic_signal_fence(std::memory_order_seq_cst);
        pushing.store(false, std::memory_order_release);
        return kept;
    }

    std::atomic<std::uint64_t> head{0};
    std::atomic<std::size_t> slot_size{0};
    std::atomic<std::size_t> refs{1};  // the pool's
    const bool private_enabled;
    // The owner's side; written by the owner only, but for close().
    std::atomic<const void*> owner{nullptr};
    std::atomic<bool> pushing{false};
    link* own_top = nullptr;
    bool pushed = false;  // returned onto own_top since the last take-over
    std::atomic<std::uint32_t> own_count{0};
    std::atomic<std::uint32_t> own_reserved{0};  // included in the shared count
};

namespace {

// Allocator of shared-pointer control blocks (with their object) from a
// store. Copies are plain pointer copies.
template <class T>
struct pooled_allocator {
    using value_type = T;

    explicit pooled_allocator(packet_object_pool::store* s) : s(s) {}
    template <class U>
    pooled_allocator(const pooled_allocator<U>& other) : s(other.s) {}

    T* allocate(std::size_t n) {
        static_assert(alignof(T) <= zor::platform::kBufferAlignment);
        return static_cast<T*>(s->take(n * sizeof(T)));
    }
    void deallocate(T* p, std::size_t n) { s->give_back(p, n * sizeof(T)); }

    template <class U>
    bool operator==(const pooled_allocator<U>& other) const {
        return s == other.s;
    }

    packet_object_pool::store* s;
};

}  // namespace

// --- rtp_extension_map ---

rtp_extension_map::rtp_extension_map(const rtp_extension_mapping& mapping) {
    for (const auto& [kind, id] : mapping) {
        set(kind, id);
    }
}

// --- Packet ---

Packet::Packet() : arrival_time(zor::net::SteadyNow()) {}

void Packet::set_active_speaker(std::uint8_t value) {
    active_speaker = value;
    if (value != 0) {
        extensions.insert(RTP_EXT_ACTIVE_SPEAKER, RTP_EXT_ACTIVE_SPEAKER);
    } else {
        extensions.erase(RTP_EXT_ACTIVE_SPEAKER);
    }
}

std::uint64_t Packet::get_short_csrc() const {
    if (csrcs.empty()) {
        return 0;
    }
    if (csrcs.size() == 1) {
        return csrcs.front();
    }
    return (std::uint64_t{csrcs.back()} << 32) | csrcs.front();
}

namespace {

constexpr std::size_t kMaxCsrcs = 15;

// Bytes of the extension elements written for the kinds present.
std::uint32_t ElementBytes(const rtp_extension_map& e) {
    return (e.contains(RTP_EXT_TRANSMISSION_OFFSET) ? 4u : 0u) +
           (e.contains(RTP_EXT_AUDIO_LEVEL) ? 2u : 0u) +
           (e.contains(RTP_EXT_ACTIVE_SPEAKER) ? 2u : 0u) +
           (e.contains(RTP_EXT_FRAME_INFO) ? 5u : 0u);
}

}  // namespace

std::uint32_t Packet::header_length() const {
    std::uint32_t n = 12 + 4 * static_cast<std::uint32_t>(std::min(csrcs.size(), kMaxCsrcs));
    if (!extensions.empty()) {
        const std::uint32_t c = ElementBytes(extensions);
        n += 4 + c - (c % 4) + 4;
    }
    return n;
}

void Packet::Fill(void* out) const {
    auto* p = static_cast<unsigned char*>(out);
    const auto cc = static_cast<unsigned>(std::min(csrcs.size(), kMaxCsrcs));
    p[0] = static_cast<unsigned char>(0x80 | (extensions.empty() ? 0 : 0x10) | cc);
    p[1] = static_cast<unsigned char>((marker ? 0x80 : 0) | (payload_type & 0x7F));
    write16(p + 2, sequence_number);
    write32(p + 4, timestamp);
    write32(p + 8, ssrc);
    p += 12;
    for (unsigned i = 0; i < cc; ++i, p += 4) {
        write32(p, csrcs[i]);
    }
    if (!extensions.empty()) {
        const std::uint32_t c = ElementBytes(extensions);
        const std::uint32_t padding = 4 - (c % 4);  // 1 to 4, never none
        p[0] = 0xBE;
        p[1] = 0xDE;
        write16(p + 2, static_cast<std::uint16_t>((c + padding) / 4));
        p += 4;
        if (extensions.contains(RTP_EXT_TRANSMISSION_OFFSET)) {
            *p++ = static_cast<unsigned char>(extensions.at(RTP_EXT_TRANSMISSION_OFFSET) * 16 + 2);
            write24(p, static_cast<std::uint32_t>(m_transmission_offset));
            p += 3;
        }
        if (extensions.contains(RTP_EXT_AUDIO_LEVEL)) {
            *p++ = static_cast<unsigned char>(extensions.at(RTP_EXT_AUDIO_LEVEL) * 16);
            *p++ = static_cast<unsigned char>(audio_level ^ 0x7F);
        }
        if (extensions.contains(RTP_EXT_ACTIVE_SPEAKER)) {
            *p++ = static_cast<unsigned char>(extensions.at(RTP_EXT_ACTIVE_SPEAKER) * 16);
            *p++ = active_speaker;
        }
        if (extensions.contains(RTP_EXT_FRAME_INFO)) {
            *p++ = static_cast<unsigned char>(extensions.at(RTP_EXT_FRAME_INFO) * 16 + 3);
            write32(p, frame_info.value);
            p += 4;
        }
        std::memset(p, 0, padding);
        p += padding;
    }
    if (payload_length != 0 && payload) {
        std::memcpy(p, payload.get(), payload_length);
    }
}

namespace {

// Element data bytes of each kind (index = kind).
constexpr std::uint32_t kElementDataBytes[rtp_extension_map::kMaxKind + 1] = {0, 3, 1, 4, 1};

// Walks a one-byte element block (RFC 5285 4.2) of `size` bytes into the
// packet's element values and `extensions`.
inline void ReadOneByteElements(const std::uint8_t* block, std::uint32_t size,
                                const rtp_extension_ids& ids, Packet& p) {
    std::uint32_t i = 0;
    while (i + 1 < size) {
        const std::uint8_t head = block[i];
        if (head == 0) {
            ++i;  // padding
            continue;
        }
        const std::uint32_t dataLength = (head & 0x0F) + 1u;
        const std::uint8_t* data = block + i + 1;
        const bool fits = i + 1 + dataLength <= size;
        i += dataLength + 1;
        const std::uint8_t kind = fits ? ids.kind_of(head >> 4) : 0;
        if (kind == 0 || dataLength < kElementDataBytes[kind]) {
            continue;
        }
        switch (kind) {
            case RTP_EXT_TRANSMISSION_OFFSET: {
                std::uint32_t v = read24(data);
                p.set_transmission_offset(
                    static_cast<std::int32_t>((v & 0x800000) != 0 ? (v | 0xFF000000u) : v));
                break;
            }
            case RTP_EXT_AUDIO_LEVEL:
                p.audio_level = static_cast<std::uint8_t>(data[0] ^ 0x7F);
                break;
            case RTP_EXT_FRAME_INFO:
                p.frame_info = rtp_frame_info_ext(read32(data));
                break;
            case RTP_EXT_ACTIVE_SPEAKER:
                p.active_speaker = data[0];
                break;
            default:
                break;
        }
        p.extensions.set(kind, kind);
    }
}

// A pooled buffer of up to kBufferSize bytes, else an exact one; null when
// memory cannot be had.
inline std::shared_ptr<std::uint8_t> PooledBuffer(packet_object_pool::store* s, std::size_t size) {
    if (size > packet_object_pool::kBufferSize) {
        return NewBuffer(size);
    }
    std::shared_ptr<payload_node> node;
    try {
        node = std::allocate_shared<payload_node>(pooled_allocator<payload_node>(s));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    std::uint8_t* bytes = node->bytes;
    return std::shared_ptr<std::uint8_t>(std::move(node), bytes);
}

}  // namespace

rtp_extension_ids::rtp_extension_ids(const rtp_extension_mapping& mapping) {
    std::uint16_t named = 0;  // bit i: identifier i taken by an earlier kind
    for (const auto& [kind, id] : mapping) {
        if (id == 0 || id >= 15 || (named & (1u << id)) != 0) {
            continue;
        }
        named = static_cast<std::uint16_t>(named | (1u << id));
        if (kind >= 1 && kind <= rtp_extension_map::kMaxKind) {
            m_kinds[id] = kind;
        }
    }
}

std::shared_ptr<Packet> Packet::parse(const std::uint8_t* data, std::uint32_t length,
                                      const rtp_extension_mapping& extensionMap,
                                      packet_object_pool* pool) {
    return parse(data, length, rtp_extension_ids(extensionMap), pool, zor::net::SteadyNow());
}

std::shared_ptr<Packet> Packet::parse(const std::uint8_t* data, std::uint32_t length,
                                      const rtp_extension_ids& extensionIds,
                                      packet_object_pool* pool, time_point arrivalTime) {
    if (data == nullptr || length < 12 || (data[0] & 0xC0) != 0x80) {
        return nullptr;
    }
    const bool hasPadding = (data[0] & 0x20) != 0;
    const bool hasExtension = (data[0] & 0x10) != 0;
    const std::uint32_t cc = data[0] & 0x0F;

    std::uint32_t pos = 12;
    if (cc * 4 > length - pos) {
        return nullptr;
    }
    const std::uint32_t csrcPos = pos;
    pos += cc * 4;

    const std::uint8_t* elements = nullptr;
    std::uint32_t elementBytes = 0;
    if (hasExtension) {
        if (length - pos < 4) {
            return nullptr;
        }
        const std::uint16_t profile = read16(data + pos);
        const std::uint32_t blockSize = std::uint32_t{read16(data + pos + 2)} * 4;
        pos += 4;
        if (blockSize > length - pos) {
            return nullptr;
        }
        if (profile == 0xBEDE) {
            elements = data + pos;
            elementBytes = blockSize;
        }
        pos += blockSize;
    }

    std::uint32_t payloadLength = length - pos;
    if (hasPadding) {
        const std::uint32_t n = data[length - 1];
        if (n == 0 || payloadLength == 0 || n > payloadLength) {
            return nullptr;
        }
        payloadLength -= n;
    }

    std::shared_ptr<std::uint8_t> buffer;
    if (payloadLength != 0) {
        buffer = pool != nullptr ? PooledBuffer(pool->m_buffers, payloadLength)
                                 : NewBuffer(payloadLength);
        if (!buffer) {
            return nullptr;
        }
        std::memcpy(buffer.get(), data + pos, payloadLength);
    }

    std::shared_ptr<Packet> packet =
        pool != nullptr
            ? std::allocate_shared<Packet>(pooled_allocator<Packet>(pool->m_packets), arrivalTime)
            : std::make_shared<Packet>(arrivalTime);
    Packet& p = *packet;
    p.marker = (data[1] & 0x80) != 0;
    p.payload_type = data[1] & 0x7F;
    p.sequence_number = read16(data + 2);
    p.timestamp = read32(data + 4);
    p.ssrc = read32(data + 8);
    if (cc != 0) {
        p.csrcs.resize(cc, boost::container::default_init);
        for (std::uint32_t i = 0; i < cc; ++i) {
            p.csrcs[i] = read32(data + csrcPos + 4 * i);
        }
    }
    if (elements != nullptr) {
        ReadOneByteElements(elements, elementBytes, extensionIds, p);
    }
    p.payload = std::move(buffer);
    p.payload_length = payloadLength;
    return packet;
}

std::shared_ptr<Packet> Packet::Create(char marker, std::uint8_t payloadType,
                                       std::uint16_t sequenceNumber, std::uint32_t timestamp,
                                       std::uint32_t ssrc,
                                       const rtp_extension_mapping& extensionMap,
                                       const mem_block& block, std::int32_t transmissionOffset,
                                       packet_object_pool* pool) {
    auto packet = pool != nullptr ? pool->get_packet() : std::make_shared<Packet>();
    Packet& p = *packet;
    p.marker = marker != 0;
    p.payload_type = payloadType & 0x7F;
    p.sequence_number = sequenceNumber;
    p.timestamp = timestamp;
    p.ssrc = ssrc;

    const auto* shared = (block.flags & MEMBLK_FLAG_SHARED_DATA) != 0
                             ? dynamic_cast<const mem_block_with_shared_data*>(&block)
                             : nullptr;
    if (shared != nullptr && shared->shared_data) {
        // A further share of the block's buffer, pointing at its bytes.
        p.payload = std::shared_ptr<std::uint8_t>(shared->shared_data, block.data);
    } else if (block.length != 0 && block.data != nullptr) {
        p.payload = pool != nullptr ? pool->get_buffer(block.length) : NewBuffer(block.length);
        if (!p.payload) {
            throw std::bad_alloc();
        }
        std::memcpy(p.payload.get(), block.data, block.length);
    }
    p.payload_length = block.length;

    auto negotiated = [&extensionMap](std::uint8_t kind) -> std::uint8_t {
        auto it = extensionMap.find(kind);
        return it != extensionMap.end() ? it->second : 0;
    };
    if (auto id = negotiated(RTP_EXT_TRANSMISSION_OFFSET)) {
        p.extensions.set(RTP_EXT_TRANSMISSION_OFFSET, id);
        p.m_transmission_offset = transmissionOffset;
    }
    if (auto id = negotiated(RTP_EXT_AUDIO_LEVEL); id && (block.flags & MEMBLK_FLAG_AUDIO_LEVEL)) {
        p.extensions.set(RTP_EXT_AUDIO_LEVEL, id);
        p.audio_level = block.audio_level;
    }
    const rtp_frame_info_ext info(block.frame_info);
    if (auto id = negotiated(RTP_EXT_FRAME_INFO);
        id && info.low_field() != 0 && info.high_field() != 0) {
        p.extensions.set(RTP_EXT_FRAME_INFO, id);
        p.frame_info = info;
    }
    if (auto id = negotiated(RTP_EXT_ACTIVE_SPEAKER);
        id && block.active_speaker != 0 && block.csrcs != 0) {
        p.extensions.set(RTP_EXT_ACTIVE_SPEAKER, id);
        p.active_speaker = block.active_speaker;
        p.csrcs.push_back(static_cast<std::uint32_t>(block.csrcs));
        if (auto high = static_cast<std::uint32_t>(block.csrcs >> 32)) {
            p.csrcs.push_back(high);
        }
    }
    return packet;
}

// --- packet_object_pool ---

packet_object_pool::packet_object_pool() : m_packets(new store), m_buffers(new store) {}

packet_object_pool::~packet_object_pool() {
    m_packets->close();
    m_buffers->close();
    m_packets->release();
    m_buffers->release();
}

std::shared_ptr<Packet> packet_object_pool::get_packet() {
    return std::allocate_shared<Packet>(pooled_allocator<Packet>(m_packets));
}

std::shared_ptr<std::uint8_t> packet_object_pool::get_buffer(std::size_t size) {
    return PooledBuffer(m_buffers, size);
}

std::shared_ptr<Packet> packet_object_pool::clone(const std::shared_ptr<Packet>& packet) {
    return std::allocate_shared<Packet>(pooled_allocator<Packet>(m_packets), *packet);
}

std::size_t packet_object_pool::idle_packets() const {
    return m_packets->idle();
}

std::size_t packet_object_pool::idle_buffers() const {
    return m_buffers->idle();
}

}  // namespace zor::medialib
