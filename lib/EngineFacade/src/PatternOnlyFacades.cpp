#include "EngineFacade/PatternOnlyFacades.h"

const facade::FacadeIdentity ZVMEIceFirewallTraversalImpl::kIdentity = {
    "ZVMEIceFirewallTraversalImpl", "IceFirewallTraversal", "IceFirewallTraversal",
    "ZVMEIceFirewallTraversal", "CB3D3161-1B4B-4A35-AB2F-6EB29E285FFD"};
const facade::FacadeIdentity ZVMESIPRegistrationImpl::kIdentity = {
    "ZVMESIPRegistrationImpl", "SIPRegistration", "SIPRegistration", "ZVMESIPRegistration",
    "007EF2F7-0D1C-4ab6-BBC9-D436A09D7F2F"};
const facade::FacadeIdentity ZVMEH323RegistrationImpl::kIdentity = {
    "ZVMEH323RegistrationImpl", "H323Registration", "H323Registration"};
const facade::FacadeIdentity ZVMECallsImpl::kIdentity = {"ZVMECallsImpl", "endpoint::Calls",
                                                         "endpoint::Calls", "ZVMECalls",
                                                         "C1E68B21-0F1C-4781-A32C-800DCB4D23E6"};
const facade::FacadeIdentity ZVMENetworkingImpl::kIdentity = {
    "ZVMENetworkingImpl", "endpoint::Networking", "endpoint::Networking", "ZVMENetworking",
    "2FD69D94-CA3C-4181-9B1F-4AE48B0EB191"};
const facade::FacadeIdentity ZVMEMediaControlsImpl::kIdentity = {
    "ZVMEMediaControlsImpl", "endpoint::MediaControls", "endpoint::MediaControls",
    "ZVMEMediaControls", "9387A44C-8E9C-4803-AF90-778C04FC3E5E"};
const facade::FacadeIdentity ZVMERecordingManagerImpl::kIdentity = {
    "ZVMERecordingManagerImpl", "recording::Manager", "recording::Manager"};
const facade::FacadeIdentity ZVMERecordingNotificationServiceImpl::kIdentity = {
    "ZVMERecordingNotificationServiceImpl", "recording::NotificationService",
    "recording::NotificationService"};
const facade::FacadeIdentity ZVMETextHistorySettingsImpl::kIdentity = {
    "ZVMETextHistorySettingsImpl", "endpoint::TextHistorySettings",
    "endpoint::TextHistorySettings"};
const facade::FacadeIdentity ZVMECallLogImpl::kIdentity = {"ZVMECallLogImpl", "calllog::CallLog",
                                                           "calllog::CallLog", "ZVMECallLog",
                                                           "621F63EA-3CC7-4229-9E71-B5E4015587BA"};
const facade::FacadeIdentity ZVMECSTASessionsImpl::kIdentity = {
    "ZVMECSTASessionsImpl", "EndpointCSTASessions", "EndpointCSTASessions", "ZVMECSTASessions",
    "A294FDB2-7F86-4a6d-B203-0689D81A0235"};
const facade::FacadeIdentity ZVMECSTASessionImpl::kIdentity = {
    "ZVMECSTASessionImpl", "EndpointCSTASession", "EndpointCSTASession", "ZVMECSTASession",
    "14AA6F38-4806-4b63-83C0-6F6DF70FF864"};
const facade::FacadeIdentity ZVMEConferenceServicesImpl::kIdentity = {
    "ZVMEConferenceServicesImpl", "conference::ConferenceServices",
    "conference::ConferenceServices"};
const facade::FacadeIdentity ZVMEConferenceServiceImpl::kIdentity = {
    "ZVMEConferenceServiceImpl", "conference::ConferenceService", "conference::ConferenceService"};
const facade::FacadeIdentity ZVMEConferencesImpl::kIdentity = {
    "ZVMEConferencesImpl", "conference::Conferences", "conference::Conferences"};
const facade::FacadeIdentity ZVMEConferenceImpl::kIdentity = {
    "ZVMEConferenceImpl", "conference::Conference", "conference::Conference"};
const facade::FacadeIdentity ZVMEMicrosoftUCExtensionsImpl::kIdentity = {
    "ZVMEMicrosoftUCExtensionsImpl", "MicrosoftUCExtensions", "MicrosoftUCExtensions"};
const facade::FacadeIdentity ZVMECertificateProviderImpl::kIdentity = {
    "ZVMECertificateProviderImpl", "ClientCertificateProvider", "ClientCertificateProvider"};
const facade::FacadeIdentity ZVMEMWIMailboxImpl::kIdentity = {"ZVMEMWIMailboxImpl", "MWI::Mailbox",
                                                              "MWI::Mailbox"};
const facade::FacadeIdentity ZVMEMessagesSummaryImpl::kIdentity = {
    "ZVMEMessagesSummaryImpl", "MWI::MessagesSummary", "MWI::MessagesSummary"};
const facade::FacadeIdentity ZVMECertificateImpl::kIdentity = {
    "ZVMECertificateImpl", "zor::net::CertificateWrapper", "zor::net::CertificateWrapper"};
const facade::FacadeIdentity ZVMECallImpl::kIdentity = {"ZVMECallImpl", "EndpointCall",
                                                        "EndpointCall", "ZVMECall",
                                                        "8310421E-9CAB-4AB5-9723-F918FCA29F9D"};
