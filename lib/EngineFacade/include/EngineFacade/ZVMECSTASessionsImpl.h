/*
 * Gives the application the endpoint's CSTA sessions as a collection that can be counted, searched
 * and extended. Engine sessions found or created here leave as ZVMECSTASession objects, with Wrap
 * as the step between the two. Operations without a result return their error, while those that
 * yield a session return the session and report the error through a pointer argument.
 * FacadeCSTASessionsEventHandler runs the other way and passes sessions created or removed in the
 * engine to the application's handler.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECSTASessions.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"

// Only the name is declared here, so source files that call into the collection must include its
// full header, and the FacadeObject class body must do with an incomplete type.
class EndpointCSTASessions;

// The facade of the endpoint's CSTA session collection.
class ZVMECSTASessionsImpl final : public ZVMECSTASessions,
                                   public facade::FacadeObject<EndpointCSTASessions> {
public:
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECSTASessionsImpl> CreateFromCSTASessions(
        std::shared_ptr<EndpointCSTASessions> sessions,
        std::shared_ptr<const facade::FacadeContext> context);

    ZVMECSTASessionsImpl(std::shared_ptr<EndpointCSTASessions> sessions,
                         std::shared_ptr<const facade::FacadeContext> context);

    std::uint64_t count() const override;
    std::shared_ptr<ZVMECSTASession> objectForKey(const std::string& key,
                                                  ZVMEErrorPtr* error) const override;
    // Valid indexes run from 0 to count() - 1: with 3 sessions 0, 1 and 2 are good and 3 is not,
    // and an empty collection has no valid index. The count is fetched by a separate call, so it
    // can be out of date by the time the index is used.
    std::shared_ptr<ZVMECSTASession> objectAtIndex(std::uint64_t index,
                                                   ZVMEErrorPtr* error) const override;
    // The vector belongs to the caller and does not follow later changes of the collection. It
    // suits a walk over all sessions better than count() with objectAtIndex(), where the
    // collection can change between two steps.
    std::vector<std::shared_ptr<ZVMECSTASession>> allObjects() const override;

    bool CSTAEnabled() const override;
    ZVMEErrorPtr setCSTASettings(bool enable) override;
    std::shared_ptr<ZVMECSTASession> createNewCSTASession(
        const std::optional<std::string>& remoteURL, ZVMEErrorPtr* error) override;
    // The argument is the application's interface type, but the engine works on an EndpointCall;
    // ZVMECallImpl::impl() is the way from one to the other.
    std::shared_ptr<ZVMECSTASession> createCSTASessionForCall(const std::shared_ptr<ZVMECall>& call,
                                                              ZVMEErrorPtr* error) override;
    ZVMEErrorPtr removeTerminatedCSTASessions() override;

    void addEventHandler(std::shared_ptr<ZVMECSTASessionsEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMECSTASessionsEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // Const because the new facade is handed out and not stored: asking twice for one session
    // gives two different objects.
    std::shared_ptr<ZVMECSTASession> Wrap(std::shared_ptr<EndpointCSTASession> session) const;
};

// The bridge of the collection's created and removed events (the settings
// change is not forwarded: CSTAEnabled reads the flag).
class FacadeCSTASessionsEventHandler final
    : public facadeevents::FacadeEventsHandler<EndpointCSTASessionsEventHandler,
                                               ZVMECSTASessionsEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    void OnCSTASessionCreated(const EndpointCSTASessionPtr& session) override;
    void OnCSTASessionRemoved(const EndpointCSTASessionPtr& session) override;
    void OnCSTASettingsChanged(bool) override {}
};
