#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <boost/optional.hpp>

#include "endpoint/CallsEventHandler.h"
#include "endpoint/EndpointBaseParts.h"
#include "zor/base/EventSource.h"
#include "zor/base/KDTError.h"
#include "zor/base/SequenceGuard.h"
#include "zor/log/Category.h"

class EndpointBase;
class EndpointCall;

namespace zor::net {
class inet_address;
}

class SipAuthentication;
class SipStatusCode;

namespace zor::sip {
class SipInviteService;
enum SIPSubType : std::int32_t;
}  // namespace zor::sip

namespace endpoint {

// The endpoint's live calls, in the order they entered. Tells its handlers
// about every call that enters or leaves. Bound to the endpoint's dispatcher;
// handlers may call back into it, so every walk goes over a copy of the list.
//
// Argument and state errors are thrown as zor::base exceptions:
// InvalidOperationException (network down), InvalidStringParameterException
// (an unusable URL), AddressFamilyMismatchException and
// InvalidIntegerParameterException (a position out of range).
//
// It is also the endpoint's call part (EndpointBaseCalls), which the
// endpoint's parts factory hands to it.
class Calls : public events::EventSource<CallsEventHandler*>, public EndpointBaseCalls {
public:
    using CallPtr = std::shared_ptr<EndpointCall>;

    explicit Calls(EndpointBase* endpoint);
    ~Calls() override;

    // An outgoing call object of the endpoint with that Call-ID (empty: a new
    // one), added and announced. Empty when the endpoint gives none.
    CallPtr CreateCall(const std::string& id, zor::sip::SIPSubType subType) override;
    // The call object for a received INVITE, added and announced.
    CallPtr CreateCall(const zor::sip::SipInviteService& service, zor::sip::SIPSubType subType);

    // A checked outgoing call to the URL; empty when the call refused the URL
    // (it then leaves the collection again, announced).
    CallPtr CreateNewCall(const std::string& remoteUrl,
                          const boost::optional<std::string>& remoteDisplayName);
    // The same with a given Call-ID and remote Contact; the URL is taken as it
    // stands and the network state is not checked.
    CallPtr CreateNewCallEx(const std::string& id, const std::string& remoteUrl,
                            const boost::optional<std::string>& remoteDisplayName,
                            const boost::optional<std::string>& remoteContact);
    // Throws when the URL does not parse or names an IP literal of the other
    // family than `localAddress`.
    void CreateNewCall_Validate(const zor::net::inet_address& localAddress,
                                const std::string& remoteUrl) const;

    // CleanupCalls; always true.
    bool RemoveTerminatedCalls();
    // Removes every finished call, announcing each.
    void CleanupCalls() override;
    // Removes the call with that Call-ID, if any, announcing it; false when
    // there was none.
    bool RemoveCall(const std::string& id) override;
    // Resets every unfinished call with the error; 20000 and 80009 also drop
    // every call's retired clients and dialogs.
    void TerminateCalls(KDTError error);
    void TerminateAllCalls(const KDTError& error) override { TerminateCalls(error); }

    // Whether a new incoming call is one of this endpoint's own INVITEs.
    bool IsCallToSelf(EndpointCall* call) const override;

    CallPtr GetCall(const EndpointCall* call) const;
    CallPtr GetCallById(const std::string& id) const override;
    // Empty when the position is not below the count.
    CallPtr GetCall(std::size_t position) const override;
    CallPtr GetCall(const std::string& id) const;
    // The call at the position; throws when it is not below the count.
    void GetItem(std::uint32_t position, CallPtr& call) const;
    void GetItem_Validate(std::uint32_t position) const;
    void GetItem(const std::string& id, CallPtr& call) const;
    bool HasItemWithKey(const std::string& id) const;
    std::size_t GetCount() const override;
    // The endpoint the collection belongs to.
    EndpointBase* GetEndpoint() const { return m_endpoint; }

    std::uint32_t CountRingingCalls() const;
    CallPtr GetFirstRingingCall() const;
    void RejectRingingCalls(const SipStatusCode& status);
    std::uint32_t CountLocalHeldCalls() const;
    CallPtr GetFirstLocalHeldCall() const;

    // Neither idle, ringing in, finished nor established on local hold.
    static bool IsActiveCall(const CallPtr& call);
    // Whether an active call other than `except` exists.
    bool HasActiveCall(const EndpointCall* except) const override;
    bool HasActiveRDPCall(const EndpointCall* except) const override;
    std::uint32_t GetActiveCallsCount() const;

    // New credentials for every call neither finished nor invalid.
    void UpdateAuthentication(const std::shared_ptr<SipAuthentication>& credentials);

    void OnCallCreated(const CallPtr& call);
    void OnCallRemoved(const CallPtr& call);

private:
    CallPtr Add(CallPtr call);
    CallPtr CompleteOutgoing(const CallPtr& call);
    // A call whose address or contact was refused leaves again.
    CallPtr GiveUp(const CallPtr& call);
    std::string ToCallUrl(const std::string& url) const;
    // The endpoint's SIP address.
    zor::net::inet_address LocalAddress() const;
    // The calls as they are now: walks go over this copy.
    std::vector<CallPtr> Snapshot() const { return m_calls; }

    zor::log::Category& m_log;
    std::vector<CallPtr> m_calls;
    EndpointBase* m_endpoint;  // the owner
    zor::base::SequenceGuard m_sequence;
};

}  // namespace endpoint
