#pragma once

#include <functional>

namespace zor::medialib {

// Runs posted work on the UI thread, one item at a time, in the order
// posted. Post may be called on any thread.
class UiExecutor {
public:
    virtual ~UiExecutor() = default;
    virtual void Post(std::function<void()> work) = 0;
};

}  // namespace zor::medialib
