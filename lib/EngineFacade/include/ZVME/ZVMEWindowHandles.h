#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"
#include "zor/medialib/VideoView.h"

// What a list of views tells its handlers, on the main queue.
class ZVMEWindowHandlesEvents {
public:
    virtual ~ZVMEWindowHandlesEvents() = default;
    virtual void OnWindowHandleAdded(std::shared_ptr<zor::medialib::VideoView> /*view*/) {}
    virtual void OnWindowHandleRemoved(std::shared_ptr<zor::medialib::VideoView> /*view*/) {}
};

// A list of the views the engine shows video in (the local preview list of
// the media controls): a view added shows the camera preview until it is
// removed. Kept in insertion order; a view may be listed twice.
class ZVMEWindowHandles : public virtual ZVMEObject {
public:
    virtual std::uint64_t count() const = 0;
    // Null and the code-0 error for an index not below count().
    virtual std::shared_ptr<zor::medialib::VideoView> objectAtIndex(std::uint64_t index,
                                                                    ZVMEErrorPtr* error) const = 0;
    // Every view, taken at once.
    virtual std::vector<std::shared_ptr<zor::medialib::VideoView>> allObjects() const = 0;
    // Shows the preview in the view. The code-0 error when the preview could
    // not be started (the view is then not listed); the code -1 error for
    // null.
    virtual ZVMEErrorPtr add(const std::shared_ptr<zor::medialib::VideoView>& view) = 0;
    // Stops the preview in the first listing of the view; the code-0 error
    // when it is not listed; the code -1 error for null.
    virtual ZVMEErrorPtr remove(const std::shared_ptr<zor::medialib::VideoView>& view) = 0;
    // Removes every view, one after another; the code-0 error when one
    // failed.
    virtual ZVMEErrorPtr removeAll() = 0;
    virtual void addEventHandler(std::shared_ptr<ZVMEWindowHandlesEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMEWindowHandlesEvents>& handler) const = 0;
};
