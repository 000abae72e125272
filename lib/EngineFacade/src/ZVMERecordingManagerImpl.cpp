/*
 * Wraps the engine's recording manager: the storage root settings and the creation, listing and
 * deletion of recording sessions. Sessions are wrapped as ZVMERecordingSessionImpl on the way out
 * by createSession() and recordingSessions(), and unwrapped on the way in by deleteSession().
 */
#include "EngineFacade/ZVMERecordingManagerImpl.h"

#include <utility>

#include "EngineFacade/ZVMERecordingSessionImpl.h"

const facade::FacadeIdentity ZVMERecordingManagerImpl::kIdentity = {
    "ZVMERecordingManagerImpl", "recording::Manager", "recording::Manager"};

std::shared_ptr<ZVMERecordingManagerImpl> ZVMERecordingManagerImpl::CreateFromRecordingManager(
    std::shared_ptr<recording::Manager> manager,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMERecordingManagerImpl>(std::move(manager), std::move(context));
}

ZVMERecordingManagerImpl::ZVMERecordingManagerImpl(
    std::shared_ptr<recording::Manager> manager,
    std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(manager), std::move(context), kIdentity) {}

ZVMEErrorPtr ZVMERecordingManagerImpl::getDefaultStorageRoot(std::string* storageRoot) const {
    return GetInto("getDefaultStorageRoot:", storageRoot,
                   [](recording::Manager& manager) { return manager.GetDefaultStorageRoot(); });
}

ZVMEErrorPtr ZVMERecordingManagerImpl::getStorageRoot(std::string* storageRoot) const {
    return GetInto("getStorageRoot:", storageRoot,
                   [](recording::Manager& manager) { return manager.GetStorageRoot(); });
}

// An unset root becomes the empty string, so the engine can't tell the two apart. The lambda
// refers to the local root, which therefore has to outlive the Act call.
ZVMEErrorPtr ZVMERecordingManagerImpl::setStorageRoot(
    const std::optional<std::string>& storageRoot) {
    const std::string root = storageRoot.value_or(std::string());
    return Act("setStorageRoot:",
               [&root](recording::Manager& manager) { return manager.SetStorageRoot(root); });
}

std::shared_ptr<ZVMERecordingSession> ZVMERecordingManagerImpl::createSession(
    std::int32_t storageType, ZVMEErrorPtr* error) {
    // A refusal is the engine's exception, and so its code and reason.
    std::shared_ptr<recording::Session> session = Query<std::shared_ptr<recording::Session>>(
        "createSession:error:", error, [storageType](recording::Manager& manager) {
            return manager.CreateSession(static_cast<KDRecordingStorageType>(storageType));
        });
    return ZVMERecordingSessionImpl::CreateFromRecordingSession(std::move(session), Context());
}

// The raw pointer is borrowed from session, which the caller holds during the call. Null and a
// session of another class both make the cast give null, and the engine then receives null.
ZVMEErrorPtr ZVMERecordingManagerImpl::deleteSession(
    const std::shared_ptr<ZVMERecordingSession>& session) {
    const auto* object = dynamic_cast<const ZVMERecordingSessionImpl*>(session.get());
    return Act("deleteSession:", [object](recording::Manager& manager) {
        // The engine reference is taken and let go here, on "DefDisp".
        return manager.DeleteSession(object != nullptr ? object->impl() : nullptr);
    });
}

// nullopt means that there is no engine object or the read failed; an empty vector is a successful
// read with nothing to show.
std::optional<std::vector<std::shared_ptr<ZVMERecordingSession>>>
ZVMERecordingManagerImpl::recordingSessions() const {
    using Sessions = std::vector<std::shared_ptr<recording::Session>>;
    if (!Impl()) {
        return std::nullopt;
    }
    // A local error slot is needed because the method has no error parameter. The error only
    // decides between nullopt and a list; its details are dropped.
    ZVMEErrorPtr error;
    Sessions sessions =
        Query<Sessions>("recordingSessions", &error, [](recording::Manager& manager) {
            Sessions all;
            manager.GetRecordingSessions(all);
            return all;
        });
    if (error) {
        return std::nullopt;
    }
    std::vector<std::shared_ptr<ZVMERecordingSession>> objects;
    objects.reserve(sessions.size());
    for (auto& engineSession : sessions) {
        // A session that yields no facade is left out, so 3 engine sessions may give 2 entries.
        if (auto object = ZVMERecordingSessionImpl::CreateFromRecordingSession(
                std::move(engineSession), Context())) {
            objects.push_back(std::move(object));
        }
    }
    return objects;
}
