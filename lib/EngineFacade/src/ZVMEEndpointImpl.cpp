/*
 * Gives the application the endpoint and, through it, the facades of the engine's sub-objects. The
 * getters for sub-objects go through Cached, which makes a facade at the first successful call and
 * returns the same one from then on; two text properties do the same through CachedText. All these
 * fields share m_cacheMutex, which is never held while the engine is asked. Each cached facade
 * also holds the engine endpoint, and it gets this object's Context, which it can pass on to
 * facades it makes. Settings groups are looked up by name and are not cached.
 */
#include "EngineFacade/ZVMEEndpointImpl.h"

#include <utility>

#include "EngineFacade/FacadeEndpointEventHandler.h"
#include "EngineFacade/ZVMECSTASessionImpl.h"
#include "EngineFacade/ZVMECSTASessionsImpl.h"
#include "EngineFacade/ZVMECallLogImpl.h"
#include "EngineFacade/ZVMECallsImpl.h"
#include "EngineFacade/ZVMECertificateProviderImpl.h"
#include "EngineFacade/ZVMECodecSettingsImpl.h"
#include "EngineFacade/ZVMEConferenceServicesImpl.h"
#include "EngineFacade/ZVMEConferencesImpl.h"
#include "EngineFacade/ZVMEDebugMediaControlsImpl.h"
#include "EngineFacade/ZVMEH323RegistrationImpl.h"
#include "EngineFacade/ZVMEIceFirewallTraversalImpl.h"
#include "EngineFacade/ZVMEMWIMailboxImpl.h"
#include "EngineFacade/ZVMEMediaControlsImpl.h"
#include "EngineFacade/ZVMEMicrosoftUCExtensionsImpl.h"
#include "EngineFacade/ZVMENetworkingImpl.h"
#include "EngineFacade/ZVMERecordingManagerImpl.h"
#include "EngineFacade/ZVMERecordingNotificationServiceImpl.h"
#include "EngineFacade/ZVMESIPRegistrationImpl.h"
#include "EngineFacade/ZVMESettingsImpl.h"
#include "EngineFacade/ZVMETextHistorySettingsImpl.h"
#include "MediaEngine/Endpoint.h"
#include "endpoint/Calls.h"
#include "endpoint/EndpointCSTASessions.h"
#include "zor/base/Exception.h"

const facade::FacadeIdentity ZVMEEndpointImpl::kIdentity = {"ZVMEEndpointImpl", "Endpoint",
                                                            "Endpoint", "ZVMEEndpoint",
                                                            "07A6F7E9-3463-4BBC-95D6-15FC09ED45CA"};

ZVMEEndpointImpl::ZVMEEndpointImpl(std::shared_ptr<Endpoint> endpoint,
                                   std::shared_ptr<const facade::FacadeContext> context)
    : FacadeObject(std::move(endpoint), std::move(context), kIdentity) {}

ZVMEEndpointImpl::~ZVMEEndpointImpl() = default;

namespace {

// The engine's sub-objects point into the endpoint that owns them: a
// sub-object the application keeps holds the endpoint too, and lets it go
// after itself, so that the endpoint outlives it also once the root is gone.
template <class Sub>
std::shared_ptr<Sub> KeepingEndpoint(std::shared_ptr<Sub> sub, std::shared_ptr<Endpoint> endpoint) {
    struct Owners {
        // Members are destroyed in reverse order of declaration, so sub goes first and endpoint
        // last. Swapping the two lines would let the endpoint go while the sub-object still points
        // into it.
        std::shared_ptr<Endpoint> endpoint;  // destroyed after the sub-object
        std::shared_ptr<Sub> sub;
    };
    // Must be read before sub is moved from; afterwards sub.get() would give null.
    Sub* raw = sub.get();
    auto owners = std::make_shared<Owners>(Owners{std::move(endpoint), std::move(sub)});
    // The aliasing constructor: the result points at the sub-object but counts references on
    // Owners, so the last copy releases both in the order above. For a null sub the result also
    // tests as null, though it still holds the endpoint.
    return std::shared_ptr<Sub>(std::move(owners), raw);
}

}  // namespace

