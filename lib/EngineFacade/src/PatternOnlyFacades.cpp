#include "EngineFacade/PatternOnlyFacades.h"

const facade::FacadeIdentity ZVMECallsImpl::kIdentity = {"ZVMECallsImpl", "endpoint::Calls",
                                                         "endpoint::Calls", "ZVMECalls",
                                                         "C1E68B21-0F1C-4781-A32C-800DCB4D23E6"};
const facade::FacadeIdentity ZVMEDebugMediaControlsImpl::kIdentity = {
    "ZVMEDebugMediaControlsImpl", "endpoint::MediaControls", "endpoint::MediaControls"};
const facade::FacadeIdentity ZVMETextHistorySettingsImpl::kIdentity = {
    "ZVMETextHistorySettingsImpl", "endpoint::TextHistorySettings",
    "endpoint::TextHistorySettings"};
const facade::FacadeIdentity ZVMECallInfoImpl::kIdentity = {
    "ZVMECallInfoImpl", "EndpointObject::CallInfo", "EndpointObject::CallInfo"};
const facade::FacadeIdentity ZVMECodecSettingsImpl::kIdentity = {
    "ZVMECodecSettingsImpl", "endpoint::CodecSettings", "endpoint::CodecSettings",
    "ZVMECodecSettings", "FAE6E2F0-C164-4db7-9E86-CF2098F4F957"};
const facade::FacadeIdentity ZVMEConferenceServicesImpl::kIdentity = {
    "ZVMEConferenceServicesImpl", "conference::ConferenceServices",
    "conference::ConferenceServices"};
const facade::FacadeIdentity ZVMEConferenceServiceImpl::kIdentity = {
    "ZVMEConferenceServiceImpl", "conference::ConferenceService", "conference::ConferenceService"};
const facade::FacadeIdentity ZVMEConferencesImpl::kIdentity = {
    "ZVMEConferencesImpl", "conference::Conferences", "conference::Conferences"};
const facade::FacadeIdentity ZVMEConferenceImpl::kIdentity = {
    "ZVMEConferenceImpl", "conference::Conference", "conference::Conference"};
const facade::FacadeIdentity ZVMEParticipantImpl::kIdentity = {
    "ZVMEParticipantImpl", "conference::Participant", "conference::Participant"};
const facade::FacadeIdentity ZVMESettingsImpl::kIdentity = {
    "ZVMESettingsImpl", "endpoint::Settings", "endpoint::Settings", "ZVMESettings",
    "9E37FF16-C4CD-4869-BFA3-2D883633899A"};
const facade::FacadeIdentity ZVMECertificateImpl::kIdentity = {
    "ZVMECertificateImpl", "zor::net::CertificateWrapper", "zor::net::CertificateWrapper"};
const facade::FacadeIdentity ZVMECallImpl::kIdentity = {"ZVMECallImpl", "EndpointCall",
                                                        "EndpointCall", "ZVMECall",
                                                        "8310421E-9CAB-4AB5-9723-F918FCA29F9D"};
