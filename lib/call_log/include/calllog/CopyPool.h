#pragma once

// Records made ahead on the write thread for the copies that SaveOrUpdate
// takes on the caller's thread. Filling one in place allocates nothing there
// while the stream table matches and the texts fit, so the caller neither
// touches fresh pages nor meets the write thread in the allocator.

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "endpoint/EndpointObject.h"

namespace calllog {

class CopyPool {
public:
    explicit CopyPool(std::size_t capacity);
    CopyPool(const CopyPool&) = delete;
    CopyPool& operator=(const CopyPool&) = delete;

    // A copy of `record` sharing nothing with it: a pooled record filled in
    // place, or a Clone while none is at hand. Never waits for Refill.
    std::shared_ptr<EndpointObject::CallInfo> Copy(const EndpointObject::CallInfo& record);
    // Tops the pool up with blank records shaped like `model`: its stream
    // slots, text storage with room beyond its texts, every byte written.
    void Refill(const EndpointObject::CallInfo& model);
    // Records at hand.
    std::size_t Size() const;

private:
    const std::size_t m_capacity;
    mutable std::mutex m_mutex;
    // Guarded by m_mutex; its storage is reserved for m_capacity records.
    std::vector<std::shared_ptr<EndpointObject::CallInfo>> m_blanks;
};

}  // namespace calllog
