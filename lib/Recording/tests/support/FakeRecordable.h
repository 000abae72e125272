#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "recording/IRecordable.h"

namespace recording::test {

// A media side that records what a session asks of it. Calls come on the
// session's dispatcher; Fail() may be called from any thread.
class FakeRecordable : public IRecordable {
public:
    bool can_record() const override;
    bool start(const std::string& file_path) override;
    void pause() override;
    void resume() override;
    void stop() override;
    void set_failure_listener(FailureListener listener) override;

    // What can_record and start answer.
    void SetCanRecord(bool value);
    void SetStartResult(bool value);
    // Runs inside the next media call (any of start, pause, resume, stop).
    void SetDuringCall(std::function<void(const std::string& call)> hook);

    // Reports the end of writing with an errno, as the recorder does, on the
    // calling thread; false when no listener is set.
    bool Fail(int error_number);
    bool HasFailureListener() const;

    // The media calls so far, in order ("start:<path>", "pause", "resume", "stop").
    std::vector<std::string> Calls() const;
    void ClearCalls();

private:
    void Note(const std::string& call);

    mutable std::mutex m_mutex;
    bool m_can_record = true;
    bool m_start_result = true;
    std::vector<std::string> m_calls;
    std::function<void(const std::string&)> m_during_call;
    FailureListener m_listener;
};

}  // namespace recording::test
