#include "calllog/CopyPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <new>
#include <string>
#include <utility>

namespace calllog {

namespace {

using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::SignalingInfo;

// Pre-touched memory that the write thread carves blanks and their child
// records from; it lives while anything carved from it does.
class Chunk {
public:
    static constexpr std::size_t kBytes = std::size_t{1} << 20;
    // Written through once, so the pages are the write thread's to fault.
    Chunk() : m_base(static_cast<std::byte*>(::operator new(kBytes))) {
        std::memset(m_base, 0, kBytes);
    }
    ~Chunk() { ::operator delete(m_base); }
    Chunk(const Chunk&) = delete;
    Chunk& operator=(const Chunk&) = delete;

    // Null when the rest is too short. Only the thread that refills carves.
    void* Carve(std::size_t bytes, std::size_t align) {
        const std::size_t at = (m_used + align - 1) & ~(align - 1);
        if (at > kBytes || kBytes - at < bytes) {
            return nullptr;
        }
        m_used = at + bytes;
        return m_base + at;
    }
    std::size_t Left() const { return kBytes - m_used; }
    bool Holds(const void* p) const {
        const auto* b = static_cast<const std::byte*>(p);
        return b >= m_base && b < m_base + kBytes;
    }

private:
    std::byte* m_base = nullptr;
    std::size_t m_used = 0;
};

// Child records carved from a chunk (from the heap once it is used up).
template <class T>
struct ChunkAllocator {
    using value_type = T;
    explicit ChunkAllocator(std::shared_ptr<Chunk> chunk) : chunk(std::move(chunk)) {}
    template <class U>
    ChunkAllocator(const ChunkAllocator<U>& other) : chunk(other.chunk) {}
    T* allocate(std::size_t n) {
        if (void* at = chunk->Carve(n * sizeof(T), alignof(T))) {
            return static_cast<T*>(at);
        }
        return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
    }
    void deallocate(T* p, std::size_t) {
        if (!chunk->Holds(p)) {
            ::operator delete(p, std::align_val_t(alignof(T)));
        }
    }
    template <class U>
    bool operator==(const ChunkAllocator<U>& other) const {
        return chunk == other.chunk;
    }
    std::shared_ptr<Chunk> chunk;
};

template <class T, class... Args>
std::shared_ptr<T> MakeIn(const std::shared_ptr<Chunk>& chunk, Args&&... args) {
    return std::allocate_shared<T>(ChunkAllocator<T>(chunk), std::forward<Args>(args)...);
}

// Room a blank's text has at least: enough for the usual URIs, addresses,
// device names and header values, so that a copy whose model left the text
// empty still fills it in place.
constexpr std::size_t kTypicalText = 48;

// Gives `text` room for twice the length of `like` and at least the
// typical length, every byte of it written so that no page of it is first
// touched by the filling thread.
void Room(std::string& text, const std::string& like) {
    text.reserve(std::max(2 * like.size(), kTypicalText));
    text.resize(text.capacity());
    text.clear();
}

// Whether a blank's texts get room beforehand: on the write thread they do;
// a blank carved on the caller's thread leaves them to the copy, which then
// allocates only what its texts need.
enum class Texts { kRoomy, kBare };

// Shapes `blank` like the model: its stream slots, room for its texts;
// built afresh rather than copied, so each text is allocated once. The
// child records are carved from `chunk`.
void Shape(CallInfo& blank, const CallInfo& model, const std::shared_ptr<Chunk>& chunk,
           Texts texts) {
    blank.signalingInfo = MakeIn<SignalingInfo>(chunk);
    blank.mediaInfo = MakeIn<EndpointObject::MediaInfo>(chunk);
    blank.rtpInfo = MakeIn<RTPInfo>(chunk);
    blank.unwrittenSaves = MakeIn<CallInfo::UnwrittenSaves>(chunk);
    const auto room = [texts](std::string& text, const std::string& like) {
        if (texts == Texts::kRoomy) {
            Room(text, like);
        }
    };
    for (std::string CallInfo::*text :
         {&CallInfo::callId, &CallInfo::previousCallId, &CallInfo::localUrl,
          &CallInfo::localDisplayName, &CallInfo::localAddress, &CallInfo::remoteUrl,
          &CallInfo::remoteDisplayName, &CallInfo::remoteAddress, &CallInfo::remoteContact,
          &CallInfo::sipConnection, &CallInfo::metaData}) {
        room(blank.*text, model.*text);
    }
    const SignalingInfo noSignaling;
    const SignalingInfo& signaling = model.signalingInfo ? *model.signalingInfo : noSignaling;
    for (std::string SignalingInfo::*text :
         {&SignalingInfo::inviteResponseMessage, &SignalingInfo::warningMessage,
          &SignalingInfo::warningHost, &SignalingInfo::sipRoute, &SignalingInfo::sipVias,
          &SignalingInfo::remoteSipServer, &SignalingInfo::remoteSipUserAgent}) {
        room((*blank.signalingInfo).*text, signaling.*text);
    }
    using EndpointObject::MediaInfo;
    const MediaInfo noMedia;
    const MediaInfo& media = model.mediaInfo ? *model.mediaInfo : noMedia;
    for (std::string MediaInfo::*text :
         {&MediaInfo::audioCaptureDevice, &MediaInfo::audioPlaybackDevice,
          &MediaInfo::videoCaptureDevice, &MediaInfo::videoCaptureFormat,
          &MediaInfo::videoPlaybackMethod, &MediaInfo::presentationVideoCaptureDevice,
          &MediaInfo::presentationVideoCaptureFormat,
          &MediaInfo::presentationVideoPlaybackMethod}) {
        room((*blank.mediaInfo).*text, media.*text);
    }
    if (!model.rtpInfo) {
        return;
    }
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        const auto kind = static_cast<zor::medialib::MediaStreamType>(type);
        const RTPInfo::row_type& records = model.rtpInfo->row(kind);
        // Last index first: the row grows once.
        for (std::size_t i = records.size(); i-- > 0;) {
            std::shared_ptr<RTPStreamInfo> stream;
            if (records[i]) {
                stream = MakeIn<RTPStreamInfo>(chunk, kind, static_cast<int>(i));
                stream->currentReceiving = MakeIn<EndpointObject::RTPStatisticsInfo>(chunk);
                stream->currentSending = MakeIn<EndpointObject::RTPStatisticsInfo>(chunk);
                stream->totalReceiving = MakeIn<EndpointObject::RTPTotalInfo>(chunk);
                stream->totalSending = MakeIn<EndpointObject::RTPTotalInfo>(chunk);
                room(stream->remoteIP, records[i]->remoteIP);
            }
            blank.rtpInfo->SetItem(kind, static_cast<int>(i), std::move(stream));
        }
    }
}

// Whether nothing outside the record still holds one of its child records,
// so that filling it again cannot change what someone else reads.
bool OwnsItsChildren(const CallInfo& info) {
    const auto alone = [](const auto& child) { return !child || child.use_count() == 1; };
    if (!alone(info.signalingInfo) || !alone(info.mediaInfo) || !alone(info.rtpInfo) ||
        !alone(info.unwrittenSaves)) {
        return false;
    }
    if (!info.rtpInfo) {
        return true;
    }
    for (std::size_t type = 0; type < RTPInfo::kStreamTypeCount; ++type) {
        for (const auto& stream :
             info.rtpInfo->row(static_cast<zor::medialib::MediaStreamType>(type))) {
            if (!stream) {
                continue;
            }
            if (!alone(stream) || !alone(stream->currentReceiving) ||
                !alone(stream->currentSending) || !alone(stream->totalReceiving) ||
                !alone(stream->totalSending)) {
                return false;
            }
        }
    }
    return true;
}

// Room for the copy's shared_ptr control block (pointer, deleter and this
// allocator beside the counts).
constexpr std::size_t kControlBytes = 64;

// What a blank of the usual four streams takes of a chunk, with room to
// spare; a chunk with less left is not started on.
constexpr std::size_t kBlankBytes = 16 * 1024;

}  // namespace

