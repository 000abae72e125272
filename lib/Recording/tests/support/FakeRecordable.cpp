/*
 * Keeps a log of the media calls and answers them with values the test has set, all guarded by one
 * mutex. start, pause, resume and stop pass through Note, which logs the call and then runs the
 * hook if one is waiting. Hook and failure listener are called with the mutex released, so they
 * may call back into this object without a deadlock.
 */
#include "FakeRecordable.h"

#include <utility>

namespace recording::test {

bool FakeRecordable::can_record() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_can_record;
}

bool FakeRecordable::start(const std::string& file_path) {
    // The hook runs before the answer is read, so a hook that calls SetStartResult(false) makes
    // this same start fail.
    Note("start:" + file_path);
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_start_result;
}

void FakeRecordable::pause() {
    Note("pause");
}

void FakeRecordable::resume() {
    Note("resume");
}

void FakeRecordable::stop() {
    Note("stop");
}

void FakeRecordable::set_failure_listener(FailureListener listener) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_listener = std::move(listener);
}

void FakeRecordable::SetCanRecord(bool value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_can_record = value;
}

void FakeRecordable::SetStartResult(bool value) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_start_result = value;
}

void FakeRecordable::SetDuringCall(std::function<void(const std::string& call)> hook) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_during_call = std::move(hook);
}

bool FakeRecordable::Fail(int error_number) {
    FailureListener listener;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Works on a copy, so a listener replaced by another thread just after this may still get
        // this one report.
        listener = m_listener;
    }
    if (!listener) {
        return false;
    }
    listener(error_number);
    return true;
}

bool FakeRecordable::HasFailureListener() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return static_cast<bool>(m_listener);
}

std::vector<std::string> FakeRecordable::Calls() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_calls;
}

void FakeRecordable::ClearCalls() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_calls.clear();
}

void FakeRecordable::Note(const std::string& call) {
    std::function<void(const std::string&)> hook;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(call);
        hook = std::move(m_during_call);
        // A moved-from std::function has an unspecified state, so it is emptied explicitly. As
        // this happens before the hook runs, a media call made inside the hook does not start it
        // again.
        m_during_call = nullptr;
    }
    if (hook) {
        hook(call);
    }
}

}  // namespace recording::test
