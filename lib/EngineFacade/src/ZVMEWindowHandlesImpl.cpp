/*
 * Gives the application a collection of video views over the engine's window list, whose own items
 * are VideoTarget values. Reads and changes hand a closure over that list to the base class
 * together with the method's name, and add and remove have the view checked first. Failures come
 * back as error objects where the signature has room for one. Events travel the other way: an
 * engine-side handler unwraps the view and passes it to the application's handler.
 */
#include "EngineFacade/ZVMEWindowHandlesImpl.h"

#include <utility>

#include "zor/base/Exception.h"

namespace {

using View = std::shared_ptr<zor::medialib::VideoView>;

// Records a null view as argument 1, "handle", in the collector and returns normally; it neither
// throws nor stops the call itself.
void CheckView(facade::ValidationErrorsBase& errors, const View& view) {
    if (!view) {
        errors.AddInvalidArg(1, "handle", zor::base::InvalidParameterException::NullPointer);
    }
}

}  // namespace

const facade::FacadeIdentity ZVMEWindowHandlesImpl::kIdentity = {
    "ZVMEWindowHandlesImpl", "WindowHandles", "WindowHandles", "ZVMEWindowHandles",
    "693AAFD1-B4CC-41F2-9E13-3EC3633F9FE7"};

std::shared_ptr<ZVMEWindowHandlesImpl> ZVMEWindowHandlesImpl::CreateFromWindowHandles(
    std::shared_ptr<WindowHandles> handles, std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMEWindowHandlesImpl>(std::move(handles), std::move(context));
}

ZVMEWindowHandlesImpl::ZVMEWindowHandlesImpl(std::shared_ptr<WindowHandles> handles,
                                             std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(handles), std::move(context), kIdentity) {}

std::uint64_t ZVMEWindowHandlesImpl::count() const {
    // There is no error output here, so 0 stands both for an empty list and for one that can no
    // longer be asked.
    if (!Impl() || RootGone()) {
        return 0;
    }
    // Stays 0 if the block does not run, since the outcome of Run is dropped.
    std::uint64_t n = 0;
    (void)Run("-[ZVMEWindowHandlesImpl count]", [&] { n = Impl()->Count(); });
    return n;
}

View ZVMEWindowHandlesImpl::objectAtIndex(std::uint64_t index, ZVMEErrorPtr* error) const {
    // Kept locally so that the result can be judged even when the caller passes no error pointer.
    ZVMEErrorPtr failure;
    View view = Query<View>("-[ZVMEWindowHandlesImpl objectAtIndex:error:]", &failure,
                            [index](WindowHandles& handles) -> View {
                                // With 2 windows, index 1 is the last one accepted; index 2 gives
                                // null, which becomes an error after the query.
                                if (index >= handles.Count()) {
                                    return nullptr;
                                }
                                return handles.At(index).handle;
                            });
    // An error set by Query is kept; only a null view without one is reported as an index beyond
    // the count.
    if (!failure && !view) {
        failure = facade::MakeFailure(0, facade::kIndexBeyondCount);
    }
    // On success this writes null, so an error left from an earlier call does not survive in the
    // caller's variable.
    if (error) {
        *error = failure;
    }
    return failure ? nullptr : view;
}

std::vector<View> ZVMEWindowHandlesImpl::allObjects() const {
    // Query needs a place for the error, but the caller gets just the vector.
    ZVMEErrorPtr failure;
    return Query<std::vector<View>>("-[ZVMEWindowHandlesImpl allObjects]", &failure,
                                    [](WindowHandles& handles) {
                                        std::vector<VideoTarget> targets;
                                        handles.GetAll(targets);
                                        std::vector<View> views;
                                        views.reserve(targets.size());
                                        for (const VideoTarget& target : targets) {
                                            views.push_back(target.handle);
                                        }
                                        return views;
                                    });
}

ZVMEErrorPtr ZVMEWindowHandlesImpl::add(const View& view) {
    static constexpr const char* kName = "-[ZVMEWindowHandlesImpl add:]";
    return Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckView(errors, view); },
        [&] {
            return Act(kName,
                       [&](WindowHandles& handles) { return handles.Add(VideoTarget(view)); });
        });
}

ZVMEErrorPtr ZVMEWindowHandlesImpl::remove(const View& view) {
    // One name for both steps, so validation and the engine call report the same method.
    static constexpr const char* kName = "-[ZVMEWindowHandlesImpl remove:]";
    return Validate(
        kName, [&](facade::ValidationErrorsBase& errors) { CheckView(errors, view); },
        [&] {
            // The target is built afresh from the view, so the list has to find its own item by
            // value.
            return Act(kName,
                       [&](WindowHandles& handles) { return handles.Remove(VideoTarget(view)); });
        });
}

ZVMEErrorPtr ZVMEWindowHandlesImpl::removeAll() {
    return Act("-[ZVMEWindowHandlesImpl removeAll]",
               [](WindowHandles& handles) { return handles.RemoveAll(); });
}

void ZVMEWindowHandlesImpl::addEventHandler(
    std::shared_ptr<ZVMEWindowHandlesEvents> handler) const {
    // The lambda picks the engine object to attach to, here the list itself; removeEventHandler
    // has to pick the same one.
    AddHandler<FacadeWindowHandlesEventHandler>(
        "-[ZVMEWindowHandlesImpl addEventHandler:]", std::move(handler),
        [](WindowHandles& handles) -> WindowHandles& { return handles; });
}

void ZVMEWindowHandlesImpl::removeEventHandler(
    const std::shared_ptr<ZVMEWindowHandlesEvents>& handler) const {
    RemoveHandler<FacadeWindowHandlesEventHandler>(
        "-[ZVMEWindowHandlesImpl removeEventHandler:]", handler,
        [](WindowHandles& handles) -> WindowHandles& { return handles; });
}

void FacadeWindowHandlesEventHandler::OnWindowHandleAdded(const VideoTarget& window) {
    // Only the view is passed on; nothing else of the VideoTarget reaches the application.
    Deliver(&ZVMEWindowHandlesEvents::OnWindowHandleAdded, window.handle);
}

void FacadeWindowHandlesEventHandler::OnWindowHandleRemoved(const VideoTarget& window) {
    Deliver(&ZVMEWindowHandlesEvents::OnWindowHandleRemoved, window.handle);
}