struct CopyPool::Slot {
    // Set for a slot carved from a chunk, empty for one from the heap.
    std::shared_ptr<Chunk> chunk;
    CallInfo info;
    // Holders of the slot: the copy's control block and the companion.
    std::atomic<int> users{0};
    bool companionTaken = false;
    alignas(std::max_align_t) std::byte control[kControlBytes];
    alignas(std::max_align_t) std::byte companion[kCompanionBytes];
};

namespace {

void Destroy(CopyPool::Slot* slot) {
    if (!slot->chunk) {
        delete slot;
        return;
    }
    // The chunk outlives the slot's destruction.
    const std::shared_ptr<Chunk> chunk = std::move(slot->chunk);
    slot->~Slot();
}

struct SlotDeleter {
    void operator()(CopyPool::Slot* slot) const { Destroy(slot); }
};

// A blank shaped like `model`, carved from `chunk`.
std::unique_ptr<CopyPool::Slot, SlotDeleter> CarveBlank(const std::shared_ptr<Chunk>& chunk,
                                                        const CallInfo& model, Texts texts) {
    std::unique_ptr<CopyPool::Slot, SlotDeleter> slot(
        new (chunk->Carve(sizeof(CopyPool::Slot), alignof(CopyPool::Slot))) CopyPool::Slot);
    slot->chunk = chunk;
    Shape(slot->info, model, chunk, texts);
    return slot;
}

}  // namespace

