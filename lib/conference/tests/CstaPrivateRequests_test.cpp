// The private requests: the notice a request refuses to write, and the
// readers of the engine's answers over hand-written answers.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "RootCapture.h"
#include "conference/csta/requests/NotificationRequests.h"

namespace conference::csta::requests::test {
namespace {

// Walks the four combinations of the two optional mutes, comparing both the written text and the
// captured log. What counts is whether a value is present, not what it is: audio set to false is
// still a notice to write, and only the row with both empty is refused.
TEST(CstaPrivateRequestsTest, MuteNoticeNeedsAnAudioOrAVideoValue) {
    const struct {
        const char* name;
        // An empty optional means the mute is left out of the request, which differs from false.
        // The "audio" row holds false and nullopt and still expects text.
        std::optional<bool> audio, video;
        bool written;
    } rows[] = {
        {"neither", std::nullopt, std::nullopt, false},
        {"audio", false, std::nullopt, true},
        {"video", std::nullopt, true, true},
        {"both", true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh capture for this row, made before the request, so that whatever building or
        // writing the request logs is compared with this row alone.
        zor::log::test::RootCapture capture("csta-private-requests");
        MuteNotificationRequest request("sip:conf@engine.example.com", "call-9", row.audio,
                                        row.video);
        const std::string text = request.ToString();
        EXPECT_EQ(!text.empty(), row.written);
        // On the refused row the text is empty, so find() gives npos and the comparison is false
        // against false. On the other rows this tells a real notice from some other non-empty
        // text.
        EXPECT_EQ(text.find("MuteNotification") != std::string::npos, row.written);
        // The whole list is compared, so a refusal has to log exactly this one message, and a
        // written notice has to log none to the capture.
        const std::vector<std::string> refused = {
            "Build: Failed to serialize: a mute notice needs an audio or a video mute"};
        EXPECT_EQ(capture.Messages(), row.written ? std::vector<std::string>() : refused);
    }
}

// Each answer as the twelve readers give it: mute notice (participant,
// control), recording notice (both), tagging (both), highlighting (both),
// click (both), layout query (control), language (participant).
TEST(CstaPrivateRequestsTest, HandWrittenAnswersThroughEveryReader) {
    using Values = std::array<int, 12>;
    // A reader gives 0 for its own answer. For another request's answer the participant readers
    // give 3 and the control readers 2, so the "click" row is 3, 2 throughout except 0, 0 at
    // positions 8 and 9, and 2, 3 for layout and language at the end. An error code in the answer
    // gives the same pair to all requests, such as 402 and 400. Text that can't be parsed gives 1,
    // save for the participant readers of mute, recording and language, which give 20, 24 and 25.
    const struct {
        const char* name;
        const char* text;
        // Expected results by position. Even positions up to 8 are participant codes and odd ones
        // up to 9 control codes, but the last two swap: 10 is layout's control code and 11 is
        // language's participant code.
        Values values;
    } answers[] = {
        {"mute notice, prefixed, after a comment",
         "<?xml version=\"1.0\"?>\n<!-- engine 4.2 -->\n<x:MuteNotificationResponse "
         "xmlns:x=\"http://www.zelvane.com/conference/csta-ext/2015/namespace\"/>\n",
         {0, 0, 3, 2, 3, 2, 3, 2, 3, 2, 2, 3}},
        {"recording notice holding another answer's element",
         "<LocalRecordingNotificationResponse "
         "xmlns=\"http://www.zelvane.com/conference/csta-ext/2016/namespace\">"
         "<ClickResponse/></LocalRecordingNotificationResponse>",
         {3, 2, 0, 0, 3, 2, 3, 2, 3, 2, 2, 3}},
        {"tagging",
         "<ParticipantTaggingResponse "
         "xmlns=\"http://www.zelvane.com/conference/csta-ext/2015/namespace\">\n"
         "</ParticipantTaggingResponse>",
         {3, 2, 3, 2, 0, 0, 3, 2, 3, 2, 2, 3}},
        {"highlighting",
         "<ActiveSpeakerHighlightResponse "
         "xmlns=\"http://www.zelvane.com/conference/csta-ext/2016/namespace\"/>",
         {3, 2, 3, 2, 3, 2, 0, 0, 3, 2, 2, 3}},
        {"click",
         "<ClickResponse xmlns=\"http://www.zelvane.com/conference/csta-ext/2015/namespace\"/>",
         {3, 2, 3, 2, 3, 2, 3, 2, 0, 0, 2, 3}},
        {"layout",
         "<SetLayout xmlns=\"http://www.zelvane.com/conference/csta-ext/2016/namespace\">"
         "<Panes><P><l>0</l><t>0</t><r>640</r><b>360</b><C>call-9</C></P></Panes></SetLayout>",
         {3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 0, 3}},
        {"language",
         "<SetLanguageResponse xmlns=\"urn:any\"/>",
         {3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 2, 0}},
        {"state incompatibility, prefixed",
         "<csta:CSTAErrorCode "
         "xmlns:csta=\"http://www.ecma-international.org/standards/ecma-323/csta/ed5\">"
         "<csta:stateIncompatibility>invalidDeviceState</csta:stateIncompatibility>"
         "</csta:CSTAErrorCode>",
         {402, 400, 402, 400, 402, 400, 402, 400, 402, 400, 400, 402}},
        {"privilege violation",
         "<CSTAErrorCode xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed5\">"
         "<operation>privilegeViolationSpecifiedDevice</operation></CSTAErrorCode>",
         {403, 407, 403, 407, 403, 407, 403, 407, 403, 407, 407, 403}},
        {"an operation error of a later edition",
         "<CSTAErrorCode xmlns=\"http://www.ecma-international.org/standards/ecma-323/csta/ed5\">"
         "<operation>invalidConferenceSetting</operation></CSTAErrorCode>",
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"cut short",
         "<ClickResponse xmlns=\"http://www.zelvane.com/conference/csta-ext/2015/namespace\">",
         {20, 1, 24, 1, 1, 1, 1, 1, 1, 1, 1, 25}},
        {"no XML", "SIP/2.0 200 OK", {20, 1, 24, 1, 1, 1, 1, 1, 1, 1, 1, 25}},
    };
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.name);
        const std::string text = answer.text;
        // The position in this list is what ties a result to its column in the table, so a reader
        // added or moved here needs the same change in all rows and in the indexes used below.
        const Values values = {
            MuteNotificationRequest::Response::ToKDPRC(text),
            MuteNotificationRequest::Response::ToKDCCLRC(text),
            LocalRecordingNotificationRequest::Response::to_KDPRC(text),
            LocalRecordingNotificationRequest::Response::to_KDCCLRC(text),
            ParticipantTaggingRequest::Response::ToKDPRC(text),
            ParticipantTaggingRequest::Response::ToKDCCLRC(text),
            SpeakerHighlightingRequest::Response::ToKDPRC(text),
            SpeakerHighlightingRequest::Response::ToKDCCLRC(text),
            ClickRequest::Response::ToKDPRC(text),
            ClickRequest::Response::ToKDCCLRC(text),
            GetLayoutRequest::Response::ToKDCCLRC(text),
            SetLanguageRequest::Response::to_KDPRC(text),
        };
        EXPECT_EQ(values, answer.values);
        // Is() has to agree with the reader: true exactly when the reader gives 0. In the
        // recording row, position 2 is 0 and position 8 is 3, so the nested ClickResponse must not
        // make the click request claim the answer.
        EXPECT_EQ(MuteNotificationRequest::Response::Is(text), answer.values[0] == 0);
        EXPECT_EQ(LocalRecordingNotificationRequest::Response::is(text), answer.values[2] == 0);
        EXPECT_EQ(ParticipantTaggingRequest::Response::Is(text), answer.values[4] == 0);
        EXPECT_EQ(SpeakerHighlightingRequest::Response::Is(text), answer.values[6] == 0);
        EXPECT_EQ(ClickRequest::Response::Is(text), answer.values[8] == 0);
        // Layout has just a control reader in the list, so its own index is 10 rather than an even
        // participant position.
        EXPECT_EQ(GetLayoutRequest::Response::Is(text), answer.values[10] == 0);
        EXPECT_EQ(SetLanguageRequest::Response::is(text), answer.values[11] == 0);
    }
}

}  // namespace
}  // namespace conference::csta::requests::test
