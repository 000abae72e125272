#include "EngineFacade/ZVMECSTASessionsImpl.h"

#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "EngineFacade/ZVMECSTASessionImpl.h"
#include "endpoint/EndpointCSTASessions.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"

const facade::FacadeIdentity ZVMECSTASessionsImpl::kIdentity = {
    "ZVMECSTASessionsImpl", "EndpointCSTASessions", "EndpointCSTASessions", "ZVMECSTASessions",
    "A294FDB2-7F86-4a6d-B203-0689D81A0235"};

namespace {
using Sessions = EndpointCSTASessions;
using SessionPtr = std::shared_ptr<EndpointCSTASession>;
}  // namespace

std::shared_ptr<ZVMECSTASessionsImpl> ZVMECSTASessionsImpl::CreateFromCSTASessions(
    std::shared_ptr<EndpointCSTASessions> sessions,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECSTASessionsImpl>(std::move(sessions), std::move(context));
}

ZVMECSTASessionsImpl::ZVMECSTASessionsImpl(std::shared_ptr<EndpointCSTASessions> sessions,
                                           std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(sessions), std::move(context), kIdentity) {}

std::shared_ptr<ZVMECSTASession> ZVMECSTASessionsImpl::Wrap(SessionPtr session) const {
    return ZVMECSTASessionImpl::CreateFromCSTASession(std::move(session), Context());
}

std::uint64_t ZVMECSTASessionsImpl::count() const {
    if (!Impl() || RootGone()) {
        return 0;
    }
    std::uint64_t count = 0;
    (void)Run("count", [&] { count = Impl()->GetCount(); });
    return count;
}

std::shared_ptr<ZVMECSTASession> ZVMECSTASessionsImpl::objectForKey(const std::string& key,
                                                                    ZVMEErrorPtr* error) const {
    return Wrap(Query<SessionPtr>("objectForKey:error:", error, [&key](Sessions& sessions) {
        SessionPtr found;
        sessions.GetItem(key, found);
        return found;
    }));
}

std::shared_ptr<ZVMECSTASession> ZVMECSTASessionsImpl::objectAtIndex(std::uint64_t index,
                                                                     ZVMEErrorPtr* error) const {
    bool outOfRange = false;
    SessionPtr session =
        Query<SessionPtr>("objectAtIndex:error:", error, [&](Sessions& sessions) -> SessionPtr {
            if (index >= sessions.GetCount()) {
                outOfRange = true;
                return nullptr;
            }
            SessionPtr found;
            sessions.GetItem(static_cast<unsigned>(index), found);
            return found;
        });
    if (outOfRange) {
        if (error) {
            *error = facade::MakeFailure(0, facade::kIndexBeyondCount);
        }
        return nullptr;
    }
    return Wrap(std::move(session));
}

std::vector<std::shared_ptr<ZVMECSTASession>> ZVMECSTASessionsImpl::allObjects() const {
    using List = std::vector<SessionPtr>;
    if (!Impl() || RootGone()) {
        return {};
    }
    ZVMEErrorPtr error;
    List all =
        Query<List>("countByEnumeratingWithState:objects:count:", &error, [](Sessions& sessions) {
            List list;
            for (std::size_t i = 0; i < sessions.GetCount(); ++i) {
                SessionPtr session;
                sessions.GetItem(static_cast<unsigned>(i), session);
                if (session) {
                    list.push_back(std::move(session));
                }
            }
            return list;
        });
    std::vector<std::shared_ptr<ZVMECSTASession>> objects;
    objects.reserve(all.size());
    for (auto& session : all) {
        objects.push_back(Wrap(std::move(session)));
    }
    return objects;
}

bool ZVMECSTASessionsImpl::CSTAEnabled() const {
    return GetValue<bool>("-[ZVMECSTASessionsImpl CSTAEnabled]",
                          [](Sessions& sessions) { return sessions.IsEnabled(); });
}

ZVMEErrorPtr ZVMECSTASessionsImpl::setCSTASettings(bool enable) {
    return Act("setCSTASettings:",
               [enable](Sessions& sessions) { return sessions.SetCSTASettings(enable); });
}

std::shared_ptr<ZVMECSTASession> ZVMECSTASessionsImpl::createNewCSTASession(
    const std::optional<std::string>& remoteURL, ZVMEErrorPtr* error) {
    const std::string url = remoteURL.value_or(std::string());
    return Wrap(Query<SessionPtr>("createNewCSTASession:error:", error, [&url](Sessions& sessions) {
        return sessions.CreateNewCSTASession(url);
    }));
}

std::shared_ptr<ZVMECSTASession> ZVMECSTASessionsImpl::createCSTASessionForCall(
    const std::shared_ptr<ZVMECall>& call, ZVMEErrorPtr* error) {
    static constexpr const char* kName = "createCSTASessionForCall:error:";
    std::shared_ptr<EndpointCall> engineCall;
    std::shared_ptr<ZVMECSTASession> result;
    ZVMEErrorPtr refused = Validate(
        kName,
        [&](facade::ValidationErrorsBase& errors) {
            if (!call) {
                errors.AddInvalidArg(1, "call", zor::base::InvalidParameterException::NullPointer);
                return;
            }
            auto own = std::dynamic_pointer_cast<ZVMECallImpl>(call);
            if (!own || !own->Impl()) {
                errors.AddInvalidArg(1, "call",
                                     zor::base::InvalidParameterException::InvalidArgumentType);
                return;
            }
            engineCall = own->Impl();
        },
        [&]() -> ZVMEErrorPtr {
            ZVMEErrorPtr failure;
            result = Wrap(Query<SessionPtr>(kName, &failure, [&engineCall](Sessions& sessions) {
                return sessions.CreateCSTASessionForCall(engineCall);
            }));
            return failure;
        });
    if (error) {
        *error = refused;
    }
    return refused ? nullptr : result;
}

ZVMEErrorPtr ZVMECSTASessionsImpl::removeTerminatedCSTASessions() {
    return Act("removeTerminatedCSTASessions",
               [](Sessions& sessions) { return sessions.RemoveTerminatedCSTASessions(); });
}

void ZVMECSTASessionsImpl::addEventHandler(std::shared_ptr<ZVMECSTASessionsEvents> handler) const {
    AddHandler<FacadeCSTASessionsEventHandler>(
        "addEventHandler:", std::move(handler),
        [](Sessions& sessions) -> Sessions::SessionsEvents& { return sessions; });
}

void ZVMECSTASessionsImpl::removeEventHandler(
    const std::shared_ptr<ZVMECSTASessionsEvents>& handler) const {
    RemoveHandler<FacadeCSTASessionsEventHandler>(
        "removeEventHandler:", handler,
        [](Sessions& sessions) -> Sessions::SessionsEvents& { return sessions; });
}

void FacadeCSTASessionsEventHandler::OnCSTASessionCreated(const EndpointCSTASessionPtr& session) {
    Deliver(&ZVMECSTASessionsEvents::OnCSTASessionCreated,
            std::shared_ptr<ZVMECSTASession>(
                ZVMECSTASessionImpl::CreateFromCSTASession(session, Context())));
}

void FacadeCSTASessionsEventHandler::OnCSTASessionRemoved(const EndpointCSTASessionPtr& session) {
    Deliver(&ZVMECSTASessionsEvents::OnCSTASessionRemoved,
            std::shared_ptr<ZVMECSTASession>(
                ZVMECSTASessionImpl::CreateFromCSTASession(session, Context())));
}
