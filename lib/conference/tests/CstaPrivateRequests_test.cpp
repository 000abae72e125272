// The private notices that a request refuses to write.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RootCapture.h"
#include "conference/csta/requests/NotificationRequests.h"

namespace conference::csta::requests::test {
namespace {

TEST(CstaPrivateRequestsTest, MuteNoticeNeedsAnAudioOrAVideoValue) {
    const struct {
        const char* name;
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
        zor::log::test::RootCapture capture("csta-private-requests");
        MuteNotificationRequest request("sip:conf@engine.example.com", "call-9", row.audio,
                                        row.video);
        const std::string text = request.ToString();
        EXPECT_EQ(!text.empty(), row.written);
        EXPECT_EQ(text.find("MuteNotification") != std::string::npos, row.written);
        const std::vector<std::string> refused = {
            "Build: Failed to serialize: a mute notice needs an audio or a video mute"};
        EXPECT_EQ(capture.Messages(), row.written ? std::vector<std::string>() : refused);
    }
}

}  // namespace
}  // namespace conference::csta::requests::test
