/*
 * Gives call outcomes a plain 32-bit signed number, from 0 to 33 without gaps, that converts to an
 * integer without a cast.
 */
#pragma once

// The reason reported with every call-state event; derived from the call's
// last KDTError.

#include <cstdint>

// Each value is written out, so inserting or reordering a line does not renumber the others.
enum KDCallReasonCode : std::int32_t {
    KDCRC_Success = 0,
    // Not zero, so a bare nonzero test on the code also catches this value, not just the failures
    // below.
    KDCRC_StillActive = 1,
    KDCRC_InviteRejected = 2,
    KDCRC_InviteTimeout = 3,
    KDCRC_InviteFailed = 4,
    KDCRC_NoConnection = 5,
    KDCRC_InsufficientBandwidth = 6,
    KDCRC_CallToSelfRefused = 7,
    KDCRC_DNSLookupFailed = 8,
    KDCRC_TransferReferTimeout = 9,
    KDCRC_TransferReferFailed = 10,
    KDCRC_TransferReferDeclined = 11,
    KDCRC_TransferBusy = 12,
    KDCRC_TransferNoAnswer = 13,
    KDCRC_TransferHoldFailed = 14,
    KDCRC_TransferResumeFailed = 15,
    KDCRC_NoMediaFlow = 16,
    KDCRC_AudioDeviceFailed = 17,
    KDCRC_ProxyIsNotSecure = 18,
    KDCRC_SecureConnectionDisabled = 19,
    KDCRC_SetupFailed = 20,
    KDCRC_InvalidTransportType = 21,
    KDCRC_HardwareEncoderLost = 22,
    KDCRC_ICEProbingFailed = 23,
    KDCRC_BandwidthManagementRestricted = 24,
    KDCRC_DomainRestricted = 25,
    KDCRC_Redirected = 26,
    KDCRC_SingleParticipantTerminatedByTimeout = 27,
    KDCRC_ParticipantTerminatedByHost = 28,
    KDCRC_ConferenceTerminatedByHost = 29,
    KDCRC_ConferenceHostHasNotArrived = 30,
    KDCRC_ConferenceHostLeftConference = 31,
    KDCRC_ConferenceHostMessageTimeout = 32,
    // The highest value, not a count: a table indexed by these codes needs 34 entries.
    KDCRC_Unknown = 33,
};
