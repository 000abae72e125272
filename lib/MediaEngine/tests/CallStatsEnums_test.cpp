/*
 * Checks the texts that to_string gives for six enumeration types, numbers without an enumerator
 * included, and at compile time which types have no text at all. The table tests hand rows of
 * number and text to one template, which casts each number to the enumeration under test. The last
 * test asks for one text of each type from several threads at once and compares the results after
 * they have joined.
 */
#include "stats/CallStatsEnums.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <latch>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "zor/medialib/ZvDevice.h"

namespace {

namespace ms = zor::medialib;
using stats::enums::to_string;

// The ends of the 32-bit range stand for numbers far outside a table. A lookup that used the
// number as an index without checking both bounds would go wrong here.
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// 64 bits hold every number listed, from kMin to kMax and 255, without narrowing, so one row type
// serves all the enumerations.
struct Row {
    std::int64_t value;
    const char* text;
};

// E appears in no parameter, so each test has to name it.
template <typename E>
void ExpectTable(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // The number is added to the failure message because "Unknown" occurs in several rows and
        // would not tell which one failed. The comparison is by content as long as to_string
        // returns a string class; two plain char pointers would be compared by address.
        EXPECT_EQ(to_string(static_cast<E>(row.value)), row.text) << row.value;
    }
}

// Only the six enumeration types have texts: a raw media-type byte, a
// device's own status enumeration or a bool does not turn silently into a
// VideoDeviceStatus.
template <typename T>
concept HasText = requires(T value) {
    // Inside a requires expression, a call that finds no matching overload makes the concept false
    // instead of stopping the build. The negative assertions below depend on that.
    to_string(value);
};
static_assert(HasText<KDCallType> && HasText<KDCallReasonCode> && HasText<VideoDeviceStatus> &&
              HasText<MEVideoReceptionStatus> && HasText<MEAudioReceptionStatus> &&
              HasText<ms::MediaStreamType>);
// These types convert implicitly to an integer, so adding a to_string overload with a plain
// integer parameter would make the concept true for them and break the build here.
static_assert(!HasText<std::uint8_t> && !HasText<bool> && !HasText<long> &&
              !HasText<ZvDevice::DeviceStatus>);

// Besides the named values, the rows take the nearest number on each side, 3 and -1, where an
// off-by-one bound would show.
TEST(CallStatsEnumsTest, CallTypes) {
    ExpectTable<KDCallType>({{0, "KDCT_Inbound"},
                             {1, "KDCT_Outbound"},
                             {2, "KDCT_Missed"},
                             {3, "Unknown"},
                             {-1, "Unknown"},
                             {kMin, "Unknown"}});
}

// Every value from 0 to 33 has its enumerator's name, 7 and 16 included;
// "KDCRC_Unknown" is the name of 33, "Unknown" the text of values outside.
TEST(CallStatsEnumsTest, CallReasonCodes) {
    // The upper edge lies between 33, which still has an enumerator, and 34, which has none; their
    // texts differ, so neither can pass for the other.
    ExpectTable<KDCallReasonCode>({
        {0, "KDCRC_Success"},
        {1, "KDCRC_StillActive"},
        {2, "KDCRC_InviteRejected"},
        {3, "KDCRC_InviteTimeout"},
        {4, "KDCRC_InviteFailed"},
        {5, "KDCRC_NoConnection"},
        {6, "KDCRC_InsufficientBandwidth"},
        {7, "KDCRC_CallToSelfRefused"},
        {8, "KDCRC_DNSLookupFailed"},
        {9, "KDCRC_TransferReferTimeout"},
        {10, "KDCRC_TransferReferFailed"},
        {11, "KDCRC_TransferReferDeclined"},
        {12, "KDCRC_TransferBusy"},
        {13, "KDCRC_TransferNoAnswer"},
        {14, "KDCRC_TransferHoldFailed"},
        {15, "KDCRC_TransferResumeFailed"},
        {16, "KDCRC_NoMediaFlow"},
        {17, "KDCRC_AudioDeviceFailed"},
        {18, "KDCRC_ProxyIsNotSecure"},
        {19, "KDCRC_SecureConnectionDisabled"},
        {20, "KDCRC_SetupFailed"},
        {21, "KDCRC_InvalidTransportType"},
        {22, "KDCRC_HardwareEncoderLost"},
        {23, "KDCRC_ICEProbingFailed"},
        {24, "KDCRC_BandwidthManagementRestricted"},
        {25, "KDCRC_DomainRestricted"},
        {26, "KDCRC_Redirected"},
        {27, "KDCRC_SingleParticipantTerminatedByTimeout"},
        {28, "KDCRC_ParticipantTerminatedByHost"},
        {29, "KDCRC_ConferenceTerminatedByHost"},
        {30, "KDCRC_ConferenceHostHasNotArrived"},
        {31, "KDCRC_ConferenceHostLeftConference"},
        {32, "KDCRC_ConferenceHostMessageTimeout"},
        {33, "KDCRC_Unknown"},
        {34, "Unknown"},
        {-1, "Unknown"},
        {kMax, "Unknown"},
        {kMin, "Unknown"},
    });
}

