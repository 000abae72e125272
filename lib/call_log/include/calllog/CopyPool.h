#pragma once

// Records made ahead on the write thread for the copies that SaveOrUpdate
// takes on the caller's thread. Filling one in place allocates nothing there
// while the stream table matches and the texts fit, so the caller neither
// touches fresh pages nor meets the write thread in the allocator. A copy's
// record, its shared_ptr control block and one companion object (the save
// job) live in one slot; when the last of them is released the slot goes
// back to the pool, so the thread that drops a copy frees nothing either.
// Blanks and their child records are carved from large pre-touched chunks.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "endpoint/EndpointObject.h"

namespace calllog {

class CopyPool {
public:
    // One copy's storage, and the pool's shared part (both internal).
    struct Slot;
    struct State;

    // Allocates for the companion object from the slot of a copy while it
    // fits, else from operator new.
    template <class T>
    class Allocator {
    public:
        using value_type = T;
        Allocator() = default;
        template <class U>
        Allocator(const Allocator<U>& other) : m_state(other.m_state), m_slot(other.m_slot) {}
        T* allocate(std::size_t n) {
            if (void* p = CopyPool::TakeCompanion(m_slot, n * sizeof(T), alignof(T))) {
                return static_cast<T*>(p);
            }
            return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t(alignof(T))));
        }
        void deallocate(T* p, std::size_t) {
            if (!CopyPool::GiveCompanion(m_state, m_slot, p)) {
                ::operator delete(p, std::align_val_t(alignof(T)));
            }
        }
        template <class U>
        bool operator==(const Allocator<U>& other) const {
            return m_slot == other.m_slot;
        }

    private:
        template <class U>
        friend class Allocator;
        friend class CopyPool;
        Allocator(std::shared_ptr<State> state, Slot* slot)
            : m_state(std::move(state)), m_slot(slot) {}
        std::shared_ptr<State> m_state;
        Slot* m_slot = nullptr;
    };

    // A copy and the allocator for its companion object, to be used while
    // the copy is still held.
    struct Lease {
        std::shared_ptr<EndpointObject::CallInfo> info;
        Allocator<std::byte> companion;
    };

    // Room in a slot for the companion object with its control block.
    static constexpr std::size_t kCompanionBytes = 384;

    // Touches the spare chunks of callers short of blanks here.
    explicit CopyPool(std::size_t capacity);
    ~CopyPool();
    CopyPool(const CopyPool&) = delete;
    CopyPool& operator=(const CopyPool&) = delete;

    // A copy of `record` sharing nothing with it: a pooled record filled in
    // place, or one made here while none is at hand. Never waits for Refill.
    Lease Take(const EndpointObject::CallInfo& record);
    std::shared_ptr<EndpointObject::CallInfo> Copy(const EndpointObject::CallInfo& record) {
        return Take(record).info;
    }
    // Tops the pool up with blank records shaped like `model`: its stream
    // slots, room in every text for twice the model's and at least a usual
    // length, every byte written. Callers can take the blanks made so far
    // while the refill runs. Records that came back from copies count
    // towards the capacity.
    void Refill(const EndpointObject::CallInfo& model);
    // Records at hand.
    std::size_t Size() const;
    // Copies whose record came back to the pool so far.
    std::uint64_t Recycled() const;

private:
    static void* TakeCompanion(Slot* slot, std::size_t bytes, std::size_t align);
    static bool GiveCompanion(const std::shared_ptr<State>& state, Slot* slot, void* p);

    std::shared_ptr<State> m_state;
};

}  // namespace calllog
