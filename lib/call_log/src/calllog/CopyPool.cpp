#include "calllog/CopyPool.h"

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

// Gives `text` room for twice the length of `like`, every byte of it
// written so that no page of it is first touched by the filling thread. A
// text short enough for the string itself needs none.
void Room(std::string& text, const std::string& like) {
    text.reserve(2 * like.size());
    text.resize(text.capacity());
    text.clear();
}

// Shapes `blank` like the model: its stream slots, room for its texts;
// built afresh rather than copied, so each text is allocated once. The
// child records are carved from `chunk`.
void Shape(CallInfo& blank, const CallInfo& model, const std::shared_ptr<Chunk>& chunk) {
    blank.signalingInfo = MakeIn<SignalingInfo>(chunk);
    blank.mediaInfo = MakeIn<EndpointObject::MediaInfo>(chunk);
    blank.rtpInfo = MakeIn<RTPInfo>(chunk);
    blank.unwrittenSaves = MakeIn<CallInfo::UnwrittenSaves>(chunk);
    for (std::string CallInfo::*text :
         {&CallInfo::callId, &CallInfo::previousCallId, &CallInfo::localUrl,
          &CallInfo::localDisplayName, &CallInfo::localAddress, &CallInfo::remoteUrl,
          &CallInfo::remoteDisplayName, &CallInfo::remoteAddress, &CallInfo::remoteContact,
          &CallInfo::sipConnection, &CallInfo::metaData}) {
        Room(blank.*text, model.*text);
    }
    if (model.signalingInfo) {
        for (std::string SignalingInfo::*text :
             {&SignalingInfo::inviteResponseMessage, &SignalingInfo::warningMessage,
              &SignalingInfo::warningHost, &SignalingInfo::sipRoute, &SignalingInfo::sipVias,
              &SignalingInfo::remoteSipServer, &SignalingInfo::remoteSipUserAgent}) {
            Room((*blank.signalingInfo).*text, (*model.signalingInfo).*text);
        }
    }
    if (model.rtpInfo) {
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
                    Room(stream->remoteIP, records[i]->remoteIP);
                }
                blank.rtpInfo->SetItem(kind, static_cast<int>(i), std::move(stream));
            }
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
                                                        const CallInfo& model) {
    std::unique_ptr<CopyPool::Slot, SlotDeleter> slot(
        new (chunk->Carve(sizeof(CopyPool::Slot), alignof(CopyPool::Slot))) CopyPool::Slot);
    slot->chunk = chunk;
    Shape(slot->info, model, chunk);
    return slot;
}

}  // namespace

struct CopyPool::State {
    explicit State(std::size_t capacity) : capacity(capacity) { blanks.reserve(capacity); }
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
    // A chunk the write thread touched for callers that find no blank;
    // guarded by mutex.
    std::shared_ptr<Chunk> spare;
    // The chunk such callers carve from, one at a time.
    std::mutex carving;
    std::shared_ptr<Chunk> carved;

    // Makes a spare chunk when there is none; on the refilling thread.
    void RenewSpare() {
        {
            std::lock_guard lock(mutex);
            if (spare) {
                return;
            }
        }
        auto made = std::make_shared<Chunk>();
        std::lock_guard lock(mutex);
        if (!spare) {
            spare = std::move(made);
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
            if (!lock.owns_lock() || !spare) {
                return nullptr;
            }
            carved = std::move(spare);
        }
        return CarveBlank(carved, model);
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

CopyPool::CopyPool(std::size_t capacity) : m_state(std::make_shared<State>(capacity)) {}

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
    m_state->RenewSpare();
    if (missing == 0) {
        return;
    }
    std::vector<std::unique_ptr<Slot, SlotDeleter>> made;
    made.reserve(missing);
    {
        std::lock_guard refilling(m_state->refilling);
        std::shared_ptr<Chunk>& chunk = m_state->chunk;
        for (std::size_t i = 0; i < missing; ++i) {
            if (!chunk || chunk->Left() < kBlankBytes) {
                chunk = std::make_shared<Chunk>();
            }
            made.push_back(CarveBlank(chunk, model));
            // Callers short of blanks meanwhile carve from the spare; it is
            // renewed as they use it up.
            if (i % 16 == 15) {
                m_state->RenewSpare();
            }
        }
    }
    {
        std::lock_guard lock(m_state->mutex);
        for (auto& slot : made) {
            if (m_state->blanks.size() == m_state->capacity) {
                break;
            }
            m_state->blanks.push_back(slot.release());
        }
    }
    // What did not fit is destroyed here, outside the lock.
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
