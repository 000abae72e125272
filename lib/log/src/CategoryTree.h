#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "zor/log/Category.h"

namespace zor::log {

// Process-wide state of the category tree that is not a category's own.
struct CategoryTree {
    struct TagEntry {
        Category* category = nullptr;
        std::weak_ptr<Appender> appender;
    };

    static CategoryTree& Get();

    void AddInstance(Category* c);
    void RemoveInstance(Category* c);
    void ClearInstanceCaches();
    // After thresholds changed: invalidates caches being computed right now.
    void ThresholdsChanged();
    static std::vector<std::string> EnabledDebugOptions(const Category& c);
    static Category* FirstChild(const Category& c) {
        return c.m_firstChild.load(std::memory_order_acquire);
    }
    static Category* NextSibling(const Category& c) { return c.m_nextSibling; }

    // Bumped by every threshold change; a cache computed across a change is
    // dropped.
    std::atomic<std::uint64_t> epoch{0};

    std::mutex instanceLock;
    Category* instances = nullptr;

    std::mutex registryLock;
    std::map<std::string, TagEntry> registry;
};

}  // namespace zor::log
