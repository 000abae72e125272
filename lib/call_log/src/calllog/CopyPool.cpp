#include "calllog/CopyPool.h"

#include <atomic>
#include <cstring>
#include <string>

namespace calllog {

namespace {

using EndpointObject::CallInfo;
using EndpointObject::RTPInfo;
using EndpointObject::RTPStreamInfo;
using EndpointObject::SignalingInfo;

// Gives `text` room for twice the length of `like`, every byte of it
// written so that no page of it is first touched by the filling thread. A
// text short enough for the string itself needs none.
void Room(std::string& text, const std::string& like) {
    text.reserve(2 * like.size());
    text.resize(text.capacity());
    text.clear();
}

// Shapes `blank` like the model: its stream slots, room for its texts;
// built afresh rather than copied, so each text is allocated once.
void Shape(CallInfo& blank, const CallInfo& model) {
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
                    stream = std::make_shared<RTPStreamInfo>(kind, static_cast<int>(i));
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

}  // namespace

struct CopyPool::Slot {
    CallInfo info;
    // Holders of the slot: the copy's control block and the companion.
    std::atomic<int> users{0};
    bool companionTaken = false;
    alignas(std::max_align_t) std::byte control[kControlBytes];
    alignas(std::max_align_t) std::byte companion[kCompanionBytes];
};

struct CopyPool::State {
    explicit State(std::size_t capacity) : capacity(capacity) { blanks.reserve(capacity); }
    ~State() {
        for (Slot* slot : blanks) {
            delete slot;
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
        delete slot;
    }

    const std::size_t capacity;
    mutable std::mutex mutex;
    // Guarded by mutex; its storage is reserved for capacity slots.
    std::vector<Slot*> blanks;
    std::uint64_t recycled = 0;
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
    std::unique_ptr<Slot> held(slot != nullptr ? slot : new Slot);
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
    if (missing == 0) {
        return;
    }
    std::vector<Slot*> made;
    made.reserve(missing);
    for (std::size_t i = 0; i < missing; ++i) {
        auto slot = std::make_unique<Slot>();
        Shape(slot->info, model);
        std::memset(slot->control, 0, sizeof slot->control);
        std::memset(slot->companion, 0, sizeof slot->companion);
        made.push_back(slot.release());
    }
    std::unique_lock lock(m_state->mutex);
    std::size_t kept = 0;
    for (; kept < made.size() && m_state->blanks.size() < m_state->capacity; ++kept) {
        m_state->blanks.push_back(made[kept]);
    }
    lock.unlock();
    for (std::size_t i = kept; i < made.size(); ++i) {
        delete made[i];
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