// Returns the facade kept in field, or makes it. Two threads may both find the field empty and
// both make a facade; the second lock lets the first one win. If A is stored first, the thread
// that made B returns A and drops B, so callers share one facade.
template <class Impl, class Protocol, class Read>
std::shared_ptr<Protocol> ZVMEEndpointImpl::Cached(const char* fullName,
                                                   std::shared_ptr<Protocol>& field,
                                                   Read&& read) const {
    // Once the root is gone, nothing is answered (GetObject says so).
    if (!RootGone()) {
        std::lock_guard lock(m_cacheMutex);
        if (field) {
            // This path does not reach GetObject, so the call is traced here.
            m_log.Trace("%s", fullName);
            return field;
        }
    }
    // The engine is asked without the lock: a call on "DefDisp" from within
    // a block of another thread's first call must not wait for it.
    std::shared_ptr<Protocol> made = GetObject(
        fullName, std::forward<Read>(read), [this](auto sub) -> std::shared_ptr<Protocol> {
            // The qualifier is needed: plain Impl names the template parameter in this function,
            // not the method that returns the engine endpoint.
            return facade::MakeFacade<Impl>(KeepingEndpoint(std::move(sub), FacadeObject::Impl()),
                                            Context());
        });
    // A missing sub-object is not remembered, so the next call asks the engine again.
    if (!made) {
        return nullptr;
    }
    std::lock_guard lock(m_cacheMutex);
    // The field is looked at again because another thread may have filled it while no lock was
    // held. A facade that lost the race is destroyed after the lock is released, since made was
    // declared before it.
    if (!field) {
        field = std::move(made);
    }
    return field;
}

// The counterpart of Cached for texts, where an empty field means not yet known. The text is
// returned as a copy made under the lock.
template <class Read>
std::string ZVMEEndpointImpl::CachedText(const char* fullName, std::string& field,
                                         Read&& read) const {
    if (!RootGone()) {
        std::lock_guard lock(m_cacheMutex);
        if (!field.empty()) {
            m_log.Trace("%s", fullName);
            return field;
        }
    }
    std::string text = GetText(fullName, std::forward<Read>(read));
    // An empty answer is not stored, so a property the engine fills in later is still picked up.
    // Once a text has been stored it stays for the life of this object, even if the engine's value
    // changes; use this only for values that are fixed once known.
    if (text.empty()) {
        return text;
    }
    std::lock_guard lock(m_cacheMutex);
    // As in Cached, the first text stored wins and later callers get that one.
    if (field.empty()) {
        field = std::move(text);
    }
    return field;
}

std::shared_ptr<ZVMEIceFirewallTraversal> ZVMEEndpointImpl::iceFirewallTraversal() const {
    return Cached<ZVMEIceFirewallTraversalImpl>(
        "-[ZVMEEndpointImpl iceFirewallTraversal]", m_iceFirewallTraversal,
        [](Endpoint& endpoint) { return endpoint.GetIceFirewallTraversal(); });
}

std::shared_ptr<ZVMESIPRegistration> ZVMEEndpointImpl::SIPRegistration() const {
    return Cached<ZVMESIPRegistrationImpl>(
        "-[ZVMEEndpointImpl SIPRegistration]", m_SIPRegistration,
        [](Endpoint& endpoint) { return endpoint.GetRegistration(); });
}

std::shared_ptr<ZVMEH323Registration> ZVMEEndpointImpl::H323Registration() const {
    return Cached<ZVMEH323RegistrationImpl>(
        "-[ZVMEEndpointImpl H323Registration]", m_H323Registration,
        [](Endpoint& endpoint) { return endpoint.GetH323Registration(); });
}

std::shared_ptr<ZVMECalls> ZVMEEndpointImpl::calls() const {
    return Cached<ZVMECallsImpl>("-[ZVMEEndpointImpl calls]", m_calls, [](Endpoint& endpoint) {
        // The facade needs the concrete endpoint::Calls, while GetCalls returns another pointer
        // type. If the object is of a different class the cast gives null rather than a wrong
        // pointer.
        return std::dynamic_pointer_cast<endpoint::Calls>(endpoint.GetCalls());
    });
}

