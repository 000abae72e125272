#include "EngineFacade/PatternOnlyFacades.h"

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
const facade::FacadeIdentity ZVMEParticipantImpl::kIdentity = {
    "ZVMEParticipantImpl", "conference::Participant", "conference::Participant"};
const facade::FacadeIdentity ZVMESettingsImpl::kIdentity = {
    "ZVMESettingsImpl", "endpoint::Settings", "endpoint::Settings", "ZVMESettings",
    "9E37FF16-C4CD-4869-BFA3-2D883633899A"};
const facade::FacadeIdentity ZVMECertificateImpl::kIdentity = {
    "ZVMECertificateImpl", "zor::net::CertificateWrapper", "zor::net::CertificateWrapper"};
