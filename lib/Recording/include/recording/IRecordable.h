#pragma once

#include <functional>
#include <string>

namespace recording {

// The media side that a recording session drives; the session does not own it.
class IRecordable {
public:
    // Told once when writing ends on its own (a write failure such as a full
    // disk); the argument is the errno of the failure, 0 when there is none.
    // It may be called on any thread.
    using FailureListener = std::function<void(int error_number)>;

    virtual ~IRecordable();
    // Whether a recording can be started now.
    virtual bool can_record() const = 0;
    // Begins writing the recording whose finished file is file_path.
    virtual bool start(const std::string& file_path) = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    // Ends writing and finishes the file.
    virtual void stop() = 0;
    // Replaces the failure listener (an empty one removes it).
    virtual void set_failure_listener(FailureListener listener);
};

}  // namespace recording