std::shared_ptr<ZVMENetworking> ZVMEEndpointImpl::networking() const {
    return Cached<ZVMENetworkingImpl>("-[ZVMEEndpointImpl networking]", m_networking,
                                      [](Endpoint& endpoint) { return endpoint.GetNetworking(); });
}

std::shared_ptr<ZVMEMediaControls> ZVMEEndpointImpl::mediaControls() const {
    // debugMediaControls below reads from the same engine getter but wraps the result in another
    // facade class and keeps it in its own field. The two facades are thus separate objects over
    // what GetDesktopMediaControls returns.
    return Cached<ZVMEMediaControlsImpl>(
        "-[ZVMEEndpointImpl mediaControls]", m_mediaControls,
        [](Endpoint& endpoint) { return endpoint.GetDesktopMediaControls(); });
}

std::shared_ptr<ZVMERecordingManager> ZVMEEndpointImpl::recordingManager() const {
    return Cached<ZVMERecordingManagerImpl>(
        "-[ZVMEEndpointImpl recordingManager]", m_recordingManager,
        [](Endpoint& endpoint) { return endpoint.GetRecordingManager(); });
}

std::shared_ptr<ZVMERecordingNotificationService> ZVMEEndpointImpl::recordingNotificationService()
    const {
    return Cached<ZVMERecordingNotificationServiceImpl>(
        "-[ZVMEEndpointImpl recordingNotificationService]", m_recordingNotificationService,
        [](Endpoint& endpoint) { return endpoint.GetRecordingNotificationService(); });
}

std::shared_ptr<ZVMETextHistorySettings> ZVMEEndpointImpl::textHistorySettings() const {
    return Cached<ZVMETextHistorySettingsImpl>(
        "-[ZVMEEndpointImpl textHistorySettings]", m_textHistorySettings,
        [](Endpoint& endpoint) { return endpoint.GetTextHistorySettings(); });
}

std::shared_ptr<ZVMECallLog> ZVMEEndpointImpl::callLog() const {
    return Cached<ZVMECallLogImpl>("-[ZVMEEndpointImpl callLog]", m_callLog,
                                   [](Endpoint& endpoint) { return endpoint.GetCallLog(); });
}

std::shared_ptr<ZVMECodecSettings> ZVMEEndpointImpl::codecSettings() const {
    return Cached<ZVMECodecSettingsImpl>(
        "-[ZVMEEndpointImpl codecSettings]", m_codecSettings,
        [](Endpoint& endpoint) { return endpoint.GetCodecSettings(); });
}

std::shared_ptr<ZVMECSTASessions> ZVMEEndpointImpl::CSTASessions() const {
    return Cached<ZVMECSTASessionsImpl>(
        "-[ZVMEEndpointImpl CSTASessions]", m_CSTASessions, [](Endpoint& endpoint) {
            // Cast to the concrete class for the same reason as in calls(), with null when the
            // object is something else.
            return std::dynamic_pointer_cast<EndpointCSTASessions>(endpoint.GetCSTASessions());
        });
}

std::string ZVMEEndpointImpl::instanceUUID() const {
    // Cached as text, so the engine is asked until it gives a value that is not empty.
    return CachedText("-[ZVMEEndpointImpl instanceUUID]", m_instanceUUID,
                      [](Endpoint& endpoint) { return endpoint.GetInstanceUUID(); });
}

std::shared_ptr<ZVMEDebugMediaControls> ZVMEEndpointImpl::debugMediaControls() const {
    return Cached<ZVMEDebugMediaControlsImpl>(
        "-[ZVMEEndpointImpl debugMediaControls]", m_debugMediaControls,
        [](Endpoint& endpoint) { return endpoint.GetDesktopMediaControls(); });
}

std::shared_ptr<ZVMEConferenceServices> ZVMEEndpointImpl::conferenceServices() const {
    return Cached<ZVMEConferenceServicesImpl>(
        "-[ZVMEEndpointImpl conferenceServices]", m_conferenceServices,
        [](Endpoint& endpoint) { return endpoint.GetConferenceServices(); });
}

