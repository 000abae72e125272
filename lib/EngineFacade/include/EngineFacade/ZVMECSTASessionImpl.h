/*
 * Puts one engine CSTA session behind the application's ZVMECSTASession interface and brings that
 * session's events back up to the application. Calls go down through ZVMECSTASessionImpl, which
 * reaches the EndpointCSTASession by way of its FacadeObject base. Events come up through
 * FacadeCSTASessionEventHandler, which the engine calls with its own session pointer and which
 * gives the application a facade object in its place. As facade objects are made anew, two of them
 * can stand for the same engine session, so comparing facade pointers does not tell whether two
 * sessions are the same.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "EngineFacade/FacadeEvents.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMECSTASession.h"
#include "endpoint/EndpointCSTASession.h"
#include "endpoint/EndpointCSTASessionEventHandler.h"

// The facade of one CSTA session; never cached, every hand-out is new.
class ZVMECSTASessionImpl final : public ZVMECSTASession,
                                  public facade::FacadeObject<EndpointCSTASession> {
public:
    // One object shared by the whole class. It is declared without inline, so exactly one source
    // file must define it.
    static const facade::FacadeIdentity kIdentity;

    // Null for an empty engine reference.
    static std::shared_ptr<ZVMECSTASessionImpl> CreateFromCSTASession(
        std::shared_ptr<EndpointCSTASession> session,
        std::shared_ptr<const facade::FacadeContext> context);

    // A constructor cannot answer with null, so the rule for an empty engine reference holds only
    // for objects made through CreateFromCSTASession.
    ZVMECSTASessionImpl(std::shared_ptr<EndpointCSTASession> session,
                        std::shared_ptr<const facade::FacadeContext> context);

    // Hands out a shared reference by value, so the engine session stays alive for as long as the
    // caller keeps the result.
    std::shared_ptr<EndpointCSTASession> impl() const { return Impl(); }

    std::string callID() const override;
    std::shared_ptr<ZVMECall> call() const override;
    // State and reason come from two calls, so a pair read this way need not belong to the same
    // moment. OnCSTASessionState delivers both together.
    std::int32_t state() const override;
    std::int32_t reasonCode() const override;
    std::int64_t nextIncomingRequestID() const override;
    std::string nextIncomingRequest() const override;
    std::int64_t nextIncomingResponseID() const override;
    std::int64_t nextIncomingResponseSIPResultCode() const override;
    std::string nextIncomingResponse() const override;

    // The optional keeps a missing request apart from an empty one. sendResponse takes a plain
    // string, so there the two cannot be told apart.
    ZVMEErrorPtr sendRequest(const std::optional<std::string>& request) override;
    ZVMEErrorPtr sendResponse(std::int64_t requestID, const std::string& response) override;
    ZVMEErrorPtr rejectRequest(std::int64_t requestID, std::int64_t SIPResultCode) override;
    ZVMEErrorPtr consumeResponse(std::int64_t responseID) override;
    ZVMEErrorPtr hangup() override;
    ZVMEErrorPtr remove() override;

    void addEventHandler(std::shared_ptr<ZVMECSTASessionEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMECSTASessionEvents>& handler) const override;

    // The interface and FacadeObject are sibling bases, so Describe and ImplementedBy do not
    // override the interface's functions by themselves; these forwarders make the link.
    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }
};

// The bridge of one session's six events to one application handler; each
// session object is made on "DefDisp" inside the engine's call.
class FacadeCSTASessionEventHandler final
    : public facadeevents::FacadeEventsHandler<EndpointCSTASessionEventHandler,
                                               ZVMECSTASessionEvents> {
public:
    using FacadeEventsHandler::FacadeEventsHandler;
    void OnCSTASessionState(const EndpointCSTASessionPtr& session, CSTASessionState state,
                            KDCSTAReasonCode reason) override;
    // The engine's long is 32 or 64 bits wide depending on the platform. The facade's IDs are
    // std::int64_t, so widening loses nothing.
    void OnIncomingRequest(const EndpointCSTASessionPtr& session, long id,
                           const std::string& request) override;
    void OnIncomingRequestTimeout(const EndpointCSTASessionPtr& session, long id,
                                  const std::string& request) override;
    void OnIncomingResponse(const EndpointCSTASessionPtr& session, long id,
                            const std::string& request, const std::string& response) override;
    void OnIncomingResponseFailure(const EndpointCSTASessionPtr& session, long id,
                                   const std::string& request, long sipCode) override;
    void OnError(const EndpointCSTASessionPtr& session, long error) override;

private:
    // Makes the application's session object from the engine pointer that came with an event. It
    // is const, as the bridge keeps no list of the objects it made.
    std::shared_ptr<ZVMECSTASession> Session(const EndpointCSTASessionPtr& session) const;
};
