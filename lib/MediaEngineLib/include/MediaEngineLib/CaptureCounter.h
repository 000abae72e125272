#pragma once

// Who holds the main video graph's camera capture. The capture runs while at
// least one user holds it. Users are kept as a set: a user that acquires twice
// counts once and a user that releases without holding changes nothing, so a
// repeated or missing stop cannot drift the count.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <utility>

namespace zor::log {
class Category;
}

class CaptureCounter {
public:
    enum class UserKind : int {
        SendingVideo = 0,
        PresentationOverVideo = 1,
        Preview = 2,
    };
    // A kind and, for previews, the identity of the preview (its view).
    using User = std::pair<UserKind, std::uintptr_t>;

    static User SendingVideo() { return {UserKind::SendingVideo, 0}; }
    static User PresentationOverVideo() { return {UserKind::PresentationOverVideo, 0}; }
    static User Preview(const void* view) {
        return {UserKind::Preview, reinterpret_cast<std::uintptr_t>(view)};
    }

    // Logs through "endpoint.capturecount".
    CaptureCounter();
    CaptureCounter(const CaptureCounter&) = delete;
    CaptureCounter& operator=(const CaptureCounter&) = delete;

    // Adds the user; true when it was not holding the capture already. Logs
    // "increment: refcount is N" when the count changes.
    bool Acquire(const User& user);
    // Removes the user; true when it was holding the capture. Logs
    // "decrement: refcount is N" when the count changes.
    bool Release(const User& user);
    bool Holds(const User& user) const;

    std::int32_t count() const { return m_count.load(); }
    zor::log::Category& category() const { return m_category; }

private:
    zor::log::Category& m_category;
    mutable std::mutex m_lock;
    std::set<User> m_users;
    std::atomic<std::int32_t> m_count{0};
};