std::shared_ptr<ZVMEConferences> ZVMEEndpointImpl::conferences() const {
    // The facade made here wraps the conferences it hands out with the Context it receives from
    // this endpoint.
    return Cached<ZVMEConferencesImpl>(
        "-[ZVMEEndpointImpl conferences]", m_conferences,
        [](Endpoint& endpoint) { return endpoint.GetConferenceCollection(); });
}

std::shared_ptr<ZVMEMicrosoftUCExtensions> ZVMEEndpointImpl::microsoftUCExtensions() const {
    return Cached<ZVMEMicrosoftUCExtensionsImpl>(
        "-[ZVMEEndpointImpl microsoftUCExtensions]", m_microsoftUCExtensions,
        [](Endpoint& endpoint) { return endpoint.GetUCExtensions(); });
}

std::shared_ptr<ZVMECertificateProvider> ZVMEEndpointImpl::certificateProvider() const {
    return Cached<ZVMECertificateProviderImpl>(
        "-[ZVMEEndpointImpl certificateProvider]", m_certificateProvider,
        [](Endpoint& endpoint) { return endpoint.GetCertificateProvider(); });
}

std::shared_ptr<ZVMEMWIMailbox> ZVMEEndpointImpl::MWIMailbox() const {
    return Cached<ZVMEMWIMailboxImpl>("-[ZVMEEndpointImpl MWIMailbox]", m_MWIMailbox,
                                      [](Endpoint& endpoint) { return endpoint.GetMailbox(); });
}

std::string ZVMEEndpointImpl::EPID() const {
    return CachedText("-[ZVMEEndpointImpl EPID]", m_EPID,
                      [](Endpoint& endpoint) { return endpoint.GetEPID(); });
}

// Finds a settings group by name. The name varies from call to call, so there is no field to cache
// it in: each successful call makes a facade anew, and callers should not compare the pointers.
std::shared_ptr<ZVMESettings> ZVMEEndpointImpl::getSettings(
    const std::optional<std::string>& category, ZVMEErrorPtr* error) const {
    static constexpr const char* kName = "-[ZVMEEndpointImpl getSettings:error:]";
    const std::string name = category.value_or(std::string());
    std::shared_ptr<endpoint::Settings> group;
    ZVMEErrorPtr failure = Validate(
        kName,
        [&](facade::ValidationErrorsBase&) {
            // A "\" would open a subkey below the group.
            const std::size_t at = name.find('\\');
            // Checked before the engine sees the name. The position of the first backslash goes
            // into the exception, counted from 0: for audio\x it is 5. The 1 is the number of the
            // argument.
            if (at != std::string::npos) {
                throw zor::base::InvalidStringParameterException(
                    zor::base::InvalidParameterException::InvalidCharacter, 1, "category", name,
                    nullptr, zor::base::InvalidStringParameterException::NoMaximumLength, at);
            }
        },
        [&]() -> ZVMEErrorPtr {
            // Query reports into a local and Validate returns it, so a refused name and an engine
            // failure reach the caller through the same variable. In either case the caller's
            // error, if given, is written once, below.
            ZVMEErrorPtr queried;
            group = Query<std::shared_ptr<endpoint::Settings>>(
                kName, &queried, [&](Endpoint& endpoint) { return endpoint.GetSettings(name); });
            return queried;
        });
    if (error != nullptr) {
        *error = failure;
    }
    return facade::MakeFacade<ZVMESettingsImpl>(std::move(group), Context());
}

// Selects the endpoint's EndpointEvents base as the event source. removeEventHandler has to use
// the same adapter type and the same base to look in the place where this one registered.
void ZVMEEndpointImpl::addEventHandler(std::shared_ptr<ZVMEEndpointEvents> handler) const {
    AddHandler<FacadeEndpointEventHandler>(
        "-[ZVMEEndpointImpl addEventHandler:]", std::move(handler),
        [](Endpoint& endpoint) -> EndpointBase::EndpointEvents& { return endpoint; });
}

void ZVMEEndpointImpl::removeEventHandler(
    const std::shared_ptr<ZVMEEndpointEvents>& handler) const {
    RemoveHandler<FacadeEndpointEventHandler>(
        "-[ZVMEEndpointImpl removeEventHandler:]", handler,
        [](Endpoint& endpoint) -> EndpointBase::EndpointEvents& { return endpoint; });
}
