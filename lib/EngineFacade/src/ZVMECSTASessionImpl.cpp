#include "EngineFacade/ZVMECSTASessionImpl.h"

#include <utility>

#include "EngineFacade/ZVMECallImpl.h"
#include "endpoint/EndpointCall.h"
#include "zor/base/Exception.h"

const facade::FacadeIdentity ZVMECSTASessionImpl::kIdentity = {
    "ZVMECSTASessionImpl", "EndpointCSTASession", "EndpointCSTASession", "ZVMECSTASession",
    "14AA6F38-4806-4b63-83C0-6F6DF70FF864"};

namespace {
using Session = EndpointCSTASession;
}  // namespace

std::shared_ptr<ZVMECSTASessionImpl> ZVMECSTASessionImpl::CreateFromCSTASession(
    std::shared_ptr<EndpointCSTASession> session,
    std::shared_ptr<const facade::FacadeContext> context) {
    return facade::MakeFacade<ZVMECSTASessionImpl>(std::move(session), std::move(context));
}

ZVMECSTASessionImpl::ZVMECSTASessionImpl(std::shared_ptr<EndpointCSTASession> session,
                                         std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(session), std::move(context), kIdentity) {}

std::string ZVMECSTASessionImpl::callID() const {
    return GetText("-[ZVMECSTASessionImpl callID]",
                   [](Session& session) { return session.getCallID(); });
}

std::shared_ptr<ZVMECall> ZVMECSTASessionImpl::call() const {
    return GetObject(
        "-[ZVMECSTASessionImpl call]", [](Session& session) { return session.GetEndpointCall(); },
        [this](std::shared_ptr<EndpointCall> call) -> std::shared_ptr<ZVMECall> {
            return facade::MakeFacade<ZVMECallImpl>(std::move(call), Context());
        });
}

std::int32_t ZVMECSTASessionImpl::state() const {
    return GetValue<std::int32_t>("-[ZVMECSTASessionImpl state]", [](Session& session) {
        return static_cast<std::int32_t>(session.GetState());
    });
}

std::int32_t ZVMECSTASessionImpl::reasonCode() const {
    return GetValue<std::int32_t>("-[ZVMECSTASessionImpl reasonCode]", [](Session& session) {
        return static_cast<std::int32_t>(session.GetReasonCode());
    });
}

std::int64_t ZVMECSTASessionImpl::nextIncomingRequestID() const {
    return GetValue<std::int64_t>(
        "-[ZVMECSTASessionImpl nextIncomingRequestID]", [](Session& session) {
            return static_cast<std::int64_t>(session.GetNextIncomingRequestID());
        });
}

std::string ZVMECSTASessionImpl::nextIncomingRequest() const {
    return GetText("-[ZVMECSTASessionImpl nextIncomingRequest]",
                   [](Session& session) { return session.GetNextIncomingRequest(); });
}

std::int64_t ZVMECSTASessionImpl::nextIncomingResponseID() const {
    return GetValue<std::int64_t>(
        "-[ZVMECSTASessionImpl nextIncomingResponseID]", [](Session& session) {
            return static_cast<std::int64_t>(session.GetNextIncomingResponseID());
        });
}

std::int64_t ZVMECSTASessionImpl::nextIncomingResponseSIPResultCode() const {
    return GetValue<std::int64_t>(
        "-[ZVMECSTASessionImpl nextIncomingResponseSIPResultCode]", [](Session& session) {
            return static_cast<std::int64_t>(session.GetNextIncomingResponseSIPResultCode());
        });
}

std::string ZVMECSTASessionImpl::nextIncomingResponse() const {
    return GetText("-[ZVMECSTASessionImpl nextIncomingResponse]",
                   [](Session& session) { return session.GetNextIncomingResponse(); });
}

ZVMEErrorPtr ZVMECSTASessionImpl::sendRequest(const std::optional<std::string>& request) {
    const std::string xml = request.value_or(std::string());
    return Act("sendRequest:", [&xml](Session& session) { return session.SendRequest(xml); });
}

ZVMEErrorPtr ZVMECSTASessionImpl::sendResponse(std::int64_t requestID,
                                               const std::string& response) {
    return Act("sendResponse:response:", [&](Session& session) {
        return session.SendResponse(static_cast<long>(requestID), response);
    });
}

