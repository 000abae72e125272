#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECall.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEObject.h"

class ZVMECSTASession;

// A session's events, delivered on the main executor in the order the engine
// raised them, each with a new object over the session. Bodies are the XML
// texts as received (lossy UTF-8).
class ZVMECSTASessionEvents {
public:
    virtual ~ZVMECSTASessionEvents() = default;
    // States: 0 invalid, 1 idle, 2 inviting, 3 receiving, 4 established,
    // 5 finished. Reasons: 0 finished, 1 none, 2 declined, 3 no response,
    // 4 negative reply, 5 no connection, 6 call to self, 7 lookup failed,
    // 8 wrong state, 9 other.
    virtual void OnCSTASessionState(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                                    std::int32_t /*newState*/, std::int32_t /*reasonCode*/) {}
    virtual void OnIncomingRequest(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                                   std::int64_t /*requestID*/, const std::string& /*request*/) {}
    // The engine answers the request 408 after this.
    virtual void OnIncomingRequestTimeout(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                                          std::int64_t /*requestID*/,
                                          const std::string& /*request*/) {}
    // The request that was answered, then its response.
    virtual void OnIncomingResponse(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                                    std::int64_t /*responseID*/, const std::string& /*request*/,
                                    const std::string& /*sResponse*/) {}
    virtual void OnIncomingResponseFailure(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                                           std::int64_t /*failedRequestId*/,
                                           const std::string& /*failedRequest*/,
                                           std::int64_t /*failedRequestSIPResultCode*/) {}
    // The engine's error code.
    virtual void OnError(const std::shared_ptr<ZVMECSTASession>& /*session*/,
                         std::int64_t /*errorCode*/) {}
};

// One CSTA session: XML requests and responses in SIP INFO requests, on a
// dialog of its own or on a call's. A message is known by the CSeq number of
// the request that carried the CSTA request. Getters answer 0, "" or null
// when the engine object is missing or fails; commands answer null, else the
// code-0 error.
class ZVMECSTASession : public virtual ZVMEObject {
public:
    virtual std::string callID() const = 0;
    // A new object over the call the session rides on; null when none.
    virtual std::shared_ptr<ZVMECall> call() const = 0;
    virtual std::int32_t state() const = 0;
    virtual std::int32_t reasonCode() const = 0;
    // The oldest unanswered request: 0 and "" when there is none.
    virtual std::int64_t nextIncomingRequestID() const = 0;
    virtual std::string nextIncomingRequest() const = 0;
    // The oldest unconsumed response: 0, 0 and "" when there is none.
    virtual std::int64_t nextIncomingResponseID() const = 0;
    virtual std::int64_t nextIncomingResponseSIPResultCode() const = 0;
    virtual std::string nextIncomingResponse() const = 0;

    // Not given: the empty text.
    virtual ZVMEErrorPtr sendRequest(const std::optional<std::string>& request) = 0;
    virtual ZVMEErrorPtr sendResponse(std::int64_t requestID, const std::string& response) = 0;
    // SIPResultCode 300-699, else the code -1 error (integer entry 2).
    virtual ZVMEErrorPtr rejectRequest(std::int64_t requestID, std::int64_t SIPResultCode) = 0;
    virtual ZVMEErrorPtr consumeResponse(std::int64_t responseID) = 0;
    virtual ZVMEErrorPtr hangup() = 0;
    // Takes the session out of the endpoint's collection.
    virtual ZVMEErrorPtr remove() = 0;

    // Each addition delivers every event once more; a removal takes the first
    // registration of that object away.
    virtual void addEventHandler(std::shared_ptr<ZVMECSTASessionEvents> handler) const = 0;
    virtual void removeEventHandler(
        const std::shared_ptr<ZVMECSTASessionEvents>& handler) const = 0;
};