struct CopyPool::State {
    explicit State(std::size_t capacity) : capacity(capacity) {
        blanks.reserve(capacity);
        spares.reserve(kSpares);
    }
    ~State() {
        for (Slot* slot : blanks) {
            Destroy(slot);
        }
    }
    // Called by the last holder of a slot, on whichever thread that is.
    void Release(Slot* slot) {
        if (slot->users.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            return;
        }
        if (OwnsItsChildren(slot->info)) {
            slot->companionTaken = false;
            std::lock_guard lock(mutex);
            if (blanks.size() < capacity) {
                blanks.push_back(slot);
                ++recycled;
                return;
            }
        }
        Destroy(slot);
    }

    const std::size_t capacity;
    mutable std::mutex mutex;
    // Guarded by mutex; its storage is reserved for capacity slots.
    std::vector<Slot*> blanks;
    std::uint64_t recycled = 0;
    // The chunk blanks are carved from; only under refilling.
    std::mutex refilling;
    std::shared_ptr<Chunk> chunk;
    // Chunks the write thread touched for callers that find no blank, enough
    // for the copies of a burst while a save runs; guarded by mutex.
    static constexpr std::size_t kSpares = 3;
    std::vector<std::shared_ptr<Chunk>> spares;
    // The chunk such callers carve from, one at a time.
    std::mutex carving;
    std::shared_ptr<Chunk> carved;

    // Tops the spares up; on the refilling thread.
    void RenewSpares() {
        for (;;) {
            {
                std::lock_guard lock(mutex);
                if (spares.size() >= kSpares) {
                    return;
                }
            }
            auto made = std::make_shared<Chunk>();
            std::lock_guard lock(mutex);
            spares.push_back(std::move(made));
        }
    }

    // A blank carved on the caller's thread from touched memory; null when
    // another caller carves or no touched memory is left.
    std::unique_ptr<Slot, SlotDeleter> CarveSpare(const CallInfo& model) {
        std::unique_lock carver(carving, std::try_to_lock);
        if (!carver.owns_lock()) {
            return nullptr;
        }
        if (!carved || carved->Left() < kBlankBytes) {
            std::unique_lock lock(mutex, std::try_to_lock);
            if (!lock.owns_lock() || spares.empty()) {
                return nullptr;
            }
            carved = std::move(spares.back());
            spares.pop_back();
        }
        return CarveBlank(carved, model, Texts::kBare);
    }
};

