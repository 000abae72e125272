/*
 * Turns the enum values of the call-statistics records into the texts written to the document, one
 * to_string overload per enum. Each overload has its own table, built on its first call, and a
 * value without an entry gives "Unknown" instead of an error. The texts are part of the document's
 * format: readers see them as values, and for media stream types as member names, so changing one
 * changes the output.
 */
#include "stats/CallStatsEnums.h"

#include <cstdint>
#include <map>

namespace stats::enums {

namespace {

using Table = std::map<std::int32_t, std::string>;

// Searches with find, since the table is const and a miss must not add an entry. The result is a
// copy, so callers cannot alter the table through it.
std::string Lookup(const Table& table, std::int32_t value) {
    const auto it = table.find(value);
    return it != table.end() ? it->second : std::string("Unknown");
}

}  // namespace

std::string to_string(KDCallType value) {
    // A function-local static is initialized once, even when several threads make the first call
    // together. It is const and only read from then on, so the lookups need no lock.
    static const Table table{
        {KDCT_Inbound, "KDCT_Inbound"},
        {KDCT_Outbound, "KDCT_Outbound"},
        {KDCT_Missed, "KDCT_Missed"},
    };
    return Lookup(table, value);
}

std::string to_string(KDCallReasonCode value) {
    // The serializer casts a stored number to this enum, so values outside the list can arrive
    // here. They print as "Unknown", which differs from the listed KDCRC_Unknown, printed as
    // "KDCRC_Unknown". A new reason code needs a row here to appear by name.
    static const Table table{
        {KDCRC_Success, "KDCRC_Success"},
        {KDCRC_StillActive, "KDCRC_StillActive"},
        {KDCRC_InviteRejected, "KDCRC_InviteRejected"},
        {KDCRC_InviteTimeout, "KDCRC_InviteTimeout"},
        {KDCRC_InviteFailed, "KDCRC_InviteFailed"},
        {KDCRC_NoConnection, "KDCRC_NoConnection"},
        {KDCRC_InsufficientBandwidth, "KDCRC_InsufficientBandwidth"},
        {KDCRC_CallToSelfRefused, "KDCRC_CallToSelfRefused"},
        {KDCRC_DNSLookupFailed, "KDCRC_DNSLookupFailed"},
        {KDCRC_TransferReferTimeout, "KDCRC_TransferReferTimeout"},
        {KDCRC_TransferReferFailed, "KDCRC_TransferReferFailed"},
        {KDCRC_TransferReferDeclined, "KDCRC_TransferReferDeclined"},
        {KDCRC_TransferBusy, "KDCRC_TransferBusy"},
        {KDCRC_TransferNoAnswer, "KDCRC_TransferNoAnswer"},
        {KDCRC_TransferHoldFailed, "KDCRC_TransferHoldFailed"},
        {KDCRC_TransferResumeFailed, "KDCRC_TransferResumeFailed"},
        {KDCRC_NoMediaFlow, "KDCRC_NoMediaFlow"},
        {KDCRC_AudioDeviceFailed, "KDCRC_AudioDeviceFailed"},
        {KDCRC_ProxyIsNotSecure, "KDCRC_ProxyIsNotSecure"},
        {KDCRC_SecureConnectionDisabled, "KDCRC_SecureConnectionDisabled"},
        {KDCRC_SetupFailed, "KDCRC_SetupFailed"},
        {KDCRC_InvalidTransportType, "KDCRC_InvalidTransportType"},
        {KDCRC_HardwareEncoderLost, "KDCRC_HardwareEncoderLost"},
        {KDCRC_ICEProbingFailed, "KDCRC_ICEProbingFailed"},
        {KDCRC_BandwidthManagementRestricted, "KDCRC_BandwidthManagementRestricted"},
        {KDCRC_DomainRestricted, "KDCRC_DomainRestricted"},
        {KDCRC_Redirected, "KDCRC_Redirected"},
        {KDCRC_SingleParticipantTerminatedByTimeout, "KDCRC_SingleParticipantTerminatedByTimeout"},
        {KDCRC_ParticipantTerminatedByHost, "KDCRC_ParticipantTerminatedByHost"},
        {KDCRC_ConferenceTerminatedByHost, "KDCRC_ConferenceTerminatedByHost"},
        {KDCRC_ConferenceHostHasNotArrived, "KDCRC_ConferenceHostHasNotArrived"},
        {KDCRC_ConferenceHostLeftConference, "KDCRC_ConferenceHostLeftConference"},
        {KDCRC_ConferenceHostMessageTimeout, "KDCRC_ConferenceHostMessageTimeout"},
        {KDCRC_Unknown, "KDCRC_Unknown"},
    };
    return Lookup(table, value);
}

std::string to_string(VideoDeviceStatus value) {
    // Keyed by plain numbers, not enumerators, so the compiler does not notice when the enum's
    // values and these rows drift apart. 2 gives "KDVDS_ReadyToUse"; 6 has no row and gives
    // "Unknown".
    static const Table table{
        {0, "KDVDS_Unavailable"},
        {1, "KDVDS_Inoperable"},
        {2, "KDVDS_ReadyToUse"},
        {3, "KDVDS_InUseByMediaEngine"},
        {4, "KDVDS_InUseByAnotherProcess"},
        {5, "KDVDS_Excluded"},
    };
    return Lookup(table, value);
}

std::string to_string(MEVideoReceptionStatus value) {
    // Keyed by the enumerators themselves, so renumbering the enum leaves the texts right.
    static const Table table{
        {MEVRS_GoodReception, "MEVRS_GoodReception"},
        {MEVRS_NoVideoSession, "MEVRS_NoVideoSession"},
        {MEVRS_VideoCodecMismatch, "MEVRS_VideoCodecMismatch"},
        {MEVRS_IncomingPacketsBlocked, "MEVRS_IncomingPacketsBlocked"},
        {MEVRS_HighPacketLoss, "MEVRS_HighPacketLoss"},
        {MEVRS_IntraFrameMissing, "MEVRS_IntraFrameMissing"},
        {MEVRS_Interference, "MEVRS_Interference"},
    };
    return Lookup(table, value);
}

std::string to_string(MEAudioReceptionStatus value) {
    // Follows the video table's scheme but has no row for missing intra frames. The prefix MEARS_
    // instead of MEVRS_ tells the two statuses apart in the output.
    static const Table table{
        {MEARS_GoodReception, "MEARS_GoodReception"},
        {MEARS_NoAudioSession, "MEARS_NoAudioSession"},
        {MEARS_AudioCodecMismatch, "MEARS_AudioCodecMismatch"},
        {MEARS_IncomingPacketsBlocked, "MEARS_IncomingPacketsBlocked"},
        {MEARS_HighPacketLoss, "MEARS_HighPacketLoss"},
        {MEARS_Interference, "MEARS_Interference"},
    };
    return Lookup(table, value);
}

std::string to_string(zor::medialib::MediaStreamType value) {
    using namespace zor::medialib;
    // Has 8-bit keys, so it is a different type from Table and cannot be passed to Lookup; the
    // same search with the same fallback is written out below. These texts are not the enumerator
    // names: MEDIA_STREAM_VIDEO becomes "MainVideo", and the RTP part of the document uses that
    // text as a member name.
    static const std::map<std::uint8_t, std::string> table{
        {MEDIA_STREAM_AUDIO, "Audio"},
        {MEDIA_STREAM_VIDEO, "MainVideo"},
        {MEDIA_STREAM_SECONDARY_VIDEO, "PresentationVideo"},
        {MEDIA_STREAM_FECC, "FECC"},
        {MEDIA_STREAM_MULTISTREAM_VIDEO, "MultiStreamIncomingVideo"},
        {MEDIA_STREAM_MULTISTREAM_OUTGOING_VIDEO, "MultiStreamOutgoingVideo"},
        {MEDIA_STREAM_BFCP, "BFCP"},
        {MEDIA_STREAM_TEXT, "Text"},
    };
    const auto it = table.find(value);
    return it != table.end() ? it->second : std::string("Unknown");
}

}  // namespace stats::enums
