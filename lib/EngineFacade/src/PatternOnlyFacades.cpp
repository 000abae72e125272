#include "EngineFacade/PatternOnlyFacades.h"

const facade::FacadeIdentity ZVMETextHistorySettingsImpl::kIdentity = {
    "ZVMETextHistorySettingsImpl", "endpoint::TextHistorySettings",
    "endpoint::TextHistorySettings"};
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