namespace {

// Places the copy's control block in its slot; the copy's record itself is
// never destroyed by the shared_ptr, the slot goes back to the pool instead.
template <class T>
struct ControlAllocator {
    using value_type = T;
    ControlAllocator(std::shared_ptr<CopyPool::State> state, CopyPool::Slot* slot)
        : state(std::move(state)), slot(slot) {}
    template <class U>
    ControlAllocator(const ControlAllocator<U>& other) : state(other.state), slot(other.slot) {}
    T* allocate(std::size_t n) {
        static_assert(sizeof(T) <= kControlBytes && alignof(T) <= alignof(std::max_align_t));
        (void)n;
        return reinterpret_cast<T*>(slot->control);
    }
    void deallocate(T*, std::size_t) { state->Release(slot); }
    template <class U>
    bool operator==(const ControlAllocator<U>& other) const {
        return slot == other.slot;
    }
    std::shared_ptr<CopyPool::State> state;
    CopyPool::Slot* slot;
};

struct KeepRecord {
    void operator()(CallInfo*) const {}
};

}  // namespace

CopyPool::CopyPool(std::size_t capacity) : m_state(std::make_shared<State>(capacity)) {
    // Copies taken before the first refill carve from these.
    m_state->RenewSpares();
}

CopyPool::~CopyPool() = default;

CopyPool::Lease CopyPool::Take(const CallInfo& record) {
    Slot* slot = nullptr;
    {
        // Refill and returning copies hold the lock only to move pointers; a
        // caller finding it held makes its copy itself rather than wait.
        std::unique_lock lock(m_state->mutex, std::try_to_lock);
        if (lock.owns_lock() && !m_state->blanks.empty()) {
            slot = m_state->blanks.back();
            m_state->blanks.pop_back();
        }
    }
    std::unique_ptr<Slot, SlotDeleter> held(slot);
    if (!held) {
        held = m_state->CarveSpare(record);
    }
    if (!held) {
        held.reset(new Slot);
    }
    record.CopyTo(held->info);
    // The control block holds the slot; a companion, once taken, too.
    held->users.store(1, std::memory_order_relaxed);
    slot = held.release();
    return Lease{std::shared_ptr<CallInfo>(&slot->info, KeepRecord(),
                                           ControlAllocator<CallInfo>(m_state, slot)),
                 Allocator<std::byte>(m_state, slot)};
}

void* CopyPool::TakeCompanion(Slot* slot, std::size_t bytes, std::size_t align) {
    if (slot == nullptr || slot->companionTaken || bytes > kCompanionBytes ||
        align > alignof(std::max_align_t)) {
        return nullptr;
    }
    slot->companionTaken = true;
    slot->users.fetch_add(1, std::memory_order_relaxed);
    return slot->companion;
}

bool CopyPool::GiveCompanion(const std::shared_ptr<State>& state, Slot* slot, void* p) {
    if (slot == nullptr || p != slot->companion) {
        return false;
    }
    state->Release(slot);
    return true;
}

void CopyPool::Refill(const CallInfo& model) {
    std::size_t missing = 0;
    {
        std::lock_guard lock(m_state->mutex);
        missing = m_state->capacity - m_state->blanks.size();
    }
    m_state->RenewSpares();
    // Published a few at a time, so that callers in a burst take blanks
    // while the rest are made; the spares are renewed as they use them up.
    constexpr std::size_t kBatch = 16;
    std::array<std::unique_ptr<Slot, SlotDeleter>, kBatch> batch;
    std::lock_guard refilling(m_state->refilling);
    std::shared_ptr<Chunk>& chunk = m_state->chunk;
    while (missing > 0) {
        const std::size_t count = std::min(missing, kBatch);
        for (std::size_t i = 0; i < count; ++i) {
            if (!chunk || chunk->Left() < kBlankBytes) {
                chunk = std::make_shared<Chunk>();
            }
            batch[i] = CarveBlank(chunk, model, Texts::kRoomy);
        }
        missing -= count;
        {
            std::lock_guard lock(m_state->mutex);
            for (std::size_t i = 0; i < count && m_state->blanks.size() < m_state->capacity;
                 ++i) {
                m_state->blanks.push_back(batch[i].release());
            }
            if (m_state->blanks.size() == m_state->capacity) {
                missing = 0;
            }
        }
        // What did not fit is destroyed here, outside the lock.
        for (std::size_t i = 0; i < count; ++i) {
            batch[i].reset();
        }
        m_state->RenewSpares();
    }
}

std::size_t CopyPool::Size() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->blanks.size();
}

std::uint64_t CopyPool::Recycled() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->recycled;
}

}  // namespace calllog
