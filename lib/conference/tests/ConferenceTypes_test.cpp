// Texts of the conference and participant enumerations: the named values,
// the gaps between the ranges, the values outside them, and the holders.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "conference/ConferenceTypes.h"
#include "conference/ParticipantTypes.h"

namespace conference::test {
namespace {

// The value is a plain integer rather than an enumerator, so a row can hold a number that no
// enumerator has. Comparing with a std::string checks the characters, not the pointer.
struct TextRow {
    std::int32_t value;
    std::string text;
};

template <class E, class F>
void ExpectTexts(const std::vector<TextRow>& rows, F toString) {
    // E is named by the caller and F deduced from the function. The value is cast without a check,
    // since numbers outside the enumeration are part of what the rows test.
    for (const auto& row : rows) {
        EXPECT_EQ(toString(static_cast<E>(row.value)), row.text) << "value " << row.value;
    }
}

// How many values from -1000 to 1000 have a text, all beginning with `prefix`.
template <class E, class F>
int NamedValues(F toString, const std::string& prefix) {
    int named = 0;
    // The scan reaches past both ends of the ranges in use, so the count catches an entry that is
    // missing or added between the numbers the rows pick out.
    for (std::int32_t value = -1000; value <= 1000; ++value) {
        const std::string text = toString(static_cast<E>(value));
        if (!text.empty()) {
            // Searching back from position 0 can match only at the start, which makes rfind a
            // prefix test.
            EXPECT_EQ(text.rfind(prefix, 0), 0u) << "value " << value << ": " << text;
            ++named;
        }
    }
    return named;
}

// A holder's text is its class's static text for every value.
template <class Holder, class E>
void ExpectHolderTextsMatch() {
    // One holder takes on the values in turn, so a text kept from an earlier value would show.
    // Holder has to be default-constructible and assignable from E.
    Holder holder;
    for (std::int32_t value = -5; value <= 1000; ++value) {
        holder = static_cast<E>(value);
        EXPECT_STREQ(holder.GetText(), Holder::ToString(static_cast<E>(value))) << value;
    }
}

// The text is empty as soon as the value leaves 0 to 7. INT32_MIN and INT32_MAX join the near
// misses 8 and -1 to catch a range check that narrows or wraps the number first.
TEST(ConferenceTypes, ConnectionStateTextsIndexTheEightStates) {
    ExpectTexts<KDConferenceConnectionState>({{0, "KDCCS_Invalid"},
                                              {1, "KDCCS_InitializationPending"},
                                              {2, "KDCCS_Initializing"},
                                              {3, "KDCCS_AcceptPending"},
                                              {4, "KDCCS_Accepting"},
                                              {5, "KDCCS_Connecting"},
                                              {6, "KDCCS_Active"},
                                              {7, "KDCCS_Finished"},
                                              {8, ""},
                                              {-1, ""},
                                              {INT32_MIN, ""},
                                              {INT32_MAX, ""}},
                                             ConnectionState::ToString);
}

// Rows sit on both sides of the range borders: 24 has a text and 25 none. The middle range has a
// hole of one, as 204 is empty between 203 and 205.
TEST(ConferenceTypes, ConnectionReasonTextsCoverThreeRangesWithTheirGaps) {
    ExpectTexts<KDConferenceConnectionReasonCode>(
        {{0, "KDCCRC_Success"},
         {9, "KDCCRC_Err_HWNotInitOrFailedDuringMakingConferenceCall"},
         {15, "KDCCRC_Err_MonitorStartFailed"},
         {24, "KDCCRC_Forbidden"},
         {25, ""},
         {199, ""},
         {200, "KDCCRC_AnonymousUsersNotAllowed"},
         {203, "KDCCRC_FederatedUsersNotAllowed"},
         {204, ""},
         {205, "KDCCRC_InvalidAdmissionPolicy"},
         {220, "KDCCRC_PstnBridgeNotEnabled"},
         {221, ""},
         {399, ""},
         {400, "KDCCRC_SystemStatusIsDisabled"},
         {405, "KDCCRC_SystemStatusIsOverloadReached"},
         {413, "KDCCRC_InvalidCallingDeviceId"},
         {414, ""},
         {-1, ""}},
        ConnectionReasonCode::ToString);
    // 0 to 24 give 25 texts, 200 to 203 give 4, 205 to 220 give 16 and 400 to 413 give 14: 59
    // together. A new code within the scan changes this number.
    EXPECT_EQ(
        NamedValues<KDConferenceConnectionReasonCode>(ConnectionReasonCode::ToString, "KDCCRC_"),
        59);
}

TEST(ConferenceTypes, ControlReasonTexts) {
    ExpectTexts<KDConferenceControlReasonCode>({{0, "KDCCLRC_Success"},
                                                {3, "KDCCLRC_Err_Unauthorized"},
                                                {4, ""},
                                                {199, ""},
                                                {200, "KDCCLRC_OtherFailure"},
                                                {201, "KDCCLRC_ConferenceDoesntExist"},
                                                {202, ""},
                                                {399, ""},
                                                {400, "KDCCLRC_InvalidDeviceState"},
                                                {408, "KDCCLRC_InvalidParameterValue"},
                                                {409, ""},
                                                {-1, ""}},
                                               ConferenceControlReasonCode::ToString);
    // 0 to 3 are 4 texts, 200 and 201 are 2, and 400 to 408 are 9, which makes 15.
    EXPECT_EQ(NamedValues<KDConferenceControlReasonCode>(ConferenceControlReasonCode::ToString,
                                                         "KDCCLRC_"),
              15);
}

// Two values have a text, and the numbers next to them on either side have none.
TEST(ConferenceTypes, VideoLayoutModeTexts) {
    ExpectTexts<KDConferenceVideoLayoutMode>(
        {{0, "KDCVLM_Auto"}, {1, "KDCVLM_Custom"}, {2, ""}, {-1, ""}},
        ConferenceVideoLayoutMode::ToString);
}

TEST(ConferenceTypes, ParticipantStateTextsLeaveTheUnsetStateNameless) {
    ExpectTexts<KDParticipantState>({{0, "KDPS_Pending"},
                                     {1, "KDPS_Connecting"},
                                     {2, "KDPS_Connected"},
                                     {3, "KDPS_Disconnecting"},
                                     {4, "KDPS_Disconnected"},
                                     {5, ""},
                                     {-1, ""}},
                                    participant::State::ToString);
    // An unset state reads as an empty string and not as null, which EXPECT_STREQ would tell
    // apart.
    EXPECT_STREQ(participant::State::ToString(kParticipantStateNotSet), "");
}

TEST(ConferenceTypes, ParticipantReasonTextsCoverThreeRanges) {
    ExpectTexts<KDParticipantReasonCode>({{0, "KDPRC_Success"},
                                          {13, "KDPRC_Err_ForceDisconnect"},
                                          {18, "KDPRC_Err_ModifyVideoLayoutFailed"},
                                          {19, ""},
                                          {199, ""},
                                          {200, "KDPRC_ConferenceDoesntExist"},
                                          {213, "KDPRC_Pending"},
                                          {214, ""},
                                          {399, ""},
                                          {400, "KDPRC_ServiceNotSupported"},
                                          {408, "KDPRC_Busy"},
                                          {409, "KDPRC_InvalidParameterValue"},
                                          {410, ""},
                                          {-1, ""}},
                                         participant::ReasonCode::ToString);
    // 0 to 18 are 19 texts, 200 to 213 are 14 and 400 to 409 are 10: 43.
    EXPECT_EQ(NamedValues<KDParticipantReasonCode>(participant::ReasonCode::ToString, "KDPRC_"),
              43);
}

// Both pairs start at 0 with the positive value, so 0 means started or visible here and must not
// be read as off.
TEST(ConferenceTypes, BroadcastAndSelfVideoTexts) {
    ExpectTexts<KDParticipantVideoBroadcastState>(
        {{0, "KDPVBS_Started"}, {1, "KDPVBS_Stopped"}, {2, ""}, {-1, ""}},
        participant::VideoBroadcastState::ToString);
    ExpectTexts<KDParticipantSelfVideoVisibility>(
        {{0, "KDPSVV_Visible"}, {1, "KDPSVV_Invisible"}, {2, ""}, {-1, ""}},
        participant::SelfVideoVisibility::ToString);
}

TEST(ConferenceTypes, HolderTextIsTheStaticTextOfItsValue) {
    // The helper takes no arguments, so holder and enumeration are named as a pair. Its scan from
    // -5 to 1000 includes numbers without a text, where the two sides have to agree as well.
    ExpectHolderTextsMatch<ConnectionReasonCode, KDConferenceConnectionReasonCode>();
    ExpectHolderTextsMatch<ConferenceControlReasonCode, KDConferenceControlReasonCode>();
    ExpectHolderTextsMatch<ConferenceVideoLayoutMode, KDConferenceVideoLayoutMode>();
    ExpectHolderTextsMatch<participant::State, KDParticipantState>();
    ExpectHolderTextsMatch<participant::ReasonCode, KDParticipantReasonCode>();
    ExpectHolderTextsMatch<participant::SelfVideoVisibility, KDParticipantSelfVideoVisibility>();
    ExpectHolderTextsMatch<participant::VideoBroadcastState, KDParticipantVideoBroadcastState>();
}

}  // namespace
}  // namespace conference::test