ZVMEErrorPtr ZVMECSTASessionImpl::rejectRequest(std::int64_t requestID,
                                                std::int64_t SIPResultCode) {
    static constexpr std::int64_t kLowest = 300;
    static constexpr std::int64_t kHighest = 699;
    return Validate(
        "rejectRequest:SIPResultCode:",
        [SIPResultCode](facade::ValidationErrorsBase&) {
            if (SIPResultCode < kLowest || SIPResultCode > kHighest) {
                throw zor::base::InvalidIntegerParameterException(
                    zor::base::InvalidParameterException::IntegerOutOfRange, 2, "SIPResultCode",
                    static_cast<std::uint64_t>(SIPResultCode), kLowest, kHighest);
            }
        },
        [&] {
            return Act("rejectRequest:SIPResultCode:", [&](Session& session) {
                return session.RejectRequest(static_cast<long>(requestID),
                                             static_cast<long>(SIPResultCode));
            });
        });
}

ZVMEErrorPtr ZVMECSTASessionImpl::consumeResponse(std::int64_t responseID) {
    return Act("consumeResponse:", [responseID](Session& session) {
        return session.ConsumeResponse(static_cast<long>(responseID));
    });
}

ZVMEErrorPtr ZVMECSTASessionImpl::hangup() {
    return Act("hangup", [](Session& session) { return session.Hangup(); });
}

ZVMEErrorPtr ZVMECSTASessionImpl::remove() {
    return Act("remove", [](Session& session) { return session.Remove(); });
}

void ZVMECSTASessionImpl::addEventHandler(std::shared_ptr<ZVMECSTASessionEvents> handler) const {
    AddHandler<FacadeCSTASessionEventHandler>("addEventHandler:", std::move(handler),
                                              [](Session& session) -> Session& { return session; });
}

void ZVMECSTASessionImpl::removeEventHandler(
    const std::shared_ptr<ZVMECSTASessionEvents>& handler) const {
    RemoveHandler<FacadeCSTASessionEventHandler>(
        "removeEventHandler:", handler, [](Session& session) -> Session& { return session; });
}

std::shared_ptr<ZVMECSTASession> FacadeCSTASessionEventHandler::Session(
    const EndpointCSTASessionPtr& session) const {
    return ZVMECSTASessionImpl::CreateFromCSTASession(session, Context());
}

void FacadeCSTASessionEventHandler::OnCSTASessionState(const EndpointCSTASessionPtr& session,
                                                       CSTASessionState state,
                                                       KDCSTAReasonCode reason) {
    Deliver(&ZVMECSTASessionEvents::OnCSTASessionState, Session(session),
            static_cast<std::int32_t>(state), static_cast<std::int32_t>(reason));
}

void FacadeCSTASessionEventHandler::OnIncomingRequest(const EndpointCSTASessionPtr& session,
                                                      long id, const std::string& request) {
    Deliver(&ZVMECSTASessionEvents::OnIncomingRequest, Session(session),
            static_cast<std::int64_t>(id), facade::TextFromEngine(request));
}

void FacadeCSTASessionEventHandler::OnIncomingRequestTimeout(const EndpointCSTASessionPtr& session,
                                                             long id, const std::string& request) {
    Deliver(&ZVMECSTASessionEvents::OnIncomingRequestTimeout, Session(session),
            static_cast<std::int64_t>(id), facade::TextFromEngine(request));
}

void FacadeCSTASessionEventHandler::OnIncomingResponse(const EndpointCSTASessionPtr& session,
                                                       long id, const std::string& request,
                                                       const std::string& response) {
    Deliver(&ZVMECSTASessionEvents::OnIncomingResponse, Session(session),
            static_cast<std::int64_t>(id), facade::TextFromEngine(request),
            facade::TextFromEngine(response));
}

void FacadeCSTASessionEventHandler::OnIncomingResponseFailure(const EndpointCSTASessionPtr& session,
                                                              long id, const std::string& request,
                                                              long sipCode) {
    Deliver(&ZVMECSTASessionEvents::OnIncomingResponseFailure, Session(session),
            static_cast<std::int64_t>(id), facade::TextFromEngine(request),
            static_cast<std::int64_t>(sipCode));
}

void FacadeCSTASessionEventHandler::OnError(const EndpointCSTASessionPtr& session, long error) {
    Deliver(&ZVMECSTASessionEvents::OnError, Session(session), static_cast<std::int64_t>(error));
}