// 5 is the last status with a name, so 6 and -1 are the nearest numbers outside.
TEST(CallStatsEnumsTest, VideoDeviceStatuses) {
    ExpectTable<VideoDeviceStatus>({{0, "KDVDS_Unavailable"},
                                    {1, "KDVDS_Inoperable"},
                                    {2, "KDVDS_ReadyToUse"},
                                    {3, "KDVDS_InUseByMediaEngine"},
                                    {4, "KDVDS_InUseByAnotherProcess"},
                                    {5, "KDVDS_Excluded"},
                                    {6, "Unknown"},
                                    {-1, "Unknown"}});
}

// The two tables run in parallel up to 4 and then part: video has IntraFrameMissing at 5 and
// Interference at 6, while audio has Interference at 5 and nothing at 6. Using one table for the
// other type would fail on every named row through the prefix, and on 6 through "Unknown".
TEST(CallStatsEnumsTest, ReceptionStatuses) {
    ExpectTable<MEVideoReceptionStatus>({{0, "MEVRS_GoodReception"},
                                         {1, "MEVRS_NoVideoSession"},
                                         {2, "MEVRS_VideoCodecMismatch"},
                                         {3, "MEVRS_IncomingPacketsBlocked"},
                                         {4, "MEVRS_HighPacketLoss"},
                                         {5, "MEVRS_IntraFrameMissing"},
                                         {6, "MEVRS_Interference"},
                                         {7, "Unknown"},
                                         {-1, "Unknown"}});
    ExpectTable<MEAudioReceptionStatus>({{0, "MEARS_GoodReception"},
                                         {1, "MEARS_NoAudioSession"},
                                         {2, "MEARS_AudioCodecMismatch"},
                                         {3, "MEARS_IncomingPacketsBlocked"},
                                         {4, "MEARS_HighPacketLoss"},
                                         {5, "MEARS_Interference"},
                                         {6, "Unknown"},
                                         {-1, "Unknown"}});
}

TEST(CallStatsEnumsTest, MediaStreamTypes) {
    // Here 0 has the text "Unknown" as well, so the named types run from 1 to 8. The far value is
    // 255, the largest a byte can hold.
    ExpectTable<ms::MediaStreamType>({{0, "Unknown"},
                                      {1, "Audio"},
                                      {2, "MainVideo"},
                                      {3, "PresentationVideo"},
                                      {4, "FECC"},
                                      {5, "MultiStreamIncomingVideo"},
                                      {6, "MultiStreamOutgoingVideo"},
                                      {7, "BFCP"},
                                      {8, "Text"},
                                      {9, "Unknown"},
                                      {255, "Unknown"}});
}

// Each test runs in a process of its own, so these are the tables' first
// uses: threads released together all get the right texts.
TEST(CallStatsEnumsTest, FirstUseFromManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    // Each thread blocks until all eight have arrived. Without the latch the first could be
    // finished before the last was created, and the first uses would not overlap.
    std::latch start(kThreads);
    // Sized in full before any thread starts and never resized, so the pointers into it stay
    // valid. Each thread writes six slots of its own, thread 2 for example 12 to 17, and needs no
    // lock.
    std::vector<std::string> texts(kThreads * 6);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the latch and the vector
        // are shared by reference and outlive the threads.
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            std::string* out = &texts[t * 6];
            out[0] = to_string(KDCT_Missed);
            out[1] = to_string(KDCRC_NoMediaFlow);
            out[2] = to_string(VideoDeviceStatus{5});
            out[3] = to_string(MEVRS_Interference);
            out[4] = to_string(MEARS_Interference);
            out[5] = to_string(ms::MEDIA_STREAM_SECONDARY_VIDEO);
        });
    }
    // Joining makes the threads' writes visible here, so the texts may be read without further
    // synchronisation.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        const std::string* got = &texts[t * 6];
        EXPECT_EQ(got[0], "KDCT_Missed");
        EXPECT_EQ(got[1], "KDCRC_NoMediaFlow");
        EXPECT_EQ(got[2], "KDVDS_Excluded");
        EXPECT_EQ(got[3], "MEVRS_Interference");
        EXPECT_EQ(got[4], "MEARS_Interference");
        EXPECT_EQ(got[5], "PresentationVideo");
    }
}

}  // namespace
