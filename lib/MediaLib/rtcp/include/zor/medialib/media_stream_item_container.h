#pragma once

#include "zor/medialib/MediaStreamType.h"

#include <array>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zor::medialib {

// Holdings of media_stream_item_container: how a copy of the container
// treats its items.

// Items are shared: a copy of the container refers to the same items.
template <class T>
struct media_stream_by_ptr {
    using item_type = T;
    using pointer = std::shared_ptr<T>;
    static pointer copy(const pointer& item) { return item; }
};

// Items are values: a copy of the container holds copies of the items.
template <class T>
struct media_stream_by_value {
    using item_type = T;
    using pointer = std::shared_ptr<T>;
    static pointer copy(const pointer& item) {
        return item ? std::make_shared<T>(*item) : pointer();
    }
};

// One row per media stream type 0 to 8, each a list indexed by the stream's
// index within its type; a slot may be empty.
template <class Holding>
class media_stream_item_container {
public:
    using item_type = typename Holding::item_type;
    using pointer = typename Holding::pointer;
    using row_type = std::vector<pointer>;

    static constexpr std::size_t kStreamTypeCount = 9;

    media_stream_item_container() = default;
    media_stream_item_container(const media_stream_item_container& other) { CopyFrom(other); }
    media_stream_item_container& operator=(const media_stream_item_container& other) {
        if (this != &other) {
            CopyFrom(other);
        }
        return *this;
    }
    media_stream_item_container(media_stream_item_container&&) noexcept = default;
    media_stream_item_container& operator=(media_stream_item_container&&) noexcept = default;
    virtual ~media_stream_item_container() = default;

    // The item, or null when the slot is outside its row or empty.
    pointer find(MediaStreamType type, int index) const {
        if (static_cast<std::size_t>(type) >= kStreamTypeCount || index < 0) {
            return pointer();
        }
        const row_type& items = m_rows[type];
        return static_cast<std::size_t>(index) < items.size() ? items[index] : pointer();
    }

    // The item; throws std::out_of_range "stream item not found" when missing.
    item_type& at(MediaStreamType type, int index) const {
        pointer item = find(type, index);
        if (!item) {
            throw std::out_of_range("stream item not found");
        }
        return *item;
    }

    // Stores the item, growing the row with empty slots up to the index.
    void set(MediaStreamType type, int index, pointer item) {
        if (static_cast<std::size_t>(type) >= kStreamTypeCount || index < 0) {
            throw std::out_of_range("stream item slot out of range");
        }
        row_type& items = m_rows[type];
        if (static_cast<std::size_t>(index) >= items.size()) {
            items.resize(static_cast<std::size_t>(index) + 1);
        }
        items[index] = std::move(item);
    }

    // The row of a type; an empty row for types beyond 8.
    const row_type& row(MediaStreamType type) const {
        static const row_type kNone;
        return static_cast<std::size_t>(type) < kStreamTypeCount ? m_rows[type] : kNone;
    }

private:
    void CopyFrom(const media_stream_item_container& other) {
        for (std::size_t type = 0; type < kStreamTypeCount; ++type) {
            row_type items;
            items.reserve(other.m_rows[type].size());
            for (const pointer& item : other.m_rows[type]) {
                items.push_back(Holding::copy(item));
            }
            m_rows[type] = std::move(items);
        }
    }

    std::array<row_type, kStreamTypeCount> m_rows;
};

}  // namespace zor::medialib
