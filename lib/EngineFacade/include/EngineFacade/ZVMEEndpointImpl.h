#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "EngineFacade/FacadeContext.h"
#include "EngineFacade/FacadeObject.h"
#include "ZVME/ZVMEEndpoint.h"

class Endpoint;

// The endpoint facade over the desktop endpoint. It keeps every sub-object
// it hands out (and the identity texts) from the first call that got one
// for its whole life; the cache is locked, and the engine is asked without
// the lock held, so concurrent first calls agree on the one stored first.
class ZVMEEndpointImpl final : public ZVMEEndpoint, public facade::FacadeObject<Endpoint> {
public:
    static const facade::FacadeIdentity kIdentity;

    ZVMEEndpointImpl(std::shared_ptr<Endpoint> endpoint,
                     std::shared_ptr<const facade::FacadeContext> context);
    ~ZVMEEndpointImpl() override;

    std::shared_ptr<ZVMEIceFirewallTraversal> iceFirewallTraversal() const override;
    std::shared_ptr<ZVMESIPRegistration> SIPRegistration() const override;
    std::shared_ptr<ZVMEH323Registration> H323Registration() const override;
    std::shared_ptr<ZVMECalls> calls() const override;
    std::shared_ptr<ZVMENetworking> networking() const override;
    std::shared_ptr<ZVMEMediaControls> mediaControls() const override;
    std::shared_ptr<ZVMERecordingManager> recordingManager() const override;
    std::shared_ptr<ZVMERecordingNotificationService> recordingNotificationService() const override;
    std::shared_ptr<ZVMETextHistorySettings> textHistorySettings() const override;
    std::shared_ptr<ZVMECallLog> callLog() const override;
    std::shared_ptr<ZVMECodecSettings> codecSettings() const override;
    std::shared_ptr<ZVMECSTASessions> CSTASessions() const override;
    std::string instanceUUID() const override;
    std::shared_ptr<ZVMEDebugMediaControls> debugMediaControls() const override;
    std::shared_ptr<ZVMEConferenceServices> conferenceServices() const override;
    std::shared_ptr<ZVMEConferences> conferences() const override;
    std::shared_ptr<ZVMEMicrosoftUCExtensions> microsoftUCExtensions() const override;
    std::shared_ptr<ZVMECertificateProvider> certificateProvider() const override;
    std::shared_ptr<ZVMEMWIMailbox> MWIMailbox() const override;
    std::string EPID() const override;

    std::shared_ptr<ZVMESettings> getSettings(const std::optional<std::string>& category,
                                              ZVMEErrorPtr* error) const override;

    void addEventHandler(std::shared_ptr<ZVMEEndpointEvents> handler) const override;
    void removeEventHandler(const std::shared_ptr<ZVMEEndpointEvents>& handler) const override;

    std::string description() const override { return Describe(); }
    bool isImplementedBy(const void* engineObject) const override {
        return ImplementedBy(engineObject);
    }

private:
    // Cached object getter: the stored object, else one made of what `read`
    // copies on "DefDisp" (stored unless another call stored one first).
    template <class Impl, class Protocol, class Read>
    std::shared_ptr<Protocol> Cached(const char* fullName, std::shared_ptr<Protocol>& field,
                                     Read&& read) const;
    // Cached text getter; an empty text is not kept.
    template <class Read>
    std::string CachedText(const char* fullName, std::string& field, Read&& read) const;

    mutable std::mutex m_cacheMutex;
    // Guarded by m_cacheMutex; each set once.
    mutable std::shared_ptr<ZVMEIceFirewallTraversal> m_iceFirewallTraversal;
    mutable std::shared_ptr<ZVMESIPRegistration> m_SIPRegistration;
    mutable std::shared_ptr<ZVMEH323Registration> m_H323Registration;
    mutable std::shared_ptr<ZVMECalls> m_calls;
    mutable std::shared_ptr<ZVMENetworking> m_networking;
    mutable std::shared_ptr<ZVMEMediaControls> m_mediaControls;
    mutable std::shared_ptr<ZVMERecordingManager> m_recordingManager;
    mutable std::shared_ptr<ZVMERecordingNotificationService> m_recordingNotificationService;
    mutable std::shared_ptr<ZVMETextHistorySettings> m_textHistorySettings;
    mutable std::shared_ptr<ZVMECallLog> m_callLog;
    mutable std::shared_ptr<ZVMECodecSettings> m_codecSettings;
    mutable std::shared_ptr<ZVMECSTASessions> m_CSTASessions;
    mutable std::string m_instanceUUID;
    mutable std::shared_ptr<ZVMEDebugMediaControls> m_debugMediaControls;
    mutable std::shared_ptr<ZVMEConferenceServices> m_conferenceServices;
    mutable std::shared_ptr<ZVMEConferences> m_conferences;
    mutable std::shared_ptr<ZVMEMicrosoftUCExtensions> m_microsoftUCExtensions;
    mutable std::shared_ptr<ZVMECertificateProvider> m_certificateProvider;
    mutable std::shared_ptr<ZVMEMWIMailbox> m_MWIMailbox;
    mutable std::string m_EPID;
};
