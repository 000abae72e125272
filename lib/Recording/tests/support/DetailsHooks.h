/*
 * Swaps a process-wide setting for the length of a scope and puts the former one back in the
 * destructor. The two hook classes install a lambda that holds their own address, so they must
 * outlive any call through the hook. Guards of the same kind must end in reverse order of
 * creation, or an older one restores its value while a newer one is still in use.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "recording/RecordingDetails.h"

namespace recording::test {

// Test stand-ins for the free-space query and the open program.

// Answers every free-space query with a value the test sets, while it lives.
class FakeFreeSpace {
public:
    static constexpr std::uint64_t kMiB = 1048576;

    // The default is 100000 MiB, that is 104857600000 bytes.
    explicit FakeFreeSpace(std::uint64_t bytes = 100000 * kMiB) : m_bytes(bytes) {
        m_previous = details::SetAvailableSpaceQueryForTest(
            [this](const std::string&) { return m_bytes.load(); });
    }
    ~FakeFreeSpace() { details::SetAvailableSpaceQueryForTest(std::move(m_previous)); }
    // A copy would put the former query back a second time, and the installed lambda would still
    // point at the first object.
    FakeFreeSpace(const FakeFreeSpace&) = delete;
    FakeFreeSpace& operator=(const FakeFreeSpace&) = delete;

    void Set(std::uint64_t bytes) { m_bytes.store(bytes); }

private:
    // Atomic, so a test can change the value while another thread asks for it.
    std::atomic<std::uint64_t> m_bytes;
    details::AvailableSpaceQuery m_previous;
};

// Takes the paths that would go to xdg-open, while it lives.
class CapturedOpens {
public:
    CapturedOpens() {
        // Storing the path and reading the answer happen under one lock, so SetResult cannot fall
        // between them. A path is noted even when the answer is false.
        m_previous = details::SetOpenerForTest([this](const std::string& path) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths.push_back(path);
            return m_result;
        });
    }
    ~CapturedOpens() { details::SetOpenerForTest(std::move(m_previous)); }
    CapturedOpens(const CapturedOpens&) = delete;
    CapturedOpens& operator=(const CapturedOpens&) = delete;

    // Returns a copy, which later opens do not change.
    std::vector<std::string> Paths() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }
    void SetResult(bool result) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_result = result;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_paths;
    bool m_result = true;
    details::Opener m_previous;
};

// Sets (or, with null, clears) HOME while it lives.
class ScopedHome {
public:
    explicit ScopedHome(const char* value) {
        // The old value is copied at once, because setenv may invalidate the pointer getenv gave.
        if (const char* old = std::getenv("HOME")) {
            m_old = old;
        }
        if (value != nullptr) {
            ::setenv("HOME", value, 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ~ScopedHome() {
        if (m_old) {
            ::setenv("HOME", m_old->c_str(), 1);
        } else {
            ::unsetenv("HOME");
        }
    }
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

private:
    // Empty optional means HOME was not set, which differs from HOME set to an empty string.
    std::optional<std::string> m_old;
};

}  // namespace recording::test
