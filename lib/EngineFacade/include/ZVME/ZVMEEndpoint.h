#pragma once

#include <memory>
#include <optional>
#include <string>

#include "ZVME/ZVMECSTASessions.h"
#include "ZVME/ZVMECallLog.h"
#include "ZVME/ZVMECalls.h"
#include "ZVME/ZVMECertificateProvider.h"
#include "ZVME/ZVMECodecSettings.h"
#include "ZVME/ZVMEConferenceServices.h"
#include "ZVME/ZVMEConferences.h"
#include "ZVME/ZVMEDebugMediaControls.h"
#include "ZVME/ZVMEEndpointEvents.h"
#include "ZVME/ZVMEError.h"
#include "ZVME/ZVMEH323Registration.h"
#include "ZVME/ZVMEIceFirewallTraversal.h"
#include "ZVME/ZVMEMWIMailbox.h"
#include "ZVME/ZVMEMediaControls.h"
#include "ZVME/ZVMEMicrosoftUCExtensions.h"
#include "ZVME/ZVMENetworking.h"
#include "ZVME/ZVMEObject.h"
#include "ZVME/ZVMERecordingManager.h"
#include "ZVME/ZVMERecordingNotificationService.h"
#include "ZVME/ZVMESIPRegistration.h"
#include "ZVME/ZVMESettings.h"
#include "ZVME/ZVMETextHistorySettings.h"

// The endpoint: the way to every per-endpoint object, its identity texts and
// the registration of the application's event handlers. Any thread.
//
// Each object getter answers, on every call of one endpoint object, the
// object it made at the first call that found the engine object (null until
// then, and without an endpoint); two endpoint objects hand out distinct
// objects over the same engine objects. The text getters answer the text
// read at the first call that got one; "" without an endpoint. Once the
// root is gone, the getters answer null and "".
class ZVMEEndpoint : public virtual ZVMEObject {
public:
    virtual std::shared_ptr<ZVMEIceFirewallTraversal> iceFirewallTraversal() const = 0;
    virtual std::shared_ptr<ZVMESIPRegistration> SIPRegistration() const = 0;
    // The desktop endpoint has no H.323 registration: null.
    virtual std::shared_ptr<ZVMEH323Registration> H323Registration() const = 0;
    virtual std::shared_ptr<ZVMECalls> calls() const = 0;
    virtual std::shared_ptr<ZVMENetworking> networking() const = 0;
    virtual std::shared_ptr<ZVMEMediaControls> mediaControls() const = 0;
    virtual std::shared_ptr<ZVMERecordingManager> recordingManager() const = 0;
    virtual std::shared_ptr<ZVMERecordingNotificationService> recordingNotificationService()
        const = 0;
    virtual std::shared_ptr<ZVMETextHistorySettings> textHistorySettings() const = 0;
    virtual std::shared_ptr<ZVMECallLog> callLog() const = 0;
    virtual std::shared_ptr<ZVMECodecSettings> codecSettings() const = 0;
    virtual std::shared_ptr<ZVMECSTASessions> CSTASessions() const = 0;
    // The endpoint's persistent instance UUID.
    virtual std::string instanceUUID() const = 0;
    // Over the same engine object as mediaControls(), cached apart.
    virtual std::shared_ptr<ZVMEDebugMediaControls> debugMediaControls() const = 0;
    virtual std::shared_ptr<ZVMEConferenceServices> conferenceServices() const = 0;
    virtual std::shared_ptr<ZVMEConferences> conferences() const = 0;
    virtual std::shared_ptr<ZVMEMicrosoftUCExtensions> microsoftUCExtensions() const = 0;
    virtual std::shared_ptr<ZVMECertificateProvider> certificateProvider() const = 0;
    virtual std::shared_ptr<ZVMEMWIMailbox> MWIMailbox() const = 0;
    virtual std::string EPID() const = 0;

    // A new object on every call over the endpoint's settings group of that
    // name (nullopt: ""), which the endpoint makes at its first request and
    // keeps. A name holding "\" (the store's subkey separator) gives the
    // code -1 error (index 1 "category", code 3 with its offset); no
    // endpoint the code-0 error; an engine failure its error; null with a
    // null error when the engine gives no group.
    virtual std::shared_ptr<ZVMESettings> getSettings(const std::optional<std::string>& category,
                                                      ZVMEErrorPtr* error) const = 0;

    // Each addition registers one more bridge for `handler` (added twice,
    // each event is delivered twice); a removal takes one. Null is ignored.
    virtual void addEventHandler(std::shared_ptr<ZVMEEndpointEvents> handler) const = 0;
    virtual void removeEventHandler(const std::shared_ptr<ZVMEEndpointEvents>& handler) const = 0;
};
